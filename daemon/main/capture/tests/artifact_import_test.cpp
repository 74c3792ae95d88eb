#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_fixture.hpp"
#include "vantorel/daemon/capture/artifact_import.hpp"

namespace vantorel::daemon {
namespace {

using models::OcrRegion;

// Records what the task asked for, and whether the staged file still existed at each step.
class RecordingServices final : public ImportServices {
public:
    explicit RecordingServices(std::optional<OcrResult> result) : result_(std::move(result)) {}

    asio::awaitable<std::optional<OcrResult>> wait_for_ocr(std::string job_id) override {
        waited_for = std::move(job_id);
        co_return result_;
    }
    asio::awaitable<std::optional<std::string>> insert_ocr_evidence(const StillImport& still, const OcrResult& result,
                                                                    std::optional<std::string> layout_json) override {
        inserted_text = result.text;
        inserted_layout = std::move(layout_json);
        inserted_for = still.moment_id;
        if (refuse_insert) co_return std::nullopt;
        co_return "evidence-1";
    }
    asio::awaitable<void> submit_embedding(std::string evidence_id, std::string text) override {
        embedded.emplace_back(std::move(evidence_id), std::move(text));
        file_present_while_embedding = std::filesystem::exists(staged);
        co_return;
    }

    std::filesystem::path staged;
    bool refuse_insert = false;
    std::string waited_for;
    std::optional<std::string> inserted_text;
    std::optional<std::string> inserted_layout;
    std::string inserted_for;
    std::vector<std::pair<std::string, std::string>> embedded;
    bool file_present_while_embedding = false;

private:
    std::optional<OcrResult> result_;
};

class ArtifactImportTest : public testing::CaptureFixture {
protected:
    StillImport staged_still() {
        const auto path = dir.path() / "screen-1.jpg";
        std::ofstream(path) << "jpeg";
        return StillImport{"job-7", "moment-3", "session-1", 4242, path, std::nullopt, nullptr};
    }
    void import(const std::shared_ptr<RecordingServices>& services, StillImport still) {
        services->staged = still.staged_path;
        run(run_artifact_import(state, services, std::move(still)));
    }
};

TEST_F(ArtifactImportTest, TextIsStoredThenEmbeddedThenTheStillRemoved) {
    const std::vector<OcrRegion> regions{{"Hello \"you\"", 0.5F, 0.25F, 0.75F, 0.125F, 1.0F}};
    auto services = std::make_shared<RecordingServices>(OcrResult{"Hello \"you\"", regions, "tesseract"});
    auto still = staged_still();
    const auto path = still.staged_path;
    import(services, std::move(still));

    EXPECT_EQ(services->waited_for, "job-7");
    EXPECT_EQ(services->inserted_for, "moment-3");
    EXPECT_EQ(services->inserted_layout,
              R"([{"text":"Hello \"you\"","confidence":0.5,"x":0.25,"y":0.75,"width":0.125,"height":1}])");
    ASSERT_EQ(services->embedded.size(), 1u);
    EXPECT_EQ(services->embedded[0], (std::pair<std::string, std::string>{"evidence-1", "Hello \"you\""}));
    EXPECT_TRUE(services->file_present_while_embedding);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ArtifactImportTest, EveryOtherEndingStillRemovesTheFile) {
    // No text found: an empty evidence row without layout, embedded all the same.
    auto empty = std::make_shared<RecordingServices>(OcrResult{"", {}, "tesseract"});
    auto still = staged_still();
    import(empty, std::move(still));
    EXPECT_EQ(empty->inserted_text, "");
    EXPECT_EQ(empty->inserted_layout, std::nullopt);
    EXPECT_EQ(empty->embedded.size(), 1u);

    auto failed = std::make_shared<RecordingServices>(std::nullopt);
    still = staged_still();
    const auto path = still.staged_path;
    import(failed, std::move(still));
    EXPECT_EQ(failed->inserted_text, std::nullopt);
    EXPECT_TRUE(failed->embedded.empty());
    EXPECT_FALSE(std::filesystem::exists(path));

    auto refused = std::make_shared<RecordingServices>(OcrResult{"text", {}, "tesseract"});
    refused->refuse_insert = true;
    import(refused, staged_still());
    EXPECT_TRUE(refused->embedded.empty());

    // A staged file that is already gone ends the task quietly.
    still = staged_still();
    std::filesystem::remove(still.staged_path);
    import(std::make_shared<RecordingServices>(std::nullopt), std::move(still));
}

}  // namespace
}  // namespace vantorel::daemon
