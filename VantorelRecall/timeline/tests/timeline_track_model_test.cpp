#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTranslator>
#include <QVariantMap>

#include "vantorel/timeline/timeline_track_model.hpp"

namespace vantorel::timeline {
namespace {

RecallMoment at(std::int64_t ms, const char* app, bool favorite = false) {
    RecallMoment m;
    m.id = "m" + std::to_string(ms);
    m.captured_at_ms = ms;
    m.application_name = app;
    m.is_favorite = favorite;
    return m;
}

// A translator of the interface's language that knows the strip's texts.
class StripTranslator : public QTranslator {
public:
    explicit StripTranslator(QString idleText) : idleText_(std::move(idleText)) {}
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        return QByteArray(context) == "AppUsageTimeline" && QByteArray(source) == "No recording during this time"
                   ? idleText_
                   : QString();
    }

private:
    QString idleText_;
};

TEST(TimelineTrackModelTest, TooltipsFollowTheInterfaceLanguage) {
    const struct {
        const char* language;
        const char* translation;  // none: the interface's own English
        const char* idleTooltip;
    } cases[] = {
        {"English", nullptr, "No recording during this time · 12m"},
        {"Chinese (Simplified)", "这段时间没有录制", "这段时间没有录制 · 12m"},
        {"Chinese (Traditional)", "這段時間沒有錄製", "這段時間沒有錄製 · 12m"},
    };
    for (const auto& c : cases) {
        std::optional<StripTranslator> translator;
        if (c.translation) {
            translator.emplace(QString::fromUtf8(c.translation));
            QCoreApplication::installTranslator(&*translator);
        }
        TimelineTrackModel model;
        model.setViewportWidth(400);
        model.setDensity(10);
        model.setMoments(std::make_shared<const TimelineMoments>(std::vector{at(0, "Mail"), at(700000, "Mail")}));
        model.setPlayhead(0, false);
        const QVariantList runs = model.visibleRuns();
        ASSERT_GE(runs.size(), 2) << c.language;
        EXPECT_EQ(runs[0].value<TimelineRunRow>().tooltip, QStringLiteral("Mail · 1m")) << c.language;
        EXPECT_EQ(runs[1].value<TimelineRunRow>().tooltip, QString::fromUtf8(c.idleTooltip)) << c.language;
        if (translator) QCoreApplication::removeTranslator(&*translator);
    }
}

TEST(TimelineTrackModelTest, VisibleRunsCarryTheirDrawnSizesAndTooltips) {
    TimelineTrackModel model;
    model.setViewportWidth(400);
    model.setDensity(10);
    model.setMoments(std::make_shared<const TimelineMoments>(
        std::vector{at(0, "Editor"), at(10000, "Editor", true), at(20000, "Mail"), at(700000, "Mail")}));
    model.setPlayhead(0, true);
    const QVariantList runs = model.visibleRuns();
    ASSERT_FALSE(runs.isEmpty());
    const auto last = runs.back().value<TimelineRunRow>();
    EXPECT_EQ(std::size_t(last.index), model.layout().runs().size() - 1);
    EXPECT_DOUBLE_EQ(last.drawnWidth, model.layout().runs().back().width);
    bool sawIdle = false;
    for (const QVariant& value : runs) {
        const auto run = value.value<TimelineRunRow>();
        if (!run.isIdle) continue;
        sawIdle = true;
        EXPECT_EQ(run.drawnHeight, 7);
        EXPECT_EQ(run.tooltip, QStringLiteral("No recording during this time · 11m"));
        EXPECT_FALSE(run.showsIcon);
    }
    EXPECT_TRUE(sawIdle);
    EXPECT_EQ(model.playheadX(), model.contentWidth());

    // Far from the playhead nothing is built.
    model.setPlayhead(0, false);
    for (const QVariant& value : model.visibleRuns()) {
        EXPECT_LE(value.value<TimelineRunRow>().centerX, 400 / 2 + 96 + model.layout().runs()[0].width);
    }
    ASSERT_EQ(model.visibleFavorites().size(), 1);

    QSignalSpy selected(&model, &TimelineTrackModel::selectMs);
    const AppUsageRun idle = model.layout().runs()[2];
    ASSERT_TRUE(idle.isIdle);
    model.selectAt(idle.startX + 1);
    model.selectAt(idle.endX() - 1);
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[0][0].toLongLong(), 20000);
    EXPECT_EQ(selected[1][0].toLongLong(), 700000);
}

