#include "vantorel/models/remote_chat.hpp"

#include <variant>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "stream_fields.hpp"
#include "vantorel/common/json_writer.hpp"
#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/models/endpoint_url.hpp"

namespace vantorel::models {
namespace {

using namespace asio::experimental::awaitable_operators;
using nlohmann::json;
using protocol::LlmProvider;
using Result = std::expected<std::string, AdapterError>;
using detail::FieldKind;
using detail::read_stream_fields;
using detail::StreamField;

// How much of an error body a message quotes.
constexpr std::size_t kErrorBodyChars = 400;

// A string as it is, an array by the json_text rule; nothing for other values.
std::optional<std::string> text_value(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array()) return json_text(value);
    return std::nullopt;
}

using LineParser = StreamLine (*)(std::string_view);

std::string request_body(std::string_view model, std::span<const ChatMessage> messages, bool stream,
                         std::optional<std::uint64_t> num_ctx) {
    std::string body;
    common::JsonWriter writer(body);
    writer.begin_object();
    writer.key("messages");
    writer.begin_array();
    for (const ChatMessage& message : messages) {
        writer.begin_object();
        writer.key("content");
        writer.string(message.content);
        writer.key("role");
        writer.string(message.role);
        writer.end_object();
    }
    writer.end_array();
    writer.key("model");
    writer.string(model);
    if (num_ctx) {
        writer.key("options");
        writer.begin_object();
        writer.key("num_ctx");
        writer.integer(*num_ctx);
        writer.end_object();
    }
    writer.key("stream");
    writer.boolean(stream);
    writer.end_object();
    return body;
}

std::optional<common::SecureString> bearer_of(const LlmRuntimeConfig& config) {
    if (!config.has_api_key()) return std::nullopt;
    return common::SecureString(common::trim_white_space(config.api_key->view()));
}

// How one kind of request is made and read: each provider is asked on its own path, streamed
// or not.
struct RequestPlan {
    std::string url;
    bool stream = false;
    bool send_key = false;
    std::optional<std::uint64_t> num_ctx;
    LineParser parser = nullptr;
    // Where a reply that is not streamed holds the answer.
    std::string_view answer_at = kOpenAiAnswer;
    std::string_view no_answer = "OpenAI-compatible response had no assistant text";
};

RequestPlan plan_for(const LlmRuntimeConfig& config, bool streaming) {
    const std::string base = config.resolved_base_url();
    if (config.provider == LlmProvider::Ollama) {
        return RequestPlan{.url = ollama_chat_url(base),
                           .stream = streaming,
                           .num_ctx = config.context_tokens,
                           .parser = &ollama_chat_delta,
                           .answer_at = kOllamaAnswer,
                           .no_answer = "Ollama response had no assistant text"};
    }
    return RequestPlan{
        .url = chat_completions_url(base), .stream = streaming, .send_key = true, .parser = &openai_sse_delta};
}

// Sends one streamed piece. The wait for room ends with the job's cancellation, and with the
// transfer's time-out, so a listener that stopped reading cannot hold the job.
asio::awaitable<std::expected<void, AdapterError>> push(const std::optional<LineDelta>& delta, std::string& answer,
                                                        std::optional<LlmDeltaSender>& sink,
                                                        const Cancellation& cancellation,
                                                        asio::steady_timer& deadline) {
    if (!delta || delta->text.empty()) co_return std::expected<void, AdapterError>{};
    if (!delta->reasoning) answer += delta->text;
    if (!sink) co_return std::expected<void, AdapterError>{};
    LlmDelta piece{delta->text, delta->reasoning};
    // Most pieces find room at once; only a listener that is behind is waited for.
    switch (sink->try_send(piece)) {
        case LlmDeltaSender::TrySend::Queued:
            co_return std::expected<void, AdapterError>{};
        case LlmDeltaSender::TrySend::Gone:
            sink.reset();
            co_return std::expected<void, AdapterError>{};
        case LlmDeltaSender::TrySend::Full:
            break;
    }
    auto sent =
        co_await (sink->send(std::move(piece)) || cancellation.cancelled() || deadline.async_wait(asio::use_awaitable));
    if (sent.index() == 1) co_return std::unexpected(AdapterError::cancelled());
    if (sent.index() == 2) {
        co_return std::unexpected(AdapterError::exited_unsuccessfully(
            "LLM stream ended early: the listener stopped taking the streamed text"));
    }
    // A listener that went away loses the rest of the stream; the job goes on.
    if (!std::get<0>(sent)) sink.reset();
    co_return std::expected<void, AdapterError>{};
}

// What the lines read so far have told.
struct FoldState {
    std::string answer;
    bool ended = false;    // a line marked the end of the stream
    bool started = false;  // a piece has gone to the listener
    // The text of the lines that arrived together, not yet sent on: neighbours of one kind are
    // joined, so the listener gets one value per run of answer or thinking text, not per token.
    std::optional<LineDelta> run;
};

// How much of what arrived together is read before the runtime is given a turn.
constexpr std::size_t kLinesSliceBytes = 4096;
// The turns of the runtime the stream's first piece is given before the rest is read: on its way
// to the client it is handed on by the queue's listener and then the turn's, a turn or two each.
constexpr int kFirstPieceTurns = 6;

// Joins the pieces of `lines` into the state's run, sending a run on when the kind changes.
// The stream's first piece goes on alone, so it reaches the listener without waiting for the
// rest of what arrived with it.
asio::awaitable<std::expected<void, AdapterError>> take_lines(const std::vector<std::string>& lines, LineParser parser,
                                                              FoldState& state, std::optional<LlmDeltaSender>& sink,
                                                              const Cancellation& cancellation,
                                                              asio::steady_timer& deadline) {
    for (const std::string& line : lines) {
        auto parsed = parser(line);
        state.ended = state.ended || parsed.ends_stream;
        auto& delta = parsed.delta;
        if (!delta || delta->text.empty()) continue;
        if (!state.started) {
            state.started = true;
            auto pushed = co_await push(delta, state.answer, sink, cancellation, deadline);
            if (!pushed) co_return pushed;
            for (int turn = 0; turn < kFirstPieceTurns; ++turn) {
                co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            }
        } else if (state.run && state.run->reasoning == delta->reasoning) {
            state.run->text += delta->text;
        } else {
            if (state.run) {
                auto pushed = co_await push(state.run, state.answer, sink, cancellation, deadline);
                if (!pushed) co_return pushed;
            }
            state.run = std::move(delta);
        }
    }
    co_return std::expected<void, AdapterError>{};
}

// Reads the lines of what arrived together a slice at a time, with a turn of the runtime
// between slices: the pieces already sent on travel to the client while the rest is read. The
// run the bytes leave is sent on at their end.
asio::awaitable<std::expected<void, AdapterError>> take_bytes(std::string_view bytes, LineFolder& folder,
                                                              LineParser parser, FoldState& state,
                                                              std::optional<LlmDeltaSender>& sink,
                                                              const Cancellation& cancellation,
                                                              asio::steady_timer& deadline) {
    for (;;) {
        const std::string_view slice = bytes.substr(0, kLinesSliceBytes);
        bytes.remove_prefix(slice.size());
        auto lines = folder.feed(slice);
        if (!lines) {
            co_return std::unexpected(
                endpoint_failure(lines.error(), "LLM stream ended early: " + lines.error().text()));
        }
        auto taken = co_await take_lines(*lines, parser, state, sink, cancellation, deadline);
        if (!taken) co_return taken;
        if (bytes.empty()) break;
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
    auto pushed = co_await push(state.run, state.answer, sink, cancellation, deadline);
    state.run.reset();
    co_return pushed;
}

asio::awaitable<Result> fold_stream(HttpResponse& response, LineParser parser, std::optional<LlmDeltaSender>& sink,
                                    const Cancellation& cancellation, asio::steady_timer& deadline) {
    LineFolder folder;
    FoldState state;
    for (;;) {
        auto next = co_await (response.next_chunk() || cancellation.cancelled());
        if (next.index() == 1) co_return std::unexpected(AdapterError::cancelled());
        auto& chunk = std::get<0>(next);
        if (!chunk)
            co_return std::unexpected(
                endpoint_failure(chunk.error(), "LLM stream ended early: " + chunk.error().text()));
        if (!*chunk) break;
        auto taken = co_await take_bytes(**chunk, folder, parser, state, sink, cancellation, deadline);
        if (!taken) co_return std::unexpected(taken.error());
    }
    if (auto rest = folder.finish()) {
        const std::vector<std::string> last{std::move(*rest)};
        auto taken = co_await take_lines(last, parser, state, sink, cancellation, deadline);
        if (taken) taken = co_await push(state.run, state.answer, sink, cancellation, deadline);
        if (!taken) co_return std::unexpected(taken.error());
    }
    // A connection that closed before the end marker broke the answer off, however much of it
    // came: it is retried, never taken for the whole answer.
    if (!state.ended) {
        co_return std::unexpected(AdapterError::exited_unsuccessfully(
            "LLM stream ended early: the endpoint closed the stream before its end marker"));
    }
    if (common::trim_white_space(state.answer).empty()) {
        co_return std::unexpected(AdapterError::invalid_output("streamed chat response had no assistant text"));
    }
    co_return std::move(state.answer);
}

asio::awaitable<Result> read_reply(HttpResponse& response, std::string_view model, const RequestPlan& plan,
                                   const Cancellation& cancellation) {
    auto read = co_await (response.read_all(kMaxReplyBodyBytes) || cancellation.cancelled());
    if (read.index() == 1) co_return std::unexpected(AdapterError::cancelled());
    auto& body = std::get<0>(read);
    if (!body)
        co_return std::unexpected(endpoint_failure(body.error(), "LLM response body failed: " + body.error().text()));
    if (response.status() < 200 || response.status() > 299) {
        co_return std::unexpected(remote_http_error(response.status(), *body, model));
    }
    auto parsed = common::read_json_document(*body);
    if (!parsed)
        co_return std::unexpected(AdapterError::invalid_output("LLM returned non-JSON: " + parsed.error().text()));
    auto content = chat_message_content(*parsed, plan.answer_at);
    if (!content) co_return std::unexpected(AdapterError::invalid_output(std::string(plan.no_answer)));
    co_return std::move(*content);
}

}  // namespace

EndpointResult<std::vector<std::string>> LineFolder::feed(std::string_view bytes) {
    pending_.append(bytes);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', start)) {
        std::string_view line(pending_.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(common::decode_utf8_lossy(line));
        start = end + 1;
    }
    pending_.erase(0, start);
    if (pending_.size() > kMaxStreamLineBytes) {
        return common::failure(EndpointErrorKind::Reply,
                               fmt::format("a line is longer than {} bytes", kMaxStreamLineBytes));
    }
    return lines;
}

std::optional<std::string> LineFolder::finish() {
    std::string rest = common::decode_utf8_lossy(pending_);
    pending_.clear();
    if (common::trim_white_space(rest).empty()) return std::nullopt;
    return rest;
}

StreamLine openai_sse_delta(std::string_view line) {
    const auto trimmed = common::trim_white_space(line);
    if (!trimmed.starts_with("data:")) return {};
    const auto data = common::trim_white_space(trimmed.substr(5));
    if (data == "[DONE]") return {.delta = std::nullopt, .ends_stream = true};
    if (data.empty()) return {};
    static constexpr StreamField kFields[] = {
        {.path = {"choices", "0", "delta", "content"}, .depth = 4, .kind = FieldKind::AnswerText},
        {.path = {"choices", "0", "delta", "reasoning_content"}, .depth = 4, .kind = FieldKind::ReasoningText},
        {.path = {"choices", "0", "delta", "reasoning"}, .depth = 4, .kind = FieldKind::ReasoningText},
        {.path = {"choices", "0", "finish_reason"}, .depth = 3, .kind = FieldKind::EndIfString}};
    return read_stream_fields(data, kFields);
}

StreamLine ollama_chat_delta(std::string_view line) {
    const auto trimmed = common::trim_white_space(line);
    if (trimmed.empty()) return {};
    static constexpr StreamField kFields[] = {
        {.path = {"message", "content"}, .depth = 2, .kind = FieldKind::AnswerText},
        {.path = {"message", "thinking"}, .depth = 2, .kind = FieldKind::ReasoningText},
        {.path = {"done"}, .depth = 1, .kind = FieldKind::EndIfTrue}};
    return read_stream_fields(trimmed, kFields);
}

std::string json_text(const json& array) {
    std::string text;
    for (const json& element : array) {
        if (element.is_object()) {
            const auto found = element.find("text");
            if (found != element.end() && found->is_string()) text += found->get_ref<const std::string&>();
        } else if (element.is_string()) {
            text += element.get_ref<const std::string&>();
        }
    }
    return text;
}

std::optional<std::string> chat_message_content(const json& reply, std::string_view answer_at) {
    const json::json_pointer place{std::string(answer_at)};
    if (!reply.contains(place)) return std::nullopt;
    const auto text = text_value(reply.at(place));
    if (!text) return std::nullopt;
    const auto trimmed = common::trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::vector<ChatMessage> chat_messages(std::string_view prompt, std::span<const ChatMessage> messages,
                                       const std::optional<std::string>& system) {
    std::vector<ChatMessage> list;
    if (system && !system->empty()) list.push_back({"system", *system});
    if (messages.empty()) {
        list.push_back({"user", std::string(prompt)});
    } else {
        list.insert(list.end(), messages.begin(), messages.end());
    }
    return list;
}

std::string chat_completions_url(std::string_view base) {
    std::string url = normalize_origin(base);
    if (url.ends_with("/chat/completions")) return url;
    if (url.ends_with("/v1")) return url + "/chat/completions";
    return url + "/v1/chat/completions";
}

std::string ollama_chat_url(std::string_view base) {
    std::string url = normalize_origin(base);
    if (url.ends_with("/v1")) url.resize(url.size() - 3);
    if (url.ends_with("/api/chat")) return url;
    return url + "/api/chat";
}

AdapterError remote_http_error(long status, std::string_view body, std::string_view model) {
    const std::string quoted = truncate(common::trim_white_space(body), kErrorBodyChars);
    if (status == 401 || status == 403) {
        return AdapterError::exited_unsuccessfully(
            fmt::format("OpenAI-compatible endpoint returned {}; check the API key. {}", status, quoted));
    }
    if (status == 404) {
        return AdapterError::asset_missing(
            fmt::format("model `{}` was not found; pick an installed model in Settings. {}", model, quoted));
    }
    return AdapterError::exited_unsuccessfully(
        fmt::format("OpenAI-compatible endpoint returned {}. {}", status, quoted));
}

AdapterError endpoint_failure(const EndpointError& error, std::string text) {
    switch (error.kind()) {
        case EndpointErrorKind::TimedOut:
            return AdapterError::timed_out(std::move(text));
        case EndpointErrorKind::RefusedUrl:
        case EndpointErrorKind::Transfer:
        case EndpointErrorKind::Reply:
            return AdapterError::exited_unsuccessfully(std::move(text));
    }
    return AdapterError::exited_unsuccessfully(std::move(text));
}

std::string truncate(std::string_view text, std::size_t limit) {
    if (common::count_scalars(text) <= limit) return std::string(text);
    std::string shortened(common::truncate_scalars(text, limit == 0 ? 0 : limit - 1));
    shortened += "…";
    return shortened;
}

asio::awaitable<Result> generate_remote(LlmRuntimeConfig config, LlmInput input, std::optional<LlmDeltaSender> sink,
                                        HttpClient client, Cancellation cancellation) {
    const std::string model(config.trimmed_chat_model());
    if (model.empty()) {
        co_return std::unexpected(
            AdapterError::asset_missing("no remote LLM model is configured; pick one in Settings"));
    }
    const RequestPlan plan = plan_for(config, sink.has_value());
    auto endpoint = checked_endpoint(plan.url);
    if (!endpoint) co_return std::unexpected(endpoint_failure(endpoint.error(), endpoint.error().text()));
    const std::string shown = endpoint->display();
    // Without a stream the endpoint gets the rendered transcript as one user message.
    const std::span<const ChatMessage> conversation =
        plan.stream ? std::span<const ChatMessage>(input.messages) : std::span<const ChatMessage>();
    const auto messages = chat_messages(input.prompt, conversation, input.system);
    HttpRequest request{.method = HttpMethod::Post,
                        .url = std::move(*endpoint),
                        .json_body = request_body(model, messages, plan.stream, plan.num_ctx),
                        .bearer_token = plan.send_key ? bearer_of(config) : std::nullopt};

    asio::steady_timer deadline(co_await asio::this_coro::executor, client.options().total_timeout);
    auto sent = co_await (client.send(std::move(request)) || cancellation.cancelled());
    if (sent.index() == 1) co_return std::unexpected(AdapterError::cancelled());
    auto& response = std::get<0>(sent);
    if (!response) {
        co_return std::unexpected(
            endpoint_failure(response.error(), fmt::format("could not reach {}: {}", shown, response.error().text())));
    }
    if (!plan.stream || response->status() < 200 || response->status() > 299) {
        co_return co_await read_reply(*response, model, plan, cancellation);
    }
    co_return co_await fold_stream(*response, plan.parser, sink, cancellation, deadline);
}

}  // namespace vantorel::models
