// Downloads against the fake hub on the loopback interface: ranges, resumption, checks, odd
// answers, the token rules, pinned snapshots and whole packs.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "vantorel/models/download.hpp"
#include "vantorel/models/pack_inspection.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/fake_hub.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::models {
namespace {

namespace fs = std::filesystem;
using test_support::FakeHub;
using test_support::FakeHubFile;
using test_support::FileBehaviour;
using test_support::read_file;

void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
    return text;
}

class HubDownload : public ::testing::Test {
protected:
    // Downloads repo o/r's file at "main" into dir/name with the listing's size and digest.
    Downloaded<> fetch(const std::string& name, std::optional<FileDigest> digest = std::nullopt,
                       std::optional<std::uint64_t> size = std::nullopt) {
        first_report.reset();
        return download_huggingface_file(access, "o/r", "main", name, dir.path() / name, size, digest, never,
                                         [this](std::uint64_t bytes, std::optional<std::uint64_t>) {
                                             if (!first_report) first_report = bytes;
                                         });
    }

    // The fake hub as the settings' endpoint; no HF_ENDPOINT and no token, unless a test gives
    // its own.
    FakeHub hub;
    HubAccess access = HubAccess{}.with_configured_endpoint(hub.endpoint());
    test_support::TempDir dir;
    Cancellation never;
    std::optional<std::uint64_t> first_report;
};

FileDigest sha256_digest(const std::string& content) {
    return {FileDigest::Kind::Sha256, FakeHub::sha256_of(content)};
}

TEST_F(HubDownload, FreshRangedAndRestartedTransfers) {
    const std::string content = pattern(5000);
    hub.add_file("o/r", "main", "f.bin", {.content = content});

    ASSERT_TRUE(fetch("f.bin", sha256_digest(content), content.size()));
    EXPECT_EQ(read_file(dir.path() / "f.bin"), content);
    EXPECT_EQ(first_report, 0u);
    EXPECT_FALSE(hub.file_requests("f.bin").back().range);
    EXPECT_EQ(hub.file_requests("f.bin").back().user_agent, "vantorel/0.0.1");

    fs::remove(dir.path() / "f.bin");
    write(dir.path() / "f.bin.partial", content.substr(0, 1000));
    ASSERT_TRUE(fetch("f.bin", sha256_digest(content), content.size()));
    EXPECT_EQ(hub.file_requests("f.bin").back().range, "bytes=1000-");
    EXPECT_EQ(first_report, 1000u);
    EXPECT_EQ(read_file(dir.path() / "f.bin"), content);
    EXPECT_FALSE(fs::exists(dir.path() / "f.bin.partial"));

    hub.set_behaviour("o/r", "main", "f.bin", FileBehaviour::IgnoreRange);
    write(dir.path() / "f.bin.partial", "garbage");
    ASSERT_TRUE(fetch("f.bin", sha256_digest(content), content.size()));
    EXPECT_EQ(first_report, 0u);
    EXPECT_EQ(read_file(dir.path() / "f.bin"), content);
}

TEST_F(HubDownload, ShortBodyResumesWithTheMissingByteOnly) {
    const std::string content = pattern(3000);
    hub.add_file("o/r", "main", "f.bin", {.content = content, .behaviour = FileBehaviour::ShortBody});
    const auto short_body = fetch("f.bin", sha256_digest(content), content.size());
    ASSERT_FALSE(short_body);
    EXPECT_EQ(short_body.error().text(), "download `o/r/f.bin` has 2999 bytes; expected 3000");
    EXPECT_EQ(fs::file_size(dir.path() / "f.bin.partial"), 2999u);

    hub.set_behaviour("o/r", "main", "f.bin", FileBehaviour::Normal);
    ASSERT_TRUE(fetch("f.bin", sha256_digest(content), content.size()));
    EXPECT_EQ(hub.file_requests("f.bin").back().range, "bytes=2999-");
    EXPECT_EQ(read_file(dir.path() / "f.bin"), content);
}

