// The real helper's audio under the test session's PulseAudio (a null sink whose monitor is the
// system audio, a microphone fed through its own null sink) and Xvfb: segments checked with
// ffprobe and ffmpeg, the excluded-application gate, stop ordering and a stream that the sound
// server ends by itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <thread>

#include "helper_process.hpp"
#include "vantorel/shim_core/event.hpp"
#include "vantorel/test_support/command_output.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

using namespace vantorel::shim::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using vantorel::test_support::command_output;

struct Probe {
    std::string codec;
    int sample_rate = 0;
    int channels = 0;
    double duration = 0;
};

Probe probe(const fs::path& file) {
    const json probed = json::parse(command_output(
        "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=duration -of json '" +
        file.string() + "'"));
    const json& stream = probed.at("streams").at(0);
    return Probe{stream.at("codec_name"), std::stoi(stream.at("sample_rate").get<std::string>()), stream.at("channels"),
                 std::stod(probed.at("format").at("duration").get<std::string>())};
}

// Loudest sample of the file in dBFS, decoded by ffmpeg (silence is about -91).
double max_volume_db(const fs::path& file) {
    const std::string report =
        command_output("ffmpeg -nostdin -hide_banner -i '" + file.string() + "' -af volumedetect -f null - 2>&1");
    const std::string label = "max_volume: ";
    const auto found = report.find(label);
    if (found == std::string::npos) return 0;
    return std::stod(report.substr(found + label.size()));
}

// "<kind>-<UUID in upper case>.m4a"
bool is_segment_name(const std::string& name, const std::string& kind) {
    const std::string prefix = kind + "-";
    if (name.size() != prefix.size() + 36 + 4 || name.rfind(prefix, 0) != 0 || !name.ends_with(".m4a")) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = name[prefix.size() + i];
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// A sine tone into a sink of the test session, for as long as it lasts.
class Tone {
public:
    Tone(const std::string& sink, int channels, double seconds, int frequency)
        : player_([=] {
              const std::string command = "sox -q -n -r 48000 -c " + std::to_string(channels) + " -t wav - synth " +
                                          std::to_string(seconds) + " sine " + std::to_string(frequency) +
                                          " 2>/dev/null | paplay -d " + sink;
              (void)std::system(command.c_str());
          }) {}
    ~Tone() { player_.join(); }

private:
    std::thread player_;
};

class AudioProgramTest : public ::testing::Test {
protected:
    vantorel::test_support::TempDir temp_;
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
            GTEST_SKIP() << "needs scripts/test-session";
        }
        root_ = temp_.path();
        output_ = root_ / "out";
    }

    std::vector<fs::path> output_files() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(output_)) files.push_back(entry.path());
        return files;
    }

    // Waits until the output directory holds `count` files: a segment's file is made as the
    // segment opens on the first sound it is handed.
    bool holds_files(std::size_t count) const {
        return vantorel::test_support::eventually(
            [&] {
                std::error_code absent;
                return fs::exists(output_, absent) && output_files().size() == count;
            },
            std::chrono::seconds(10));
    }

    // Every audio artifact in `events` is a whole, private AAC file in the output directory.
    void expect_sound_segments(const std::vector<json>& events) const {
        for (const json& event : events) {
            ASSERT_EQ(event.at("event"), "artifact") << event.dump();
            const fs::path path = event.at("path").get<std::string>();
            EXPECT_EQ(path.parent_path(), output_);
            EXPECT_TRUE(is_segment_name(path.filename().string(), event.at("kind").get<std::string>())) << path;
            EXPECT_EQ(event.at("content_type"), "audio/mp4");
            EXPECT_EQ(event.size(), 7u) << event.dump();
            EXPECT_LE(event.at("started_at_ms").get<std::int64_t>(), event.at("ended_at_ms").get<std::int64_t>());
            ASSERT_TRUE(fs::exists(path)) << path;
            EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600)) << path;
            EXPECT_EQ(event.at("byte_count").get<std::uint64_t>(), fs::file_size(path));
            const Probe probed = probe(path);
            EXPECT_EQ(probed.codec, "aac") << path;
            EXPECT_EQ(probed.sample_rate, 48000) << path;
        }
    }

    static std::vector<json> of_kind(const std::vector<json>& events, const std::string& kind) {
        std::vector<json> found;
        for (const json& event : events) {
            if (event.value("kind", "") == kind) found.push_back(event);
        }
        return found;
    }

    fs::path root_;
    fs::path output_;
};

