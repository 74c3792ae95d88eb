// The application's place in the desktop's menus: a desktop entry
// `applications/dev.vantorel.app.desktop` that starts the running executable and an icon
// `icons/hicolor/256x256/apps/dev.vantorel.app.png` (the tray glyph on a tile), both under
// ${XDG_DATA_HOME:-~/.local/share}. Launch writes each file whose bytes differ from what it
// would write, atomically, so a moved or updated application points the entry at itself again
// and an unchanged one touches nothing.
// Threading: blocking file work; the launch runs it off the GUI thread.
#pragma once

#include <QtCore/QThreadPool>

#include <expected>
#include <filesystem>
#include <string>

#include "vantorel/common/locations.hpp"

namespace vantorel::app::VantorelDesktopEntry {

// Under the data home of `locations`, the ones main read.
[[nodiscard]] std::filesystem::path entryPath(const common::Locations& locations);
[[nodiscard]] std::filesystem::path iconPath(const common::Locations& locations);
// The entry's text for the application at `executable`.
[[nodiscard]] std::string entryText(const std::filesystem::path& executable);
// Writes the entry and the icon where they differ; the error names the file that failed.
[[nodiscard]] std::expected<void, std::string> installNow(const common::Locations& locations);
// Runs installNow on `calls`, the client-call pool, and logs a failure.
void install(common::Locations locations, QThreadPool& calls);

}  // namespace vantorel::app::VantorelDesktopEntry
