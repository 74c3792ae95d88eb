#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <algorithm>

#include "qt_test_support.hpp"
#include "vantorel/timeline/recall_still_player.hpp"

namespace vantorel::timeline {
namespace {

using namespace qt_test;

// A slot that writes down what the player does to it.
class RecordingSlot : public QObject, public StillSlot {
public:
    void display(const DisplayFramePtr& frame) override {
        const auto [w, h] = frame->pixelSize();
        log.push_back("display " + std::to_string(w));
        shown = w;
    }
    void clearDisplayedContent() override {
        log.push_back("clear");
        shown = 0;
        opacity = 0;
    }
    void setContentOpacity(double value) override {
        log.push_back("opacity " + std::to_string(int(value)));
        opacity = value;
    }
    void animateContentOpacity(double to, double seconds, CubicBezier curve) override {
        log.push_back("fade " + std::to_string(int(to)) + " " + std::to_string(int(seconds * 1000)));
        EXPECT_EQ(curve.second, QPointF(0.87, 0.22));
        opacity = to;
    }
    void whenReady(std::function<void()> then) override {
        if (holdsPictures) {
            waiters.push_back(std::move(then));
        } else {
            then();
        }
    }
    // Makes the pictures held back so far ready.
    void release() {
        auto ready = std::move(waiters);
        waiters.clear();
        for (auto& then : ready) then();
    }
    std::vector<std::string> log;
    int shown = 0;
    double opacity = 0;
    // A slot that prepares its pictures (as the real one does off the GUI thread) until release().
    bool holdsPictures = false;
    std::vector<std::function<void()>> waiters;
};

// Each id decodes to a still of its own width, so the slots show which still they hold.
class StillPlayer : public ::testing::Test {
protected:
    StillPlayer() : player(cache) {
        player.setSlotA(&a);
        player.setSlotB(&b);
        player.setLoader(source.loader());
    }
    void answer(const QString& id, int width) { source.answer(id, jpeg_bytes(width, 16)); }
    bool settledOn(const QString& id) {
        return eventually([&] { return player.settledID() == id && !player.gate().targetID; });
    }
    void show(const QString& id, int width) {
        player.request(id, true);
        answer(id, width);
        ASSERT_TRUE(settledOn(id));
    }

