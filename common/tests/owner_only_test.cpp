#include "vantorel/common/owner_only.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::common {
namespace {

namespace fs = std::filesystem;
using test_support::mode_of;
using test_support::ScopedUmask;
using test_support::TempDir;
using test_support::write_file;

void make_file(const fs::path& path, mode_t mode) {
    write_file(path, "x");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void make_folder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// What an earlier run left under a loose mask: folders 0777, files 0666, at several depths.
TEST(OwnerOnly, ClosesEveryFolderAndFileBeneathToOthersAndKeepsTheOwnersBits) {
    const ScopedUmask mask(0);
    const TempDir dir;
    const fs::path data = dir.path() / "data";
    make_folder(data, 0777);
    make_folder(data / "artifacts" / "deep", 0777);
    make_file(data / "vault.db", 0666);
    make_file(data / "artifacts" / "deep" / "a.vnv1", 0644);
    make_file(data / "run.sh", 0755);
    make_file(data / "private", 0600);
    make_folder(data / "closed", 0700);
    const fs::path settings = dir.path() / "Vantorel.conf";
    make_file(settings, 0666);

    const std::vector<fs::path> roots{data, settings, dir.path() / "missing"};
    const OwnerOnlyReport report = make_owner_only(roots);

    const std::pair<fs::path, mode_t> expected[] = {
        {data, 0700},
        {data / "artifacts", 0700},
        {data / "artifacts" / "deep", 0700},
        {data / "vault.db", 0600},
        {data / "artifacts" / "deep" / "a.vnv1", 0600},
        {data / "run.sh", 0700},
        {data / "private", 0600},
        {data / "closed", 0700},
        {settings, 0600},
    };
    for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(path), mode) << path;
    EXPECT_EQ(report.changed.size(), 7u);
    EXPECT_TRUE(report.failures.empty());
    const auto line = report.log_line();
    ASSERT_TRUE(line);
    EXPECT_NE(line->find(data.string() + " (was 0777)"), std::string::npos) << *line;
    EXPECT_NE(line->find(settings.string() + " (was 0666)"), std::string::npos) << *line;

    // Nothing is left to change: a second start logs nothing.
    EXPECT_EQ(make_owner_only(roots).log_line(), std::nullopt);
}

TEST(OwnerOnly, FollowsNoSymbolicLinkAndChangesNothingOfAnotherUser) {
    const TempDir dir;
    const fs::path outside = dir.path() / "outside";
    make_folder(outside, 0777);
    make_file(outside / "shared.txt", 0666);
    const fs::path data = dir.path() / "data";
    make_folder(data, 0700);
    fs::create_directory_symlink(outside, data / "linked-folder");
    fs::create_symlink(outside / "shared.txt", data / "linked-file");
    fs::create_directory_symlink(outside, dir.path() / "root-link");
    // Only root can give a file away.
    const fs::path theirs = data / "theirs";
    const bool given = ::geteuid() == 0;
    if (given) {
        make_file(theirs, 0666);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    }

    const std::vector<fs::path> roots{data, dir.path() / "root-link"};
    const OwnerOnlyReport report = make_owner_only(roots);

    EXPECT_EQ(mode_of(outside), 0777u);
    EXPECT_EQ(mode_of(outside / "shared.txt"), 0666u);
    if (given) {
        EXPECT_EQ(mode_of(theirs), 0666u);
    }
    EXPECT_TRUE(report.changed.empty());
    EXPECT_EQ(report.log_line(), std::nullopt);
}

TEST(OwnerOnly, TheLogLineNamesTheFirstFewAndCountsTheRest) {
    OwnerOnlyReport report;
    for (int i = 0; i < 13; ++i) report.changed.push_back({fs::path("/d") / std::to_string(i), 0666});
    report.failures.push_back("restrict /d/x: Operation not permitted");
    const auto line = report.log_line();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line,
              "made owner-only what was open to others: /d/0 (was 0666), /d/1 (was 0666), /d/2 (was 0666), /d/3 (was "
              "0666), /d/4 (was 0666), /d/5 (was 0666), /d/6 (was 0666), /d/7 (was 0666), /d/8 (was 0666), /d/9 (was "
              "0666) and 3 more; could not make owner-only: restrict /d/x: Operation not permitted");
}

}  // namespace
}  // namespace vantorel::common
