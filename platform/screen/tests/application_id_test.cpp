#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vantorel/screen/application_id.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::screen {
namespace {

class ApplicationIdTest : public ::testing::Test {
protected:
    test_support::TempDir temp_;
    void SetUp() override {
        root_ = temp_.path();
        write(root_ / "user/applications/org.example.Notes.desktop",
              "[Desktop Entry]\nName=Notes\nName[de]=Notizen\nStartupWMClass=notes-app\n");
        write(root_ / "system/applications/org.example.Notes.desktop", "[Desktop Entry]\nName=Shadowed\n");
        write(
            root_ / "system/applications/kde/editor.desktop",
            "# comment\n[Desktop Action New]\nName=New Window\n[Desktop Entry]\nName = Editor \nStartupWMClass=Kate\n");
        write(root_ / "system/applications/firefox-esr.desktop",
              "[Desktop Entry]\nName=Firefox ESR\nStartupWMClass=firefox-esr\n");
        write(root_ / "system/applications/readme.txt", "[Desktop Entry]\nStartupWMClass=readme\n");
        write(root_ / "proc/4242/root/.flatpak-info", "[Application]\nname=org.example.Sandboxed\nruntime=x\n");
        index_ = DesktopEntryIndex::load({root_ / "user", root_ / "system", root_ / "missing"});
    }

    static void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    std::filesystem::path root_;
    DesktopEntryIndex index_;
};

TEST_F(ApplicationIdTest, IndexReadsDesktopEntries) {
    const DesktopEntry* notes = index_.find_id("org.example.Notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->name, "Notes");  // the user's entry shadows the system one
    const DesktopEntry* editor = index_.find_startup_wm_class("Kate");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->id, "kde-editor");
    EXPECT_EQ(editor->name, "Editor");
    EXPECT_EQ(index_.find_startup_wm_class("readme"), nullptr);
    EXPECT_EQ(index_.find_id("readme"), nullptr);
}

TEST_F(ApplicationIdTest, IdentifiesTheApplicationOfAWindow) {
    struct Case {
        std::string what;
        WindowApplicationHints hints;
        ApplicationIdentity expected;
    };
    const std::vector<Case> cases{
        {"gtk application id first", {"org.example.Notes", 4242, "notes", "Kate"}, {"org.example.Notes", "Notes"}},
        {"gtk id without a desktop entry takes the class as its name",
         {"org.example.Unlisted", std::nullopt, "x", "Unlisted"},
         {"org.example.Unlisted", "Unlisted"}},
        {"flatpak id of the process", {std::nullopt, 4242, "x", "Y"}, {"org.example.Sandboxed", "Y"}},
        {"desktop entry by StartupWMClass of the class", {std::nullopt, 1, "kate", "Kate"}, {"kde-editor", "Editor"}},
        {"desktop entry by StartupWMClass of the instance",
         {std::nullopt, 1, "firefox-esr", "Firefox-esr"},
         {"firefox-esr", "Firefox ESR"}},
        {"class name as the last resort",
         {std::nullopt, 1, "dev.vantorel.app", "dev.vantorel.app"},
         {"dev.vantorel.app", "dev.vantorel.app"}},
        {"nothing known", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}},
        {"empty texts count as absent", {"", std::nullopt, "", ""}, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(identify_application(c.hints, index_, root_ / "proc"), c.expected) << c.what;
    }
}

TEST_F(ApplicationIdTest, FlatpakIdNeedsTheInfoFile) {
    EXPECT_EQ(flatpak_application_id(4242, root_ / "proc"), "org.example.Sandboxed");
    EXPECT_EQ(flatpak_application_id(1, root_ / "proc"), std::nullopt);
    EXPECT_EQ(flatpak_application_id(0, root_ / "proc"), std::nullopt);
}

}  // namespace
}  // namespace vantorel::screen
