// The artifact import task: finishes the import of one screen still in the background once its
// OCR job was queued. It waits for the job, stores the recognised text as the moment's OCR
// evidence, has that text embedded, and only then deletes the still's plaintext copy in the
// capture staging directory, which the OCR worker read until then. Nothing is reported; every
// path ends with the staged file removed.
// The model queue and the search index it calls reach it through ImportServices, which those
// subsystems implement.
// Threading: one task per still, many at once on the runtime's workers; the evidence row and the
// file removal are written on the blocking pool. Each task owns its inputs and shares only the
// state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/app_state.hpp"
#include "vantorel/protocol/recall_records.hpp"

namespace vantorel::daemon {

struct StillImport {
    std::string ocr_job_id;
    std::string moment_id;
    std::string session_id;
    std::int64_t captured_at_ms = 0;
    // The still's plaintext JPEG; the task is responsible for deleting it.
    std::filesystem::path staged_path;
};

struct OcrResult {
    std::string text;
    std::vector<protocol::OcrRegion> regions;
    // The name of the model adapter that ran the job, stored as the evidence's model version.
    std::string adapter;
};

class ImportServices {
public:
    virtual ~ImportServices() = default;
    // The job's text once it has ended; nothing when it failed, ended without output, gave
    // another kind of output or is not known to the queue.
    [[nodiscard]] virtual asio::awaitable<std::optional<OcrResult>> wait_for_ocr(std::string job_id) = 0;
    // Stores the "ocr" evidence row of the still and returns its id; nothing when that failed.
    // Blocking: called on the blocking pool.
    [[nodiscard]] virtual std::optional<std::string> insert_ocr_evidence(
        const StillImport& still, const OcrResult& result, const std::optional<std::string>& layout_json) = 0;
    // Queues the embedding of the text, waits for it and stores the vector; failures are dropped.
    [[nodiscard]] virtual asio::awaitable<void> submit_embedding(std::string evidence_id, std::string text) = 0;
};

// The regions as a compact JSON array of {text, confidence, x, y, width, height} objects, keys
// in that order; nothing for an empty list.
[[nodiscard]] std::optional<std::string> ocr_layout_json(std::span<const protocol::OcrRegion> regions);

[[nodiscard]] asio::awaitable<void> run_artifact_import(SharedState state, std::shared_ptr<ImportServices> services,
                                                        StillImport still);

}  // namespace vantorel::daemon
