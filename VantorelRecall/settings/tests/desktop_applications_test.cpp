#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vantorel/settings/desktop_applications.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::settings {
namespace {
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(DesktopApplications, NamesIconsAndHiddenEntries) {
    test_support::TempDir dir;
    const auto first = dir.path() / "first";
    const auto second = dir.path() / "second";
    write(first / "applications/org.example.Editor.desktop", "[Desktop Entry]\nName=Editor\nIcon=editor\n");
    write(second / "applications/org.example.Editor.desktop", "[Desktop Entry]\nName=Shadowed\n");
    write(second / "icons/hicolor/48x48/apps/editor.png", "png");
    write(second / "applications/vendor/mail.desktop", "[Desktop Entry]\nName=Mail\nIcon=/nowhere/mail.png\n");
    write(second / "applications/helper.desktop", "[Desktop Entry]\nName=Helper\nNoDisplay=true\n");
    write(second / "applications/nameless.desktop", "[Desktop Entry]\nExec=x\n");

    const auto apps = DesktopApplications::load({first, second});
    ASSERT_EQ(apps.all().size(), 2U);
    EXPECT_EQ(apps.all()[0].name, "Editor");  // the earlier directory wins
    EXPECT_EQ(apps.all()[0].iconPath, (second / "icons/hicolor/48x48/apps/editor.png").string());
    EXPECT_EQ(apps.all()[1].id, "vendor-mail");
    EXPECT_EQ(apps.all()[1].iconPath, "");
    // Hidden entries are not offered but still name an excluded application.
    ASSERT_NE(apps.find("helper"), nullptr);
    EXPECT_EQ(apps.find("helper")->name, "Helper");
    EXPECT_EQ(apps.find("nameless"), nullptr);
}

}  // namespace
}  // namespace vantorel::settings