std::vector<json> parsed(const std::vector<std::string>& lines) {
    std::vector<json> events;
    for (const std::string& line : lines) events.push_back(json::parse(line));
    return events;
}

TEST_F(AudioProgramTest, SegmentsRollOverAndAreReportedBeforeStopped) {
    Helper helper({"--output-dir", output_.string(), "--audio-segment-seconds", "1"});
    ASSERT_EQ(helper.next_event().at("event"), "ready");
    helper.send(R"({"command":"set_excluded_bundles","bundle_ids":[]})"
                "\n");
    {
        const Tone system_audio("vantorel_system", 2, 3.5, 440);
        const Tone microphone("vantorel_mic_feed", 1, 3.5, 880);
    }
    helper.send(R"({"command":"stop"})"
                "\n");
    const auto ending = helper.finish();
    ASSERT_EQ(ending.status, 0) << ending.log;
    ASSERT_FALSE(ending.lines.empty());
    EXPECT_EQ(ending.lines.back(), R"({"event":"stopped"})");
    std::vector<json> events = parsed(ending.lines);
    events.pop_back();
    expect_sound_segments(events);

    // Every file in the directory was reported, and nothing was left under a temporary name.
    EXPECT_EQ(output_files().size(), events.size());
    for (const std::string kind : {"system_audio", "microphone"}) {
        std::vector<json> segments = of_kind(events, kind);
        ASSERT_GE(segments.size(), 3u) << kind << "\n" << ending.log;
        // Segments complete side by side, so they may be reported out of order; by start time,
        // all but the last (cut short by the stop) have the segment length.
        std::ranges::sort(segments, {},
                          [](const json& segment) { return segment.at("started_at_ms").get<std::int64_t>(); });
        for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
            const fs::path path = segments[i].at("path").get<std::string>();
            EXPECT_NEAR(probe(path).duration, 1.0, 0.1) << path;
        }
        // The tone is in the recording, not just the null sink's silence.
        EXPECT_GT(max_volume_db(segments[1].at("path").get<std::string>()), -20.0) << kind;
    }
    // The session's sink and microphone are both stereo.
    EXPECT_EQ(probe(of_kind(events, "system_audio")[0].at("path").get<std::string>()).channels, 2);
    EXPECT_EQ(probe(of_kind(events, "microphone")[0].at("path").get<std::string>()).channels, 2);
}

TEST_F(AudioProgramTest, ExcludedApplicationInFrontCutsAndWithholdsAudio) {
    Helper helper({"--output-dir", output_.string(), "--audio-segment-seconds", "60"});
    ASSERT_EQ(helper.next_event().at("event"), "ready");
    // Nothing is written before the first list, whatever is heard.
    { const Tone early("vantorel_system", 2, 0.6, 440); }
    helper.send(R"({"command":"set_excluded_bundles","bundle_ids":["Vantorel-Test-EXCLUDED"]})"
                "\n");
    // Segments open on what is heard after the list, before the window shows.
    ASSERT_TRUE(holds_files(2)) << output_files().size();

    const std::int64_t shown_ms = vantorel::shim::wall_clock_ms();
    std::optional<WindowProcess> excluded(std::in_place, 100, 100, 300, 200, 0x2040C0, "vantorel-test-excluded");
    // The first buffer heard with the window in front closes both open segments.
    std::vector<json> first;
    for (int i = 0; i < 2; ++i) first.push_back(helper.next_event());
    expect_sound_segments(first);
    EXPECT_EQ(of_kind(first, "system_audio").size(), 1u);
    EXPECT_EQ(of_kind(first, "microphone").size(), 1u);
    for (const json& event : first) EXPECT_LE(event.at("started_at_ms").get<std::int64_t>(), shown_ms);

    // Heard while the excluded window is in front: never written.
    { const Tone muted("vantorel_system", 2, 1.0, 440); }
    const std::int64_t left_ms = vantorel::shim::wall_clock_ms();
    excluded.reset();
    // Heard once the window is gone: new segments beside the two finished ones.
    ASSERT_TRUE(holds_files(4)) << output_files().size();
    helper.send(R"({"command":"stop"})"
                "\n");
    const auto ending = helper.finish();
    ASSERT_EQ(ending.status, 0) << ending.log;
    ASSERT_EQ(ending.lines.size(), 3u) << ending.log;
    EXPECT_EQ(ending.lines.back(), R"({"event":"stopped"})");
    std::vector<json> second = parsed(ending.lines);
    second.pop_back();
    expect_sound_segments(second);
    EXPECT_EQ(of_kind(second, "system_audio").size(), 1u);
    for (const json& event : second) {
        EXPECT_GE(event.at("started_at_ms").get<std::int64_t>(), left_ms);
        const fs::path path = event.at("path").get<std::string>();
        // Only what was heard from the window's leaving to the stop, and the server's render-ahead
        // of the null sink that the stop hands over; the muted second would make it longer.
        EXPECT_LT(probe(path).duration, 2.0) << path;
        EXPECT_LT(max_volume_db(path), -60.0) << "the muted tone leaked into " << path;
    }

    EXPECT_NE(ending.log.find("capture-shim: audio suppressed for vantorel-test-excluded\n"), std::string::npos)
        << ending.log;
    const std::string resumed_line = "capture-shim: audio resumed after ";
    const auto resumed = ending.log.find(resumed_line);
    EXPECT_NE(resumed, std::string::npos) << ending.log;
    EXPECT_EQ(ending.log.find(resumed_line, resumed + 1), std::string::npos) << ending.log;
    EXPECT_EQ(output_files().size(), 4u);
}

