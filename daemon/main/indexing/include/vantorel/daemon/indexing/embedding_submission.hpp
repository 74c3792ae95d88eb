// Embedding of new text evidence, so that semantic search finds it: one embedding job through
// the model queue, and its vector stored under the evidence with the adapter's name as the
// model version. Best effort: a refused, failed or cancelled job, an output of another kind
// or a vector the vault refuses leaves the evidence without an embedding; only the vault's
// refusal is logged here, on `log` (the job list shows the job; the queue logs its failure).
// Threading: awaited inside its caller's task on the runtime; the vault write runs on the
// blocking pool.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "vantorel/common/log.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/models/model_queue.hpp"

namespace vantorel::daemon {

// Completes once the vector is stored or abandoned. Evidence deleted meanwhile (with its
// moment or its audio segment) gets no row. The queue and the vault outlive the task.
[[nodiscard]] asio::awaitable<void> submit_embedding(models::ModelQueue& queue, AsyncVault& vault, common::Logger& log,
                                                     std::string evidence_id, std::string text);

}  // namespace vantorel::daemon
