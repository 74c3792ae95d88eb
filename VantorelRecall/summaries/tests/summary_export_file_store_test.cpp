#include "vantorel/summaries/summary_export_file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

#include "vantorel/recall_client/record_json.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::summaries {
namespace {

namespace fs = std::filesystem;
using Store = SummaryExportFileStore;

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

void touch(const fs::path& path, std::string_view contents = "x") {
    std::ofstream(path) << contents;
}

void setModified(const fs::path& path, Store::Clock::time_point at) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    const timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::set<std::string> namesIn(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

SlotSummaryExport sampleExport() {
    SlotSummaryPayload card;
    card.title = "Reading a/b paths";
    card.threads = std::vector<SummaryThread>{{"Docs", "Read https://example.org/x", {"m/1"}}};
    card.confidence = 0.5F;
    SlotSummaryExport exported;
    exported.slot_start_ms = 1000;
    exported.slot_end_ms = 601000;
    exported.state = SlotSummaryState::Done;
    exported.summary = card;
    exported.facts.apps = {{"Editor", std::nullopt, 60000}};
    exported.facts.moment_count = 3;
    exported.generation = 2;
    return exported;
}

class SummaryExportFileStoreTest : public ::testing::Test {
protected:
    SummaryExportFileStoreTest() { fs::permissions(runtime_.path(), fs::perms::owner_all); }

    test_support::TempDir runtime_;
    Store store_{runtime_.path()};
};

TEST_F(SummaryExportFileStoreTest, LaunchLeavesAnEmptyPrivateFolderWhateverWasThere) {
    const auto folder = store_.directory();
    EXPECT_EQ(folder, runtime_.path() / "Vantorel-Summary-Exports");
    fs::create_directories(folder / "nested");
    touch(folder / "old.json");
    touch(folder / ".hidden");
    touch(folder / "nested" / "deep");
    fs::permissions(folder, fs::perms::all);
    ASSERT_TRUE(store_.prepareForLaunch());
    EXPECT_TRUE(namesIn(folder).empty());
    EXPECT_EQ(modeOf(folder), 0700U);

    ASSERT_TRUE(store_.cleanupAll());
    EXPECT_FALSE(fs::exists(folder));
    // Nothing there is no error, for either clean-up.
    EXPECT_TRUE(store_.cleanupAll());
    EXPECT_TRUE(store_.cleanupExpired(Store::Clock::now()));
}

TEST_F(SummaryExportFileStoreTest, WritesPrivateFilesWithRandomNamesAndSortedPrettyJson) {
    const auto first = store_.write(sampleExport());
    const auto second = store_.write(sampleExport());
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    const auto name =
        ::testing::MatchesRegex(R"([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\.json)");
    for (const auto& file : {*first, *second}) {
        EXPECT_EQ(file.parent_path(), store_.directory());
        EXPECT_THAT(file.filename().string(), name);
        EXPECT_EQ(modeOf(file), 0600U);
    }
    EXPECT_EQ(namesIn(store_.directory()).size(), 2U);  // no temporary file left behind
    EXPECT_EQ(modeOf(store_.directory()), 0700U);
    EXPECT_EQ(contentsOf(*first), R"({
  "facts" : {
    "apps" : [
      {
        "ms" : 60000,
        "name" : "Editor"
      }
    ],
    "moment_count" : 3
  },
  "generation" : 2,
  "slot_end_ms" : 601000,
  "slot_start_ms" : 1000,
  "state" : "done",
  "summary" : {
    "confidence" : 0.5,
    "threads" : [
      {
        "moment_ids" : [
          "m/1"
        ],
        "name" : "Docs",
        "prose" : "Read https://example.org/x"
      }
    ],
    "title" : "Reading a/b paths"
  }
})");
}

// The daemon's replies as it writes them (keys sorted, absent fields null, a thread without
// moments leaving its list out) become files of the form they have always had: absent fields
// left out, every list the reply's card holds written, whichever card shape was stored.
TEST_F(SummaryExportFileStoreTest, TheDaemonsRepliesBecomeFilesOfTheirLongStandingForm) {
    const struct {
        std::string_view reply;
        std::string_view file;
    } cases[] = {
        {R"({"facts":{"apps":[{"bundle_identifier":"org.example.Editor","ms":60000,"name":"Editor"}],)"
         R"("moment_count":3},"generation":null,"latency_ms":null,"produced_at_ms":null,"producer":null,)"
         R"("schema_version":null,"slot_end_ms":601000,"slot_start_ms":1000,"state":"degraded","summary":null})",
         R"({
  "facts" : {
    "apps" : [
      {
        "bundle_identifier" : "org.example.Editor",
        "ms" : 60000,
        "name" : "Editor"
      }
    ],
    "moment_count" : 3
  },
  "slot_end_ms" : 601000,
  "slot_start_ms" : 1000,
  "state" : "degraded"
})"},
        {R"({"facts":{"apps":[],"moment_count":0},"generation":4,"latency_ms":1200,"produced_at_ms":1700000000000,)"
         R"("producer":"assistant","schema_version":2,"slot_end_ms":601000,"slot_start_ms":1000,"state":"done",)"
         R"("summary":{"category":"work","confidence":0.800000011920929,"decisions":[],)"
         R"("description":"Wrote the plan.","entities":[{"kind":"file","moment_id":"m2","text":"a/plan.md"},)"
         R"({"text":"Ann"}],"not_captured":["audio"],"threads":[{"name":"Plan","prose":"Drafted it."},)"
         R"({"moment_ids":["m1"],"name":"Review","prose":"Read it."}],"title":"Planning"}})",
         R"({
  "facts" : {
    "apps" : [],
    "moment_count" : 0
  },
  "generation" : 4,
  "latency_ms" : 1200,
  "produced_at_ms" : 1700000000000,
  "producer" : "assistant",
  "schema_version" : 2,
  "slot_end_ms" : 601000,
  "slot_start_ms" : 1000,
  "state" : "done",
  "summary" : {
    "category" : "work",
    "confidence" : 0.800000011920929,
    "decisions" : [],
    "description" : "Wrote the plan.",
    "entities" : [
      {
        "kind" : "file",
        "moment_id" : "m2",
        "text" : "a/plan.md"
      },
      {
        "text" : "Ann"
      }
    ],
    "not_captured" : [
      "audio"
    ],
    "threads" : [
      {
        "moment_ids" : [],
        "name" : "Plan",
        "prose" : "Drafted it."
      },
      {
        "moment_ids" : [
          "m1"
        ],
        "name" : "Review",
        "prose" : "Read it."
      }
    ],
    "title" : "Planning"
  }
})"},
        {R"({"facts":{"apps":[],"moment_count":1},"generation":1,"latency_ms":null,"produced_at_ms":5,)"
         R"("producer":"assistant","schema_version":1,"slot_end_ms":601000,"slot_start_ms":1000,"state":"failed",)"
         R"("summary":{"artifacts":[],"bullets":["Read mail"],"confidence":1.0,"title":"Mail"}})",
         R"({
  "facts" : {
    "apps" : [],
    "moment_count" : 1
  },
  "generation" : 1,
  "produced_at_ms" : 5,
  "producer" : "assistant",
  "schema_version" : 1,
  "slot_end_ms" : 601000,
  "slot_start_ms" : 1000,
  "state" : "failed",
  "summary" : {
    "artifacts" : [],
    "bullets" : [
      "Read mail"
    ],
    "confidence" : 1.0,
    "title" : "Mail"
  }
})"},
    };
    for (const auto& c : cases) {
        const auto exported = recall_client::decodeRecord<SlotSummaryExport>(nlohmann::json::parse(c.reply));
        ASSERT_TRUE(exported) << exported.error().message << " at " << exported.error().path;
        const auto file = store_.write(*exported);
        ASSERT_TRUE(file) << file.error().text();
        EXPECT_EQ(contentsOf(*file), c.file) << c.reply;
    }
}