// A sound server of the test's own with one sink, whose monitor serves as the system audio and
// as the microphone; the test can remove the sink while the helper records it.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const fs::path& directory) : socket_(directory / "native") {
        fs::create_directory(directory);
        fs::permissions(directory, fs::perms(0700));
        const fs::path script = directory / "server.pa";
        std::ofstream(script) << "load-module module-native-protocol-unix socket=" << socket_.string()
                              << "\nload-module module-null-sink sink_name=private_sink\n"
                                 "set-default-sink private_sink\nset-default-source private_sink.monitor\n";
        pid_ = fork();
        if (pid_ == 0) {
            setenv("PULSE_RUNTIME_PATH", directory.c_str(), 1);
            unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the session's server holds the bus name already
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("pulseaudio", "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                   "--system=false", "-n", "-F", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string probe = "pactl -s " + address() + " info >/dev/null 2>&1";
        vantorel::test_support::eventually([&] { return std::system(probe.c_str()) == 0; }, std::chrono::seconds(10));
    }
    ~PrivateSoundServer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    std::string address() const { return "unix:" + socket_.string(); }
    // With its only device gone the server ends every recording.
    void remove_sink() const {
        (void)std::system(("pactl -s " + address() + " unload-module module-null-sink").c_str());
    }

private:
    fs::path socket_;
    pid_t pid_ = -1;
};

TEST_F(AudioProgramTest, StreamEndedByTheServerStillReportsItsSegments) {
    PrivateSoundServer server(root_ / "pulse");
    const std::string session_server = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    Helper helper({"--output-dir", output_.string(), "--audio-segment-seconds", "60"});
    setenv("PULSE_SERVER", session_server.c_str(), 1);
    ASSERT_EQ(helper.next_event().at("event"), "ready");
    helper.send(R"({"command":"set_excluded_bundles","bundle_ids":[]})"
                "\n");
    // An idle null sink hands its monitor over in blocks of up to two seconds: both segments
    // open on the first of them.
    ASSERT_TRUE(holds_files(2)) << output_files().size();
    server.remove_sink();

    const json failed = helper.next_event();
    EXPECT_EQ(failed.value("event", ""), "failed");
    EXPECT_EQ(failed.value("code", ""), "stream_stopped");
    EXPECT_TRUE(failed.contains("message"));
    // Both open segments are finished and reported without waiting for the stop.
    std::vector<json> segments;
    for (int i = 0; i < 2; ++i) segments.push_back(helper.next_event());
    expect_sound_segments(segments);
    EXPECT_EQ(of_kind(segments, "microphone").size(), 1u);

    // The end of input after that is an orderly stop, not a start-up failure.
    helper.close_stdin();
    const auto ending = helper.finish();
    EXPECT_EQ(ending.status, 0) << ending.log;
    ASSERT_EQ(ending.lines.size(), 1u) << ending.log;
    EXPECT_EQ(ending.lines[0], R"({"event":"stopped"})");
}

}  // namespace
