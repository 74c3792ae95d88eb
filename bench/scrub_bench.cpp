// Scrubbing on a real window, the stills served by the real daemon. A vault holds 30 stills of a
// document read with scroll stops twice: once packed by the daemon into a 30-frame group, once as
// the capture helper stores them (JPEG). The still player runs in a window on the X display
// (Xvfb under scripts/test-session), drawn as the application draws where OpenGL is a software
// rasterizer, and its stills come through the daemon's socket by the application's client, as
// the image repository fetches them. Prints:
// - for frames 0, 15 and 29 of the group and of the JPEG stills, the time from the exact still
//   being asked for (a scrub's end) to the first frame in which it is on screen, read back from
//   the X server after the frame is presented (the first frame of the player's fade, which then
//   goes on over the still on screen), against the dav1d program decoding the same slice, or
//   djpeg decoding the same JPEG (their start-up measured and taken off), with the ratio; and
//   the time until the player reports the still settled, its fade done;
// - an "exact" frame read of frame 29 through the socket against the same read in this process
//   (the vault's read of the group and the cut, the daemon idle meanwhile), in rounds of one of
//   each side by side in alternating order, so that both meet the same load on a shared machine:
//   the median and quartiles of each and of the ratio within a round, the machine's load, and
//   the first read after the packing;
// - the frames per second while a scrub moves across 200 preview stills, and the decoded-still
//   cache's memory against its limit.
// Goals: each still on screen within 150 ms and within 1.3x its baseline; the socket read within
// 1.3x the in-process one. With a path to another build of vantoreld as its argument, it also
// times the socket read from that daemon on the same vault, in the same rounds against the
// in-process read, the two daemons taking turns, against this build's.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "screen_corpus.hpp"
#include "vantorel/codec/ivf.hpp"
#include "vantorel/keychain/libsecret_store.hpp"
#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/timeline/artifact_still_item.hpp"
#include "vantorel/timeline/recall_still_player.hpp"

using namespace vantorel;
using namespace vantorel::timeline;

namespace {

constexpr int group = 30;
constexpr int repeats = 5;
// Rounds of a socket read and an in-process read in each turn of a daemon, and the turns each
// daemon takes.
constexpr int rounds = 60;
constexpr int turns = 2;
constexpr double goal_ratio = 1.3;
constexpr double goal_ms = 150;
const QString blank_id = QStringLiteral("blank");

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median and the quartiles of some times or ratios.
struct Spread {
    double q1;
    double median;
    double q3;
};

Spread spread_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double fraction) { return values[std::size_t(fraction * double(values.size() - 1) + 0.5)]; };
    return {at(0.25), at(0.5), at(0.75)};
}

// The machine's load over the last minute.
double load_now() {
    double load = 0;
    return ::getloadavg(&load, 1) == 1 ? load : -1;
}

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits in the event loop until the condition holds; the frame loop keeps running meanwhile.
void spin_until(const std::function<bool()>& condition) {
    while (!condition()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "scrub_bench: %s\n", what.c_str());
    std::exit(2);
}

// A small grey picture of a band across the window's frame, to tell stills apart.
using Signature = std::vector<int>;

