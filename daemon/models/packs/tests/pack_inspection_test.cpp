#include "vantorel/models/pack_inspection.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "vantorel/models/download.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::models {
namespace {

namespace fs = std::filesystem;
using test_support::write_file;

// A pinned snapshot pack of two small files in `folder`.
PackSpec small_snapshot(const fs::path& folder) {
    return PackSpec{.id = "llm_test",
                    .name = "Test",
                    .capability = "llm_vlm",
                    .path = folder,
                    .note = "note",
                    .source = PinnedSnapshotSource{.repository = "o/r",
                                                   .revision = std::string(40, 'a'),
                                                   .files = {{"a.json", 2, std::nullopt}, {"b.bin", 3, std::nullopt}}},
                    .expected_bytes = 5,
                    .required = false};
}

TEST(PackInspection, EmptyModelDirectory) {
    test_support::TempDir models;
    const auto library = library_in(Catalogue(), models.path());
    ASSERT_EQ(library.packs.size(), 4u);
    EXPECT_EQ(library.packs[0].state, PackState::Failed);
    EXPECT_TRUE(library.packs[0].error->starts_with("ASR ready marker is missing: "));
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(library.packs[i].state, PackState::NotDownloaded);
    for (const auto& pack : library.packs) {
        EXPECT_EQ(pack.bytes, 0u);
        EXPECT_FALSE(pack.present);
        EXPECT_TRUE(pack.revision);
    }
}

TEST(PackInspection, SnapshotStates) {
    test_support::TempDir root;
    const fs::path folder = root.path() / "pack";
    const PackSpec pack = small_snapshot(folder);
    EXPECT_EQ(inspect_pack(pack).state, PackState::NotDownloaded);

    write_file(staging_path(folder) / "a.json", "{}");
    auto record = inspect_pack(pack);
    EXPECT_EQ(record.state, PackState::Downloading);
    EXPECT_EQ(record.bytes, 2u);
    EXPECT_EQ(record.error, "download is resumable; continue from Settings");

    write_file(folder / "a.json", "{}");
    write_file(folder / "b.bin", "xy");
    write_file(folder / ".vantorel-ready.json", snapshot_ready_marker(5, "o/r", std::string(40, 'b')));
    EXPECT_EQ(inspect_pack(pack).state, PackState::Downloading);  // another revision's marker

    write_file(folder / ".vantorel-ready.json", snapshot_ready_marker(5, "o/r", std::string(40, 'a')));
    record = inspect_pack(pack);
    EXPECT_EQ(record.state, PackState::Failed);
    EXPECT_EQ(record.error, "b.bin is missing or has the wrong size");
    write_file(folder / "b.bin", "xyz");
    record = inspect_pack(pack);
    EXPECT_EQ(record.state, PackState::Ready);
    EXPECT_TRUE(record.present);
}

TEST(PackInspection, ModelPathPresence) {
    test_support::TempDir root;
    const struct {
        std::vector<std::string> files;
        bool present;
    } cases[] = {
        {{"config.json", "vocab.json", "weights.BIN"}, true},
        {{"config.json", "tokenizer.model", "sub/model.safetensors"}, true},
        {{"config.json", "vocab.json", "weights.bin.partial"}, false},
        {{"model.safetensors"}, false},
        {{"config.json", "model.gguf"}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path folder = root.path() / std::to_string(n++);
        for (const auto& file : c.files) write_file(folder / file, "1234");
        const auto presence = inspect_model_path(folder);
        EXPECT_EQ(presence.present, c.present) << c.files.back();
        EXPECT_EQ(presence.bytes, 4 * c.files.size());
    }
    write_file(root.path() / "single.gguf", "12345");
    EXPECT_EQ(inspect_model_path(root.path() / "single.gguf").bytes, 5u);
    EXPECT_FALSE(inspect_model_path(root.path() / "nothing").present);
}

TEST(PackInspection, WalksSurviveLinkCycles) {
    test_support::TempDir root;
    write_file(root.path() / "a" / "file", "123");
    fs::create_directory_symlink(root.path(), root.path() / "a" / "loop");
    EXPECT_GE(directory_size(root.path()), 3u);
    EXPECT_FALSE(has_complete_weight(root.path()));
}

TEST(PackInspection, UnpinnedEmbeddingHasNoRevision) {
    const Catalogue other(
        common::Environment(common::Environment::Variables{{"VANTOREL_EMBEDDING_FILE", "other.gguf"}}));
    test_support::TempDir models;
    const auto embedding = library_in(other, models.path()).packs[1];
    EXPECT_FALSE(embedding.revision);
    EXPECT_EQ(embedding.expected_bytes, 84000000u);
}

}  // namespace
}  // namespace vantorel::models
