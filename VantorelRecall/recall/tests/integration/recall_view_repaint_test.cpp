// The recall screen over the real vantoreld, drawn by Qt Quick's software renderer: what each frame
// of the outlined words' blink repaints.

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QRegion>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <qcoro/qcorotask.h>

#include <cmath>
#include <cstring>

#include "recall_view_daemon_fixture.hpp"

namespace vantorel::recall {
namespace {

// What Qt Quick's software renderer, the one drawing where there is no graphics device, repaints
// a frame: the region each of its frames redraws, as its renderer logs it.
class RepaintedRegions {
public:
    RepaintedRegions() {
        current_ = this;
        previous_ = qInstallMessageHandler(&RepaintedRegions::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("qt.scenegraph.softwarecontext.renderer.debug=true"));
    }
    ~RepaintedRegions() {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    RepaintedRegions(const RepaintedRegions&) = delete;
    RepaintedRegions& operator=(const RepaintedRegions&) = delete;
    // The regions of the frames drawn since the last call, the empty ones left out.
    std::vector<QRegion> take() { return std::exchange(regions_, {}); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!current_ || !context.category || std::strcmp(context.category, "qt.scenegraph.softwarecontext.renderer")) {
            if (current_ && current_->previous_) current_->previous_(type, context, message);
            return;
        }
        if (!message.startsWith(QStringLiteral("render "))) return;
        // "render QRegion(x,y wxh)" or "render QRegion(size=n, bounds=(...) - [(x,y wxh), ...])".
        static const QRegularExpression box(QStringLiteral(R"((-?\d+),(-?\d+) (\d+)x(\d+))"));
        const qsizetype rects = message.indexOf(QStringLiteral("- ["));
        QRegion region;
        for (auto match = box.globalMatch(message, rects < 0 ? 0 : rects); match.hasNext();) {
            const auto found = match.next();
            region |= QRect(found.captured(1).toInt(), found.captured(2).toInt(), found.captured(3).toInt(),
                            found.captured(4).toInt());
        }
        if (!region.isEmpty()) current_->regions_.push_back(region);
    }

    static inline RepaintedRegions* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    std::vector<QRegion> regions_;
};

// Drawn by the software renderer from the window's first frame: chosen before the view is made.
struct SoftwareRendering {
    SoftwareRendering() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
};

class RecallViewRepaintTest : private SoftwareRendering, public RecallViewDaemonTest {};

// The outlined words blink three times over a settled hit: each frame of the blink repaints the
// boxes alone, not the still under them nor the rest of the window.
TEST_F(RecallViewRepaintTest, ABlinkRepaintsOnlyTheOutlinedWords) {
    auto* overlay = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("ocrHighlight"));
    ASSERT_TRUE(overlay);
    QCoro::waitFor(control_->refreshStatus());  // the recording's status as the screen shows it from now on
    control_->setSearchQuery(QStringLiteral("release"));
    ASSERT_TRUE(QCoro::waitFor(control_->search()).has_value());
    controller_->selectSearchIndex(2);
    const auto hit = controller_->shownMoment();
    ASSERT_TRUE(hit && settledOn(*hit));
    ASSERT_TRUE(eventually([&] { return !controller_->highlight()->regions().empty(); }, kDaemonWait));
    // The still's own fade and the screen's first frames over it are over before the blink is
    // watched: it starts again for the same boxes.
    const auto resting = [&] {
        return !overlay->property("blinking").toBool() && std::abs(overlay->opacity() - 0.9) < 1e-6;
    };
    ASSERT_TRUE(eventually(resting, kDaemonWait));
    ASSERT_TRUE(recall_testing::settles(view_));
    RepaintedRegions repainted;
    QMetaObject::invokeMethod(overlay, "pulse");
    ASSERT_TRUE(eventually([&] { return overlay->opacity() < 0.5; }, std::chrono::seconds(2)));
    ASSERT_TRUE(eventually(resting, std::chrono::seconds(5)));
    const auto regions = repainted.take();
    QRegion boxes;
    for (const QVariant& rect : controller_->highlight()->rects(view_.width(), view_.height())) {
        // The dark ring round the border, with its antialiased edge, reaches a few pixels past
        // the box.
        boxes |= rect.toRectF().toAlignedRect().adjusted(-4, -4, 4, 4);
    }
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_GT(regions.size(), 20u) << "the blink is drawn frame by frame";
    std::size_t beyond = 0;
    QRegion widest;
    for (const QRegion& region : regions) {
        if (!(region - boxes).isEmpty()) {
            ++beyond;
            widest |= region;
        }
    }
    EXPECT_EQ(beyond, 0u) << "of " << regions.size() << " frames; together they repainted "
                          << widest.boundingRect().width() << "x" << widest.boundingRect().height() << " at "
                          << widest.boundingRect().x() << "," << widest.boundingRect().y();

    // The screen's refreshes while it rests (the recording's status every few seconds) leave the
    // same boxes standing and draw nothing.
    const auto boxItems = [&] {
        std::vector<QPointer<QQuickItem>> items;
        for (auto* item : overlay->childItems()) {
            if (item->objectName() == QStringLiteral("ocrHighlightBox")) items.emplace_back(item);
        }
        return items;
    };
    // What the blink's frames set going is done first: a loaded machine draws them late.
    QCoro::waitFor(control_->refreshStatus());
    QCoro::waitFor(store_->refreshTimeline(false));
    ASSERT_TRUE(recall_testing::settles(view_));
    (void)repainted.take();
    const auto before = boxItems();
    ASSERT_FALSE(before.empty());
    QSignalSpy refreshed(controller_, &RecallViewController::screenChanged);
    for (int i = 0; i < 3; ++i) {
        QCoro::waitFor(control_->refreshStatus());
        QCoro::waitFor(store_->refreshTimeline(false));
    }
    // The frames a refresh would set going are watched for their while.
    EXPECT_TRUE(recall_testing::holdsThroughout([&] { return boxItems() == before; }, std::chrono::milliseconds(200)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_GT(refreshed.count(), 0);
    EXPECT_EQ(boxItems(), before) << "the boxes were made anew";
    for (const QRegion& region : repainted.take()) {
        ADD_FAILURE() << "a refresh with nothing new repainted " << region.boundingRect().width() << "x"
                      << region.boundingRect().height() << " at " << region.boundingRect().x() << ","
                      << region.boundingRect().y();
    }
}

}  // namespace
}  // namespace vantorel::recall