Signature signature_of(const QImage& band) {
    const QImage small = band.convertToFormat(QImage::Format_Grayscale8)
                             .scaled(240, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    Signature values;
    for (int y = 0; y < small.height(); ++y) {
        const uchar* line = small.constScanLine(y);
        values.insert(values.end(), line, line + small.width());
    }
    return values;
}

double distance(const Signature& a, const Signature& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return sum;
}

// How far a frame has come from `previous` towards `target`: 0 while the previous still shows,
// 1 once the target covers it (a blend of the two lies in between, by its opacity).
double shown_fraction(const Signature& shown, const Signature& target, const Signature& previous) {
    return 1 - distance(shown, target) / std::max(distance(previous, target), 1.0);
}

// The first frame of the fade shows a still at a fifth of its opacity or more (the fade's curve
// rises steeply), far above what a frame of the previous still differs by.
constexpr double kAppeared = 0.1;

// The vault the daemon serves: the stills 3 hours old, which it packs, and the same stills
// just taken, which it keeps as JPEG.
struct Seeded {
    std::string session_packed;
    std::string session_jpeg;
};

Seeded seed_vault(const std::filesystem::path& data_dir, const std::vector<std::vector<std::uint8_t>>& jpegs) {
    keychain::LibsecretStore keyring;
    store::LinuxKeychainProvider keys(keyring, common::Environment::of_this_process());
    auto vault = store::Vault::open({.data_dir = data_dir}, keys);
    if (!vault) fail("cannot open the vault");
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    Seeded seeded;
    for (const std::int64_t start : {now - 3 * 3'600'000, now - 600'000}) {
        auto session = (*vault)->moments().create_session(start);
        if (!session) fail("cannot create a session");
        for (int i = 0; i < group; ++i) {
            if (!(*vault)->moments().insert(session->id, start + i * 10'000, "image/jpeg", jpegs[std::size_t(i)]))
                fail("cannot insert a still");
        }
        (seeded.session_packed.empty() ? seeded.session_packed : seeded.session_jpeg) = session->id;
    }
    return seeded;
}

// Fetches a still as the application's image repository does, on a pool thread, and answers on
// the GUI thread; "blank" is a plain grey still made here.
BytesLoader socket_loader(std::shared_ptr<recall_client::UnixSocketDaemonClient> client,
                          std::shared_ptr<common::SecureBuffer> blank) {
    return [client, blank](const QString& id, BytesDone done) {
        if (id == blank_id) {
            QTimer::singleShot(0, [done, blank] { done(common::SecureBuffer::copy_of(blank->span())); });
            return;
        }
        QThreadPool::globalInstance()->start([client, id = id.toStdString(), done] {
            auto bytes = overlay::RecallImageRepository::fetch(*client, id);
            std::optional<common::SecureBuffer> secure;
            if (bytes) secure = common::SecureBuffer::copy_of(*bytes);
            auto answer = std::make_shared<std::optional<common::SecureBuffer>>(std::move(secure));
            QMetaObject::invokeMethod(
                qApp, [done, answer] { done(std::move(*answer)); }, Qt::QueuedConnection);
        });
    };
}

class Screen {
public:
    Screen(QQuickWindow& window, RecallStillPlayer& player) : window_(window), player_(player) {
        QObject::connect(&window, &QQuickWindow::frameSwapped, [this] { presented(); });
    }

    // Shows `id` until settled and returns what the display then shows.
    Signature show_settled(const QString& id) {
        player_.request(id, false);
        spin_until([&] { return player_.settledID() == id; });
        const int before = frames_;
        window_.update();
        spin_until([&] { return frames_ > before; });
        return signature_of(read_back());
    }

    struct Timing {
        double on_screen_ms;
        double settled_ms;
    };

    // Asks for `id` over `previous` on screen and times the first presented frame in which it
    // shows, and the settled report.
    Timing time_exact(const QString& id, const Signature& target, const Signature& previous) {
        on_screen_ = -1;
        const double started = now_ms();
        watch_ = [&, started](double at) {
            if (on_screen_ >= 0) return;
            if (shown_fraction(signature_of(read_back()), target, previous) >= kAppeared) on_screen_ = at - started;
        };
        player_.request(id, true);
        spin_until([&] { return player_.settledID() == id; });
        const double settled = now_ms() - started;
        spin_until([&] { return on_screen_ >= 0; });
        watch_ = nullptr;
        return {on_screen_, settled};
    }

    [[nodiscard]] int frames() const { return frames_; }

private:
    // What the X server shows of the window: a band a third of the way down, across the text.
    QImage read_back() {
        return window_.screen()->grabWindow(window_.winId(), 0, window_.height() / 3, window_.width(), 48).toImage();
    }

    void presented() {
        ++frames_;
        if (watch_) watch_(now_ms());
    }

    QQuickWindow& window_;
    RecallStillPlayer& player_;
    int frames_ = 0;
    double on_screen_ = -1;
    std::function<void(double)> watch_;
};

// The group's last frame read "exact" through the socket, as the application's client reads it.
double socket_read_ms(recall_client::UnixSocketDaemonClient& client, const std::string& segment) {
    const double started = now_ms();
    if (!client.gopFrame(segment, group - 1, "exact")) fail("read_gop_frame failed");
    return now_ms() - started;
}

// The same read in this process: the group read from the vault whole, and cut.
double in_process_read_ms(store::Vault& vault, const std::string& segment) {
    const double started = now_ms();
    auto stored = vault.gop_segments().read_gop_artifact(segment);
    if (!stored || !codec::slice_ivf(stored->bytes.span(), group - 1)) fail("in-process read failed");
    return now_ms() - started;
}

// The socket reads, the in-process reads and the ratio of the two within each round.
struct SideBySide {
    std::vector<double> socket_ms;
    std::vector<double> in_process_ms;
    std::vector<double> ratios;
};

// Rounds of one read of each kind, which goes first alternating; the daemon idles meanwhile.
void read_side_by_side(recall_client::UnixSocketDaemonClient& client, store::Vault& vault, const std::string& segment,
                       SideBySide& into) {
    for (int round = 0; round < rounds; ++round) {
        double socket = 0;
        double in_process = 0;
        if (round % 2 == 0) {
            socket = socket_read_ms(client, segment);
            in_process = in_process_read_ms(vault, segment);
        } else {
            in_process = in_process_read_ms(vault, segment);
            socket = socket_read_ms(client, segment);
        }
        into.socket_ms.push_back(socket);
        into.in_process_ms.push_back(in_process);
        into.ratios.push_back(socket / in_process);
    }
}

void print_side_by_side(const char* daemon, const SideBySide& reads) {
    const Spread socket = spread_of(reads.socket_ms);
    const Spread in_process = spread_of(reads.in_process_ms);
    const Spread ratio = spread_of(reads.ratios);
    std::printf(
        "  %s: socket %.2f ms (quartiles %.2f-%.2f), in-process read+slice %.2f ms (%.2f-%.2f) -> ratio within a "
        "round %.2f (%.2f-%.2f; goal <= %.1f)\n",
        daemon, socket.median, socket.q1, socket.q3, in_process.median, in_process.q1, in_process.q3, ratio.median,
        ratio.q1, ratio.q3, goal_ratio);
}

double program_ms(const std::vector<std::string>& arguments) {
    const double started = now_ms();
    const auto result = test_support::run_program(arguments);
    if (result.exit_code != 0) fail(arguments.front() + " failed");
    return now_ms() - started;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // As the application draws where OpenGL runs on the CPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) fail("needs an X display (scripts/test-session)");

    std::vector<std::vector<std::uint8_t>> jpegs;
    for (int i = 0; i < group; ++i) jpegs.push_back(bench::capture_jpeg(bench::render_still(i)));
    QImage grey(bench::screen_width, bench::screen_height, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    const auto blank_jpeg = bench::capture_jpeg(grey);
    const auto blank = std::make_shared<common::SecureBuffer>(common::SecureBuffer::copy_of(blank_jpeg));

    const test_support::PrivateKeyringAccount account;
    const test_support::TempDir dir;
    const auto data_dir = dir.path() / "data";
    const Seeded seeded = seed_vault(data_dir, jpegs);

    std::string segment;
    std::vector<std::string> jpeg_artifacts;
    double first_read_ms = 0;
    {
        test_support::DaemonProcess daemon(
            dir.path() / "run" / "vantorel.sock", data_dir,
            {.environment = {{"VANTOREL_GOP_HOT_MIN_STILLS", "0"}}, .open_file_limit = std::nullopt});
        if (!daemon.wait_until_listening()) fail("the daemon did not start: " + daemon.error_output());
        const auto moments_of = [&](const std::string& session) {
            return daemon.connect().call(R"({"type":"moments_list","session_id":")" + session + "\"}")["data"];
        };
        for (int waited = 0; waited < 6'000 && segment.empty(); ++waited) {
            const auto listed = moments_of(seeded.session_packed);
            if (listed[0].contains("gop")) segment = listed[0]["gop"]["segment_id"];
            if (segment.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (segment.empty()) fail("the daemon packed no group");
        for (const auto& moment : moments_of(seeded.session_jpeg))
            jpeg_artifacts.push_back(moment["image_artifact_id"]);
        if (jpeg_artifacts.size() != std::size_t(group)) fail("the recent stills are not all JPEG");

        const auto client = std::make_shared<recall_client::UnixSocketDaemonClient>(daemon.socket_path().string());
        const auto exact_ids = [&](int index) {
            return QStringLiteral("gop:%1#%2").arg(QString::fromStdString(segment)).arg(index);
        };

        first_read_ms = socket_read_ms(*client, segment);

        QQuickWindow window;
        window.resize(bench::screen_width / 2, bench::screen_height / 2);
        auto* slotA = new ArtifactStillItem(window.contentItem());
        auto* slotB = new ArtifactStillItem(window.contentItem());
        for (auto* slot : {slotA, slotB}) slot->setSize(window.size());
        RecallFrameDecoder decoder;
        RecallDecodedImageCache cache(decoder);
        RecallStillPlayer player(cache);
        player.setSlotA(slotA);
        player.setSlotB(slotB);
        player.setLoader(socket_loader(client, blank));
        // The overlay slot lies on top, as the application's still view stacks them.
        const auto stack = [&] {
            slotA->setZ(player.overlaySlotIsA() ? 1 : 0);
            slotB->setZ(player.overlaySlotIsA() ? 0 : 1);
        };
        QObject::connect(&player, &RecallStillPlayer::overlaySlotIsAChanged, stack);
        stack();
        window.show();
        spin_until([&] { return window.isExposed(); });
        Screen screen(window, player);

        const double dav1d_startup = median({program_ms({"dav1d", "--version"}), program_ms({"dav1d", "--version"}),
                                             program_ms({"dav1d", "--version"})});
        const double djpeg_startup = median(
            {program_ms({"djpeg", "-version"}), program_ms({"djpeg", "-version"}), program_ms({"djpeg", "-version"})});
        const Signature previous = screen.show_settled(blank_id);

        std::printf("exact still on screen at 1080p in a %dx%d window (median of %d), from the daemon's socket:\n",
                    window.width(), window.height(), repeats);
        bool met = true;
        for (const bool packed : {true, false}) {
            for (const int index : {0, 15, 29}) {
                const QString id =
                    packed ? exact_ids(index) : QString::fromStdString(jpeg_artifacts[std::size_t(index)]);
                const auto path = dir.path() / (packed ? "slice.ivf" : "still.jpg");
                if (packed) {
                    auto bytes = overlay::RecallImageRepository::fetch(*client, id.toStdString());
                    if (!bytes) fail("cannot read the slice");
                    write_file(path, *bytes);
                } else {
                    write_file(path, jpegs[std::size_t(index)]);
                }
                const Signature target = screen.show_settled(id);
                std::vector<double> on_screen;
                std::vector<double> settled;
                std::vector<double> baseline;
                for (int i = 0; i < repeats; ++i) {
                    (void)screen.show_settled(blank_id);
                    cache.clearSensitiveData();
                    const auto timing = screen.time_exact(id, target, previous);
                    on_screen.push_back(timing.on_screen_ms);
                    settled.push_back(timing.settled_ms);
                    baseline.push_back(
                        packed
                            ? program_ms({"dav1d", "-q", "--muxer", "null", "-i", path.string(), "-o", "/dev/null"}) -
                                  dav1d_startup
                            : program_ms({"djpeg", "-outfile", "/dev/null", path.string()}) - djpeg_startup);
                }
                const double ours = median(on_screen);
                const double theirs = std::max(median(baseline), 0.001);
                met = met && ours <= goal_ms && ours / theirs <= goal_ratio;
                std::printf(
                    "  %s frame %2d: on screen %7.2f ms, %s %7.2f ms -> ratio %.2f (goal <= %.1f, and <= %.0f ms); "
                    "settled after the fade %7.2f ms\n",
                    packed ? "AV1 " : "JPEG", index, ours, packed ? "dav1d" : "djpeg", theirs, ours / theirs,
                    goal_ratio, goal_ms, median(settled));
            }
        }

        // A continuous scrub: every frame moves to the next still and asks for its preview.
        cache.clearSensitiveData();
        int moment = 0;
        const int start_frames = screen.frames();
        QElapsedTimer scrub;
        scrub.start();
        const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
            if (moment >= 200) return;
            player.request(QStringLiteral("gop-poster:%1#0").arg(QString::fromStdString(segment)), true);
            ++moment;
            window.update();
        });
        window.update();
        spin_until([&] { return moment >= 200; });
        QObject::disconnect(connection);
        const double seconds = double(scrub.nsecsElapsed()) / 1e9;
        std::printf("preview scrub across 200 stills: %.1f frames per second (goal: 60 or the display's rate)\n",
                    double(screen.frames() - start_frames) / seconds);
        spin_until([&] { return !player.gate().targetID; });
        std::printf("decoded-still cache: %.1f MiB in %zu stills (limit 384 MiB, 20 stills)\n",
                    double(cache.totalCost()) / (1024.0 * 1024.0), cache.cachedCount());
        (void)daemon.connect().call(R"({"type":"shutdown"})");
        (void)daemon.wait_for_exit();
        if (!met) std::printf("still goals: missed\n");
    }

    // The socket read against the in-process one, this daemon and the one named (if any) taking
    // turns on the same vault, which this process holds open beside them.
    keychain::LibsecretStore keyring;
    store::LinuxKeychainProvider keys(keyring, common::Environment::of_this_process());
    auto vault = store::Vault::open({.data_dir = data_dir}, keys);
    if (!vault) fail("cannot open the vault");
    const std::optional<std::filesystem::path> other =
        argc > 1 ? std::optional(std::filesystem::path(argv[1])) : std::nullopt;
    SideBySide ours;
    SideBySide theirs;
    const double load_before = load_now();
    for (int turn = 0; turn < turns * (other ? 2 : 1); ++turn) {
        const bool baseline = other && turn % 2 == 1;
        test_support::DaemonProcess daemon(dir.path() / "run" / "vantorel.sock", data_dir,
                                           {.environment = {{"VANTOREL_GOP_ARCHIVE", "0"}},
                                            .open_file_limit = std::nullopt,
                                            .program = baseline ? other : std::nullopt});
        if (!daemon.wait_until_listening()) fail("the daemon did not start: " + daemon.error_output());
        recall_client::UnixSocketDaemonClient client(daemon.socket_path().string());
        (void)socket_read_ms(client, segment);
        read_side_by_side(client, **vault, segment, baseline ? theirs : ours);
        (void)daemon.connect().call(R"({"type":"shutdown"})");
        (void)daemon.wait_for_exit();
    }
    std::printf(
        "read_gop_frame exact #%d, %zu rounds of a socket read and an in-process read (load %.1f, then %.1f); "
        "the first read after packing %.2f ms:\n",
        group - 1, ours.ratios.size(), load_before, load_now(), first_read_ms);
    print_side_by_side("this daemon", ours);
    if (other) {
        print_side_by_side(argv[1], theirs);
        std::printf("  this daemon / that one: %.2f by the socket reads' medians, %.2f by the ratios' medians\n",
                    spread_of(ours.socket_ms).median / spread_of(theirs.socket_ms).median,
                    spread_of(ours.ratios).median / spread_of(theirs.ratios).median);
    }
    return 0;
}
