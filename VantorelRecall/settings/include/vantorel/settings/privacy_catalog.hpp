// The password managers and system credential applications that are never recorded, with the
// names the settings show for them; the daemon keeps the same identifiers as its protected list.
// Threading: a constant table and pure functions, callable from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::settings {

struct VantorelPrivacyCatalog {
    static constexpr std::string_view ownBundleId = "dev.vantorel.app";

    // Exact match, case included.
    [[nodiscard]] static std::optional<std::string> protectedName(std::string_view bundleId);
    // The identifiers of `bundleIds` (order and repeats kept) that `isInstalled` finds, never the
    // application's own.
    [[nodiscard]] static std::vector<std::string> installedBundleIds(
        const std::vector<std::string>& bundleIds, const std::function<bool(const std::string&)>& isInstalled);
};

}  // namespace vantorel::settings
