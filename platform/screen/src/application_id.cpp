#include "vantorel/screen/application_id.hpp"

#include <fstream>
#include <system_error>

namespace vantorel::screen {

namespace {

// Desktop entries and .flatpak-info files are small; anything larger is not read.
constexpr std::uintmax_t maximum_key_file_size = 256 * 1024;

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The unlocalised keys of one group of a key file (the format of desktop entries and of
// .flatpak-info).
std::unordered_map<std::string, std::string> read_key_file_group(const std::filesystem::path& path,
                                                                 std::string_view group) {
    std::unordered_map<std::string, std::string> keys;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > maximum_key_file_size) return keys;
    std::ifstream file(path);
    std::string line;
    bool in_group = false;
    while (std::getline(file, line)) {
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            in_group = text == "[" + std::string(group) + "]";
            continue;
        }
        if (!in_group) continue;
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        std::string key = trimmed(std::string_view(text).substr(0, equals));
        if (key.find('[') != std::string::npos) continue;
        keys.try_emplace(std::move(key), trimmed(std::string_view(text).substr(equals + 1)));
    }
    return keys;
}

std::optional<std::string> nonempty_value(const std::unordered_map<std::string, std::string>& keys,
                                          const std::string& key) {
    auto found = keys.find(key);
    if (found == keys.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

std::optional<std::string> nonempty(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return text;
}

}  // namespace

DesktopEntryIndex DesktopEntryIndex::load(const std::vector<std::filesystem::path>& data_dirs) {
    DesktopEntryIndex index;
    for (const auto& data_dir : data_dirs) {
        const auto applications = data_dir / "applications";
        std::error_code error;
        auto walker = std::filesystem::recursive_directory_iterator(
            applications, std::filesystem::directory_options::skip_permission_denied, error);
        if (error) continue;
        for (auto it = walker; it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error) break;
            const auto& path = it->path();
            if (path.extension() != ".desktop" || !it->is_regular_file(error)) continue;
            // Sub-directories become part of the id: applications/vendor/app.desktop is "vendor-app".
            std::string id = std::filesystem::relative(path, applications, error).replace_extension().string();
            if (error) continue;
            for (char& c : id) {
                if (c == '/') c = '-';
            }
            if (index.by_id_.contains(id)) continue;
            auto keys = read_key_file_group(path, "Desktop Entry");
            if (keys.empty()) continue;
            DesktopEntry entry{id, nonempty_value(keys, "Name"), nonempty_value(keys, "StartupWMClass"),
                               nonempty_value(keys, "Icon"),
                               nonempty_value(keys, "NoDisplay") == "true" || nonempty_value(keys, "Hidden") == "true"};
            const std::size_t position = index.entries_.size();
            index.by_id_.emplace(entry.id, position);
            if (entry.startup_wm_class) index.by_wm_class_.try_emplace(*entry.startup_wm_class, position);
            index.entries_.push_back(std::move(entry));
        }
    }
    return index;
}

const DesktopEntry* DesktopEntryIndex::find_id(std::string_view id) const {
    auto found = by_id_.find(std::string(id));
    return found == by_id_.end() ? nullptr : &entries_[found->second];
}

const DesktopEntry* DesktopEntryIndex::find_startup_wm_class(std::string_view wm_class) const {
    auto found = by_wm_class_.find(std::string(wm_class));
    return found == by_wm_class_.end() ? nullptr : &entries_[found->second];
}

std::optional<std::string> flatpak_application_id(std::int32_t process_id, const std::filesystem::path& proc_root) {
    if (process_id <= 0) return std::nullopt;
    const auto info = proc_root / std::to_string(process_id) / "root" / ".flatpak-info";
    return nonempty_value(read_key_file_group(info, "Application"), "name");
}

ApplicationIdentity identify_application(const WindowApplicationHints& hints, const DesktopEntryIndex& desktop_entries,
                                         const std::filesystem::path& proc_root) {
    std::optional<std::string> id = nonempty(hints.gtk_application_id);
    if (!id && hints.process_id) id = flatpak_application_id(*hints.process_id, proc_root);
    const DesktopEntry* entry = id ? desktop_entries.find_id(*id) : nullptr;
    if (!id) {
        for (const auto& wm_class : {hints.wm_class_class, hints.wm_class_instance}) {
            if (!wm_class || wm_class->empty()) continue;
            if ((entry = desktop_entries.find_startup_wm_class(*wm_class))) break;
        }
        if (entry) id = entry->id;
    }
    if (!id) id = nonempty(hints.wm_class_class);
    std::optional<std::string> name = entry && entry->name ? entry->name : nonempty(hints.wm_class_class);
    return ApplicationIdentity{std::move(id), std::move(name)};
}

}  // namespace vantorel::screen
