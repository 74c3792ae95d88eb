// The backend against fake helpers: what it sends, how it reads what they print, and how it
// stops helpers that behave, fail or ignore it.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "backend_fixture.hpp"

namespace vantorel::platform_linux::testing {
namespace {

using Kind = CaptureError::Kind;

std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Answers every command line by line: records it, prints ready after the first one, an
// artifact for each capture_screen, and stops on `stop`.
constexpr std::string_view kPoliteHelper = R"(
printf '%s\n' "$*" >> "$dir/args"
while IFS= read -r line; do
  printf '%s\n' "$line" >> "$dir/stdin"
  case "$line" in
    *set_excluded_bundles*) [ -e "$dir/ready-sent" ] || { touch "$dir/ready-sent"; echo '{"event":"ready","display_id":7,"width":1280,"height":800}'; } ;;
    *capture_screen*) id=${line#*\"request_id\":\"}; id=${id%\"\}}
      printf '{"event":"artifact","kind":"screen","path":"%s/s.jpg","content_type":"image/jpeg","started_at_ms":5,"ended_at_ms":5,"byte_count":3,"request_id":"%s"}\n' "$out" "$id" ;;
    *stop*) echo '{"event":"stopped"}'; exit 0 ;;
  esac
done
)";

TEST_F(BackendTest, SendsTheExclusionListFirstThenCommandsAndStopsCleanly) {
    make_backend(write_helper(kPoliteHelper));
    EXPECT_TRUE(await(backend_->set_excluded_bundle_ids({})));  // the same list: nothing to send later

    auto stream = await(backend_->start_capture());
    ASSERT_TRUE(stream) << stream.error().text();
    EXPECT_EQ(fs::status(staging()).permissions(), fs::perms::owner_all);
    auto ready = next(*stream);
    ASSERT_TRUE(ready.entry && *ready.entry);
    EXPECT_EQ(**ready.entry, (CaptureEvent{CaptureEvent::Ready{7, 1280, 800}}));

    auto second = await(backend_->start_capture());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), "capture shim is already running");

    // A wait that gives up loses nothing: the next wait gets the next line.
    EXPECT_TRUE(next(*stream, std::chrono::milliseconds(50)).timed_out);
    ASSERT_TRUE(await(backend_->capture_screen("r-1")));
    auto still = next(*stream);
    ASSERT_TRUE(still.entry && *still.entry);
    const auto& artifact = std::get<CaptureEvent::Artifact>((**still.entry).value);
    EXPECT_EQ(artifact.request_id, "r-1");
    EXPECT_EQ(artifact.path, staging() / "s.jpg");

    backend_->set_record_audio(true);  // only the next start sees it
    for (const std::vector<std::string>& list :
         std::vector<std::vector<std::string>>{{"b.app", "a.app"}, {"b.app", "a.app"}, {"a.app", "b.app"}}) {
        EXPECT_TRUE(await(backend_->set_excluded_bundle_ids(list)));
    }
    auto stopped = await(backend_->stop_capture());
    EXPECT_TRUE(stopped) << stopped.error().text();
    EXPECT_EQ(drain(*stream), std::vector<CaptureEvent>{CaptureEvent{CaptureEvent::Stopped{}}});

    EXPECT_EQ(lines_of(file("stdin")), (std::vector<std::string>{
                                           R"({"command":"set_excluded_bundles","bundle_ids":[]})",
                                           R"({"command":"capture_screen","request_id":"r-1"})",
                                           R"({"command":"set_excluded_bundles","bundle_ids":["b.app","a.app"]})",
                                           R"({"command":"set_excluded_bundles","bundle_ids":["a.app","b.app"]})",
                                           R"({"command":"stop"})",
                                       }));

    // Idle: a list set now goes out as the first line of the next start, which records audio.
    EXPECT_TRUE(await(backend_->set_excluded_bundle_ids({"c.app"})));
    fs::remove(file("ready-sent"));
    auto again = await(backend_->start_capture());
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_TRUE(next(*again).entry);
    EXPECT_TRUE(await(backend_->stop_capture()));
    EXPECT_EQ(lines_of(file("stdin")).at(5), R"({"command":"set_excluded_bundles","bundle_ids":["c.app"]})");
    const std::string base = "--output-dir " + staging().string() + " --audio-segment-seconds 30 --jpeg-quality 0.95";
    EXPECT_EQ(lines_of(file("args")), (std::vector<std::string>{base + " --no-audio", base}));
}

