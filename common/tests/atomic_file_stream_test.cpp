#include "vantorel/common/atomic_file_stream.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string_view>

#include "vantorel/test_support/bytes.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::common {
namespace {

namespace fs = std::filesystem;
using test_support::bytes_of;
using test_support::directory_entries;
using test_support::read_file;
using vantorel::test_support::TempDir;

class AtomicFileStreamTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(AtomicFileStreamTest, TheTargetShowsTheOldFileUntilTheWholeNewOneIsCommitted) {
    const fs::path target = dir.path() / "segment.m4a";
    std::ofstream(target) << "old";
    auto stream = AtomicFileStream::create(target, dir.path() / ".segment.partial.m4a", 0600);
    ASSERT_TRUE(stream) << stream.error().text();
    ASSERT_TRUE(stream->write(bytes_of("header ")));
    ASSERT_TRUE(stream->write(bytes_of("body")));
    // A library with its own I/O seeks back to patch what it wrote first.
    ASSERT_EQ(::pwrite(stream->descriptor(), "HEADER", 6, 0), 6);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(read_file(stream->temporary()), "HEADER body");
    ASSERT_TRUE(stream->commit());
    EXPECT_EQ(stream->descriptor(), -1);
    EXPECT_EQ(read_file(target), "HEADER body");
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(directory_entries(dir.path()), std::vector<fs::path>{target});
    EXPECT_FALSE(stream->commit());
}

TEST_F(AtomicFileStreamTest, ADroppedOrFailedStreamLeavesNoTemporaryFile) {
    const fs::path target = dir.path() / "dropped";
    {
        auto stream = AtomicFileStream::create(target, 0600);
        ASSERT_TRUE(stream);
        ASSERT_TRUE(stream->write(bytes_of("partial")));
        auto moved = std::move(*stream);
        EXPECT_TRUE(fs::exists(moved.temporary()));
    }
    EXPECT_TRUE(directory_entries(dir.path()).empty());

    const fs::path occupied = dir.path() / "occupied";
    fs::create_directories(occupied / "inside");
    auto stream = AtomicFileStream::create(occupied, 0600);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->write(bytes_of("x")));
    auto committed = stream->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().code, std::errc::is_a_directory);
    EXPECT_EQ(directory_entries(dir.path()), std::vector<fs::path>{occupied});
}

TEST_F(AtomicFileStreamTest, AnExistingTemporaryNameIsNeitherReusedNorRemoved) {
    const fs::path temporary = dir.path() / ".taken.tmp";
    std::ofstream(temporary) << "someone else's";
    auto stream = AtomicFileStream::create(dir.path() / "target", temporary, 0600);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().code, std::errc::file_exists);
    EXPECT_EQ(read_file(temporary), "someone else's");
}

}  // namespace
}  // namespace vantorel::common
