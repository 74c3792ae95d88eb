#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vantorel/store/search/embedding_vector.hpp"
#include "vantorel/store/search/rank_fusion.hpp"
#include "vantorel/store/search/search_hit.hpp"

namespace vantorel::store {
namespace {

SearchHit hit(std::string moment, std::int64_t at, float score = 0, std::string session = "s", std::string text = "t") {
    return {std::move(moment), std::move(session), at, "ocr", std::move(text), score};
}

std::vector<std::string> moments_of(const std::vector<SearchHit>& hits) {
    std::vector<std::string> ids;
    for (const SearchHit& h : hits) ids.push_back(h.moment_id);
    return ids;
}

TEST(SortHits, ScoreThenNewerThenIdentity) {
    std::vector<SearchHit> hits{
        hit("neg-zero", 5, -0.0F),
        hit("pos-zero", 1, 0.0F),
        hit("older", 1, 0.5F),
        hit("newer", 9, 0.5F),
        hit("b", 9, 0.5F, "s"),
        hit("a", 9, 0.5F, "s"),
        hit("other-session", 9, 0.5F, "r"),
        hit("negative", 9, -1.0F),
        hit("best", 0, 2.0F),
    };
    sort_hits(hits);
    EXPECT_EQ(moments_of(hits), (std::vector<std::string>{"best", "other-session", "a", "b", "newer", "older",
                                                          "pos-zero", "neg-zero", "negative"}));
}

TEST(RankFusion, SumsReciprocalRanks) {
    const std::vector<SearchHit> full_text{hit("both", 1, 9.0F, "s", "ft"), hit("text-only", 2, 8.0F)};
    std::vector<SearchHit> semantic{hit("both", 1, 0.9F, "s", "ft"), hit("sem-only", 3, 0.8F)};
    // Same key as the full-text hit, so it merges; the full-text fields stay.
    const auto fused = fuse_search_results(full_text, semantic, 10);
    ASSERT_EQ(fused.size(), 3U);
    EXPECT_EQ(fused[0].moment_id, "both");
    EXPECT_FLOAT_EQ(fused[0].score, 2.0F / 61.0F);
    EXPECT_NEAR(fused[0].score, 0.0327869, 1e-7);
    // Equal fused scores 1/62: newer first.
    EXPECT_EQ(moments_of({fused[1], fused[2]}), (std::vector<std::string>{"sem-only", "text-only"}));
    EXPECT_FLOAT_EQ(fused[1].score, 1.0F / 62.0F);

    EXPECT_TRUE(fuse_search_results(full_text, semantic, 0).empty());
    EXPECT_EQ(fuse_search_results(full_text, {}, 1).front().score, 1.0F / 61.0F);
}

TEST(RankFusion, FarRanksContributeAsTheLastRank) {
    std::vector<SearchHit> many;
    for (int i = 0; i < 65540; ++i) many.push_back(hit("m" + std::to_string(i), i));
    const auto fused = fuse_search_results(std::move(many), {}, 70000);
    // Ranks 65535 and beyond all give 1/65596; the newest of them comes first among equals.
    EXPECT_EQ(fused.back().moment_id, "m65535");
    EXPECT_EQ(fused.back().score, 1.0F / 65596.0F);
    EXPECT_EQ(fused[fused.size() - 5].moment_id, "m65539");
    EXPECT_EQ(fused[fused.size() - 5].score, fused.back().score);
}

TEST(RankFusion, DuplicatesInsideOneListMerge) {
    const auto fused = fuse_search_results({hit("x", 1), hit("x", 1)}, {}, 10);
    ASSERT_EQ(fused.size(), 1U);
    EXPECT_FLOAT_EQ(fused[0].score, 1.0F / 61.0F + 1.0F / 62.0F);
}

TEST(EmbeddingVector, CosineAroundTheThreshold) {
    const std::vector<float> query{1.0F, 0.0F};
    const auto at_angle = [](double cosine) {
        return std::vector<float>{static_cast<float>(cosine), static_cast<float>(std::sqrt(1 - cosine * cosine))};
    };
    EXPECT_GE(*cosine_similarity(query, std::vector<float>{0.72F, 0.0F}), kSemanticMinimumSimilarity);
    EXPECT_EQ(*cosine_similarity(query, std::vector<float>{0.72F, 0.0F}), 1.0F);
    EXPECT_LT(*cosine_similarity(query, at_angle(0.719)), kSemanticMinimumSimilarity);
    EXPECT_GE(*cosine_similarity(query, at_angle(0.7201)), kSemanticMinimumSimilarity);
    EXPECT_EQ(*cosine_similarity(query, std::vector<float>{0.0F, 3.0F}), 0.0F);
    EXPECT_EQ(cosine_similarity(query, std::vector<float>{0.0F, 0.0F}), std::nullopt);
    EXPECT_EQ(cosine_similarity(std::vector<float>{0.0F, 0.0F}, query), std::nullopt);
    EXPECT_EQ(cosine_similarity(query, std::vector<float>{1.0F, 0.0F, 0.0F}), std::nullopt);
}

TEST(EmbeddingVector, JsonRoundTripsEveryFloat) {
    const std::vector<float> vector{0.5F, -0.25F, 0.1F, 1e-38F, 3.4028235e38F, 1.0F / 3.0F, -0.0F};
    const std::string json = embedding_to_json(vector);
    EXPECT_EQ(embedding_to_json(std::vector<float>{0.5F, -0.25F}), "[0.5,-0.25]");
    const auto back = embedding_from_json(json);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    ASSERT_EQ(back->size(), vector.size());
    for (std::size_t i = 0; i < vector.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>((*back)[i]), std::bit_cast<std::uint32_t>(vector[i])) << json;
    }
}

TEST(EmbeddingVector, BadVectorsAreRefused) {
    EXPECT_EQ(check_embedding({}).error().text(), "invalid embedding: vector must not be empty");
    const std::vector<float> infinite{1.0F, std::numeric_limits<float>::infinity()};
    const std::vector<float> nan{std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(check_embedding(infinite).error().text(), "invalid embedding: vector contains a non-finite value");
    EXPECT_EQ(check_embedding(nan).error().text(), "invalid embedding: vector contains a non-finite value");
    EXPECT_TRUE(check_embedding(std::vector<float>{0.0F}).has_value());
    for (const char* stored : {"[0.5,", "{\"a\":1}", "[\"x\"]", ""}) {
        const auto parsed = embedding_from_json(stored);
        ASSERT_FALSE(parsed.has_value()) << stored;
        EXPECT_EQ(parsed.error().kind(), StoreError::Kind::InvalidEmbedding);
        EXPECT_TRUE(parsed.error().text().starts_with("invalid embedding: ")) << parsed.error().text();
    }
}

}  // namespace
}  // namespace vantorel::store
