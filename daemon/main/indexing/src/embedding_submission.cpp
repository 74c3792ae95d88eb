#include "vantorel/daemon/indexing/embedding_submission.hpp"

#include <utility>
#include <variant>

namespace vantorel::daemon {

asio::awaitable<void> submit_embedding(models::ModelQueue& queue, AsyncVault& vault, common::Logger& log,
                                       std::string evidence_id, std::string text) {
    auto job_id = queue.submit(models::EmbeddingInput{.text = std::move(text)});
    if (!job_id) co_return;
    auto finished = co_await queue.wait(*job_id);
    if (!finished || finished->state != models::JobState::Done || !finished->output) co_return;
    auto* embedding = std::get_if<models::EmbeddingOutput>(&*finished->output);
    if (embedding == nullptr) co_return;
    // The evidence row may have gone with its moment while the job ran; the row's foreign key
    // then refuses the vector inside the same statement, so nothing is left behind.
    auto store_vector = [id = std::move(evidence_id), vector = std::move(embedding->vector),
                         version = std::move(finished->adapter)](store::Vault& opened) {
        return opened.search_index().insert_embedding(id, vector, version);
    };
    if (auto stored = co_await vault.run(std::move(store_vector)); !stored) {
        log.log("could not store an embedding: {}", stored.error().text());
    }
}

}  // namespace vantorel::daemon
