#include "vantorel/settings/privacy_catalog.hpp"

#include <array>
#include <utility>

namespace vantorel::settings {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kProtectedNames{{
    {"com.1password.1password", "1Password"},
    {"com.agilebits.onepassword7", "1Password 7"},
    {"com.apple.Passwords", "Apple Passwords"},
    {"com.apple.keychainaccess", "Keychain Access"},
    {"com.apple.loginwindow", "macOS Login Window"},
    {"com.bitwarden.desktop", "Bitwarden"},
    {"com.callpod.keepermac.lite", "Keeper (legacy)"},
    {"com.dashlane.Dashlane", "Dashlane"},
    {"com.keepassium.intune", "KeePassium for Intune"},
    {"com.keepassium.ios", "KeePassium"},
    {"com.keepassium.ios.pro", "KeePassium Pro"},
    {"com.keepersecurity.passwordmanager", "Keeper"},
    {"com.lastpass.LastPass", "LastPass (legacy)"},
    {"com.lastpass.lastpassforsafari", "LastPass for Safari"},
    {"app.strongbox.strongbox", "Strongbox"},
    {"app.strongbox.strongbox.mac.pro", "Strongbox Pro (legacy)"},
    {"app.strongbox.strongbox.pro", "Strongbox Pro"},
    {"com.nordsec.nordpass", "NordPass"},
    {"com.siber.roboform", "RoboForm"},
    {"com.sibersystems.RoboForm", "RoboForm"},
    {"dev.vantorel.app", "Vantorel"},
    {"in.sinew.Enpass-Desktop", "Enpass"},
    {"me.proton.pass.electron", "Proton Pass"},
    {"org.keepassxc.keepassxc", "KeePassXC"},
}};

}  // namespace

std::optional<std::string> VantorelPrivacyCatalog::protectedName(std::string_view bundleId) {
    for (const auto& [id, name] : kProtectedNames) {
        if (id == bundleId) return std::string(name);
    }
    return std::nullopt;
}

std::vector<std::string> VantorelPrivacyCatalog::installedBundleIds(
    const std::vector<std::string>& bundleIds, const std::function<bool(const std::string&)>& isInstalled) {
    std::vector<std::string> out;
    for (const auto& id : bundleIds) {
        if (id != ownBundleId && isInstalled(id)) out.push_back(id);
    }
    return out;
}

}  // namespace vantorel::settings
