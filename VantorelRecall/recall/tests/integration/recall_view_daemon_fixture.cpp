#include "recall_view_daemon_fixture.hpp"

#include <QtCore/QDir>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest/QTest>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdlib>

#include "vantorel/common/clock.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/tone_fixture.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_RecallPlugin)

namespace vantorel::recall {

void screenshot(QQuickView& view, const QString& name) {
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
        view.grabWindow().save(QDir(QString::fromUtf8(shots)).filePath(name + QStringLiteral(".png")));
    }
}

RecallViewController* showRecallView(QQuickView& view, QStringList& warnings, const ScreenModels& models,
                                     const ScreenServices& screens) {
    screens.engines.provideTo(*view.engine());
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& list) {
        for (const auto& error : list) warnings << error.toString();
    });
    view.setInitialProperties({{"store", QVariant::fromValue(models.store)},
                               {"controlModel", QVariant::fromValue(models.controlModel)},
                               {"repository", QVariant::fromValue(models.repository)},
                               {"audioPlayer", QVariant::fromValue(models.audioPlayer)},
                               {"opensSettings", true}});
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Recall/RecallView.qml")));
    if (!view.rootObject()) return nullptr;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return nullptr;
    return view.rootObject()->property("controller").value<RecallViewController*>();
}

void RecallViewDaemonTest::SetUp() {
    ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
    const auto vault = test_support::open_keyring_vault(dataDir());
    const std::int64_t start = common::now_ms() - 60'000;
    auto session = vault->moments().create_session(start - 1'000);
    ASSERT_TRUE(session) << session.error().text();
    for (int i = 0; i < kMoments; ++i) {
        const std::int64_t at = start + i * 2'000;
        // The first line's three words are inked, on a flat ground, where kInkedWords says.
        const auto still = test_support::make_jpeg(640, 400, [i](int x, int y) {
            const test_support::Rgb ground{std::uint8_t(20 * i), std::uint8_t(x % 256), 90};
            if (y < 56 || y >= 80 || x < 64 || x >= 256) return ground;
            const bool inked =
                std::ranges::any_of(kInkedWords, [x](auto word) { return x >= word.first && x < word.second; });
            return inked && y >= 60 && y < 76 ? test_support::Rgb{0, 0, 0} : test_support::Rgb{200, 200, 200};
        });
        auto moment = vault->moments().insert(session->id, at, "image/jpeg", still);
        ASSERT_TRUE(moment) << moment.error().text();
        const std::string line = "release notes " + std::to_string(i);
        ASSERT_TRUE(vault->search_index().insert_text_evidence(
            {.session_id = session->id,
             .moment_id = moment->id,
             .source = "ocr",
             .text = line + "\nunrelated line",
             .started_at_ms = at,
             .model_version = "test",
             .layout_json =
                 R"([{"text":")" + line +
                 R"(","confidence":0.9,"x":0.1,"y":0.8,"width":0.3,"height":0.06},)"
                 R"({"text":"unrelated line","confidence":0.9,"x":0.1,"y":0.5,"width":0.3,"height":0.06}])"}));
        ids_.push_back(moment->id);
    }
    auto segment =
        vault->audio_queue().insert_segment(session->id, store::AudioTrack::System, start - 1'000, start + 39'000,
                                            "audio/mp4", test_support::tone_segment(root_.path(), 40));
    ASSERT_TRUE(segment) << segment.error().text();
    ASSERT_TRUE(vault->audio_queue().complete(*segment, "we went through the release notes", "test", start));
    ASSERT_TRUE(vault->moments().end_session(session->id, start + kMoments * 2'000));

    daemon_.emplace(socketPath(), dataDir());
    ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
    client_ = std::make_shared<UnixSocketDaemonClient>(socketPath().string());
    store_ = std::make_unique<overlay::RecallStore>(client_);
    control_ = std::make_unique<overlay::VantorelControlModel>(client_, userPause_.pause);
    repository_ = std::make_unique<overlay::RecallImageRepository>(client_);
    audio_ = std::make_unique<ArtifactAudioPlayer>(*repository_, background_);
    QCoro::waitFor(store_->loadTimeline(false));
    ASSERT_EQ(store_->moments().size(), std::size_t(kMoments)) << store_->message().toStdString();

    controller_ =
        showRecallView(view_, warnings_, {store_.get(), control_.get(), repository_.get(), audio_.get()}, screens_);
    ASSERT_NE(controller_, nullptr) << warnings_.join('\n').toStdString();
}

}  // namespace vantorel::recall
