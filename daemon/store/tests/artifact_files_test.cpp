#include "vantorel/store/artifacts/artifact_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vantorel/common/uuid.hpp"

#include "vantorel/test_support/bytes.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/legacy_artifact_file.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::store {
namespace {

namespace fs = std::filesystem;
using test_support::bytes_of;
using test_support::write_file;

using test_support::legacy_artifact_file;

class ArtifactFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = root_.path() / "artifacts";
        fs::create_directories(dir_);
    }

    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_)) out.insert(entry.path().filename().string());
        return out;
    }

    test_support::TempDir root_;
    fs::path dir_;
    const std::vector<std::uint8_t> wrap_key_ = std::vector<std::uint8_t>(32, 0x11);
    const std::vector<std::uint8_t> vault_key_ = std::vector<std::uint8_t>(32, 0x22);
};

TEST_F(ArtifactFilesTest, OnlyCanonicalIdsBecomeFileNames) {
    const std::string id = common::new_uuid_v7();
    EXPECT_EQ(*artifact_path(dir_, id), dir_ / (id + ".vnv1"));
    EXPECT_EQ(*legacy_artifact_path(dir_, id), dir_ / (id + ".vnv0"));

    write_file(root_.path() / "victim.vnv1", bytes_of("outside"));
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& bad : {std::string("../victim"), std::string(""), upper, id + "/x", id.substr(1),
                                   std::string("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5g"), std::string("/etc/passwd")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_valid_artifact_id(bad));
        const auto path = artifact_path(dir_, bad);
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error().text(), "artifact not found: " + bad);
        EXPECT_EQ(read_artifact_file(dir_, wrap_key_, bad, "t", bytes_of("k"), bytes_of("n")).error().text(),
                  "artifact not found: " + bad);
        EXPECT_TRUE(delete_artifact_file(dir_, bad));
        EXPECT_TRUE(delete_legacy_artifact_file(dir_, bad));
    }
    EXPECT_TRUE(fs::exists(root_.path() / "victim.vnv1"));
}

TEST_F(ArtifactFilesTest, StagesAPrivateSealedFileAndReadsItBack) {
    const auto staged = stage_artifact_file(dir_, wrap_key_, "image/jpeg", bytes_of("jpeg bytes"));
    ASSERT_TRUE(staged) << staged.error().text();
    EXPECT_TRUE(common::is_canonical_uuid(staged->id));
    EXPECT_EQ(staged->content_type, "image/jpeg");
    EXPECT_EQ(staged->byte_length, 10U);
    EXPECT_EQ(staged->wrapped_key.size(), 48U);
    EXPECT_EQ(staged->wrapping_nonce.size(), 24U);
    EXPECT_EQ(names(), std::set<std::string>{staged->id + ".vnv1"});
    const fs::path file = dir_ / (staged->id + ".vnv1");
    EXPECT_EQ(fs::file_size(file), 10U + 44U);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    const auto read =
        read_artifact_file(dir_, wrap_key_, staged->id, "image/jpeg", staged->wrapped_key, staged->wrapping_nonce);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(bytes_of(*read), bytes_of("jpeg bytes"));

    const auto null_key =
        read_artifact_file(dir_, wrap_key_, staged->id, "image/jpeg", std::nullopt, staged->wrapping_nonce);
    EXPECT_EQ(null_key.error().text(), "crypto operation failed");
    const auto null_nonce =
        read_artifact_file(dir_, wrap_key_, staged->id, "image/jpeg", staged->wrapped_key, std::nullopt);
    EXPECT_EQ(null_nonce.error().text(), "crypto operation failed");

    discard_staged_artifact(dir_, staged->id);
    EXPECT_TRUE(names().empty());
    const auto missing =
        read_artifact_file(dir_, wrap_key_, staged->id, "image/jpeg", staged->wrapped_key, staged->wrapping_nonce);
    EXPECT_EQ(missing.error().text(), "io: No such file or directory");
    discard_staged_artifact(dir_, staged->id);
}

TEST_F(ArtifactFilesTest, DeletingIsIdempotentAndTouchesOnlyItsFormat) {
    const std::string id = common::new_uuid_v7();
    write_file(dir_ / (id + ".vnv1"), bytes_of("one"));
    write_file(dir_ / (id + ".vnv0"), bytes_of("zero"));
    EXPECT_TRUE(delete_artifact_file(dir_, id));
    EXPECT_EQ(names(), std::set<std::string>{id + ".vnv0"});
    EXPECT_TRUE(delete_artifact_file(dir_, id));
    EXPECT_TRUE(delete_legacy_artifact_file(dir_, id));
    EXPECT_TRUE(names().empty());

    fs::create_directory(dir_ / (id + ".vnv1"));
    fs::create_directory(dir_ / (id + ".vnv1") / "inside");
    const auto refused = delete_artifact_file(dir_, id);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with("io: ")) << refused.error().text();
}

