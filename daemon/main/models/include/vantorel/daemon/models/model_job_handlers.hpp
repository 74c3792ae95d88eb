// The replies that look at and steer the model job queue: `jobs_list`, `job_retry`, and
// `summarize`, a one-off language-model summary of a recording session's text evidence.
// Threading: any worker thread. The list and the retry never wait; `summarize` holds its
// connection for the whole job, reads the vault on the blocking pool, and stores nothing.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "vantorel/daemon/models/models_state.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon {

inline constexpr std::string_view kSummaryPromptLead = "Summarize this local computer activity with concrete evidence:";
inline constexpr std::string_view kSummarySystemPrompt =
    "You are Vantorel. Be concise and never invent missing evidence.";

// Every job, oldest first.
[[nodiscard]] protocol::Response jobs_list(SharedModelsState state);
[[nodiscard]] protocol::Response job_retry(SharedModelsState state, const std::string& job_id);
// Replies with the finished job, whose output carries the summary.
[[nodiscard]] asio::awaitable<protocol::Response> summarize(SharedModelsState state, std::string session_id);

}  // namespace vantorel::daemon