TEST_F(HubDownload, WrongBytesAreDiscarded) {
    const std::string content = pattern(2000);
    hub.add_file("o/r", "main", "f.bin", {.content = content, .behaviour = FileBehaviour::WrongBytes});
    for (const auto& digest :
         {sha256_digest(content), FileDigest{FileDigest::Kind::GitBlobSha1, FakeHub::git_blob_id_of(content)}}) {
        const auto wrong = fetch("f.bin", digest, content.size());
        ASSERT_FALSE(wrong);
        EXPECT_TRUE(wrong.error().text().ends_with("the file was discarded, retry the download"))
            << wrong.error().text();
        EXPECT_FALSE(fs::exists(dir.path() / "f.bin.partial"));
        EXPECT_FALSE(fs::exists(dir.path() / "f.bin"));
    }
}

TEST_F(HubDownload, CompleteOrOverlongPartialFiles) {
    const std::string content = pattern(1500);
    hub.add_file("o/r", "main", "f.bin", {.content = content});
    write(dir.path() / "f.bin.partial", content);
    ASSERT_TRUE(fetch("f.bin", sha256_digest(content), content.size()));
    EXPECT_TRUE(hub.file_requests("f.bin").empty());
    EXPECT_EQ(read_file(dir.path() / "f.bin"), content);

    write(dir.path() / "f.bin.partial", content + "tail");
    ASSERT_TRUE(fetch("f.bin", sha256_digest(content), content.size()));
    EXPECT_FALSE(hub.file_requests("f.bin").back().range);
    EXPECT_EQ(read_file(dir.path() / "f.bin"), content);
}

TEST_F(HubDownload, OddAnswers) {
    const std::string content = pattern(1200);
    hub.add_file("o/r", "main", "gone.bin",
                 {.content = content, .behaviour = FileBehaviour::FixedStatus, .status = 416});
    write(dir.path() / "gone.bin.partial", content.substr(0, 10));
    const auto refused = fetch("gone.bin");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "download `o/r/gone.bin` failed: HTTP 416 Range Not Satisfiable");
    EXPECT_EQ(fs::file_size(dir.path() / "gone.bin.partial"), 10u);

    hub.add_file("o/r", "main", "late.bin", {.content = content, .behaviour = FileBehaviour::BadRangeStart});
    write(dir.path() / "late.bin.partial", content.substr(0, 100));
    const auto late = fetch("late.bin", std::nullopt, content.size());
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text(), "download `o/r/late.bin` answered a range that does not start at byte 100");
    EXPECT_EQ(read_file(dir.path() / "late.bin.partial"), content.substr(0, 100));

    hub.add_file("o/r", "main", "moved.bin", {.content = content, .behaviour = FileBehaviour::RedirectOnce});
    ASSERT_TRUE(fetch("moved.bin", sha256_digest(content), content.size()));
    EXPECT_EQ(hub.file_requests("moved.bin").size(), 2u);
    EXPECT_EQ(read_file(dir.path() / "moved.bin"), content);
}

