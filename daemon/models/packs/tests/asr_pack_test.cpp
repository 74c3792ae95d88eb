#include "vantorel/models/asr_pack.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vantorel/common/content_digest.hpp"
#include "vantorel/models/tokenizer_json.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::models {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::read_file;
using test_support::write_file;

constexpr std::string_view kVocab = R"({"a": 0, "b": 1, "ab": 2, "c": 3})";
constexpr std::string_view kMerges = "#version: 0.2\na b\r\n\n";
constexpr std::string_view kConfig =
    R"({"added_tokens_decoder": {"12": {"content": "<x>", "special": true}, "9": {"content": "<y>", "special": false}, "x": {"content": "<z>"}}})";

void write_inputs(const fs::path& folder) {
    write_file(folder / "vocab.json", kVocab);
    write_file(folder / "merges.txt", kMerges);
    write_file(folder / "tokenizer_config.json", kConfig);
}

const std::vector<ManifestFile> kPin{{.path = "vocab.json", .size = 4, .sha256 = std::nullopt}};

TEST(AsrPack, BuildsTheTokenizerDocument) {
    const auto built = build_tokenizer_json(kVocab, kMerges, kConfig);
    ASSERT_TRUE(built) << built.error().text();
    // Compact, every object with its keys in ascending byte order.
    EXPECT_EQ(json::parse(*built).dump(), *built);
    const auto document = json::parse(*built);
    EXPECT_EQ(document["model"]["merges"], json::array({"a b"}));
    EXPECT_EQ(document["model"]["vocab"]["ab"], 2);
    ASSERT_EQ(document["added_tokens"].size(), 2u);
    EXPECT_EQ(document["added_tokens"][0]["id"], 9);
    EXPECT_EQ(document["added_tokens"][0]["special"], false);
    EXPECT_EQ(document["added_tokens"][1]["content"], "<x>");
    EXPECT_EQ(document["pre_tokenizer"]["pretokenizers"][0]["pattern"]["Regex"].get<std::string>().size(), 110u);
    EXPECT_TRUE(built->starts_with(R"({"added_tokens":[{"content":"<y>","id":9,"lstrip":false,)"));
    EXPECT_TRUE(load_tokenizer_json(*built)) << load_tokenizer_json(*built).error().text();

    // An entry without "special" is copied as null, which no tokenizer loads.
    const auto no_special =
        build_tokenizer_json(kVocab, kMerges, R"({"added_tokens_decoder": {"+7": {"content": "<q>"}}})");
    ASSERT_TRUE(no_special);
    EXPECT_TRUE(json::parse(*no_special)["added_tokens"][0]["special"].is_null());
    EXPECT_EQ(json::parse(*no_special)["added_tokens"][0]["id"], 7);
    EXPECT_FALSE(load_tokenizer_json(*no_special));

    const auto without_added = build_tokenizer_json(kVocab, "", "{}");
    ASSERT_TRUE(without_added);
    EXPECT_EQ(json::parse(*without_added)["added_tokens"], json::array());
    const auto bad = build_tokenizer_json("{not json", kMerges, kConfig);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().text().starts_with("invalid vocab.json: ")) << bad.error().text();
}

TEST(AsrPack, LoaderRefusesWhatATokenizerCannotLoad) {
    const auto built = json::parse(*build_tokenizer_json(kVocab, kMerges, kConfig));
    const struct {
        std::string pointer;
        json value;
    } cases[] = {
        {"/model/type", "WordPiece"},
        {"/model/merges", json::array({"a c c"})},
        {"/model/merges", json::array({"b c"})},
        {"/pre_tokenizer/pretokenizers/0/pattern/Regex", "(unclosed"},
        {"/normalizer/type", "Lowercase"},
        {"/added_tokens/0/content", nullptr},
    };
    for (const auto& c : cases) {
        json changed = built;
        changed[json::json_pointer(c.pointer)] = c.value;
        EXPECT_FALSE(load_tokenizer_json(changed.dump())) << c.pointer;
    }
}

