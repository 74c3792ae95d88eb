#include "vantorel/models/hub_client.hpp"

#include <gtest/gtest.h>

#include "vantorel/models/download.hpp"

namespace vantorel::models {
namespace {

TEST(HubRules, EndpointNormalisationAndPrecedence) {
    const auto mirror = HubAccess::of(
        common::Environment(common::Environment::Variables{{"HF_ENDPOINT", " https://mirror.example/// "}}));
    EXPECT_EQ(huggingface_endpoint(mirror), "https://mirror.example");
    EXPECT_EQ(huggingface_endpoint(mirror.with_configured_endpoint("  https://hub.example/ ")), "https://hub.example");
    EXPECT_EQ(huggingface_endpoint(mirror.with_configured_endpoint("///")), "https://mirror.example");
    EXPECT_EQ(
        huggingface_endpoint(HubAccess::of(common::Environment(common::Environment::Variables{{"HF_ENDPOINT", "  "}}))),
        "https://huggingface.co");
}

TEST(HubRules, RepositoryPathsAreChecked) {
    for (const char* safe : {"a", "a/b.json", "model-00001-of-00002.safetensors", ".gitattributes"}) {
        EXPECT_TRUE(is_safe_repository_path(safe)) << safe;
    }
    for (const char* unsafe : {"", "/etc/passwd", "../x", "a/../b", "a/./b", ".", "a//b", "a/", "a\\b"}) {
        EXPECT_FALSE(is_safe_repository_path(unsafe)) << unsafe;
    }
    EXPECT_FALSE(is_safe_repository_path(std::string_view("a\0b", 3)));
    EXPECT_EQ(encode_url_path("dir/a b?#%.json"), "dir/a%20b%3F%23%25.json");
}

TEST(HubRules, ListingEntries) {
    const std::string sha(64, 'c');
    const std::string oid(40, 'd');
    const auto files = parse_tree_listing("o/r", R"([
        {"type": "directory", "path": "sub", "oid": "x", "size": 0},
        {"type": "file", "path": "big", "size": 10, "oid": ")" +
                                                     oid + R"(", "lfs": {"oid": ")" + sha +
                                                     R"(", "size": 1000, "pointerSize": 134}},
        {"type": "file", "path": "small", "size": 10, "oid": ")" +
                                                     oid + R"(", "extra": true},
        {"type": "file", "path": "sub/none", "lfs": {"oid": "not-hex"}},
        {"type": "file", "path": "nolfssize", "size": 7, "lfs": null}
    ])");
    ASSERT_TRUE(files) << files.error().text();
    ASSERT_EQ(files->size(), 4u);
    EXPECT_EQ((*files)[0], (HfFile{"big", 1000, FileDigest{FileDigest::Kind::Sha256, sha}}));
    EXPECT_EQ((*files)[1], (HfFile{"small", 10, FileDigest{FileDigest::Kind::GitBlobSha1, oid}}));
    EXPECT_EQ((*files)[2], (HfFile{"sub/none", std::nullopt, std::nullopt}));
    EXPECT_EQ((*files)[3].size, 7u);

    const struct {
        std::string body;
        std::string text;
    } failures[] = {
        {R"([{"type": "directory", "path": "d"}])", "Hugging Face repository `o/r` listed no files"},
        {R"([{"type": "file", "path": "../x"}])", "Hugging Face repository `o/r` listed an unsafe path \"../x\""},
        {R"([{"type": "file", "path": "/abs"}])", "Hugging Face repository `o/r` listed an unsafe path \"/abs\""},
    };
    for (const auto& c : failures) EXPECT_EQ(parse_tree_listing("o/r", c.body).error().text(), c.text);
    for (const char* body :
         {R"([{"type": "file", "path": "a", "path": "b"}])", R"({"type": "file"})", R"([{"path": "a"}])", "[] x"}) {
        EXPECT_EQ(parse_tree_listing("o/r", body).error().kind(), DownloadError::Kind::Request) << body;
    }
}

TEST(HubRules, StatusTextsAndProgress) {
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
    const struct {
        std::uint64_t bytes;
        std::optional<std::uint64_t> expected;
        std::optional<std::uint8_t> percent;
    } cases[] = {
        {50, 200, 25}, {500, 200, 100}, {1, 0, std::nullopt}, {1, std::nullopt, std::nullopt}, {~0ull, ~0ull, 1}};
    for (const auto& c : cases) {
        const DownloadProgress progress{.expected_bytes = c.expected, .bytes = c.bytes};
        EXPECT_EQ(progress.percent(), c.percent) << c.bytes;
    }
    EXPECT_EQ(partial_path("/m/model.safetensors"), std::filesystem::path("/m/model.safetensors.partial"));
    EXPECT_EQ(DownloadError::cancelled().text(), "model download was cancelled");
    EXPECT_EQ(DownloadError::request("x").text(), "download request failed: x");
}

}  // namespace
}  // namespace vantorel::models
