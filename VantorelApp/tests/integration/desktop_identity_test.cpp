// The application as the desktop knows it: launch puts a desktop entry and an icon for
// dev.vantorel.app under the user's data folder (replacing a stale entry), and its windows carry
// that id as their WM_CLASS, so the capture helper's own look-up names them by it.
#include <QtGui/QImage>

#include "application_session.hpp"
#include "vantorel/screen/application_id.hpp"
#include "vantorel/screen/display_connection.hpp"
#include "vantorel/screen/window_list.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/x11_window.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;

TEST(DesktopIdentity, LaunchInstallsTheDesktopEntryAndIconAndWindowsCarryItsId) {
    test_support::TempDir root;
    useApplicationHome(root.path());
    const auto share = root.path() / "share";
    ::setenv("XDG_DATA_HOME", share.c_str(), 1);
    const auto entry = share / "applications/dev.vantorel.app.desktop";
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Vantorel\nExec=/gone/Vantorel\n";
    const auto program = vantorel::test_support::binary_dir() / "bin/Vantorel";

    const RunningApplication application;
    ASSERT_TRUE(
        eventually([&] { return fileText(entry).find("/gone/") == std::string::npos; }, std::chrono::seconds(60)))
        << "the stale desktop entry was not replaced";
    const auto text = fileText(entry);
    for (const std::string& line :
         {"Exec=\"" + program.string() + "\"\n", "TryExec=" + program.string() + "\n",
          std::string("Icon=dev.vantorel.app\n"), std::string("StartupWMClass=dev.vantorel.app\n")}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
    }
    const auto entries = screen::DesktopEntryIndex::load({share});
    const auto* found = entries.find_id("dev.vantorel.app");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "Vantorel");
    const auto icon = screen::desktop_icon_file("dev.vantorel.app", {share});
    ASSERT_TRUE(icon) << "no hicolor icon for dev.vantorel.app";
    EXPECT_EQ(QImage(QString::fromStdString(icon->string())).size(), QSize(256, 256));

    output("xdotool key ctrl+shift+space");
    auto display = screen::DisplayConnection::open(test_support::session_display());
    ASSERT_TRUE(display);
    std::optional<screen::WindowInfo> overlay;
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto& window :
                 screen::list_on_screen_windows(*display).value_or(std::vector<screen::WindowInfo>{})) {
                if (window.owner_pid == application.pid) overlay = window;
            }
            return overlay.has_value();
        },
        kOverlayOpening))
        << "no window of the application came up";
    screenshot("desktop-identity-overlay.png");
    EXPECT_EQ(output("xprop -id " + std::to_string(overlay->id) + " WM_CLASS"),
              "WM_CLASS(STRING) = \"dev.vantorel.app\", \"dev.vantorel.app\"");
    const auto identity = screen::identify_application(
        {overlay->gtk_application_id, overlay->owner_pid, overlay->wm_class_instance, overlay->wm_class_class},
        screen::DesktopEntryIndex{});
    EXPECT_EQ(identity.id, "dev.vantorel.app") << "the capture helper would not know the window as the application's";

    EXPECT_EQ(application.quit(), 0);
}

}  // namespace
}  // namespace vantorel::app
