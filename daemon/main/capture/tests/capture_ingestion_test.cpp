// Recording through the real backend and runtime with fake helper scripts and a counting OCR
// adapter: what the vault holds, which OCR runs happen and what staging keeps afterwards.
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_fixture.hpp"
#include "vantorel/daemon/capture/accessibility_metadata.hpp"
#include "vantorel/daemon/capture/recording.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::daemon {
namespace {

// Answers every OCR job with the same text, after checking that the still is still staged.
class CountingOcrAdapter final : public models::ModelAdapter {
public:
    models::ModelCapability capability() const override { return models::ModelCapability::Ocr; }
    std::string_view name() const override { return "counting-ocr"; }
    asio::awaitable<models::AdapterResult> execute(std::string, models::ModelInput input,
                                                   models::Cancellation) override {
        ++runs;
        const auto& ocr = std::get<models::OcrInput>(input);
        if (!std::filesystem::exists(ocr.image_path)) {
            co_return std::unexpected(models::AdapterError::invalid_output("the still was gone"));
        }
        co_return models::OcrOutput{"Quarterly planning notes", {{"Quarterly planning notes", 0.9F, 0, 0, 1, 1}}};
    }

    std::atomic<int> runs{0};
};

class CaptureIngestionTest : public testing::CaptureFixture {
protected:
    CaptureIngestionTest() {
        queue = make_queue({ocr});
        capture_interval = std::chrono::seconds(1);
        const auto jpeg = test_support::solid_jpeg(64, 48, {0x20, 0x60, 0xC0});
        std::ofstream(dir.path() / "still.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        use_helper(test_support::kRecordingFakeHelper);
    }

    std::string record_start() {
        const auto reply = run(daemon::record_start(state));
        EXPECT_TRUE(reply.ok) << reply.error.value_or("");
        return reply.ok ? reply.data->at("session").at("id").get<std::string>() : std::string();
    }
    std::string recording_state() { return status(state).data->at("recording_state"); }
    std::vector<store::Moment> moments(const std::string& session_id) {
        auto found = vault->moments().of_session(session_id);
        EXPECT_TRUE(found) << found.error().text();
        return found.value_or(std::vector<store::Moment>{});
    }
    // Every capture_screen the helper was sent so far.
    std::size_t stills_requested() {
        std::ifstream commands(dir.path() / "commands");
        std::size_t count = 0;
        for (std::string line; std::getline(commands, line);) count += line.contains("capture_screen");
        return count;
    }
    bool staging_is_empty() { return std::filesystem::is_empty(staging_dir()); }
    void write_snapshot(std::string_view json) { std::ofstream(dir.path() / "snapshot.json") << json; }

    std::shared_ptr<CountingOcrAdapter> ocr = std::make_shared<CountingOcrAdapter>();
};

TEST_F(CaptureIngestionTest, IdenticalStillsShareOneOcrRun) {
    const auto session = record_start();
    ASSERT_TRUE(test_support::eventually([&] { return moments(session).size() >= 3; }, std::chrono::seconds(20)));
    ASSERT_TRUE(run(record_stop(state, std::nullopt)).ok);
    EXPECT_EQ(recording_state(), "idle");

    const auto stored = moments(session);
    ASSERT_TRUE(test_support::eventually([&] {
        for (const auto& moment : stored) {
            auto evidence = vault->moments().ocr_evidence(moment.id);
            if (!evidence || !*evidence) return false;
        }
        return true;
    }));
    EXPECT_EQ(ocr->runs.load(), 1);
    for (const auto& moment : stored) {
        const auto evidence = vault->moments().ocr_evidence(moment.id);
        EXPECT_EQ((*evidence)->text, "Quarterly planning notes");
        EXPECT_EQ((*evidence)->layout_json,
                  R"([{"text":"Quarterly planning notes","confidence":0.9,"x":0,"y":0,"width":1,"height":1}])");
    }
    const auto hits = vault->search_index().search("quarterly", 10);
    ASSERT_TRUE(hits);
    EXPECT_EQ(hits->size(), stored.size());
    EXPECT_TRUE(test_support::eventually([&] { return staging_is_empty(); }));
}

// The ticks go on while paused, and the packer times its passes between them as it does while
// stills are taken: a pause for the overlay does not hold packing back.
TEST_F(CaptureIngestionTest, PausedCaptureRequestsNothingKeepsItsTicksAndResumes) {
    state->capture_paused->store(true);
    const auto session = record_start();
    EXPECT_EQ(recording_state(), "waiting");
    ASSERT_TRUE(test_support::eventually([&] { return state->last_tick_ms->load() > 0; }));
    const std::int64_t first_tick = state->last_tick_ms->load();
    ASSERT_TRUE(test_support::eventually([&] { return state->last_tick_ms->load() > first_tick; }));
    EXPECT_FALSE(state->capture_in_flight->load());
    EXPECT_EQ(stills_requested(), 0u);
    (void)capture_set_paused(state, false, std::nullopt);
    ASSERT_TRUE(test_support::eventually([&] { return !moments(session).empty(); }));
    EXPECT_TRUE(test_support::eventually([&] { return recording_state() == "recording"; }));
    ASSERT_TRUE(run(record_stop(state, std::nullopt)).ok);
}

// The snapshot shows a protected application (in other letter case): its still goes, whether
// the snapshot comes after the still or before it, and no OCR text of it is stored.
TEST_F(CaptureIngestionTest, ExcludedApplicationLeavesNoMoment) {
    write_snapshot(R"({"application_name":"Bitwarden","bundle_identifier":"COM.BITWARDEN.DESKTOP","extra":[1,{}]})");
    auto session = record_start();
    ASSERT_TRUE(test_support::eventually([&] { return stills_requested() >= 3; }, std::chrono::seconds(20)));
    ASSERT_TRUE(run(record_stop(state, std::nullopt)).ok);
    EXPECT_TRUE(moments(session).empty());
    EXPECT_TRUE(test_support::eventually([&] { return staging_is_empty(); }));
    const auto hits = vault->search_index().search("quarterly", 10);
    ASSERT_TRUE(hits);
    EXPECT_TRUE(hits->empty());

    // The snapshot first: the still it describes is never stored.
    use_helper(R"sh(
echo '{"event":"ready","display_id":1,"width":64,"height":48}'
read -r list
read -r request
id=$(printf '%s' "$request" | sed -n 's/.*"request_id":"\([^"]*\)".*/\1/p')
cp "$dir/snapshot.json" "$out/ax.json"; cp "$dir/still.jpg" "$out/screen.jpg"
echo "{\"event\":\"artifact\",\"kind\":\"accessibility\",\"path\":\"$out/ax.json\",\"content_type\":\"application/json\",\"started_at_ms\":5000,\"ended_at_ms\":5000,\"byte_count\":$(stat -c %s "$out/ax.json"),\"request_id\":\"$id\"}"
echo "{\"event\":\"artifact\",\"kind\":\"screen\",\"path\":\"$out/screen.jpg\",\"content_type\":\"image/jpeg\",\"started_at_ms\":5000,\"ended_at_ms\":5000,\"byte_count\":$(stat -c %s "$out/screen.jpg"),\"request_id\":\"$id\"}"
while IFS= read -r line; do case "$line" in *'"stop"'*) break ;; esac; done
echo '{"event":"stopped"}'
)sh");
    session = record_start();
    ASSERT_TRUE(test_support::eventually([&] { return staging_is_empty(); }));
    ASSERT_TRUE(run(record_stop(state, std::nullopt)).ok);
    EXPECT_TRUE(moments(session).empty());
}

TEST_F(CaptureIngestionTest, AllowedSnapshotFillsInTheMoment) {
    write_snapshot(R"({"application_name":"Editor","bundle_identifier":"org.example.editor","url":null,)"
                   R"("window_title":"Weekly notes"})");
    const auto session = record_start();
    ASSERT_TRUE(test_support::eventually([&] {
        const auto stored = moments(session);
        return !stored.empty() && stored.front().application_name == "Editor";
    }));
    ASSERT_TRUE(run(record_stop(state, std::nullopt)).ok);
    const auto first = moments(session).front();
    EXPECT_EQ(first.bundle_identifier, "org.example.editor");
    EXPECT_TRUE(first.accessibility_artifact_id.has_value());
}

// Two stills of one window 55 s apart, each with its snapshot: the episode they make is stored
// when recording stops.
TEST_F(CaptureIngestionTest, AttachedSnapshotsFeedTheMemoryEpisode) {
    write_snapshot(R"({"application_name":"Editor","bundle_identifier":"org.example.editor","window_title":"Plan"})");
    use_helper(R"sh(
echo '{"event":"ready","display_id":1,"width":64,"height":48}'
read -r list
read -r request
for at in 5000 60000; do
  cp "$dir/still.jpg" "$out/screen-$at.jpg"; cp "$dir/snapshot.json" "$out/ax-$at.json"
  echo "{\"event\":\"artifact\",\"kind\":\"screen\",\"path\":\"$out/screen-$at.jpg\",\"content_type\":\"image/jpeg\",\"started_at_ms\":$at,\"ended_at_ms\":$at,\"byte_count\":$(stat -c %s "$out/screen-$at.jpg")}"
  echo "{\"event\":\"artifact\",\"kind\":\"accessibility\",\"path\":\"$out/ax-$at.json\",\"content_type\":\"application/json\",\"started_at_ms\":$at,\"ended_at_ms\":$at,\"byte_count\":$(stat -c %s "$out/ax-$at.json")}"
done
while IFS= read -r line; do case "$line" in *'"stop"'*) break ;; esac; done
echo '{"event":"stopped"}'
)sh");
    const auto session = record_start();
    ASSERT_TRUE(test_support::eventually([&] {
        const auto stored = moments(session);
        return stored.size() == 2 && stored.back().accessibility_artifact_id.has_value() && staging_is_empty();
    })) << "both snapshots taken in, the staged files removed after each was folded in";
    ASSERT_TRUE(run(record_stop(state, std::nullopt)).ok);
    const auto memories = vault->memories().overlapping(0, 100'000, 10);
    ASSERT_TRUE(memories);
    ASSERT_EQ(memories->size(), 1U);
    EXPECT_EQ(memories->front().start_ms, 5'000);
    EXPECT_EQ(memories->front().end_ms, 60'000);
    EXPECT_EQ(memories->front().moment_id, moments(session).back().id);
}

// A helper that dies without a word ends the recording visibly: the status says it failed and
// why, not that it is idle as after a pause, until the next start, which works.
TEST_F(CaptureIngestionTest, HelperThatDiesEndsTheSession) {
    // It dies once it has the first still request, so the request reaches it; the next one, a
    // second later, would find it gone and could end the session first with a vaguer reason.
    use_helper(R"(echo '{"event":"ready","display_id":1,"width":8,"height":8}'; read -r list; read -r still; exit 0)");
    const auto session = record_start();
    ASSERT_TRUE(test_support::eventually([&] { return recording_state() != "waiting"; }));
    EXPECT_EQ(recording_state(), "failed");
    EXPECT_EQ(status(state).data->value("last_error", ""),
              "recording stopped: the capture helper quit without stopping");
    EXPECT_FALSE(state->recording_active->load());
    // The vault session is closed right after the state is cleared.
    EXPECT_TRUE(test_support::eventually([&] {
        auto sessions = vault->moments().sessions();
        return sessions && sessions->size() == 1 && sessions->front().ended_at_ms.has_value();
    }));

    use_helper(test_support::kRecordingFakeHelper);
    const auto next = record_start();
    EXPECT_NE(next, session);
    EXPECT_FALSE(status(state).data->contains("last_error"));
    ASSERT_TRUE(test_support::eventually([&] { return !moments(next).empty(); }));
    ASSERT_TRUE(run(record_stop(state, std::nullopt)).ok);
    EXPECT_TRUE(moments(session).empty());
    EXPECT_EQ(recording_state(), "idle");
}

// How a helper fails mid-session is what the status then says, and a stop clears it as a pause.
TEST_F(CaptureIngestionTest, AHelperFailingMidSessionSaysWhyUntilStopped) {
    use_helper(R"sh(
echo '{"event":"ready","display_id":1,"width":8,"height":8}'
read -r list
echo '{"event":"failed","code":"capture","message":"the display went away"}'
exit 1
)sh");
    (void)record_start();
    ASSERT_TRUE(test_support::eventually([&] { return recording_state() == "failed"; }));
    EXPECT_EQ(status(state).data->value("last_error", ""),
              "recording stopped: the capture helper failed: the display went away");
    EXPECT_FALSE(status(state).data->at("active_session_id").is_string());
    ASSERT_TRUE(run(record_stop(state, std::string("menu"))).ok);
    EXPECT_EQ(recording_state(), "idle");
    EXPECT_FALSE(status(state).data->contains("last_error"));
}

// A helper that stops reading its requests before it says why it failed: the request that finds
// it gone does not speak over it.
TEST_F(CaptureIngestionTest, TheHelpersOwnWordsOnItsFailureWinOverTheRequestThatFoundItGone) {
    use_helper(R"sh(
echo '{"event":"ready","display_id":1,"width":8,"height":8}'
read -r list
exec 0<&-
sleep 1.5
echo '{"event":"failed","code":"capture","message":"the display went away"}'
exit 1
)sh");
    (void)record_start();
    ASSERT_TRUE(test_support::eventually([&] { return recording_state() == "failed"; }));
    EXPECT_EQ(status(state).data->value("last_error", ""),
              "recording stopped: the capture helper failed: the display went away");
}

// Stills that fail one after another while the helper runs on (the screen cannot be read, a
// still cannot be written): the status says the recording takes none and why, instead of that
// it records, until a still is stored again.
TEST_F(CaptureIngestionTest, StillsFailingInARowSayWhyUntilOneIsStored) {
    std::ofstream(dir.path() / "refuse").flush();
    use_helper(R"sh(
echo '{"event":"ready","display_id":1,"width":64,"height":48}'
n=0
while IFS= read -r line; do
  case "$line" in
    *'"capture_screen"'*)
      if [ -e "$dir/refuse" ]; then
        echo '{"event":"warning","code":"command_failed","message":"the X server refused GetImage"}'
      else
        n=$((n+1)); now=$(date +%s%3N); cp "$dir/still.jpg" "$out/screen-$n.jpg"
        echo "{\"event\":\"artifact\",\"kind\":\"screen\",\"path\":\"$out/screen-$n.jpg\",\"content_type\":\"image/jpeg\",\"started_at_ms\":$now,\"ended_at_ms\":$now,\"byte_count\":$(stat -c %s "$out/screen-$n.jpg")}"
      fi ;;
    *'"stop"'*) break ;;
  esac
done
echo '{"event":"stopped"}'
)sh");
    const auto session = record_start();
    ASSERT_TRUE(test_support::eventually([&] { return recording_state() == "failed"; }, std::chrono::seconds(20)));
    EXPECT_EQ(status(state).data->value("last_error", ""),
              R"(recording takes no stills: the last 3 failed: "the X server refused GetImage")");
    EXPECT_EQ(status(state).data->value("active_session_id", ""), session);
    // A resume meanwhile says why rather than that it already records.
    const auto resumed = run(daemon::record_start(state));
    EXPECT_FALSE(resumed.ok);
    EXPECT_EQ(resumed.error.value_or(""), status(state).data->value("last_error", ""));

    std::filesystem::remove(dir.path() / "refuse");
    ASSERT_TRUE(test_support::eventually([&] { return recording_state() == "recording"; }, std::chrono::seconds(20)));
    EXPECT_FALSE(status(state).data->contains("last_error"));
    EXPECT_FALSE(moments(session).empty());
    ASSERT_TRUE(run(record_stop(state, std::nullopt)).ok);
    EXPECT_EQ(recording_state(), "idle");
}

TEST_F(CaptureIngestionTest, AudioSegmentsWaitForTranscription) {
    use_helper(R"sh(
echo '{"event":"ready","display_id":1,"width":8,"height":8}'
printf 'aac' > "$out/mic.m4a"
echo "{\"event\":\"artifact\",\"kind\":\"microphone\",\"path\":\"$out/mic.m4a\",\"content_type\":\"audio/mp4\",\"started_at_ms\":1000,\"ended_at_ms\":2000,\"byte_count\":3,\"request_id\":null}"
while IFS= read -r line; do case "$line" in *'"stop"'*) break ;; esac; done
echo '{"event":"stopped"}'
)sh");
    state->capture_paused->store(true);
    const auto wakeup = asr_wake.subscribe();
    (void)record_start();
    ASSERT_TRUE(test_support::eventually([&] { return staging_is_empty(); }));
    run(wakeup.changed());
    ASSERT_TRUE(run(record_stop(state, std::nullopt)).ok);
    auto claimed = vault->audio_queue().claim(10'000);
    ASSERT_TRUE(claimed && *claimed);
    EXPECT_EQ((*claimed)->segment.track, store::AudioTrack::Microphone);
    EXPECT_EQ((*claimed)->segment.started_at_ms, 1000);
}

// Counts how often `needle` occurs in `text`.
std::size_t occurrences(const std::string& text, std::string_view needle) {
    std::size_t found = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++found;
    return found;
}

// A line that does not decode (bad JSON, bytes that are not UTF-8) is logged and skipped; the
// stills around it are kept and the recording goes on. When the run ends, what the helper left
// in staging unreported goes, a planted link to a directory too, never what that link points at.
TEST_F(CaptureIngestionTest, ABadLineIsSkippedAndAnEndedRunLeavesNothingStaged) {
    const test_support::TempDir elsewhere;
    std::ofstream(elsewhere.path() / "keep.txt") << "not the daemon's";
    std::ofstream(dir.path() / "elsewhere") << elsewhere.path().string();
    use_helper(R"sh(
echo '{"event":"ready","display_id":1,"width":64,"height":48}'
read -r list
read -r request
still() { cp "$dir/still.jpg" "$out/$1.jpg"
  echo "{\"event\":\"artifact\",\"kind\":\"screen\",\"path\":\"$out/$1.jpg\",\"content_type\":\"image/jpeg\",\"started_at_ms\":$2,\"ended_at_ms\":$2,\"byte_count\":$(stat -c %s "$out/$1.jpg")}"; }
still first 1000
cp "$dir/still.jpg" "$out/unreported.jpg"
echo '{"event":"artifact","kind":"screen","path":'
printf '{"event":"warning","code":"x","message":"\xff"}\n'
ln -s "$(cat "$dir/elsewhere")" "$out/planted"
still second 60000
while IFS= read -r line; do case "$line" in *'"stop"'*) break ;; esac; done
echo '{"event":"stopped"}'
)sh");
    ::testing::internal::CaptureStderr();
    const auto session = record_start();
    ASSERT_TRUE(test_support::eventually([&] { return moments(session).size() == 2; }));
    EXPECT_EQ(recording_state(), "recording");
    ASSERT_TRUE(run(record_stop(state, std::nullopt)).ok);
    EXPECT_TRUE(test_support::eventually([&] { return staging_is_empty(); }));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(log, "skipped a capture helper line that did not decode: "), 2u) << log;
    EXPECT_EQ(occurrences(log, "capture event stream failed"), 0u) << log;
    EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / "keep.txt"));
}