TEST_F(SummaryExportFileStoreTest, SweepsRemoveWhatIsOlderThanADayButNeverHiddenEntries) {
    ASSERT_TRUE(store_.prepareForLaunch());
    const auto folder = store_.directory();
    const auto now = Store::Clock::now();
    const struct {
        std::string_view name;
        std::chrono::nanoseconds age;
        bool kept;
    } entries[] = {
        {"exactly-a-day.json", std::chrono::hours(24), true},
        {"a-day-and-a-millisecond.json", std::chrono::hours(24) + std::chrono::milliseconds(1), false},
        {"fresh.json", std::chrono::minutes(5), true},
        {".hidden-and-old", std::chrono::hours(48), true},
        {"old-folder", std::chrono::hours(48), false},
    };
    for (const auto& e : entries) {
        const auto path = folder / e.name;
        if (e.name == "old-folder") {
            fs::create_directory(path);
            touch(path / "inside");
        } else {
            touch(path);
        }
        setModified(path, now - e.age);
    }
    ASSERT_TRUE(store_.cleanupExpired(now));
    std::set<std::string> expected;
    for (const auto& e : entries) {
        if (e.kept) {
            expected.insert(std::string(e.name));
        }
    }
    EXPECT_EQ(namesIn(folder), expected);

    // A write sweeps first: a day later only the new file is left, hidden entries aside.
    for (const auto& name : expected) {
        setModified(folder / name, now - std::chrono::hours(30));
    }
    const auto written = store_.write(sampleExport());
    ASSERT_TRUE(written);
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{".hidden-and-old", written->filename().string()}));
}

