#include "vantorel/shim_core/artifact_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::shim {
namespace {

namespace fs = std::filesystem;

// "screen-" + 8-4-4-4-12 upper-case hexadecimal digits (version 4, RFC variant) + ".jpg".
bool is_screen_name(const std::string& name) {
    const std::string prefix = "screen-", suffix = ".jpg";
    if (name.size() != prefix.size() + 36 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
        return false;
    }
    const std::string uuid = name.substr(prefix.size(), 36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = uuid[i];
        if (hyphen_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return uuid[14] == '4' && std::string("89AB").find(uuid[19]) != std::string::npos;
}

class ArtifactFileTest : public ::testing::Test {
protected:
    test_support::TempDir temp_;
    void SetUp() override { directory_ = temp_.path(); }

    static mode_t mode_of(const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(lstat(path.c_str(), &status), 0);
        return status.st_mode & 07777;
    }

    fs::path directory_;
};

TEST_F(ArtifactFileTest, NamesAreRandomUpperCaseUuids) {
    std::set<fs::path> seen;
    for (int i = 0; i < 100; ++i) {
        const fs::path path = new_artifact_path(directory_, "screen", "jpg");
        EXPECT_EQ(path.parent_path(), directory_);
        EXPECT_TRUE(is_screen_name(path.filename().string())) << path;
        seen.insert(path);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST_F(ArtifactFileTest, WritesWholePrivateFiles) {
    const fs::path path = new_artifact_path(directory_, "screen", "jpg");
    const std::vector<std::uint8_t> bytes(100000, 0xAB);
    const mode_t old_mask = umask(0);
    ASSERT_TRUE(write_artifact_file(path, bytes).has_value());
    umask(old_mask);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(file_size_or_zero(path), bytes.size());
    // Nothing but the file itself is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 1);
}

TEST_F(ArtifactFileTest, HardeningRefusesSymbolicLinks) {
    const fs::path target = directory_ / "target";
    std::ofstream(target) << "x";
    fs::permissions(target, fs::perms(0644));
    const fs::path link = directory_ / "link";
    fs::create_symlink(target, link);
    EXPECT_FALSE(harden_private_file(link).has_value());
    EXPECT_EQ(mode_of(target), 0644u);
    ASSERT_TRUE(harden_private_file(target).has_value());
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_FALSE(harden_private_file(directory_ / "missing").has_value());
}

TEST_F(ArtifactFileTest, OutputDirectoryBecomesOwnerOnly) {
    const fs::path existing = directory_ / "existing";
    fs::create_directory(existing);
    fs::permissions(existing, fs::perms(0755));
    ASSERT_TRUE(prepare_output_directory(existing).has_value());
    EXPECT_EQ(mode_of(existing), 0700u);

    const fs::path nested = directory_ / "a" / "b";
    ASSERT_TRUE(prepare_output_directory(nested).has_value());
    EXPECT_EQ(mode_of(nested), 0700u);

    const fs::path link = directory_ / "link";
    fs::create_directory_symlink(existing, link);
    EXPECT_FALSE(prepare_output_directory(link).has_value());
}

TEST_F(ArtifactFileTest, SizeOfMissingFileIsZero) {
    EXPECT_EQ(file_size_or_zero(directory_ / "missing"), 0u);
}

}  // namespace
}  // namespace vantorel::shim
