#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vantorel/settings/general_page_values.hpp"
#include "vantorel/settings/storage_snapshot.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::settings {
namespace {
namespace fs = std::filesystem;

void writeFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

TEST(StorageSnapshot, MeasuresRegularFilesSkippingHiddenOnesAndLinks) {
    test_support::TempDir dir;
    const auto data = dir.path() / "data";
    writeFile(data / "vault.db", 100);
    writeFile(data / "artifacts" / "a.bin", 20);
    writeFile(data / ".hidden", 1000);
    writeFile(data / ".cache" / "big.bin", 5000);
    fs::create_symlink(data / "vault.db", data / "link.db");
    fs::create_directories(dir.path() / "empty");
    writeFile(dir.path() / "only-hidden" / ".x", 7);
    const auto models = data / "Models";  // nested in the data folder, counted once
    writeFile(models / "m.gguf", 300);

    EXPECT_EQ(VantorelStorageSnapshot::itemBytes(dir.path() / "missing"), 0U);
    EXPECT_EQ(VantorelStorageSnapshot::itemBytes(data / "vault.db"), 100U);
    EXPECT_EQ(VantorelStorageSnapshot::itemBytes(dir.path() / "empty"), 0U);
    EXPECT_EQ(VantorelStorageSnapshot::itemBytes(dir.path() / "only-hidden"), 0U);
    EXPECT_EQ(VantorelStorageSnapshot::itemBytes(data), 420U);

    const auto snapshot = VantorelStorageSnapshot::measure(data, models, dir.path() / "mlx-runtime");
    EXPECT_EQ(snapshot.vaultBytes, 120U);
    EXPECT_EQ(snapshot.modelBytes, 300U);
    EXPECT_EQ(snapshot.runtimeBytes, 0U);
    EXPECT_GT(snapshot.volumeTotal, 0U);
    EXPECT_LE(snapshot.volumeFree, snapshot.volumeTotal);
}

TEST(StorageSnapshot, DerivedFiguresAndShareText) {
    struct Case {
        VantorelStorageSnapshot snapshot;
        std::uint64_t other;
        VantorelStorageSnapshot::BarSlices slices;
        const char* share;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, 0, {0, 0, 1}, "Disk size is unavailable."},
        {{1'000'000, 0, 0, 1'000'000'000'000, 500'000'000'000},
         499'999'000'000,
         {1e-6, 0.5 - 1e-6, 0.5},
         "Vantorel is less than 0.1% of this 1 TB disk."},
        {{100, 0, 0, 100'000, 0}, 99'900, {0.001, 0.999, 0}, "Vantorel is 0.1% of this 100 KB disk."},
        {{12'345, 0, 0, 100'000, 87'655}, 0, {0.12345, 0, 0.87655}, "Vantorel is 12.3% of this 100 KB disk."},
        // More free than total: the denominator grows so the slices stay within 1.
        {{100, 0, 0, 1000, 1400}, 0, {100.0 / 1500, 0, 1400.0 / 1500}, "Vantorel is 10.0% of this 1 KB disk."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.snapshot.otherBytes(), c.other) << c.share;
        const auto slices = c.snapshot.barSlices();
        EXPECT_NEAR(slices.vantorel, c.slices.vantorel, 1e-12) << c.share;
        EXPECT_NEAR(slices.other, c.slices.other, 1e-12) << c.share;
        EXPECT_NEAR(slices.free, c.slices.free, 1e-12) << c.share;
        EXPECT_EQ(c.snapshot.diskShareText(), c.share);
    }
    EXPECT_NE((VantorelStorageSnapshot{1, 2, 3, 4, 5}), (VantorelStorageSnapshot{1, 2, 3, 4, 6}));
}

TEST(StorageBar, SegmentWidthsKeepAMinimumOfThree) {
    struct Case {
        std::uint64_t bytes;
        std::uint64_t total;
        std::size_t count;
        double width;
        double expected;
    };
    const Case cases[] = {
        {1, 1000, 3, 300, 3}, {998, 1000, 3, 300, 297 * 0.998}, {5, 5, 1, 300, 300}, {0, 10, 2, 300, 3},
        {5, 10, 3, 2, 3},  // narrower than its gaps
        {0, 0, 3, 300, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(segmentWidth(c.bytes, c.total, c.count, c.width), c.expected);

    const auto segments = storageSegments({84'100'000, 0, 3'060'000'000, 0, 0});
    ASSERT_EQ(segments.size(), 2U);
    EXPECT_EQ(segments[1].kind, StorageSegmentKind::Runtime);
    EXPECT_EQ(storageAccessibilityText(segments), "Memories 84.1 MB, Runtime 3.06 GB");
    EXPECT_EQ(storageAccessibilityText({}), "");

    // The view reads each width from its figures by index; one out of range has none.
    StorageFigures figures{.segments = {QVariant::fromValue(StorageSegmentEntry{.bytes = 1}),
                                        QVariant::fromValue(StorageSegmentEntry{.bytes = 999})},
                           .segmentsBytes = 1000};
    EXPECT_DOUBLE_EQ(figures.segmentWidth(0, 300), 3);
    EXPECT_DOUBLE_EQ(figures.segmentWidth(1, 300), 298.5 * 0.999);
    EXPECT_DOUBLE_EQ(figures.segmentWidth(2, 300), 0);
    EXPECT_DOUBLE_EQ(figures.segmentWidth(-1, 300), 0);
}

}  // namespace
}  // namespace vantorel::settings

namespace vantorel::settings {
namespace {

TEST(StorageLimitOptions, TheCurrentLimitIsAlwaysOffered) {
    const std::vector<std::uint64_t> fixed{10'000'000'000,  25'000'000'000,  50'000'000'000,   100'000'000'000,
                                           250'000'000'000, 500'000'000'000, 1'000'000'000'000};
    EXPECT_EQ(storageLimitOptions(std::nullopt), fixed);
    EXPECT_EQ(storageLimitOptions(250'000'000'000), fixed);
    auto withOdd = storageLimitOptions(75'000'000'000);
    ASSERT_EQ(withOdd.size(), 8U);
    EXPECT_EQ(withOdd[3], 75'000'000'000U);
    EXPECT_EQ(storageLimitOptions(0).front(), 0U);
}

}  // namespace
}  // namespace vantorel::settings
