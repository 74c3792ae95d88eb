// Scrubbing in the application's own frame loop over a recorded day of 1,000 stills packed in
// 30-frame groups at 1080p (one group encoded at the packer's settings, served under 34 segment
// ids, cut the way the daemon serves a frame). Prints, for frames 0, 15 and 29 of a group, the
// time from a playhead move to the exact still settled on screen against the dav1d program
// decoding the same slice (its start-up measured and taken off), with the application's AV1
// decoder alone on the slice and the decoded-still cache's answer (load, decode, conversion)
// beside it (the rest is the still player's fade and the frame loop); the frames per second while a
// scrub moves across 200 stills, asking each frame for the moment's preview still; and the
// decoded-still cache's memory against its limit.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "vantorel/codec/encoder.hpp"
#include "vantorel/codec/ivf.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/timeline/artifact_still_item.hpp"
#include "vantorel/timeline/recall_av1_decoder.hpp"
#include "vantorel/timeline/recall_still_player.hpp"

using namespace vantorel;
using namespace vantorel::timeline;

namespace {

constexpr std::uint32_t width = 1920;
constexpr std::uint32_t height = 1080;
constexpr int group = 30;
constexpr int segments = 34;
constexpr int repeats = 5;

// A page of dark text lines on white, scrolled a little each frame, as a reader scrolls.
std::vector<common::SecureBuffer> render_stills() {
    std::vector<common::SecureBuffer> stills;
    for (int frame = 0; frame < group; ++frame) {
        common::SecureBuffer image(width * height * 3 / 2);
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint32_t line = (y + std::uint32_t(frame) * 6) % 24;
            for (std::uint32_t x = 0; x < width; ++x) {
                const bool ink = line > 6 && line < 18 && ((x / 7 + y / 24 + std::uint32_t(frame)) % 5) != 0 &&
                                 x % 7 < 5 && x > 80 && x < 1700;
                image[y * width + x] = ink ? 40 : 235;
            }
        }
        std::fill(image.data() + width * height, image.data() + image.size(), 128);
        stills.push_back(std::move(image));
    }
    return stills;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Waits in the event loop until the condition holds; the frame loop keeps running meanwhile.
void spin_until(const std::function<bool()>& condition) {
    while (!condition()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);

    const auto stills = render_stills();
    std::vector<codec::GopFrameInput> inputs;
    for (const auto& still : stills) inputs.push_back({"m", 0, width, height, still.span()});
    codec::Av1GopEncoder encoder;
    auto gop = encoder.encode_closed_gop(inputs);
    if (!gop) {
        std::fprintf(stderr, "encode failed: %s\n", gop.error().text().c_str());
        return 1;
    }
    const auto slice = [&](int index) {
        auto cut = codec::slice_ivf(gop->ivf.span(), std::size_t(index));
        return common::SecureBuffer::copy_of(cut->span());
    };

    // Answers from the event loop, as the image repository does.
    const BytesLoader loader = [&](const QString& id, BytesDone done) {
        const int index = id.startsWith("gop-poster:") ? 0 : id.section('#', 1).toInt();
        QTimer::singleShot(0, [done = std::move(done), bytes = std::make_shared<common::SecureBuffer>(
                                                           slice(index))]() mutable { done(std::move(*bytes)); });
    };

    QQuickWindow window;
    window.resize(int(width) / 2, int(height) / 2);
    auto* slotA = new ArtifactStillItem(window.contentItem());
    auto* slotB = new ArtifactStillItem(window.contentItem());
    for (auto* slot : {slotA, slotB}) slot->setSize(window.size());
    RecallDecodedImageCache cache;
    RecallStillPlayer player(cache);
    player.setSlotA(slotA);
    player.setSlotB(slotB);
    player.setLoader(loader);
    int swapped = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++swapped; });
    window.show();

    test_support::TempDir dir;
    const auto dav1d_ms = [&](const std::vector<std::string>& arguments) {
        const auto started = std::chrono::steady_clock::now();
        test_support::run_program(arguments);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    std::vector<double> startup;
    for (int i = 0; i < repeats; ++i) startup.push_back(dav1d_ms({"dav1d", "--version"}));
    const double dav1dStartup = median(startup);

    int move = 0;
    std::printf("settled exact still at 1080p (median of %d), against dav1d decoding the slice:\n", repeats);
    for (const int index : {0, 15, 29}) {
        const auto path = dir.path() / ("slice" + std::to_string(index) + ".ivf");
        {
            const auto bytes = slice(index);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::vector<double> ours;
        std::vector<double> baseline;
        std::vector<double> decoder;
        std::vector<double> cached;
        for (int i = 0; i < repeats; ++i) {
            cache.clearSensitiveData();
            const QString id = QStringLiteral("gop:seg%1#%2").arg(move++ % segments).arg(index);
            QElapsedTimer timer;
            timer.start();
            player.request(id, true);
            spin_until([&] { return player.settledID() == id; });
            const int before = swapped;
            window.update();
            spin_until([&] { return swapped > before; });
            ours.push_back(double(timer.nsecsElapsed()) / 1e6);
            baseline.push_back(dav1d_ms({"dav1d", "-q", "--muxer", "null", "-i", path.string(), "-o", "/dev/null"}) -
                               dav1dStartup);
            const auto bytes = slice(index);
            QElapsedTimer decoding;
            decoding.start();
            (void)RecallAV1Decoder::shared().decode(bytes.span());
            decoder.push_back(double(decoding.nsecsElapsed()) / 1e6);
            cache.clearSensitiveData();
            bool answered = false;
            QElapsedTimer answering;
            answering.start();
            cache.frame(QStringLiteral("gop:seg%1#%2").arg(move++ % segments).arg(index), loader,
                        DecodePriority::userInitiated, [&](const DisplayFramePtr&) { answered = true; });
            spin_until([&] { return answered; });
            cached.push_back(double(answering.nsecsElapsed()) / 1e6);
        }
        const double a = median(ours);
        const double b = std::max(median(baseline), 0.001);
        std::printf(
            "  frame %2d: %7.2f ms on screen, dav1d %7.2f ms -> ratio %.2f (goal <= 1.3, and <= 150 ms); "
            "decoder alone %7.2f ms, the cache's answer %7.2f ms\n",
            index, a, b, a / b, median(decoder), median(cached));
    }

    // A continuous scrub: every frame moves to the next still and asks for its preview.
    cache.clearSensitiveData();
    int moment = 0;
    const int startFrames = swapped;
    QElapsedTimer scrub;
    scrub.start();
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
        if (moment >= 200) return;
        player.request(QStringLiteral("gop-poster:seg%1#0").arg((moment / group) % segments), true);
        ++moment;
        window.update();
    });
    window.update();
    spin_until([&] { return moment >= 200; });
    const double seconds = double(scrub.nsecsElapsed()) / 1e9;
    std::printf("preview scrub across 200 stills: %.1f frames per second (goal: 60 or the display's rate)\n",
                double(swapped - startFrames) / seconds);
    spin_until([&] { return !player.gate().targetID; });
    std::printf("decoded-still cache: %.1f MiB in %zu stills (limit 384 MiB, 20 stills)\n",
                double(cache.totalCost()) / (1024.0 * 1024.0), cache.cachedCount());
    return 0;
}
