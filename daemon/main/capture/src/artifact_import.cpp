#include "vantorel/daemon/capture/artifact_import.hpp"

#include <system_error>

#include "vantorel/daemon/indexing/embedding_submission.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::daemon {
namespace {

void append_member(std::string& out, std::string_view key, float value) {
    out.push_back(',');
    protocol::append_json_string(out, key);
    out.push_back(':');
    protocol::append_json_float(out, value);
}

asio::awaitable<std::optional<OcrResult>> still_text(ImportServices& services, StillImport& still) {
    if (!still.ocr_job_id) co_return co_await still.earlier->wait();
    auto result = co_await services.wait_for_ocr(*still.ocr_job_id);
    if (still.publisher) still.publisher->publish(result);
    co_return result;
}

std::optional<OcrResult> ocr_result_of(models::JobSnapshot job) {
    if (job.state != models::JobState::Done || !job.output) return std::nullopt;
    auto* output = std::get_if<models::OcrOutput>(&*job.output);
    if (output == nullptr) return std::nullopt;
    return OcrResult{std::move(output->text), std::move(output->regions), job.adapter};
}

class QueueImportServices final : public ImportServices {
public:
    explicit QueueImportServices(SharedCaptureState state) : state_(std::move(state)) {}

    asio::awaitable<std::optional<OcrResult>> wait_for_ocr(std::string job_id) override {
        auto finished = co_await state_->queue.wait(std::move(job_id));
        if (!finished) co_return std::nullopt;
        co_return ocr_result_of(std::move(*finished));
    }

    asio::awaitable<std::optional<std::string>> insert_ocr_evidence(const StillImport& still, const OcrResult& result,
                                                                    std::optional<std::string> layout_json) override {
        store::TextEvidence evidence{.session_id = still.session_id,
                                     .moment_id = still.moment_id,
                                     .audio_segment_id = std::nullopt,
                                     .source = "ocr",
                                     .text = result.text,
                                     .started_at_ms = still.captured_at_ms,
                                     .ended_at_ms = std::nullopt,
                                     .model_version = result.adapter,
                                     .layout_json = std::move(layout_json)};
        auto insert = [evidence = std::move(evidence)](store::Vault& vault) {
            return vault.search_index().insert_text_evidence(evidence);
        };
        auto inserted = co_await state_->vault.run(std::move(insert));
        if (!inserted) co_return std::nullopt;
        co_return std::move(*inserted);
    }

    asio::awaitable<void> submit_embedding(std::string evidence_id, std::string text) override {
        co_await daemon::submit_embedding(state_->queue, state_->vault, state_->embeddings_log, std::move(evidence_id),
                                          std::move(text));
    }

private:
    SharedCaptureState state_;
};

}  // namespace

std::optional<std::string> ocr_layout_json(std::span<const models::OcrRegion> regions) {
    if (regions.empty()) return std::nullopt;
    std::string out;
    out.reserve(128);
    out.push_back('[');
    for (const auto& region : regions) {
        if (out.size() > 1) out.push_back(',');
        out.append("{\"text\":");
        protocol::append_json_string(out, region.text);
        append_member(out, "confidence", region.confidence);
        append_member(out, "x", region.x);
        append_member(out, "y", region.y);
        append_member(out, "width", region.width);
        append_member(out, "height", region.height);
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

asio::awaitable<void> run_artifact_import(SharedCaptureState state, std::shared_ptr<ImportServices> services,
                                          StillImport still) {
    if (auto result = co_await still_text(*services, still)) {
        auto evidence_id = co_await services->insert_ocr_evidence(still, *result, ocr_layout_json(result->regions));
        if (evidence_id) co_await services->submit_embedding(std::move(*evidence_id), std::move(result->text));
    }
    // The plaintext still stays until OCR and embedding are done; whatever removing it meets
    // (already gone, no permission) ends the task the same way.
    auto remove_staged = [path = still.staged_path] {
        std::error_code ignored;
        return std::filesystem::remove(path, ignored);
    };
    (void)co_await run_blocking(state->blocking, std::move(remove_staged));
}

std::shared_ptr<ImportServices> queue_import_services(SharedCaptureState state) {
    return std::make_shared<QueueImportServices>(std::move(state));
}

}  // namespace vantorel::daemon