TEST_F(SummaryExportFileStoreTest, SymbolicLinksAreNeverFollowed) {
    test_support::TempDir elsewhere;
    touch(elsewhere.path() / "precious");
    const auto folder = store_.directory();

    // A link in place of the folder: writes refuse it, clean-up removes only the link.
    fs::create_directory_symlink(elsewhere.path(), folder);
    const auto refusedWrite = store_.write(sampleExport());
    ASSERT_FALSE(refusedWrite);
    EXPECT_EQ(refusedWrite.error().code, std::errc::too_many_symbolic_link_levels) << refusedWrite.error().text();
    EXPECT_FALSE(store_.cleanupExpired(Store::Clock::now() + std::chrono::hours(100)));
    EXPECT_EQ(namesIn(elsewhere.path()), (std::set<std::string>{"precious"}));
    ASSERT_TRUE(store_.prepareForLaunch());
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_EQ(namesIn(elsewhere.path()), (std::set<std::string>{"precious"}));

    // Links inside the folder go as links, whatever they point at.
    fs::create_directory_symlink(elsewhere.path(), folder / "to-folder");
    fs::create_symlink(elsewhere.path() / "precious", folder / "to-file");
    setModified(folder / "to-folder", Store::Clock::now() - std::chrono::hours(48));
    ASSERT_TRUE(store_.cleanupExpired(Store::Clock::now()));
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"to-file"}));
    ASSERT_TRUE(store_.cleanupAll());
    EXPECT_EQ(namesIn(elsewhere.path()), (std::set<std::string>{"precious"}));
}

TEST_F(SummaryExportFileStoreTest, TheRuntimeDirectoryMustBePrivate) {
    fs::permissions(runtime_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    const auto written = store_.write(sampleExport());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, std::errc::operation_not_permitted);
    EXPECT_FALSE(fs::exists(store_.directory()));

    Store unset{""};
    const auto nowhere = unset.prepareForLaunch();
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().text(), "no private runtime directory (XDG_RUNTIME_DIR): ");
}

}  // namespace
}  // namespace vantorel::summaries