TEST_F(HubDownload, StallIsCancellableAndResumable) {
    const std::string content = pattern(200000);
    hub.add_file("o/r", "main", "s.bin", {.content = content, .behaviour = FileBehaviour::StallHalfway});
    Cancellation cancellation;
    // Cancelled once the hub stalls and the first bytes are in the partial file: on a busy machine
    // the stall can come before the download has read the answer's head.
    std::atomic<std::uint64_t> written{0};
    std::thread canceller([&] {
        if (hub.wait_for_stall()) {
            (void)test_support::eventually([&] { return written.load() > 0; }, std::chrono::seconds(30));
            cancellation.cancel();
        }
    });
    const auto stalled = download_huggingface_file(
        access, "o/r", "main", "s.bin", dir.path() / "s.bin", content.size(), sha256_digest(content), cancellation,
        [&](std::uint64_t bytes, std::optional<std::uint64_t>) { written.store(bytes); });
    canceller.join();
    ASSERT_FALSE(stalled);
    EXPECT_TRUE(stalled.error().is_cancelled());
    const auto kept = fs::file_size(dir.path() / "s.bin.partial");
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(read_file(dir.path() / "s.bin.partial"), content.substr(0, kept));

    hub.set_behaviour("o/r", "main", "s.bin", FileBehaviour::Normal);
    ASSERT_TRUE(fetch("s.bin", sha256_digest(content), content.size()));
    EXPECT_EQ(hub.file_requests("s.bin").back().range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(read_file(dir.path() / "s.bin"), content);
}

TEST_F(HubDownload, TokenGoesOnlyWhereItMay) {
    hub.add_file("o/r", "main", "t.bin", {.content = "token test"});
    {
        access = HubAccess::of(common::Environment(common::Environment::Variables{
                                   {"HF_TOKEN", "secret-token"}, {"VANTOREL_HF_TRUSTED_ENDPOINT", hub.endpoint()}}))
                     .with_configured_endpoint(hub.endpoint());
        ASSERT_TRUE(fetch("t.bin"));
        // A trusted endpoint still gets the token only over https.
        EXPECT_FALSE(hub.file_requests("t.bin").back().authorization);
    }
    {
        access = HubAccess::of(common::Environment(common::Environment::Variables{{"HF_TOKEN", "bad\ntoken"}}))
                     .with_configured_endpoint(hub.endpoint());
        EXPECT_EQ(fetch("t.bin").error().text(), "HF_TOKEN is not a valid HTTP header value");
    }
    {
        access = HubAccess::of(common::Environment(common::Environment::Variables{{"HUGGING_FACE_HUB_TOKEN", "other"}}))
                     .with_configured_endpoint(hub.endpoint());
        ASSERT_TRUE(fetch("t.bin"));
        EXPECT_FALSE(hub.file_requests("t.bin").back().authorization);
    }
}

// A pinned assistant pack of one large and one small file in `models`.
PackSpec tiny_assistant(const fs::path& models, const std::string& big, const std::string& small) {
    return PackSpec{.id = "llm_tiny",
                    .name = "Tiny",
                    .capability = "llm_vlm",
                    .path = models / "Tiny",
                    .note = "",
                    .source = PinnedSnapshotSource{.repository = "o/tiny",
                                                   .revision = std::string(40, 'e'),
                                                   .files = {{"model.safetensors", big.size(), std::nullopt},
                                                             {"config.json", small.size(), std::nullopt}}},
                    .expected_bytes = big.size() + small.size(),
                    .required = false};
}

TEST_F(HubDownload, PinnedSnapshotInstallsAtOnceWithItsMarker) {
    const std::string big = pattern(40000);
    const std::string small = R"({"model": "tiny"})";
    const std::string revision(40, 'e');
    hub.add_file("o/tiny", revision, "model.safetensors", {.content = big, .lfs = true});
    hub.add_file("o/tiny", revision, "config.json", {.content = small, .lfs = false});
    const PackSpec pack = tiny_assistant(dir.path(), big, small);
    // A staged file of the right length with other bytes is fetched again, not kept forever.
    write(staging_path(pack.path) / "config.json", std::string(small.size(), 'x'));

    std::vector<DownloadProgress> reports;
    const auto& source = std::get<PinnedSnapshotSource>(pack.source);
    const auto installed =
        download_pinned_snapshot(access, pack, source.repository, source.revision, source.files, never,
                                 [&](const DownloadProgress& report) { reports.push_back(report); });
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_EQ(read_file(pack.path / "model.safetensors"), big);
    EXPECT_EQ(read_file(pack.path / "config.json"), small);
    EXPECT_FALSE(fs::exists(staging_path(pack.path)));
    EXPECT_EQ(read_file(pack.path / ".vantorel-ready.json"),
              "{\n  \"expected_bytes\": " + std::to_string(pack.expected_bytes) +
                  ",\n  \"repository\": \"o/tiny\",\n  \"revision\": \"" + revision +
                  "\",\n  \"v\": 1,\n  \"verified\": true\n}");
    EXPECT_EQ(inspect_pack(pack).state, PackState::Ready);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (DownloadProgress{pack.expected_bytes, 2, 2, pack.expected_bytes, PackState::Ready}));
    EXPECT_EQ(std::ranges::count(reports, PackState::Verifying, &DownloadProgress::state), 2);
    EXPECT_EQ(hub.file_requests("config.json").size(), 1u);

    // Present packs are not fetched again.
    const auto again = download_pack_with_cancellation(
        access, pack, never, [&](const DownloadProgress& report) { EXPECT_EQ(report.state, PackState::Ready); });
    EXPECT_TRUE(again);
}

