#include "vantorel/daemon/models/model_job_handlers.hpp"

#include <utility>

#include "vantorel/daemon/wire/wire_records.hpp"

namespace vantorel::daemon {
namespace {

using protocol::Response;

Response snapshot_response(const std::expected<models::JobSnapshot, models::QueueError>& snapshot) {
    if (!snapshot) return Response::failure(snapshot.error().text());
    return Response::success(to_wire(*snapshot));
}

models::ModelInput summary_request(const std::string& evidence) {
    std::string prompt(kSummaryPromptLead);
    prompt += "\n\n";
    prompt += evidence;
    return models::LlmInput{.prompt = std::move(prompt), .system = std::string(kSummarySystemPrompt), .messages = {}};
}

}  // namespace

Response jobs_list(SharedModelsState state) {
    return Response::success(to_wire(state->queue.list()));
}

Response job_retry(SharedModelsState state, const std::string& job_id) {
    return snapshot_response(state->queue.retry(job_id));
}

asio::awaitable<Response> summarize(SharedModelsState state, std::string session_id) {
    auto read = [id = std::move(session_id)](store::Vault& vault) { return vault.moments().session_text(id); };
    const auto evidence = co_await state->vault.run(std::move(read));
    if (!evidence) co_return Response::failure(evidence.error().text());
    if (evidence->empty()) co_return Response::failure("the session has no OCR or transcript evidence yet");

    const auto job_id = state->queue.submit(summary_request(*evidence));
    if (!job_id) co_return Response::failure(job_id.error().text());
    const auto finished = co_await state->queue.wait(*job_id);
    if (!finished) co_return Response::failure(finished.error().text());
    if (finished->state != models::JobState::Done) {
        co_return Response::failure(finished->last_error ? finished->last_error->text : "summary job did not complete");
    }
    co_return Response::success(to_wire(*finished));
}

}  // namespace vantorel::daemon
