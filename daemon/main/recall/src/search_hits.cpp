#include "vantorel/daemon/recall/search_hits.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "vantorel/daemon/recall/recall_handlers.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/daemon/wire/wire_records.hpp"
#include "vantorel/models/model_input.hpp"
#include "vantorel/store/core/read_only_vault.hpp"
#include "vantorel/store/search/rank_fusion.hpp"

namespace vantorel::daemon {
namespace {

// Each list brings four candidates for every hit wanted.
constexpr std::size_t kCandidatesPerHit = 4;

// The query's embedding vector and the model version it belongs to; nothing, after its log
// line, when no usable embedding came back.
asio::awaitable<std::optional<std::pair<std::vector<float>, std::string>>> embed_query(const RecallState& state,
                                                                                       std::string query) {
    const auto job_id = state.queue.submit(models::EmbeddingInput{.text = std::move(query)});
    if (!job_id) {
        daemon_log().log("semantic search unavailable; returning FTS results: {}", job_id.error().text());
        co_return std::nullopt;
    }
    auto finished = co_await state.queue.wait(*job_id);
    if (!finished) {
        daemon_log().log("semantic search job {} could not be read; returning FTS results: {}", *job_id,
                         finished.error().text());
        co_return std::nullopt;
    }
    if (finished->state != models::JobState::Done || !finished->output) {
        const std::string reason = finished->last_error
                                       ? finished->last_error->text
                                       : fmt::format("\nstate was {}", models::diagnostic_name(finished->state));
        daemon_log().log("semantic search job {} did not complete; returning FTS results: {}", *job_id, reason);
        co_return std::nullopt;
    }
    auto* embedding = std::get_if<models::EmbeddingOutput>(&*finished->output);
    if (embedding == nullptr) {
        daemon_log().log("semantic search job {} returned the wrong output type; returning FTS results", *job_id);
        co_return std::nullopt;
    }
    co_return std::pair{std::move(embedding->vector), std::move(finished->adapter)};
}

}  // namespace

asio::awaitable<std::vector<protocol::SearchHit>> search_hits(const RecallState& state, std::string query,
                                                              std::size_t limit,
                                                              std::optional<store::CaptureRange> range) {
    limit = std::min(limit, kMaxFusedHits);
    const std::size_t candidates = std::min(kCandidatesPerHit * limit, kMaxFusedHits);

    auto full_text_job = [query, candidates, range](store::Vault& vault) {
        return store::ReadOnlyVault(vault).search(query, candidates, range);
    };
    auto full_text = co_await state.vault.run(std::move(full_text_job));
    if (!full_text) {
        daemon_log().log("full-text search unavailable; continuing with semantic search: {}", full_text.error().text());
        full_text = std::vector<store::SearchHit>{};
    }

    auto embedded = co_await embed_query(state, std::move(query));
    if (!embedded) co_return limit_hits(std::move(*full_text), limit);

    auto semantic_job = [embedded = std::move(*embedded), candidates, range](store::Vault& vault) {
        return store::ReadOnlyVault(vault).semantic_search(embedded.first, embedded.second, candidates, range);
    };
    auto semantic = co_await state.vault.run(std::move(semantic_job));
    if (!semantic) {
        daemon_log().log("semantic search scoring failed; returning FTS results: {}", semantic.error().text());
        co_return limit_hits(std::move(*full_text), limit);
    }
    co_return store::fuse_search_results(std::move(*full_text), std::move(*semantic), limit);
}

}  // namespace vantorel::daemon
