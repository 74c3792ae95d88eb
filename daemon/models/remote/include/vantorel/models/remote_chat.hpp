// The daemon's client for remote chat endpoints: OpenAI-compatible chat completions (one JSON
// reply, or server-sent events when the caller streams) and Ollama's /api/chat (one JSON reply,
// or newline-delimited JSON when streamed; with the configured context window as "num_ctx"),
// each provider on its own path whether it streams or not. A streamed body is split
// into lines on bytes, across chunks, before it is decoded; each line's text piece goes to
// the job's delta channel as it comes, waiting for room there, and the answer text is returned
// at the end. A streamed request sends the conversation as its role-tagged messages; one
// without a channel (a queue retry of a streamed job included) sends the system text and the
// prompt, the same conversation rendered as one user message.
// The job's cancellation ends a wait for the network and a wait for room in the channel.
// Threading: pure functions, and generate_remote, one asynchronous task per job.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vantorel/models/adapter_error.hpp"
#include "vantorel/models/cancellation.hpp"
#include "vantorel/models/endpoint_error.hpp"
#include "vantorel/models/http_client.hpp"
#include "vantorel/models/llm_runtime_config.hpp"
#include "vantorel/models/llm_token_sink.hpp"
#include "vantorel/models/model_input.hpp"

namespace vantorel::models {

// The longest stream line kept while its end has not arrived.
inline constexpr std::size_t kMaxStreamLineBytes = 4 * 1024 * 1024;
// The longest non-streamed reply body read.
inline constexpr std::size_t kMaxReplyBodyBytes = 16 * 1024 * 1024;

// One parsed stream line's piece of text.
struct LineDelta {
    std::string text;
    bool reasoning = false;
    bool operator==(const LineDelta&) const = default;
};

// Splits a streamed body into lines: each ends at a line feed, without it and without one
// carriage return before it, and is decoded as UTF-8 with U+FFFD for invalid sequences.
class LineFolder {
public:
    // The lines completed by these bytes; fails once an unfinished line outgrows the bound.
    [[nodiscard]] EndpointResult<std::vector<std::string>> feed(std::string_view bytes);
    // The unfinished last line, when it holds anything but white space.
    [[nodiscard]] std::optional<std::string> finish();

private:
    std::string pending_;
};

// What one stream line says: its piece of text, if any, and whether it marks the end of the
// stream. A body that ends before its end marker was cut off, whatever text came before it.
struct StreamLine {
    std::optional<LineDelta> delta;
    bool ends_stream = false;
    bool operator==(const StreamLine&) const = default;
};

// "data:" lines; other lines and lines without text give no piece. "[DONE]", or a choice with
// a "finish_reason", ends the stream.
[[nodiscard]] StreamLine openai_sse_delta(std::string_view line);
// A line with "done": true ends the stream.
[[nodiscard]] StreamLine ollama_chat_delta(std::string_view line);
// An array's "text" members (or string elements), joined without a separator.
[[nodiscard]] std::string json_text(const nlohmann::json& array);
// Where a reply that is not streamed holds its answer, by the provider's wire.
inline constexpr std::string_view kOpenAiAnswer = "/choices/0/message/content";
inline constexpr std::string_view kOllamaAnswer = "/message/content";

// The answer at `answer_at` as text, trimmed; nothing when absent or empty.
[[nodiscard]] std::optional<std::string> chat_message_content(const nlohmann::json& reply,
                                                              std::string_view answer_at = kOpenAiAnswer);

// A system message (when the text is present and not empty), then the input's messages, or
// one user message with the prompt when there are none.
[[nodiscard]] std::vector<ChatMessage> chat_messages(std::string_view prompt, std::span<const ChatMessage> messages,
                                                     const std::optional<std::string>& system);

[[nodiscard]] std::string chat_completions_url(std::string_view base);
[[nodiscard]] std::string ollama_chat_url(std::string_view base);

[[nodiscard]] AdapterError remote_http_error(long status, std::string_view body, std::string_view model);
// An endpoint's error as the adapter's, said in `text`: the kind decides what the queue does.
// A request its time-out ended stalled, and is not asked again (TimedOut); a refused URL, a
// transfer that failed and a reply that does not read may be (ExitedUnsuccessfully).
[[nodiscard]] AdapterError endpoint_failure(const EndpointError& error, std::string text);
// At most `limit` Unicode scalar values; a longer text ends in "…".
[[nodiscard]] std::string truncate(std::string_view text, std::size_t limit);

// The answer of one remote chat request, streamed into `sink` when there is one. The caller
// has checked the configuration's base URL with check_origin.
[[nodiscard]] asio::awaitable<std::expected<std::string, AdapterError>> generate_remote(
    LlmRuntimeConfig config, LlmInput input, std::optional<LlmDeltaSender> sink, HttpClient client,
    Cancellation cancellation);

}  // namespace vantorel::models
