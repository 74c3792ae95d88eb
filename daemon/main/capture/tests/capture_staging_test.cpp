#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "vantorel/daemon/capture/capture_staging.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::daemon {
namespace {

TEST(CaptureStaging, RemovesFilesAndLinksButLeavesDirectories) {
    test_support::TempDir root;
    const auto staging = root.path() / "data" / "capture-staging";
    auto first = clear_stale_capture_files(staging);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, 0u);
    EXPECT_EQ(std::filesystem::status(staging).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    std::filesystem::create_directory(staging / "nested");
    for (const char* name : {"screen-A.jpg", "system_audio-B.m4a", "nested/kept.jpg"}) {
        std::FILE* file = std::fopen((staging / name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    std::filesystem::create_symlink(root.path() / "elsewhere", staging / "link");
    auto second = clear_stale_capture_files(staging);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(*second, 3u);
    EXPECT_TRUE(std::filesystem::exists(staging / "nested" / "kept.jpg"));
    EXPECT_FALSE(std::filesystem::exists(staging / "screen-A.jpg"));
}

}  // namespace
}  // namespace vantorel::daemon
