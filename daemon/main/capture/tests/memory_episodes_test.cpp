// Memory episodes folded from accessibility snapshots into a real vault: what is stored when an
// episode ends, what never is, and how repeats of the last stored memory are treated.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "vantorel/daemon/capture/memory_episodes.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon::memory {
namespace {

std::string window_snapshot(std::string_view title) {
    return fmt::format(
        R"({{"application_name":"Editor","bundle_identifier":"org.example.editor","window_title":"{}"}})", title);
}
const std::string kScreenSaver =
    R"({"application_name":"Screen Saver","bundle_identifier":"com.apple.ScreenSaver.Engine","window_title":"Saver"})";

class MemoryEpisodesTest : public test_support::VaultTest {
protected:
    void SetUp() override { open_vault(); }

    // A snapshot at `at_ms`, attached to the moment "m<at_ms>".
    void see(std::int64_t at_ms, std::string_view snapshot) {
        observe_and_maybe_commit(*vault_, runtime_, at_ms, fmt::format("m{}", at_ms), snapshot);
    }
    // The same window every 10 s over [from_ms, to_ms].
    void stay(std::string_view title, std::int64_t from_ms, std::int64_t to_ms) {
        for (std::int64_t t = from_ms; t <= to_ms; t += 10'000) see(t, window_snapshot(title));
    }
    std::vector<store::Memory> stored() {
        auto memories = vault_->memories().overlapping(std::numeric_limits<std::int64_t>::min(),
                                                       std::numeric_limits<std::int64_t>::max(), 100);
        EXPECT_TRUE(memories) << memories.error().text();
        return memories.value_or(std::vector<store::Memory>{});
    }

    MemoryRuntime runtime_;
};

TEST_F(MemoryEpisodesTest, AnEpisodeIsStoredWhenAnotherWindowEndsItAfter45Seconds) {
    stay("Draft", 0, 40'000);
    see(45'000, window_snapshot("Other"));
    EXPECT_TRUE(stored().empty()) << "40 s is too short";

    stay("Plan", 100'000, 160'000);
    see(170'000, window_snapshot("Other"));
    const auto memories = stored();
    ASSERT_EQ(memories.size(), 1U);
    const store::Memory& memory = memories[0];
    EXPECT_EQ(memory.start_ms, 100'000);
    EXPECT_EQ(memory.end_ms, 160'000);
    EXPECT_EQ(memory.moment_id, "m160000");
    EXPECT_EQ(memory.window_title, "Plan");
    EXPECT_EQ(memory.bundle_identifier, "org.example.editor");
    EXPECT_EQ(memory.url, std::nullopt);
    const auto digest = store::parse_accessibility_digest(window_snapshot("Plan"));
    EXPECT_EQ(memory.summary, digest.fallback_summary());
    EXPECT_EQ(memory.fingerprint, store::digest_fingerprint(digest));
    EXPECT_EQ(memory.id.size(), 36U);
}

TEST_F(MemoryEpisodesTest, SystemSurfacesAndEmptySnapshotsEndTheEpisode) {
    for (const std::string& ending : {kScreenSaver, std::string("{}"), std::string("not json")}) {
        SCOPED_TRACE(ending);
        const std::size_t before = stored().size();
        const std::int64_t start = static_cast<std::int64_t>(before) * 1'000'000;
        stay(fmt::format("Page {}", before), start, start + 50'000);
        see(start + 55'000, ending);
        EXPECT_EQ(stored().size(), before + 1);
        flush(*vault_, runtime_);
        EXPECT_EQ(stored().size(), before + 1) << "nothing was left open";
    }
    stay("After", 10'000'000, 10'050'000);
    flush(*vault_, runtime_);
    EXPECT_EQ(stored().size(), 4U) << "the next snapshot with content opened a new episode";
}

TEST_F(MemoryEpisodesTest, RepeatsOfTheLatestMemoryOnlyKeepAnOpenEpisodeAlive) {
    stay("Inbox", 0, 60'000);
    see(70'000, window_snapshot("Report"));
    ASSERT_EQ(stored().size(), 1U);

    see(130'000, window_snapshot("Inbox"));  // the stored memory's content again
    flush(*vault_, runtime_);
    auto memories = stored();
    ASSERT_EQ(memories.size(), 2U);
    EXPECT_EQ(memories[1].window_title, "Report");
    EXPECT_EQ(memories[1].start_ms, 70'000);
    EXPECT_EQ(memories[1].end_ms, 130'000) << "the repeat moved the open episode's end";
    EXPECT_EQ(memories[1].moment_id, "m130000");

    stay("Report", 200'000, 300'000);  // the latest memory's content, with nothing open
    flush(*vault_, runtime_);
    EXPECT_EQ(stored().size(), 2U) << "no episode was opened";
}

TEST_F(MemoryEpisodesTest, AnEpisodeWhoseContentIsTheLatestMemoryIsNotStoredAgain) {
    see(0, window_snapshot("Ledger"));
    const auto digest = store::parse_accessibility_digest(window_snapshot("Ledger"));
    ASSERT_TRUE(vault_->memories().insert({.id = "stored-elsewhere",
                                           .start_ms = -100'000,
                                           .end_ms = -50'000,
                                           .summary = "s",
                                           .fingerprint = store::digest_fingerprint(digest)}));
    see(50'000, window_snapshot("Ledger"));
    flush(*vault_, runtime_);
    EXPECT_EQ(stored().size(), 1U);
}

TEST_F(MemoryEpisodesTest, FlushStoresALongEnoughEpisodeAndLateSnapshotsNeverMoveItsEnd) {
    flush(*vault_, runtime_);
    EXPECT_TRUE(stored().empty());
    see(0, window_snapshot("Notes"));
    see(60'000, window_snapshot("Notes"));
    see(30'000, window_snapshot("Notes"));
    flush(*vault_, runtime_);
    const auto memories = stored();
    ASSERT_EQ(memories.size(), 1U);
    EXPECT_EQ(memories[0].end_ms, 60'000);
    EXPECT_EQ(memories[0].moment_id, "m30000") << "the newest snapshot folded in names the moment";
}

}  // namespace
}  // namespace vantorel::daemon::memory
