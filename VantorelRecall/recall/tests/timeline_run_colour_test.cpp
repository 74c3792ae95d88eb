// The timeline's application runs over the screens' own icon lookup and palette: a run first
// shows its application's seed colour and turns to the colour of the application's icon once that
// is sampled; an application without an icon keeps its seed colour, and a run that shows another
// application by the time a sampling ends never takes the earlier application's colour.
#include <QtGui/QImage>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantorel/recall/recall_view_controller.hpp"
#include "vantorel/recall/screen_services.hpp"
#include "vantorel/recall_testing/eventually.hpp"
#include "vantorel/recall_testing/held_client_call_pool.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::recall {
namespace {

namespace fs = std::filesystem;
using timeline::RecallMoment;
using timeline::TimelineRunRow;

const std::string kViolet = "org.example.Violet";
const std::string kAmber = "org.example.Amber";
const std::string kPlain = "org.example.Plain";

RecallMoment at(std::int64_t ms, const std::string& bundleIdentifier) {
    RecallMoment moment;
    moment.id = bundleIdentifier + std::to_string(ms);
    moment.captured_at_ms = ms;
    moment.application_name = bundleIdentifier.substr(bundleIdentifier.rfind('.') + 1);
    moment.bundle_identifier = bundleIdentifier;
    return moment;
}

timeline::Moments runsOf(const std::vector<std::string>& applications) {
    std::vector<RecallMoment> moments;
    for (std::size_t i = 0; i < applications.size(); ++i) {
        moments.push_back(at(std::int64_t(i) * 20'000, applications[i]));
        moments.push_back(at(std::int64_t(i) * 20'000 + 10'000, applications[i]));
    }
    return std::make_shared<const timeline::TimelineMoments>(std::move(moments));
}

QColor seedOf(const std::string& bundleIdentifier) {
    return RecallPalette::appColor(bundleIdentifier).toQColor();
}

TEST(TimelineRunColourTest, ARunTakesItsApplicationsIconColourOnceSampledAndKeepsItsSeedWithoutAnIcon) {
    test_support::TempDir root;
    const fs::path data = root.path() / "data";
    test_support::write_file(data / "applications" / (kViolet + ".desktop"),
                             "[Desktop Entry]\nName=Violet\nIcon=violet\n");
    test_support::write_file(data / "applications" / (kAmber + ".desktop"),
                             "[Desktop Entry]\nName=Amber\nIcon=amber\n");
    test_support::write_file(data / "applications" / (kPlain + ".desktop"), "[Desktop Entry]\nName=Plain\n");
    fs::create_directories(data / "icons/hicolor/48x48/apps");
    for (const auto& [name, hue] : {std::pair{"violet", 0.8f}, std::pair{"amber", 0.1f}}) {
        QImage icon(48, 48, QImage::Format_ARGB32);
        icon.fill(QColor::fromHslF(hue, 0.6f, 0.5f));
        const fs::path file = data / "icons/hicolor/48x48/apps" / (std::string(name) + ".png");
        ASSERT_TRUE(icon.save(QString::fromStdString(file.string())));
    }

    const common::Environment environment(
        {{"XDG_DATA_HOME", data.string()}, {"XDG_DATA_DIRS", (data / "none").string()}});
    shell::NotificationBus bus;
    ScreenServices screens(environment, bus);
    QQmlEngine engine;
    screens.engines.provideTo(engine);
    QQmlComponent component(&engine);
    component.setData("import Vantorel.Recall\nRecallViewController {}", QUrl());
    std::unique_ptr<QObject> made(component.create());
    auto* controller = qobject_cast<RecallViewController*>(made.get());
    ASSERT_NE(controller, nullptr) << component.errorString().toStdString();
    timeline::TimelineTrackModel& track = *controller->navigation()->trackModel();
    const auto rowAt = [&track](int index) -> std::optional<TimelineRunRow> {
        for (const QVariant& row : track.runRows()->rows()) {
            if (row.value<TimelineRunRow>().index == index) return row.value<TimelineRunRow>();
        }
        return std::nullopt;
    };

    {
        // The look-ups wait in the pool's queue: the runs are shown before any icon is known.
        recall_testing::HeldClientCallPool held(screens.calls);
        track.setMoments(runsOf({kViolet, kPlain}));
        ASSERT_TRUE(rowAt(0) && rowAt(1));
        EXPECT_EQ(rowAt(0)->tint, seedOf(kViolet));
        EXPECT_EQ(rowAt(1)->tint, seedOf(kPlain));
    }
    ASSERT_TRUE(recall_testing::eventually([&] { return rowAt(0)->tint != seedOf(kViolet); }));
    EXPECT_NEAR(rowAt(0)->tint.hslHueF(), 0.8, 0.01);
    EXPECT_NEAR(rowAt(0)->tint.hslSaturationF(), 0.6, 0.02);
    EXPECT_NEAR(rowAt(0)->tint.lightnessF(), 0.5, 0.02);
    EXPECT_EQ(QCoro::waitFor(screens.palette.colorAsync(kPlain, kPlain)), seedOf(kPlain));
    EXPECT_EQ(rowAt(1)->tint, seedOf(kPlain));

    {
        recall_testing::HeldClientCallPool held(screens.calls);
        track.setMoments(runsOf({kAmber}));
        // The first run shows the application without an icon while the amber one is sampled.
        track.setMoments(runsOf({kPlain}));
    }
    ASSERT_TRUE(
        recall_testing::eventually([&] { return screens.palette.cachedColor(kAmber, kAmber) != seedOf(kAmber); }));
    EXPECT_EQ(rowAt(0)->tint, seedOf(kPlain)) << "the amber sampling came in for a run that shows another application";
}

}  // namespace
}  // namespace vantorel::recall