TEST_F(BackendTest, ReadsEveryLineOnItsOwnAndRefusesWhatItMustNotTrust) {
    // Ends on its own, the last line without a line feed.
    make_backend(write_helper(R"(
echo hello
echo
printf '{"event":"warning","code":"x","message":"y"}\r\n'
echo '{"event":"nope"}'
echo '{"event":"artifact","kind":"video","path":"'$out'/a","content_type":"v","started_at_ms":1,"ended_at_ms":1,"byte_count":1}'
head -c 1048576 /dev/zero | tr '\0' a; echo
head -c 3000000 /dev/zero | tr '\0' '{'; echo
for path in /etc/passwd "$out/../outside.jpg" "$out/sub/x.jpg" "s.jpg" "$out/"; do
  echo '{"event":"artifact","kind":"screen","path":"'$path'","content_type":"image/jpeg","started_at_ms":1,"ended_at_ms":1,"byte_count":1}'
done
echo '{"extra":[1,{"deep":null}],"event":"artifact","kind":"microphone","path":"'$out'/m.m4a","content_type":"audio/mp4","started_at_ms":-2,"ended_at_ms":3,"byte_count":9,"request_id":null}'
printf '{"event":"stopped"}'
)"));
    auto stream = await(backend_->start_capture());
    ASSERT_TRUE(stream) << stream.error().text();

    std::vector<CaptureEntry> entries;
    for (auto got = next(*stream); !got.timed_out && got.entry; got = next(*stream)) entries.push_back(*got.entry);
    ASSERT_EQ(entries.size(), 8u);
    // A bad line is an entry of its own, and the next line is read as usual. A line of exactly
    // 1 MiB is still read; the longer one is dropped whole.
    const std::vector<std::pair<std::size_t, std::string>> bad_lines = {
        {0, "hello"},
        {1, ""},
        {3, R"({"event":"nope"})"},
        {4, R"({"event":"artifact","kind":"video","path":")" + staging().string() +
                R"(/a","content_type":"v","started_at_ms":1,"ended_at_ms":1,"byte_count":1})"},
        {5, std::string(kMaxHelperLineBytes, 'a')},
    };
    for (const auto& [index, line] : bad_lines) {
        ASSERT_FALSE(entries[index]) << index;
        EXPECT_EQ(entries[index].error().kind, Kind::InvalidJson);
        EXPECT_EQ(entries[index].error().line, line);
        EXPECT_TRUE(entries[index].error().text().starts_with("capture shim emitted invalid JSON: " + line + ": "));
    }
    ASSERT_TRUE(entries[2]);  // the carriage return before the line feed is not part of the line
    EXPECT_EQ(*entries[2], (CaptureEvent{CaptureEvent::Warning{"x", "y"}}));
    // Only the artifact inside the staging directory comes through.
    ASSERT_TRUE(entries[6]);
    EXPECT_EQ(*entries[6], (CaptureEvent{CaptureEvent::Artifact{ArtifactKind::Microphone, staging() / "m.m4a",
                                                                "audio/mp4", -2, 3, 9, std::nullopt}}));
    ASSERT_TRUE(entries[7]);
    EXPECT_EQ(*entries[7], CaptureEvent{CaptureEvent::Stopped{}});

    // It has exited by itself: the stop line cannot be written, and the backend is idle.
    auto stopped = await(backend_->stop_capture());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, Kind::Io);
    EXPECT_EQ(await(backend_->capture_screen("r")).error().kind, Kind::NotRunning);
    EXPECT_TRUE(await(backend_->start_capture()));
}

