// Checking a model-written card against the evidence it was shown.
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/summaries/summary_card_verification.hpp"

namespace vantorel::daemon {
namespace {

using store::T2CardV2;
using store::T2Entity;
using store::T2VerifyReport;

T2Entity entity(std::string text, std::optional<std::string> moment_id = std::nullopt) {
    return T2Entity{.text = std::move(text), .kind = std::nullopt, .moment_id = std::move(moment_id)};
}

std::vector<std::string> texts_of(const std::vector<T2Entity>& entities) {
    std::vector<std::string> texts;
    for (const auto& e : entities) texts.push_back(e.text);
    return texts;
}

TEST(VerifyT2Card, KeepsEntitiesFoundInTheEvidenceAndDropsTheRest) {
    const std::vector<std::string> evidence{"Opened Cargo.toml in vantorel-core", "ERROR[E0308]: mismatched types"};
    const struct {
        std::string text;
        bool kept;
    } cases[] = {
        {"cargo.TOML", true},       // letter case does not matter
        {"vantorel - core", true},  // nor whitespace
        {"ＣＡＲＧＯ", true},       // nor compatibility forms
        {"error[e0308]", true},    {"Cargo.toml in vantorel-core", true},
        {"core ERROR", false},                      // two evidence texts never make up one entity
        {"invented.rs", false},    {"   ", false},  // blank text is dropped
    };
    for (const auto& c : cases) {
        T2CardV2 card{.title = "t", .entities = {entity(c.text)}};
        const auto report = verify_t2_card(card, evidence, {});
        EXPECT_EQ(card.entities.size(), c.kept ? 1U : 0U) << c.text;
        EXPECT_EQ(report.entities_dropped, c.kept ? std::vector<std::string>{} : std::vector<std::string>{c.text});
    }
}

TEST(VerifyT2Card, ClearsUnknownMomentIdsAndCountsOnlyThreadIds) {
    T2CardV2 card{.title = "t",
                  .threads = {{.name = "a", .prose = "", .moment_ids = {"m1", "m9", "m1", "m8"}}},
                  .entities = {entity("repo", "m1"), entity("file", "m9")},
                  .confidence = 0.8F};
    const auto report = verify_t2_card(card, std::vector<std::string>{"repo file"}, {"m1", "m2"});
    EXPECT_EQ(card.threads.front().moment_ids, (std::vector<std::string>{"m1", "m1"}));
    EXPECT_EQ(card.entities, (std::vector<T2Entity>{entity("repo", "m1"), entity("file")}));
    EXPECT_EQ(report, (T2VerifyReport{.entities_dropped = {}, .moment_ids_dropped = 2}));
    EXPECT_EQ(card.confidence, 0.8F);

    T2CardV2 no_known{.title = "t",
                      .threads = {{.name = "a", .prose = "", .moment_ids = {"m1"}}},
                      .entities = {entity("repo", "m1")}};
    EXPECT_EQ(verify_t2_card(no_known, std::vector<std::string>{"repo"}, {}).moment_ids_dropped, 1U);
    EXPECT_EQ(no_known.entities.front().moment_id, std::nullopt);
    EXPECT_EQ(no_known.confidence, std::nullopt);
}

TEST(VerifyT2Card, EachDroppedEntityLowersTheConfidenceDownToAFloor) {
    const struct {
        std::optional<float> confidence;
        std::size_t dropped;
        float expected;
    } cases[] = {
        {0.8F, 1, 0.8F - 0.15F}, {std::nullopt, 1, 0.5F - 0.15F}, {std::nullopt, 3, 0.05F},
        {0.9F, 7, 0.05F},        {1.7F, 1, 1.7F - 0.15F},
    };
    for (const auto& c : cases) {
        T2CardV2 card{.title = "t", .confidence = c.confidence};
        for (std::size_t i = 0; i < c.dropped; ++i) card.entities.push_back(entity("missing" + std::to_string(i)));
        card.entities.push_back(entity("kept"));
        const auto report = verify_t2_card(card, std::vector<std::string>{"kept"}, {});
        EXPECT_EQ(report.entities_dropped.size(), c.dropped);
        EXPECT_EQ(texts_of(card.entities), std::vector<std::string>{"kept"});
        EXPECT_EQ(card.confidence, c.expected) << c.dropped;
    }
}

TEST(PromptEvidenceTexts, AreTheDocumentsStringsUnescaped) {
    EXPECT_EQ(prompt_evidence_texts(R"({"runs":[{"text":["say \"hi\"","a\\b"],"n":3}],"k":"v"})"),
              (std::vector<std::string>{"v", "say \"hi\"", "a\\b"}));
    EXPECT_EQ(prompt_evidence_texts("{}"), std::vector<std::string>{});
    EXPECT_EQ(prompt_evidence_texts("not json"), std::vector<std::string>{"not json"});
}

}  // namespace
}  // namespace vantorel::daemon
