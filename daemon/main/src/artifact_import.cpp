#include "vantorel/daemon/artifact_import.hpp"

#include <system_error>

#include "vantorel/daemon/blocking_work.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::daemon {
namespace {

void append_member(std::string& out, std::string_view key, float value) {
    out.push_back(',');
    protocol::append_json_string(out, key);
    out.push_back(':');
    protocol::append_json_float(out, value);
}

}  // namespace

std::optional<std::string> ocr_layout_json(std::span<const protocol::OcrRegion> regions) {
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

asio::awaitable<void> run_artifact_import(SharedState state, std::shared_ptr<ImportServices> services,
                                          StillImport still) {
    if (auto result = co_await services->wait_for_ocr(still.ocr_job_id)) {
        // Storing the row blocks, so it runs on the pool like every other vault write.
        auto insert = [&services, &still, &result] {
            return services->insert_ocr_evidence(still, *result, ocr_layout_json(result->regions));
        };
        if (auto evidence_id = co_await run_blocking(state->blocking, std::move(insert))) {
            co_await services->submit_embedding(std::move(*evidence_id), std::move(result->text));
        }
    }
    // The plaintext still stays until OCR and embedding are done; whatever removing it meets
    // (already gone, no permission) ends the task the same way.
    auto remove_staged = [path = still.staged_path] {
        std::error_code ignored;
        return std::filesystem::remove(path, ignored);
    };
    (void)co_await run_blocking(state->blocking, std::move(remove_staged));
}

}  // namespace vantorel::daemon
