#include <array>
#include <system_error>

#include "vantorel/screen/application_id.hpp"

namespace vantorel::screen {
namespace fs = std::filesystem;

std::optional<fs::path> desktop_icon_file(std::string_view icon, const std::vector<fs::path>& data_dirs,
                                          std::string_view theme) {
    std::error_code error;
    const auto regular = [&error](const fs::path& path) { return fs::is_regular_file(path, error); };
    if (icon.empty()) return std::nullopt;
    if (icon.front() == '/') return regular(icon) ? std::optional<fs::path>(icon) : std::nullopt;
    // A relative value with a separator would reach outside the icon folders.
    if (icon.find('/') != std::string_view::npos) return std::nullopt;
    constexpr std::array<std::string_view, 6> sizes{"scalable", "256x256", "128x128", "64x64", "48x48", "32x32"};
    constexpr std::array<std::string_view, 2> extensions{".svg", ".png"};
    std::vector<std::string_view> themes;
    if (!theme.empty() && theme != "hicolor" && theme.find('/') == std::string_view::npos) themes.push_back(theme);
    themes.push_back("hicolor");
    for (const auto& dir : data_dirs) {
        for (const auto name : themes) {
            for (const auto size : sizes) {
                for (const auto extension : extensions) {
                    auto path = dir / "icons" / name / size / "apps" / (std::string(icon) + std::string(extension));
                    if (regular(path)) return path;
                }
            }
        }
        for (const auto extension : extensions) {
            auto path = dir / "pixmaps" / (std::string(icon) + std::string(extension));
            if (regular(path)) return path;
        }
    }
    return std::nullopt;
}

}  // namespace vantorel::screen
