#include "vantorel/models/catalogue.hpp"

#include <numeric>

#include <gtest/gtest.h>

#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::models {
namespace {

std::uint64_t sum_of(const std::vector<ManifestFile>& files) {
    return std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                           [](std::uint64_t total, const ManifestFile& file) { return total + file.size; });
}

TEST(Catalogue, DefaultsArePinnedAndExact) {
    const Catalogue catalogue;
    EXPECT_EQ(catalogue.model_directory(), std::filesystem::path(".vantorel/models"));
    const auto packs = catalogue.packs_in("/m");
    ASSERT_EQ(packs.size(), 4u);
    const std::vector<std::string> ids{"asr", "embedding", "llm_qwen35_4b_mlx4", "llm_qwen35_9b_mlx4"};
    const std::vector<std::string> paths{"/m/Qwen3-ASR-1.7B", "/m/nomic-embed-text-v1.5.Q4_K_M.gguf",
                                         "/m/Qwen3.5-4B-MLX-4bit", "/m/Qwen3.5-9B-MLX-4bit"};
    for (std::size_t i = 0; i < packs.size(); ++i) {
        EXPECT_EQ(packs[i].id, ids[i]);
        EXPECT_EQ(packs[i].path, paths[i]);
        EXPECT_EQ(packs[i].required, i < 2);
    }
    const auto& asr = std::get<SnapshotSource>(packs[0].source);
    ASSERT_TRUE(asr.pin);
    EXPECT_EQ(asr.pin->files.size(), 12u);
    EXPECT_EQ(sum_of(asr.pin->files), packs[0].expected_bytes);
    EXPECT_EQ(packs[0].expected_bytes, 4703114308u);
    EXPECT_TRUE(packs[0].note.starts_with("Qwen/Qwen3-ASR-1.7B · official safetensors · ZH/EN/JA · "));
    const auto& embedding = std::get<FileSource>(packs[1].source);
    EXPECT_TRUE(embedding.pinned);
    EXPECT_EQ(embedding.revision, "0188c9bf409793f810680a5a431e7b899c46104c");
    EXPECT_EQ(packs[1].expected_bytes, 84106624u);
    EXPECT_EQ(sum_of(std::get<PinnedSnapshotSource>(packs[2].source).files), 3061129077u);
    EXPECT_EQ(sum_of(std::get<PinnedSnapshotSource>(packs[3].source).files), 5977071067u);
    EXPECT_EQ(packs[2].name, "Qwen3.5 4B · MLX 4-bit");
}

TEST(Catalogue, ModelDirectoryRule) {
    const struct {
        const char* model_dir;
        const char* asr_model;
        const char* data_dir;
        std::string_view expected;
    } cases[] = {
        {"/explicit", "/x/y/Qwen3-ASR-1.7B", "/a/b/data", "/explicit"},
        {"", nullptr, "/a/b/data", ""},
        {nullptr, "/x/y/Qwen3-ASR-1.7B", "/a/b/data", "/x/y"},
        {nullptr, nullptr, "/a/b/data", "/a/b/models"},
        {nullptr, "/", "/", ".vantorel/models"},
    };
    for (const auto& c : cases) {
        common::Environment::Variables variables;
        if (c.model_dir != nullptr) variables.emplace("VANTOREL_MODEL_DIR", c.model_dir);
        if (c.asr_model != nullptr) variables.emplace("VANTOREL_ASR_MODEL", c.asr_model);
        if (c.data_dir != nullptr) variables.emplace("VANTOREL_DATA_DIR", c.data_dir);
        const Catalogue catalogue(common::Environment(std::move(variables)));
        EXPECT_EQ(catalogue.model_directory(), std::filesystem::path(c.expected)) << c.expected;
    }
}

TEST(Catalogue, OverridesChangeSourcesAndDropPins) {
    {
        const Catalogue blanks(common::Environment(
            common::Environment::Variables{{"VANTOREL_ASR_REPOSITORY", "   "}, {"VANTOREL_MLX_MODEL", ""}}));
        const auto packs = blanks.packs_in("/m");
        EXPECT_TRUE(std::get<SnapshotSource>(packs[0].source).pin);
        EXPECT_EQ(packs[2].path, "/m/Qwen3.5-4B-MLX-4bit");
    }
    {
        const Catalogue padded(
            common::Environment(common::Environment::Variables{{"VANTOREL_ASR_REPOSITORY", "Qwen/Qwen3-ASR-1.7B "},
                                                               {"VANTOREL_EMBEDDING_FILE", "other.gguf"},
                                                               {"VANTOREL_MLX_9B_MODEL", "/elsewhere/9b"}}));
        const auto packs = padded.packs_in("/m");
        const auto& asr = std::get<SnapshotSource>(packs[0].source);
        EXPECT_EQ(asr.repository, "Qwen/Qwen3-ASR-1.7B ");
        EXPECT_FALSE(asr.pin);
        EXPECT_EQ(packs[0].expected_bytes, 4200000000u);
        const auto& embedding = std::get<FileSource>(packs[1].source);
        EXPECT_FALSE(embedding.pinned);
        EXPECT_EQ(embedding.revision, "main");
        EXPECT_EQ(embedding.file, "other.gguf");
        EXPECT_EQ(packs[1].expected_bytes, 84000000u);
        EXPECT_EQ(packs[1].path, "/m/nomic-embed-text-v1.5.Q4_K_M.gguf");
        EXPECT_EQ(packs[3].path, "/elsewhere/9b");
    }
}

TEST(Catalogue, DownloadChoice) {
    const Catalogue catalogue;
    test_support::TempDir models;
    const auto named = catalogue.specs_for_download_in(models.path(), "llm_qwen35_9b_mlx4");
    ASSERT_TRUE(named);
    ASSERT_EQ(named->size(), 1u);
    EXPECT_EQ(named->front().id, "llm_qwen35_9b_mlx4");
    const auto unknown = catalogue.specs_for_download_in(models.path(), "vision");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "unknown model pack `vision`");
    EXPECT_EQ(unknown.error().kind(), PackErrorKind::UnknownPack);
    const auto missing = catalogue.specs_for_download_in(models.path(), std::nullopt);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->size(), 4u);
}

}  // namespace
}  // namespace vantorel::models