TEST_F(HubDownload, PinnedSnapshotRefusals) {
    const std::string big = pattern(100);
    const std::string revision(40, 'e');
    hub.add_file("o/tiny", revision, "model.safetensors", {.content = big});
    hub.add_file("o/tiny", revision, "config.json", {.content = "{}", .listed_size = 3});
    PackSpec pack = tiny_assistant(dir.path(), big, "{}");
    const auto& source = std::get<PinnedSnapshotSource>(pack.source);
    const auto ignore = [](const DownloadProgress&) {};

    EXPECT_EQ(download_pinned_snapshot(access, pack, source.repository, source.revision, source.files, never, ignore)
                  .error()
                  .text(),
              "config.json is listed with 3 bytes; expected 2");
    hub.set_listing("o/tiny", revision, R"([{"type": "file", "path": "../x", "size": 2}])");
    EXPECT_EQ(download_pinned_snapshot(access, pack, source.repository, source.revision, source.files, never, ignore)
                  .error()
                  .text(),
              "Hugging Face repository `o/tiny` listed an unsafe path \"../x\"");
    EXPECT_TRUE(hub.file_requests("").empty());

    pack.expected_bytes = ~0ull / 2;
    const auto full =
        download_pinned_snapshot(access, pack, source.repository, source.revision, source.files, never, ignore);
    EXPECT_TRUE(full.error().text().starts_with("not enough free space for Tiny: need ")) << full.error().text();
}

TEST_F(HubDownload, UnpinnedSpeechPackIsPrepared) {
    const Catalogue catalogue(
        common::Environment(common::Environment::Variables{{"VANTOREL_ASR_REPOSITORY", "o/speech"}}));
    hub.add_file("o/speech", "main", "vocab.json", {.content = R"({"a": 0, "b": 1, "ab": 2})", .lfs = false});
    hub.add_file("o/speech", "main", "merges.txt", {.content = "a b\n", .lfs = false});
    hub.add_file("o/speech", "main", "tokenizer_config.json", {.content = "{}", .lfs = false});
    hub.add_file("o/speech", "main", "sub/model.safetensors", {.content = pattern(3000)});
    const PackSpec asr = catalogue.packs_in(dir.path()).front();
    ASSERT_FALSE(std::get<SnapshotSource>(asr.source).pin);
    std::vector<DownloadProgress> reports;
    ASSERT_TRUE(download_packs_with_cancellation(access, std::span(&asr, 1), never,
                                                 [&](const PackSpec& pack, const DownloadProgress& report) {
                                                     EXPECT_EQ(pack.id, "asr");
                                                     reports.push_back(report);
                                                 }));
    EXPECT_EQ(read_file(asr.path / "sub" / "model.safetensors"), pattern(3000));
    EXPECT_TRUE(fs::exists(asr.path / "tokenizer.json"));
    EXPECT_EQ(inspect_pack(asr).state, PackState::Ready);
    EXPECT_EQ(reports.back().completed_files, 4u);
    EXPECT_EQ(reports.back().state, PackState::Downloading);

    ASSERT_TRUE(remove_pack(asr, std::nullopt));
    EXPECT_FALSE(fs::exists(asr.path));
}

