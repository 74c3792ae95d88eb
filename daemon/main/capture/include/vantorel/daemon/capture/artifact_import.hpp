// The artifact import task: finishes the import of one screen still in the background once its
// OCR job was queued (or once an identical earlier still's text was found). It waits for the
// text, stores it as the moment's OCR evidence, has that text embedded, and only then deletes
// the still's plaintext copy in the capture staging directory, which the OCR worker read until
// then. Nothing is reported; every path ends with the staged file removed. A moment deleted
// meanwhile (an excluded application) gets no evidence: the vault refuses a row whose moment
// is gone, and nothing is embedded.
// The model queue, the vault and the embedding side reach it through ImportServices;
// queue_import_services() is the daemon's own.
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

#include <asio/awaitable.hpp>

#include "vantorel/daemon/capture/capture_state.hpp"
#include "vantorel/daemon/capture/still_text_reuse.hpp"

namespace vantorel::daemon {

struct StillImport {
    // The job that reads the still; absent when `earlier` gives its text.
    std::optional<std::string> ocr_job_id;
    std::string moment_id;
    std::string session_id;
    std::int64_t captured_at_ms = 0;
    // The still's plaintext JPEG; the task is responsible for deleting it.
    std::filesystem::path staged_path;
    // With a job: where its outcome goes for identical later stills, when there are any.
    std::optional<StillTextPublisher> publisher;
    // Without a job: the outcome of the identical earlier still.
    std::shared_ptr<SharedStillText> earlier;
};

class ImportServices {
public:
    virtual ~ImportServices() = default;
    // The job's text once it has ended; nothing when it failed, ended without output, gave
    // another kind of output or is not known to the queue.
    [[nodiscard]] virtual asio::awaitable<std::optional<OcrResult>> wait_for_ocr(std::string job_id) = 0;
    // Stores the "ocr" evidence row of the still and returns its id; nothing when that failed.
    [[nodiscard]] virtual asio::awaitable<std::optional<std::string>> insert_ocr_evidence(
        const StillImport& still, const OcrResult& result, std::optional<std::string> layout_json) = 0;
    // Queues the embedding of the text, waits for it and stores the vector; failures are dropped.
    [[nodiscard]] virtual asio::awaitable<void> submit_embedding(std::string evidence_id, std::string text) = 0;
};

// The regions as a compact JSON array of {text, confidence, x, y, width, height} objects, keys
// in that order; nothing for an empty list.
[[nodiscard]] std::optional<std::string> ocr_layout_json(std::span<const models::OcrRegion> regions);

[[nodiscard]] asio::awaitable<void> run_artifact_import(SharedCaptureState state,
                                                        std::shared_ptr<ImportServices> services, StillImport still);

// The services over the state's model queue and vault.
[[nodiscard]] std::shared_ptr<ImportServices> queue_import_services(SharedCaptureState state);

}  // namespace vantorel::daemon
