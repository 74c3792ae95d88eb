#include "vantorel/common/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::common {
namespace {

namespace fs = std::filesystem;
using test_support::directory_entries;
using test_support::mode_of;
using test_support::read_file;
using vantorel::test_support::TempDir;

class AtomicFile : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(AtomicFile, WritesTheBytesWithExactlyTheGivenMode) {
    // The process umask must not weaken or alter the mode asked for.
    const mode_t old_umask = ::umask(0077);
    for (const mode_t mode : {mode_t{0600}, mode_t{0644}, mode_t{0400}}) {
        const fs::path target = dir.path() / ("file-" + std::to_string(mode));
        ASSERT_TRUE(write_file_atomically(target, std::string_view("contents"), mode));
        EXPECT_EQ(read_file(target), "contents");
        EXPECT_EQ(mode_of(target), mode);
    }
    ::umask(old_umask);
    EXPECT_EQ(directory_entries(dir.path()).size(), 3u) << "no temporary file may be left";
}

TEST_F(AtomicFile, ReplacesAnExistingFileAndItsMode) {
    const fs::path target = dir.path() / "settings.json";
    ASSERT_TRUE(write_file_atomically(target, std::string_view("old, longer contents"), 0644));
    const std::vector<std::uint8_t> bytes{'{', '}', 0, 0xff};
    ASSERT_TRUE(write_file_atomically(target, bytes, 0600));
    EXPECT_EQ(read_file(target), std::string("{}\0\xff", 4));
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(directory_entries(dir.path()), std::vector<fs::path>{target});
}

TEST_F(AtomicFile, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
    const fs::path elsewhere = dir.path() / "elsewhere";
    ASSERT_TRUE(write_file_atomically(elsewhere, std::string_view("untouched"), 0600));
    const fs::path target = dir.path() / "link";
    fs::create_symlink(elsewhere, target);
    ASSERT_TRUE(write_file_atomically(target, std::string_view("new"), 0600));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(read_file(elsewhere), "untouched");
}

TEST_F(AtomicFile, EmptyContentsMakeAnEmptyFile) {
    const fs::path target = dir.path() / "empty";
    ASSERT_TRUE(write_file_atomically(target, std::span<const std::uint8_t>(), 0600));
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(AtomicFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
    const fs::path occupied = dir.path() / "occupied";
    fs::create_directory(occupied);
    fs::create_directory(occupied / "inside");
    auto onto_directory = write_file_atomically(occupied, std::string_view("x"), 0600);
    ASSERT_FALSE(onto_directory);
    EXPECT_TRUE(fs::is_directory(occupied / "inside"));
    EXPECT_NE(onto_directory.error().text().find(occupied.string()), std::string::npos)
        << onto_directory.error().text();
    EXPECT_EQ(directory_entries(dir.path()), std::vector<fs::path>{occupied});

    auto missing_directory = write_file_atomically(dir.path() / "missing" / "file", std::string_view("x"), 0600);
    ASSERT_FALSE(missing_directory);
    EXPECT_EQ(missing_directory.error().code, std::errc::no_such_file_or_directory);
}

TEST_F(AtomicFile, RefusesPathsWithoutDirectoryOrName) {
    for (const fs::path& refused : {fs::path("bare-name"), dir.path() / ""}) {
        auto written = write_file_atomically(refused, std::string_view("x"), 0600);
        ASSERT_FALSE(written) << refused;
        EXPECT_EQ(written.error().code, std::errc::invalid_argument) << refused;
    }
    EXPECT_FALSE(fs::exists("bare-name"));
    EXPECT_TRUE(directory_entries(dir.path()).empty());
}

TEST_F(AtomicFile, NewFileIsPrivateAndNeverTakesTheNameOfAnotherFile) {
    const mode_t old_umask = ::umask(0077);
    const fs::path fresh = dir.path() / "fresh.m4a";
    const std::vector<std::uint8_t> bytes{1, 2, 0, 0xff};
    ASSERT_TRUE(write_new_file(fresh, bytes, 0600));
    ::umask(old_umask);
    EXPECT_EQ(read_file(fresh), std::string("\1\2\0\xff", 4));
    EXPECT_EQ(mode_of(fresh), 0600u);

    const fs::path elsewhere = dir.path() / "elsewhere";
    ASSERT_TRUE(write_file_atomically(elsewhere, std::string_view("untouched"), 0644));
    const fs::path link = dir.path() / "link";
    fs::create_symlink(elsewhere, link);
    for (const fs::path& taken : {fresh, elsewhere, link}) {
        auto written = write_new_file(taken, std::vector<std::uint8_t>{9}, 0600);
        ASSERT_FALSE(written) << taken;
        EXPECT_EQ(written.error().code, std::errc::file_exists) << taken;
    }
    EXPECT_EQ(read_file(fresh), std::string("\1\2\0\xff", 4));
    EXPECT_EQ(read_file(elsewhere), "untouched");
    EXPECT_TRUE(fs::is_symlink(link));

    auto missing_directory = write_new_file(dir.path() / "missing" / "file", bytes, 0600);
    ASSERT_FALSE(missing_directory);
    EXPECT_EQ(missing_directory.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace vantorel::common
