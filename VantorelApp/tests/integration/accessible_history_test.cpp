// The History window as a keyboard and screen-reader user meets it, in the real program over a
// vault with two slots of today: it opens with a control that has the keyboard, Tab goes round
// each slot's link, the context menu's keys open its copies, Return on a slot opens the overlay on
// it, and Escape closes the menu, then the window.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "accessible_controls_fixture.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/summaries/day_summary_layout.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/scoped_time_zone.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;

constexpr std::int64_t kHalfHourMs = 1'800'000;

// A few stills of `application` at the start of the slot that begins at `slotStart`.
void seedSlot(store::Vault& vault, std::int64_t slotStart) {
    auto session = vault.moments().create_session(slotStart);
    ASSERT_TRUE(session) << session.error().text();
    const std::vector<std::uint8_t> still(16, 0x5A);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(vault.moments().insert(session->id, slotStart + 1'000 + i * 5'000, "image/jpeg", still));
    }
    ASSERT_TRUE(vault.moments().end_session(session->id, slotStart + 20'000));
}

std::string slotTime(std::int64_t slotStart) {
    return summaries::DaySummaryLayout::timeLabel(slotStart, summaries::TimeZone::current());
}

// Whether a link whose name begins with `name` shows.
bool showsLink(AccessibleControls& controls, const std::string& name) {
    return std::ranges::any_of(controls.showing(), [&](const AccessibleControl& control) {
        return control.role == "link" && control.name.starts_with(name);
    });
}

// Whether the History window is on the screen.
bool historyShows() {
    return !output("xdotool search --onlyvisible --name '^Vantorel History$'").empty();
}

class HistoryWindowKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        const auto now = common::now_ms();
        slots_ = {(now - 3 * 3'600'000) / kHalfHourMs * kHalfHourMs, (now - 3'600'000) / kHalfHourMs * kHalfHourMs};
        {
            const auto vault = test_support::open_keyring_vault(session_.root.path() / "data");
            for (const auto slot : slots_) ASSERT_NO_FATAL_FAILURE(seedSlot(*vault, slot));
        }
        auto raw = test_support::open_keyring_vault_database(session_.root.path() / "data");
        ASSERT_TRUE(
            raw.exec("UPDATE moments SET application_name = 'Editor', bundle_identifier = 'org.example.editor'"));
        ASSERT_NO_FATAL_FAILURE(session_.start());
    }

    // From the overlay's summary panel, as a keyboard user: the hot key, then the panel's
    // "Open as a window" through the reader.
    void openHistory(AccessibleControls& controls) {
        ASSERT_NO_FATAL_FAILURE(session_.openOverlay(controls));
        ASSERT_TRUE(eventually([&] { return controls.act("Open as a window"); }, std::chrono::seconds(20)))
            << controls.describe();
        ASSERT_TRUE(eventually(historyShows, std::chrono::seconds(20))) << "the History window did not open";
    }

    // The first link of the slot, "HH:MM, Editor …".
    std::string slotLink(std::int64_t slot) const { return slotTime(slot) + ", Editor"; }

    // The name of the focused control, once one has the keyboard.
    static std::string focusedOnceAny(AccessibleControls& controls) {
        std::string focused;
        eventually([&] { return !(focused = focusedName(controls)).empty(); }, std::chrono::seconds(10));
        return focused;
    }

    const std::string zone_ = test_support::zone_of_local_noon();
    test_support::ScopedTimeZone localZone_{zone_.c_str()};
    test_support::PrivateKeyringAccount keyringAccount_;
    Session session_;
    std::vector<std::int64_t> slots_;
};

TEST_F(HistoryWindowKeyboard, OpensWithTheKeyboardOnASlotTabReachesEachAndEscapeClosesIt) {
    AccessibleControls controls(session_.application);
    ASSERT_NO_FATAL_FAILURE(openHistory(controls));
    for (const auto slot : slots_) {
        ASSERT_TRUE(eventually([&] { return showsLink(controls, slotLink(slot)); }, std::chrono::seconds(30)))
            << controls.describe();
    }
    const std::string first = focusedOnceAny(controls);
    EXPECT_FALSE(first.empty()) << "the History window opened with nothing focused\n" << controls.describe();
    screenshot("history-keyboard-open.png");

    // Tab goes round every slot's link and comes back.
    std::vector<std::string> reached{first};
    for (int tab = 0; tab < 12; ++tab) {
        const std::string before = reached.back();
        output("xdotool key Tab");
        std::string now;
        ASSERT_TRUE(eventually([&] { return !(now = focusedName(controls)).empty() && now != before; },
                               std::chrono::seconds(10)))
            << "Tab took the keyboard nowhere from \"" << before << "\"\n"
            << controls.describe();
        if (now == first) break;
        reached.push_back(now);
    }
    EXPECT_TRUE(test_support::screen_holds_still());
    screenshot("history-keyboard-tabbed-round.png");
    for (const auto slot : slots_) {
        EXPECT_TRUE(
            std::ranges::any_of(reached, [&](const std::string& name) { return name.starts_with(slotLink(slot)); }))
            << "Tab never reached the slot at " << slotTime(slot);
    }

    // The context menu's keys open the slot's copies; Escape closes the menu, then the window.
    output("xdotool key shift+F10");
    EXPECT_TRUE(eventually([&] { return controls.find("Copy This Slot").has_value(); }, std::chrono::seconds(10)))
        << "no copy menu for the focused slot\n"
        << controls.describe();
    output("xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return !controls.find("Copy This Slot").has_value(); }, std::chrono::seconds(10)))
        << "Escape left the menu open";
    EXPECT_TRUE(historyShows()) << "Escape closed the History window under its menu";
    EXPECT_TRUE(eventually([&] { return focusedName(controls) == first; }, std::chrono::seconds(10)))
        << "the keyboard did not come back to the slot from its menu\n"
        << controls.describe();
    output("xdotool key Escape");
    EXPECT_TRUE(eventually([] { return !historyShows(); }, std::chrono::seconds(10)))
        << "Escape left the History window open";
}

TEST_F(HistoryWindowKeyboard, ReturnOnASlotOpensTheOverlayOnIt) {
    AccessibleControls controls(session_.application);
    ASSERT_NO_FATAL_FAILURE(openHistory(controls));
    const std::string older = slotLink(slots_.front());
    ASSERT_TRUE(eventually([&] { return tabTo(controls, older); }, std::chrono::seconds(30)))
        << "Tab never reached " << older << "\n"
        << controls.describe();
    const auto shows = session_.overlayShows();
    output("xdotool key Return");
    EXPECT_TRUE(eventually([&] { return session_.overlayShows() == shows + 1; }, kOverlayOpening))
        << "Return on the slot did not open the overlay\n"
        << fileText(session_.log);
}

}  // namespace
}  // namespace vantorel::app