TEST(AsrPack, PreparesVerifiesAndRepairs) {
    test_support::TempDir folder;
    EXPECT_TRUE(verify_qwen3_asr_prepared(folder.path(), "rev", kPin)
                    .error()
                    .text()
                    .starts_with("ASR ready marker is missing: "));
    write_inputs(folder.path());
    ASSERT_TRUE(prepare_qwen3_asr(folder.path(), "rev", kPin));
    EXPECT_TRUE(verify_qwen3_asr_prepared(folder.path(), "rev", kPin));

    const auto marker = json::parse(read_file(folder.path() / ".vantorel-ready.json"));
    EXPECT_EQ(marker["tokenizer_sha256"], common::sha256_hex(read_file(folder.path() / "tokenizer.json")));
    EXPECT_EQ(marker["manifest_digest"], manifest_digest(kPin));
    EXPECT_TRUE(
        read_file(folder.path() / ".vantorel-ready.json").starts_with("{\n  \"v\": 1,\n  \"revision\": \"rev\","));

    EXPECT_EQ(verify_qwen3_asr_prepared(folder.path(), kCustomRevision, {}).error().text(),
              "ASR model preparation is stale");
    auto tokenizer = read_file(folder.path() / "tokenizer.json");
    tokenizer.back() = ' ';
    write_file(folder.path() / "tokenizer.json", tokenizer);
    EXPECT_EQ(verify_qwen3_asr_prepared(folder.path(), "rev", kPin).error().text(),
              "tokenizer.json does not match its ready marker");
    ASSERT_TRUE(prepare_qwen3_asr(folder.path(), "rev", kPin));
    EXPECT_TRUE(verify_qwen3_asr_prepared(folder.path(), "rev", kPin));

    for (const auto& [key, value] : {std::pair{"recipe_version", 2}, std::pair{"v", 2}}) {
        json stale = marker;
        stale[key] = value;
        stale["note"] = "extra keys are fine";
        write_file(folder.path() / ".vantorel-ready.json", stale.dump());
        EXPECT_EQ(verify_qwen3_asr_prepared(folder.path(), "rev", kPin).error().text(),
                  "ASR model preparation is stale");
    }
    write_file(folder.path() / ".vantorel-ready.json", R"({"v": 1, "v": 1})");
    EXPECT_TRUE(verify_qwen3_asr_prepared(folder.path(), "rev", kPin)
                    .error()
                    .text()
                    .starts_with("ASR ready marker is invalid: "));
}

TEST(AsrPack, BadInputsWriteNothing) {
    test_support::TempDir folder;
    write_inputs(folder.path());
    write_file(folder.path() / "vocab.json", "[1,");
    const auto prepared = prepare_qwen3_asr(folder.path(), "rev", kPin);
    ASSERT_FALSE(prepared);
    EXPECT_TRUE(prepared.error().text().starts_with("invalid vocab.json: "));
    EXPECT_FALSE(fs::exists(folder.path() / "tokenizer.json"));
    fs::remove(folder.path() / "merges.txt");
    EXPECT_TRUE(
        prepare_qwen3_asr(folder.path(), "rev", kPin).error().text().starts_with("could not read merges.txt: "));
}

TEST(AsrPack, ManifestDigestCoversEveryField) {
    EXPECT_EQ(manifest_digest({}), common::sha256_hex(""));
    const ManifestFile file{.path = "a", .size = 0x0102, .sha256 = std::string(64, 'f')};
    std::string bytes = "a";
    bytes += '\0';
    bytes += std::string("\x02\x01\0\0\0\0\0\0", 8);
    bytes += std::string(64, 'f');
    bytes += '\xff';
    EXPECT_EQ(manifest_digest(std::vector{file}), common::sha256_hex(bytes));
}

}  // namespace
}  // namespace vantorel::models