TEST_F(HubDownload, AnUnpinnedEmbeddingFileIsCheckedAgainstTheListedDigest) {
    const auto catalogue =
        Catalogue(common::Environment(common::Environment::Variables{{"VANTOREL_EMBEDDING_REPOSITORY", "o/embed"},
                                                                     {"VANTOREL_EMBEDDING_FILE", "e.gguf"}}))
            .packs_in(dir.path());
    const auto found =
        std::find_if(catalogue.begin(), catalogue.end(), [](const PackSpec& p) { return p.id == "embedding"; });
    ASSERT_NE(found, catalogue.end());
    const PackSpec embedding = *found;
    ASSERT_FALSE(std::get<FileSource>(embedding.source).pinned);
    const auto download = [&] {
        return download_pack_with_cancellation(access, embedding, never, [](const DownloadProgress&) {});
    };

    // A small file listed by its git blob id, then a large one by its large-file SHA-256.
    for (const bool lfs : {false, true}) {
        const std::string content = pattern(lfs ? 70000 : 3000);
        hub.add_file("o/embed", "main", "e.gguf",
                     {.content = content, .lfs = lfs, .behaviour = FileBehaviour::WrongBytes});
        const auto refused = download();
        ASSERT_FALSE(refused) << lfs;
        EXPECT_TRUE(refused.error().text().ends_with("the file was discarded, retry the download"))
            << refused.error().text();
        EXPECT_FALSE(fs::exists(embedding.path)) << lfs;

        hub.set_behaviour("o/embed", "main", "e.gguf", FileBehaviour::Normal);
        ASSERT_TRUE(download()) << lfs;
        EXPECT_EQ(read_file(embedding.path), content);
        ASSERT_TRUE(remove_pack(embedding, std::nullopt));
    }

    // A listing with no digest for the file leaves nothing to check it against: it is refused
    // before a byte is fetched.
    const std::size_t fetched = hub.file_requests("e.gguf").size();
    hub.set_listing("o/embed", "main", R"([{"type": "file", "path": "e.gguf", "size": 3000}])");
    const auto unchecked = download();
    ASSERT_FALSE(unchecked);
    EXPECT_EQ(unchecked.error().text(),
              "the hub lists no digest for e.gguf at revision main; a file that cannot be checked is not installed");
    EXPECT_FALSE(fs::exists(embedding.path));
    EXPECT_EQ(hub.file_requests("e.gguf").size(), fetched);

    hub.add_file("o/embed", "main", "other.gguf", {.content = "x"});
    const auto renamed_catalogue =
        Catalogue(common::Environment(common::Environment::Variables{{"VANTOREL_EMBEDDING_REPOSITORY", "o/embed"},
                                                                     {"VANTOREL_EMBEDDING_FILE", "missing.gguf"}}))
            .packs_in(dir.path());
    const PackSpec missing = *std::find_if(renamed_catalogue.begin(), renamed_catalogue.end(),
                                           [](const PackSpec& p) { return p.id == "embedding"; });
    const auto unlisted = download_pack_with_cancellation(access, missing, never, [](const DownloadProgress&) {});
    ASSERT_FALSE(unlisted);
    EXPECT_EQ(unlisted.error().text(), "`o/embed` at revision main does not list missing.gguf");
}

TEST_F(HubDownload, RemovalDeletesOnlyPackFolders) {
    test_support::TempDir home;
    write(home.path() / "notes.txt", "keep me");
    write(dir.path() / "other-model.gguf", "not this pack's");
    PackSpec pack = tiny_assistant(dir.path(), "", "");
    for (const fs::path& hostile : {fs::path("/"), home.path(), home.path().parent_path(), dir.path()}) {
        pack.path = hostile;
        const auto refused = remove_pack(pack, home.path());
        ASSERT_FALSE(refused) << hostile;
        EXPECT_TRUE(refused.error().text().starts_with("refusing to remove ")) << refused.error().text();
    }
    EXPECT_EQ(read_file(home.path() / "notes.txt"), "keep me");

    pack.path = dir.path() / "Tiny";
    write(pack.path / "config.json", "{}");
    write(staging_path(pack.path) / "model.safetensors.partial", "x");
    ASSERT_TRUE(remove_pack(pack, home.path()));
    EXPECT_FALSE(fs::exists(pack.path));
    EXPECT_FALSE(fs::exists(staging_path(pack.path)));
    EXPECT_TRUE(remove_pack(pack, home.path()));
}

}  // namespace
}  // namespace vantorel::models