TEST_F(ArtifactFilesTest, AtomicWriteReplacesTheTargetOrLeavesItAsItWas) {
    const fs::path target = dir_ / "file.vnv1";
    ASSERT_TRUE(atomic_write_private(target, bytes_of("first")));
    ASSERT_TRUE(atomic_write_private(target, bytes_of("second")));
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second");
    EXPECT_EQ(names(), std::set<std::string>{"file.vnv1"});

    EXPECT_EQ(atomic_write_private("bare.vnv1", bytes_of("x")).error().text(),
              "io: artifact path has no parent directory");
    EXPECT_EQ(atomic_write_private(dir_ / "", bytes_of("x")).error().text(),
              "io: artifact path has no valid file name");
    EXPECT_EQ(atomic_write_private(dir_ / "\xff.vnv1", bytes_of("x")).error().text(),
              "io: artifact path has no valid file name");
    const auto no_dir = atomic_write_private(dir_ / "missing" / "file.vnv1", bytes_of("x"));
    EXPECT_EQ(no_dir.error().text(), "io: No such file or directory");
    EXPECT_EQ(names(), std::set<std::string>{"file.vnv1"});
}

TEST_F(ArtifactFilesTest, ResealsALegacyFileWithoutLosingIt) {
    const std::string id = common::new_uuid_v7();
    write_file(dir_ / (id + ".vnv0"), legacy_artifact_file(vault_key_, id, "audio/mp4", bytes_of("old segment")));

    const auto legacy = read_legacy_artifact_file(dir_, vault_key_, id, "audio/mp4");
    ASSERT_TRUE(legacy) << legacy.error().text();
    EXPECT_EQ(bytes_of(*legacy), bytes_of("old segment"));

    const auto resealed = reseal_legacy_artifact_file(dir_, vault_key_, wrap_key_, id, "audio/mp4");
    ASSERT_TRUE(resealed) << resealed.error().text();
    EXPECT_EQ(names(), (std::set<std::string>{id + ".vnv0", id + ".vnv1"}));
    const auto read =
        read_artifact_file(dir_, wrap_key_, id, "audio/mp4", resealed->wrapped_key, resealed->wrapping_nonce);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(bytes_of(*read), bytes_of("old segment"));
    ASSERT_TRUE(delete_legacy_artifact_file(dir_, id));
    EXPECT_EQ(names(), std::set<std::string>{id + ".vnv1"});

    const std::string other = common::new_uuid_v7();
    EXPECT_EQ(reseal_legacy_artifact_file(dir_, vault_key_, wrap_key_, other, "audio/mp4").error().text(),
              "io: No such file or directory");
    write_file(dir_ / (other + ".vnv0"), legacy_artifact_file(vault_key_, other, "audio/mp4", bytes_of("x")));
    EXPECT_EQ(reseal_legacy_artifact_file(dir_, wrap_key_, wrap_key_, other, "audio/mp4").error().text(),
              "crypto operation failed");
    EXPECT_FALSE(fs::exists(dir_ / (other + ".vnv1")));
}

TEST_F(ArtifactFilesTest, SweepDeletesLeftoversAndFilesWithoutAMatchingRow) {
    const std::string kept1 = common::new_uuid_v7(), kept0 = common::new_uuid_v7(), no_row = common::new_uuid_v7(),
                      row_says_0 = common::new_uuid_v7(), row_says_1 = common::new_uuid_v7();
    const std::map<std::string, std::int64_t> rows = {{kept1, 1}, {kept0, 0}, {row_says_0, 0}, {row_says_1, 1}};
    for (const std::string& name :
         {kept1 + ".vnv1", kept0 + ".vnv0", no_row + ".vnv1", row_says_0 + ".vnv1", row_says_1 + ".vnv0",
          "." + kept1 + ".vnv1." + common::new_uuid_v7() + ".tmp", std::string(".settings.TMP"), std::string(".tmp"),
          std::string("notes.txt"), kept1 + ".VNV1", std::string("stray.vnv1")}) {
        write_file(dir_ / name, bytes_of("x"));
    }
    fs::create_directory(dir_ / (no_row + ".vnv0"));
    fs::create_symlink(dir_ / "notes.txt", dir_ / (no_row + "-link.vnv1"));

    std::vector<std::string> asked;
    const auto swept = sweep_artifact_files(dir_, [&](std::string_view id) -> StoreResult<std::optional<std::int64_t>> {
        asked.emplace_back(id);
        const auto row = rows.find(std::string(id));
        if (row == rows.end()) return std::nullopt;
        return row->second;
    });
    ASSERT_TRUE(swept) << swept.error().text();
    EXPECT_EQ(names(), (std::set<std::string>{kept1 + ".vnv1", kept0 + ".vnv0", ".tmp", "notes.txt", kept1 + ".VNV1",
                                              no_row + ".vnv0", no_row + "-link.vnv1"}));
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()),
              (std::set<std::string>{kept1, kept0, no_row, row_says_0, row_says_1, "stray"}));
}

TEST_F(ArtifactFilesTest, SweepStopsAtTheFirstFailure) {
    write_file(dir_ / (common::new_uuid_v7() + ".vnv1"), bytes_of("x"));
    write_file(dir_ / (common::new_uuid_v7() + ".vnv1"), bytes_of("x"));
    int lookups = 0;
    const auto swept = sweep_artifact_files(dir_, [&](std::string_view) -> StoreResult<std::optional<std::int64_t>> {
        ++lookups;
        return std::unexpected(StoreError::sqlite(5, "database is locked"));
    });
    ASSERT_FALSE(swept);
    EXPECT_EQ(swept.error().text(), "sqlite: database is locked");
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(names().size(), 2U);

    const auto missing = sweep_artifact_files(
        root_.path() / "gone", [](std::string_view) { return StoreResult<std::optional<std::int64_t>>(std::nullopt); });
    EXPECT_EQ(missing.error().text(), "io: No such file or directory");
}

}  // namespace
}  // namespace vantorel::store