// Past the bound on bad lines in a row the helper is taken to be broken: the session ends.
TEST_F(CaptureIngestionTest, ARunOfBadLinesEndsTheSession) {
    use_helper(R"sh(
echo '{"event":"ready","display_id":1,"width":64,"height":48}'
read -r list
for i in $(seq 1 40); do echo "garbage $i"; done
while IFS= read -r line; do case "$line" in *'"stop"'*) break ;; esac; done
echo '{"event":"stopped"}'
)sh");
    ::testing::internal::CaptureStderr();
    (void)record_start();
    // Ending the session stops the helper and clears staging; under the sanitizers on a busy
    // machine that takes seconds, and the limit only ends a hang.
    EXPECT_TRUE(test_support::eventually([&] { return recording_state() == "failed"; }, std::chrono::seconds(30)));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(log, "skipped a capture helper line that did not decode: "), 32u);
    EXPECT_EQ(occurrences(log, "capture event stream failed: more than 32 lines in a row did not decode"), 1u) << log;
}

// Staged files are checked before they are taken in: the reported size, the bound of the kind,
// and for a still a JPEG header. A refused file is deleted, and logged once per kind a minute.
TEST_F(CaptureIngestionTest, StagedFilesThatFailTheirChecksAreDeletedAndLoggedOnce) {
    use_helper(R"sh(
echo '{"event":"ready","display_id":1,"width":64,"height":48}'
read -r list
read -r request
report() { echo "{\"event\":\"artifact\",\"kind\":\"$1\",\"path\":\"$out/$2\",\"content_type\":\"$3\",\"started_at_ms\":$4,\"ended_at_ms\":$4,\"byte_count\":$5}"; }
truncate -s 40M "$out/sparse.jpg"; report screen sparse.jpg image/jpeg 1000 1
truncate -s 40M "$out/large.jpg"; report screen large.jpg image/jpeg 2000 41943040
echo 'plain text, not a picture' > "$out/text.jpg"; report screen text.jpg image/jpeg 3000 $(stat -c %s "$out/text.jpg")
truncate -s 70M "$out/long.m4a"; report microphone long.m4a audio/mp4 4000 73400320
cp "$dir/still.jpg" "$out/good.jpg"; report screen good.jpg image/jpeg 5000 $(stat -c %s "$out/good.jpg")
while IFS= read -r line; do case "$line" in *'"stop"'*) break ;; esac; done
echo '{"event":"stopped"}'
)sh");
    ::testing::internal::CaptureStderr();
    const auto session = record_start();
    ASSERT_TRUE(test_support::eventually([&] { return moments(session).size() == 1 && ocr->runs.load() == 1; }));
    ASSERT_TRUE(test_support::eventually([&] { return staging_is_empty(); }));
    ASSERT_TRUE(run(record_stop(state, std::nullopt)).ok);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(moments(session).front().captured_at_ms, 5000);
    EXPECT_EQ(occurrences(log, "refused a staged Screen file and deleted it: "), 1u) << log;
    EXPECT_NE(log.find("refused a staged Screen file and deleted it: refused staged file " +
                       (staging_dir() / "sparse.jpg").string() + ": it holds 41943040 bytes, not the 1 reported"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("refused a staged Microphone file and deleted it: refused staged file " +
                       (staging_dir() / "long.m4a").string() + ": 73400320 bytes is over the 67108864 allowed"),
              std::string::npos)
        << log;
    auto claimed = vault->audio_queue().claim(10'000);
    ASSERT_TRUE(claimed);
    EXPECT_FALSE(*claimed);
}

// A long warning is logged once, cut at the logger's bound, and not copied in full anywhere.
TEST_F(CaptureIngestionTest, ALongWarningIsLoggedOnceAndCut) {
    use_helper(R"sh(
echo '{"event":"ready","display_id":1,"width":64,"height":48}'
read -r list
printf '{"event":"warning","code":"big","message":"%s"}\n' "$(head -c 300000 /dev/zero | tr '\0' w)"
while IFS= read -r line; do case "$line" in *'"stop"'*) break ;; esac; done
echo '{"event":"stopped"}'
)sh");
    state->capture_paused->store(true);
    ::testing::internal::CaptureStderr();
    (void)record_start();
    ASSERT_TRUE(run(record_stop(state, std::nullopt)).ok);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(log, "capture warning [\"big\"]: \"www"), 1u) << log.substr(0, 2000);
    EXPECT_LT(log.size(), 10'000u);
}

