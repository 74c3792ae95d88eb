// Staged files are read and removed only as regular files of this user directly inside the
// staging directory; nothing a helper names can reach another file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "vantorel/platform_linux/staging_directory.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::platform_linux {
namespace {

namespace fs = std::filesystem;

class StagingDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(staging_);
        std::ofstream(staging_ / "still.jpg") << "jpeg";
        std::ofstream(secret_) << "secret";
    }

    test_support::TempDir temp_;
    fs::path staging_ = temp_.path() / "staging";
    fs::path secret_ = temp_.path() / "secret.txt";
};

TEST_F(StagingDirectoryTest, ReadsAndRemovesAStagedFile) {
    auto staging = StagingDirectory::open(staging_);
    ASSERT_TRUE(staging) << staging.error().text();
    const auto bytes = staging->read_artifact(staging_ / "still.jpg");
    ASSERT_TRUE(bytes) << bytes.error().text();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "jpeg");
    ASSERT_TRUE(staging->remove_artifact(staging_ / "still.jpg"));
    EXPECT_FALSE(fs::exists(staging_ / "still.jpg"));
    EXPECT_FALSE(staging->read_artifact(staging_ / "still.jpg"));
}

TEST_F(StagingDirectoryTest, RefusesEverythingButARegularFileOfThisUserInside) {
    fs::create_symlink(secret_, staging_ / "link.jpg");
    ASSERT_EQ(::mkfifo((staging_ / "fifo.jpg").c_str(), 0600), 0);
    fs::create_directory(staging_ / "dir.jpg");
    std::ofstream(staging_ / "foreign.jpg") << "x";
    const bool can_chown = ::geteuid() == 0;
    if (can_chown) {
        ASSERT_EQ(::chown((staging_ / "foreign.jpg").c_str(), 65534, 65534), 0);
    }

    auto staging = StagingDirectory::open(staging_);
    ASSERT_TRUE(staging);
    std::vector<std::pair<fs::path, std::string>> cases = {
        {staging_ / "link.jpg", "it is a symbolic link"},
        {staging_ / "fifo.jpg", "not a regular file"},
        {staging_ / "dir.jpg", "not a regular file"},
        {staging_ / ".." / "secret.txt", "not a file name inside the staging directory"},
        {secret_, "not a file name inside the staging directory"},
    };
    if (can_chown) cases.emplace_back(staging_ / "foreign.jpg", "not owned by this user");
    for (const auto& [path, why] : cases) {
        const auto bytes = staging->read_artifact(path);
        ASSERT_FALSE(bytes) << path;
        EXPECT_EQ(bytes.error().text(), "refused staged file " + path.string() + ": " + why);
    }
    EXPECT_FALSE(staging->remove_artifact(secret_));
    EXPECT_FALSE(staging->remove_artifact(staging_ / ".." / "secret.txt"));
    // Removing a link removes the link, never its target.
    ASSERT_TRUE(staging->remove_artifact(staging_ / "link.jpg"));
    EXPECT_FALSE(fs::is_symlink(staging_ / "link.jpg"));
    EXPECT_TRUE(fs::exists(secret_));
}

TEST_F(StagingDirectoryTest, TheDirectoryItselfMustNotBeALink) {
    fs::create_directory_symlink(staging_, temp_.path() / "linked");
    const auto staging = StagingDirectory::open(temp_.path() / "linked");
    ASSERT_FALSE(staging);
    EXPECT_TRUE(staging.error().text().starts_with("could not open staging directory "));
}

}  // namespace
}  // namespace vantorel::platform_linux