    RecallFrameDecoder decoder;
    RecallDecodedImageCache cache{decoder};
    ManualLoader source;
    RecordingSlot a;
    RecordingSlot b;
    RecallStillPlayer player;
};

TEST_F(StillPlayer, TheFirstStillIsInstalledWithoutAFade) {
    EXPECT_FALSE(player.hasVisibleStill());
    player.request("A", true);
    answer("A", 20);
    ASSERT_TRUE(settledOn("A"));
    EXPECT_TRUE(player.hasVisibleStill());
    EXPECT_EQ(a.log, (std::vector<std::string>{"display 20", "opacity 1"}));
    EXPECT_EQ(b.log, (std::vector<std::string>{"clear"}));
    EXPECT_EQ(player.settled()->pixelSize, QSizeF(20, 16));
    EXPECT_FALSE(player.overlaySlotIsA());
    // The still on screen, asked for again, loads nothing.
    player.request("A", true);
    EXPECT_EQ(source.calls["A"], 1);
    EXPECT_TRUE(source.pending.empty());
}

TEST_F(StillPlayer, RequestsWhileBusyCollapseToTheNewest) {
    player.request("A", true);
    player.request("B", true);
    player.request("C", true);
    player.request("D", true);
    answer("A", 20);
    ASSERT_TRUE(eventually([&] { return source.waiting("D"); }));
    EXPECT_EQ(source.calls["B"], 0);
    EXPECT_EQ(source.calls["C"], 0);
    answer("D", 40);
    ASSERT_TRUE(settledOn("D"));
}

TEST_F(StillPlayer, FadesSwapTheSlotRolesAndParityFollowsTheFadeCount) {
    show("A", 20);
    a.log.clear();
    b.log.clear();
    show("B", 30);
    EXPECT_EQ(b.log, (std::vector<std::string>{"opacity 0", "display 30", "fade 1 70"}));
    EXPECT_EQ(a.log, (std::vector<std::string>{"opacity 0", "clear"}));
    EXPECT_TRUE(player.overlaySlotIsA());
    EXPECT_EQ(b.shown, 30);
    show("C", 40);
    EXPECT_FALSE(player.overlaySlotIsA());
    EXPECT_EQ(a.shown, 40);
    EXPECT_EQ(b.shown, 0);
    EXPECT_EQ(player.settled()->pixelSize, QSizeF(40, 16));
}

// Neither the first still's settling nor a fade starts before the slot can draw the picture.
TEST_F(StillPlayer, ItWaitsForTheSlotsPictureBeforeSettlingOrFading) {
    a.holdsPictures = b.holdsPictures = true;
    player.request("A", true);
    answer("A", 20);
    ASSERT_TRUE(eventually([&] { return !a.waiters.empty(); }));
    EXPECT_EQ(a.log, (std::vector<std::string>{"display 20", "opacity 1"}));
    EXPECT_EQ(player.settledID(), "");
    a.release();
    ASSERT_TRUE(settledOn("A"));

    player.request("B", true);
    answer("B", 30);
    ASSERT_TRUE(eventually([&] { return !b.waiters.empty(); }));
    EXPECT_EQ(b.log, (std::vector<std::string>{"clear", "opacity 0", "display 30"}));
    b.release();
    ASSERT_TRUE(settledOn("B"));
    EXPECT_EQ(b.log.back(), "fade 1 70");
}

TEST_F(StillPlayer, UnanimatedRequestsAndReducedMotionReplaceAtOnce) {
    show("A", 20);
    player.request("B", false);
    answer("B", 30);
    ASSERT_TRUE(settledOn("B"));
    EXPECT_EQ(b.log.back(), "fade 1 0");
    player.setReduceMotion(true);
    show("C", 40);
    EXPECT_EQ(a.log.back(), "fade 1 0");
}

TEST_F(StillPlayer, AFailedLoadKeepsTheStillOnScreenAndLoadsThePendingNext) {
    show("A", 20);
    player.request("B", true);
    player.request("C", true);
    source.answer("B", std::nullopt);
    EXPECT_EQ(player.settledID(), "A");
    EXPECT_EQ(a.shown, 20);
    ASSERT_TRUE(source.waiting("C"));
    answer("C", 40);
    ASSERT_TRUE(settledOn("C"));
    // Asked again, the failed id loads again.
    player.request("B", true);
    EXPECT_EQ(source.calls["B"], 2);
}

// The still on screen belongs to another moment: it is taken off rather than left standing.
TEST_F(StillPlayer, AFailedLoadWithNothingNewerClearsTheScreenAndReportsIt) {
    show("A", 20);
    player.request("B", true);
    source.answer("B", std::nullopt);
    ASSERT_TRUE(eventually([&] { return player.failedID() == "B"; }));
    EXPECT_EQ(a.shown, 0);
    EXPECT_EQ(b.shown, 0);
    EXPECT_EQ(a.opacity, 0);
    // The moment shown before, asked for again, is loaded and shown again.
    player.request("A", true);
    ASSERT_TRUE(eventually([&] { return player.failedID().isEmpty(); }));
    EXPECT_EQ(player.settledID(), "A");
    EXPECT_EQ(std::max(a.shown, b.shown), 20);
}

// Cleared while another still loads (the screen went live): nothing is left on the slots, the
// late still never lands, and the next still is installed as a first one, without a fade from the
// still shown before.
TEST_F(StillPlayer, ClearingForgetsTheShownStillSoTheNextIsInstalledAsTheFirst) {
    show("A", 20);
    show("B", 30);
    player.request("C", true);
    player.clear();
    answer("C", 40);
    eventually([&] { return cache.cached("C") != nullptr; });
    QCoreApplication::processEvents();
    EXPECT_EQ(a.shown, 0);
    EXPECT_EQ(b.shown, 0);
    EXPECT_EQ(player.settledID(), "");
    EXPECT_FALSE(player.overlaySlotIsA());
    a.log.clear();
    b.log.clear();
    show("D", 50);
    EXPECT_EQ(a.log, (std::vector<std::string>{"display 50", "opacity 1"}));
    EXPECT_EQ(b.log, (std::vector<std::string>{"clear"}));
}

TEST_F(StillPlayer, InvalidationDropsLateResults) {
    show("A", 20);
    player.request("B", true);
    player.invalidate();
    answer("B", 30);
    eventually([&] { return cache.cached("B") != nullptr; });
    QCoreApplication::processEvents();
    EXPECT_EQ(player.settledID(), "A");
    EXPECT_EQ(b.shown, 0);
}

}  // namespace
}  // namespace vantorel::timeline