// A snapshot whose still carries another request id finds it by the two-second rule: of a still
// 1,500 ms before it and one 1,900 ms after, the later goes; the earlier stays. A second
// snapshot for the still already deleted is no failure to retry.
TEST_F(CaptureIngestionTest, ASnapshotOfAnotherRequestIdDeletesTheLatestStillNearIt) {
    write_snapshot(R"({"application_name":"Bitwarden","bundle_identifier":"com.bitwarden.desktop"})");
    use_helper(R"sh(
echo '{"event":"ready","display_id":1,"width":64,"height":48}'
read -r list
read -r request
report() { echo "{\"event\":\"artifact\",\"kind\":\"$1\",\"path\":\"$out/$2\",\"content_type\":\"$3\",\"started_at_ms\":$4,\"ended_at_ms\":$4,\"byte_count\":$(stat -c %s "$out/$2"),\"request_id\":\"$5\"}"; }
cp "$dir/still.jpg" "$out/before.jpg"; report screen before.jpg image/jpeg 3500 a
cp "$dir/still.jpg" "$out/after.jpg"; report screen after.jpg image/jpeg 6900 b
cp "$dir/snapshot.json" "$out/ax.json"; report accessibility ax.json application/json 5000 c
cp "$dir/still.jpg" "$out/later.jpg"; report screen later.jpg image/jpeg 20000 x
cp "$dir/snapshot.json" "$out/ax2.json"; report accessibility ax2.json application/json 20000 x
cp "$dir/snapshot.json" "$out/ax3.json"; report accessibility ax3.json application/json 20000 x
while IFS= read -r line; do case "$line" in *'"stop"'*) break ;; esac; done
echo '{"event":"stopped"}'
)sh");
    ::testing::internal::CaptureStderr();
    const auto session = record_start();
    ASSERT_TRUE(test_support::eventually([&] { return staging_is_empty() && ocr->runs.load() >= 1; }));
    ASSERT_TRUE(run(record_stop(state, std::nullopt)).ok);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const auto kept = moments(session);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().captured_at_ms, 3500);
    EXPECT_EQ(log.find("could not be deleted"), std::string::npos) << log;
}

TEST(AccessibilityMetadataTest, DecodesOnlyWhatDecidesExclusion) {
    auto decode = [](std::string_view json) {
        return decode_accessibility_metadata(
            std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    };
    EXPECT_EQ(decode(R"( {"application_name":"A","bundle_identifier":null,"other":{"x":[1,2]}} )"),
              (AccessibilityMetadata{"A", std::nullopt, std::nullopt}));
    EXPECT_EQ(decode(R"({"url":"https://example.com"})"),
              (AccessibilityMetadata{std::nullopt, std::nullopt, "https://example.com"}));
    for (std::string_view refused : {R"({"url":5})", R"([])", R"({"url":"a","url":"b"})", R"({"url":"a"} x)", ""}) {
        EXPECT_FALSE(decode(refused)) << refused;
    }
}

}  // namespace
}  // namespace vantorel::daemon