// A long track, a run every 5 points as in a year's timeline, on a 400-point view with the
// playhead at its middle run.
void showAYearOfRuns(TimelineTrackModel& model) {
    std::vector<RecallMoment> moments;
    for (std::int64_t i = 0; i < 2000; ++i) moments.push_back(at(i * 10000, i % 2 == 0 ? "Editor" : "Mail"));
    model.setViewportWidth(400);
    model.setMoments(std::make_shared<const TimelineMoments>(std::move(moments)));
    model.setPlayhead(model.layout().runs()[1000].startMs, false);
}

// On a long track, moving the playhead adds and removes rows only at the edges of the visible
// window, and the view's rows are always the visible runs.
TEST(TimelineTrackModelTest, TheViewKeepsItsRowsWhileThePlayheadMoves) {
    TimelineTrackModel model;
    showAYearOfRuns(model);
    const auto& runs = model.layout().runs();
    ASSERT_EQ(runs.size(), 2000U);
    chrome::KeyedRowList& rows = *model.runRows();
    ASSERT_GT(rows.count(), 80);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);

    model.setPlayhead(runs[1003].startMs, false);
    EXPECT_EQ(rows.rows(), model.visibleRuns());
    EXPECT_EQ(inserted.size(), 3);
    EXPECT_EQ(removed.size(), 3);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(reset.size(), 0);

    // The same playhead again changes nothing; a jump far away replaces the rows without a reset.
    model.setPlayhead(runs[1003].startMs, false);
    EXPECT_EQ(inserted.size(), 3);
    model.setPlayhead(runs[100].startMs, false);
    EXPECT_EQ(rows.rows(), model.visibleRuns());
    EXPECT_EQ(reset.size(), 0);
}

// While the search filmstrip stands in the track's place, the hits' jumps across the year leave
// the rows alone; once the track shows again its rows are those of the playhead it then has.
TEST(TimelineTrackModelTest, AHiddenTrackLeavesItsRowsUntilItShowsAgain) {
    TimelineTrackModel model;
    showAYearOfRuns(model);
    const auto& runs = model.layout().runs();
    chrome::KeyedRowList& rows = *model.runRows();
    const QVariantList shownBefore = rows.rows();
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);

    model.setIsShown(false);
    for (const std::size_t hit : {100U, 1900U, 500U}) model.setPlayhead(runs[hit].startMs, false);
    model.setMoments(std::make_shared<const TimelineMoments>(std::vector{at(5, "Editor"), at(15, "Mail")}));
    EXPECT_EQ(rows.rows(), shownBefore);
    EXPECT_EQ(inserted.size(), 0);

    model.setIsShown(true);
    EXPECT_EQ(rows.rows(), model.visibleRuns());
    EXPECT_NE(rows.rows(), shownBefore);
    model.setIsShown(true);
    EXPECT_EQ(rows.rows(), model.visibleRuns());
}

TEST(TimelineChromeValuesTest, StatusValuesForQml) {
    const TimelineChromeValues values;
    const TimelineRecordingStatus offline = values.recordingStatus(RecordingState::Unknown, false);
    EXPECT_EQ(offline.label, "Offline");
    EXPECT_EQ(offline.indicator, RecordingIndicator::Offline);
    EXPECT_TRUE(offline.enabled);
    const TimelineRecordingStatus recording = values.recordingStatus(RecordingState::Recording, false);
    EXPECT_EQ(recording.label, "Recording");
    EXPECT_TRUE(recording.glows);
    EXPECT_EQ(values.durationText(65 * 60000), "1h 5m");
}

}  // namespace
}  // namespace vantorel::timeline
