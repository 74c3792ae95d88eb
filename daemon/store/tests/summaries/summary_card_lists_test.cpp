// The stored thread and entity lists of a summary, read with the card grammar, and the bullets
// derived from a card's threads.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/store/summaries/summary_records.hpp"
#include "vantorel/store/summaries/summary_card_parsing.hpp"

namespace vantorel::store {
namespace {

TEST(StoredSummaryLists, ReadWithTheCardGrammarAndRefuseDuplicateKeys) {
    EXPECT_EQ(read_summary_threads(R"([{"name":"n","prose":"p"},["a","b",["m"]]] )").value(),
              (std::vector<T2Thread>{{.name = "n", .prose = "p", .moment_ids = {}},
                                     {.name = "a", .prose = "b", .moment_ids = {"m"}}}));
    EXPECT_EQ(read_summary_entities(R"([["t"],{"text":"u","moment_id":"m"}])").value(),
              (std::vector<T2Entity>{{.text = "t", .kind = {}, .moment_id = {}},
                                     {.text = "u", .kind = {}, .moment_id = "m"}}));
    EXPECT_FALSE(read_summary_threads(R"([{"name":"a","name":"b"}])").has_value());
    EXPECT_FALSE(read_summary_threads(R"([{"name":"a"}] x)").has_value());
    EXPECT_FALSE(read_summary_entities(R"({"text":"not a list"})").has_value());
    EXPECT_FALSE(read_summary_entities(R"([{"kind":"file"}])").has_value());
}

TEST(DerivedBullets, JoinNameAndProseOrTakeWhicheverIsThere) {
    const T2CardV2 card{.title = "x",
                        .threads = {{.name = " A ", .prose = " ", .moment_ids = {}},
                                    {.name = "", .prose = "word", .moment_ids = {}},
                                    {.name = "", .prose = "", .moment_ids = {}},
                                    {.name = "Build", .prose = "fixed the linker", .moment_ids = {}}}};
    EXPECT_EQ(derived_bullets(card), (std::vector<std::string>{"A", "word", "Build: fixed the linker"}));
}

}  // namespace
}  // namespace vantorel::store