TEST_F(BackendTest, ALineThatIsNotUtf8IsABadLineOfItsOwn) {
    make_backend(write_helper(R"(
echo '{"event":"warning","code":"1","message":"before"}'
printf '{"event":"warning","code":"2","message":"\xff\xfe"}\n'
echo '{"event":"warning","code":"3","message":"after"}'
read -r line; exit 0
)"));
    auto stream = await(backend_->start_capture());
    ASSERT_TRUE(stream);
    auto first = next(*stream);
    ASSERT_TRUE(first.entry && *first.entry);
    auto broken = next(*stream);
    ASSERT_TRUE(broken.entry);
    ASSERT_FALSE(*broken.entry);
    EXPECT_EQ(broken.entry->error().kind, Kind::InvalidJson);
    EXPECT_EQ(broken.entry->error().message, "stream did not contain valid UTF-8");
    EXPECT_EQ(broken.entry->error().line, "{\"event\":\"warning\",\"code\":\"2\",\"message\":\"\uFFFD\uFFFD\"}");
    auto after = next(*stream);
    ASSERT_TRUE(after.entry && *after.entry);
    EXPECT_EQ(**after.entry, (CaptureEvent{CaptureEvent::Warning{"3", "after"}}));
    (void)await(backend_->stop_capture());
}

TEST_F(BackendTest, AFullStreamHoldsTheReaderBackAndLosesNothingItQueued) {
    make_backend(write_helper(R"(
for i in $(seq 0 199); do echo '{"event":"warning","code":"'$i'","message":"m"}'; done
while IFS= read -r line; do case "$line" in *stop*) exit 0 ;; esac; done
)"));
    auto stream = await(backend_->start_capture());
    ASSERT_TRUE(stream);
    // Nobody reads: the reader cannot queue past 128 entries, so it never reaches the end. The
    // helper waits for the stop line (not just the first command) so that the stop is always
    // written to a live helper, however slowly the backend gets to it.
    auto stopped = await(backend_->stop_capture());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text(), "capture shim did not stop within ten seconds");

    const auto events = drain(*stream);
    ASSERT_EQ(events.size(), kCaptureEventCapacity);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(std::get<CaptureEvent::Warning>(events[i].value).code, std::to_string(i));
    }
}

TEST_F(BackendTest, AHelperThatIgnoresStopIsKilledAndTheBackendIsIdle) {
    make_backend(write_helper(
        R"(echo $$ > "$dir/pid"; echo '{"event":"ready","display_id":1,"width":1,"height":1}'; exec sleep 1000)"));
    auto stream = await(backend_->start_capture());
    ASSERT_TRUE(stream);
    ASSERT_TRUE(next(*stream).entry);
    pid_t pid = 0;
    std::ifstream(file("pid")) >> pid;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(pidfd, 0);

    auto stopped = await(backend_->stop_capture());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, Kind::StopTimeout);
    pollfd exited{.fd = pidfd, .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&exited, 1, 10000), 1) << "the helper was not killed";
    ::close(pidfd);
    EXPECT_TRUE(await(backend_->start_capture()));
}

// A helper that has taken no command for a long time (stopped, or hung in the X server): its
// input is full. A still request then fails after a while instead of waiting for ever, and the
// stop behind it on the backend's lock kills the helper.
TEST_F(BackendTest, AHelperThatTakesNoCommandsFailsRequestsAndIsStopped) {
    make_backend(write_helper(R"(exec python3 -c '
import fcntl, os, sys, time
fcntl.fcntl(0, 1031, 4096)  # F_SETPIPE_SZ: the smallest input, filled at once
own_input = os.open("/proc/self/fd/0", os.O_WRONLY | os.O_NONBLOCK)
for piece in (b" " * 512, b" "):
    try:
        while True: os.write(own_input, piece)
    except BlockingIOError: pass
open(sys.argv[1] + "/pid", "w").write(str(os.getpid()))
print("{\"event\":\"ready\",\"display_id\":1,\"width\":1,\"height\":1}", flush=True)
time.sleep(1000)
' "$dir")"),
                 false, std::chrono::seconds(2));
    auto stream = await(backend_->start_capture());
    ASSERT_TRUE(stream);
    ASSERT_TRUE(next(*stream).entry);
    pid_t pid = 0;
    std::ifstream(file("pid")) >> pid;
    ASSERT_GT(pid, 0);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(pidfd, 0);
    // Bounded, so that a request that would wait for ever fails the test instead of hanging it:
    // the helper is then killed, which ends the wait.
    const auto within_a_minute = [&](asio::awaitable<std::expected<void, CaptureError>> task) {
        auto result = asio::co_spawn(io_, std::move(task), asio::use_future);
        if (result.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return result.get();
        ADD_FAILURE() << "still waiting after a minute";
        ::kill(pid, SIGKILL);
        return result.get();
    };

    const auto requested = within_a_minute(backend_->capture_screen("blocked"));
    ASSERT_FALSE(requested);
    EXPECT_EQ(requested.error().text(),
              "capture shim I/O failed: the capture helper has taken no command for 2 seconds");
    const auto stopped = within_a_minute(backend_->stop_capture());
    EXPECT_FALSE(stopped);
    pollfd exited{.fd = pidfd, .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&exited, 1, 10000), 1) << "the helper was not killed";
    ::close(pidfd);
    EXPECT_EQ(await(backend_->capture_screen("after")).error().kind, Kind::NotRunning);
}

TEST_F(BackendTest, ANonZeroExitAfterStopIsAnIoError) {
    make_backend(write_helper("while IFS= read -r line; do case \"$line\" in *stop*) exit 3;; esac; done"));
    ASSERT_TRUE(await(backend_->start_capture()));
    auto stopped = await(backend_->stop_capture());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text(), "capture shim I/O failed: capture shim exited with exit status: 3");
}

TEST_F(BackendTest, EventsOfAnEarlierHelperNeverReachALaterStart) {
    make_backend(write_helper(R"(
echo '{"event":"ready","display_id":1,"width":2,"height":3}'
echo '{"event":"warning","code":"left","message":"unread"}'
while IFS= read -r line; do case "$line" in *stop*) echo '{"event":"stopped"}'; exit 0;; esac; done
)"));
    auto earlier = await(backend_->start_capture());
    ASSERT_TRUE(earlier);
    ASSERT_TRUE(await(backend_->stop_capture()));

    auto later = await(backend_->start_capture());
    ASSERT_TRUE(later);
    auto first = next(*later);
    ASSERT_TRUE(first.entry && *first.entry);
    EXPECT_EQ(**first.entry, (CaptureEvent{CaptureEvent::Ready{1, 2, 3}}));
    // The earlier helper's entries stay with whoever holds its stream, in order.
    EXPECT_EQ(drain(*earlier), (std::vector<CaptureEvent>{CaptureEvent{CaptureEvent::Ready{1, 2, 3}},
                                                          CaptureEvent{CaptureEvent::Warning{"left", "unread"}},
                                                          CaptureEvent{CaptureEvent::Stopped{}}}));
    ASSERT_TRUE(await(backend_->stop_capture()));
}

TEST_F(BackendTest, FailuresBeforeAnyHelperRunsLeaveNothingBehind) {
    make_backend(file("missing-helper"));
    auto started = await(backend_->start_capture());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(),
              "failed to start capture shim at " + file("missing-helper").string() + ": No such file or directory");
    EXPECT_EQ(await(backend_->stop_capture()).error().kind, Kind::NotRunning);

    for (const std::string id : {"", "a\nb", "a\rb"}) {
        EXPECT_EQ(await(backend_->capture_screen(id)).error().text(),
                  "invalid capture configuration: request_id must be non-empty and single-line");
    }
    EXPECT_EQ(await(backend_->capture_screen("fine")).error().kind, Kind::NotRunning);

    fs::remove_all(staging());
    LinuxCaptureBackend invalid(io_.get_executor(), blocking_.get_executor(),
                                CaptureConfig{.shim_path = file("missing-helper"), .output_dir = staging()});
    EXPECT_EQ(await(invalid.start_capture()).error().text(),
              "invalid capture configuration: audio_segment_seconds must be greater than zero");
    EXPECT_FALSE(fs::exists(staging()));
}

}  // namespace
}  // namespace vantorel::platform_linux::testing
