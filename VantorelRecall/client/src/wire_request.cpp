#include "vantorel/recall_client/wire_request.hpp"

#include <type_traits>

#include "vantorel/common/json_writer.hpp"

namespace vantorel::recall_client {
namespace {

// Writes one compact JSON object key by key. Sized up front so that the buffer holding a
// secret is never reallocated (a reallocation would leave a copy in freed memory).
class LineWriter {
public:
    explicit LineWriter(std::size_t capacity) {
        out_.reserve(capacity);
        json_.begin_object();
    }

    void text(std::string_view key, const std::optional<std::string>& value) {
        if (value) text(key, std::string_view(*value));
    }
    void text(std::string_view key, std::string_view value) {
        if (failed_field_) return;
        json_.key(key);
        json_.string(value);
        note_refusal(key);
    }
    template <class Number>
    void number(std::string_view key, const std::optional<Number>& value) {
        if (!value) return;
        json_.key(key);
        if constexpr (std::is_signed_v<Number>) {
            json_.integer(static_cast<std::int64_t>(*value));
        } else {
            json_.integer(static_cast<std::uint64_t>(*value));
        }
    }
    void boolean(std::string_view key, const std::optional<bool>& value) {
        if (!value) return;
        json_.key(key);
        json_.boolean(*value);
    }
    void texts(std::string_view key, const std::optional<std::vector<std::string>>& values) {
        if (!values || failed_field_) return;
        json_.key(key);
        json_.begin_array();
        for (const auto& value : *values) json_.string(value);
        json_.end_array();
        note_refusal(key);
    }

    std::expected<common::SecureString, RequestEncodeError> finish() {
        if (failed_field_) {
            common::SecureString::take_from(out_);
            return std::unexpected(RequestEncodeError{*failed_field_});
        }
        json_.end_object();
        out_ += '\n';
        return common::SecureString::take_from(out_);
    }

private:
    void note_refusal(std::string_view key) {
        if (json_.failed()) failed_field_ = std::string(key);
    }

    std::string out_;
    // Text that is not UTF-8 is refused: the field is named in the error instead.
    common::JsonWriter json_{out_, common::JsonStyle{.ill_formed_text = common::IllFormedText::Refused}};
    std::optional<std::string> failed_field_;
};

// Every byte of a text may grow to six when escaped; keys, numbers and punctuation fit in the slack.
std::size_t capacity_for(const WireRequest& request) {
    std::size_t texts = request.type.size();
    const auto add = [&texts](const std::optional<std::string>& value) {
        if (value) texts += value->size();
    };
    const auto add_all = [&texts](const std::optional<std::vector<std::string>>& values) {
        if (!values) return;
        for (const auto& value : *values) texts += value.size() + 3;
    };
    for (const auto* value : {&request.sessionID,
                              &request.artifactID,
                              &request.momentID,
                              &request.query,
                              &request.beforeID,
                              &request.question,
                              &request.reason,
                              &request.packID,
                              &request.segmentID,
                              &request.gopMode,
                              &request.historyScope,
                              &request.llmProvider,
                              &request.llmBaseUrl,
                              &request.llmModel,
                              &request.uiLanguage,
                              &request.summaryLanguage,
                              &request.modelDownloadEndpoint,
                              &request.provider,
                              &request.baseUrl,
                              &request.conversationID,
                              &request.message}) {
        add(*value);
    }
    add_all(request.packIDs);
    for (const auto kind : common::kExclusionKinds) add_all(request.exclusions.of(kind));
    if (request.llmApiKey) texts += request.llmApiKey->size();
    return texts * 6 + 4096;
}

}  // namespace

std::expected<common::SecureString, RequestEncodeError> WireRequest::encodeLine() const {
    LineWriter line(capacity_for(*this));
    line.text("type", std::string_view(type));
    line.text("session_id", sessionID);
    line.number("center_ms", centerMs);
    line.number("limit", limit);
    line.text("artifact_id", artifactID);
    line.text("moment_id", momentID);
    line.text("query", query);
    line.text("question", question);
    line.number("from_ms", fromMs);
    line.number("to_ms", toMs);
    line.number("since_ms", sinceMs);
    line.boolean("without_text", withoutText);
    line.number("day_ms", dayMs);
    line.number("before_ms", beforeMs);
    line.text("before_id", beforeID);
    line.number("at_ms", atMs);
    line.boolean("record_audio", recordAudio);
    line.text("reason", reason);
    line.boolean("paused", paused);
    line.text("pack_id", packID);
    if (packIDs && !packIDs->empty()) line.texts("pack_ids", packIDs);
    line.text("segment_id", segmentID);
    line.number("index", gopIndex);
    line.text("mode", gopMode);
    line.number("max_edge", maxEdge);
    for (const auto kind : common::kExclusionKinds) line.texts(common::stored_key(kind), exclusions.of(kind));
    line.text("scope", historyScope);
    line.text("llm_provider", llmProvider);
    line.text("llm_base_url", llmBaseUrl);
    line.text("llm_model", llmModel);
    if (llmApiKey) line.text("llm_api_key", llmApiKey->view());
    line.number("storage_limit_bytes", storageLimitBytes);
    line.text("ui_language", uiLanguage);
    line.text("summary_language", summaryLanguage);
    line.text("model_download_endpoint", modelDownloadEndpoint);
    line.text("provider", provider);
    line.text("base_url", baseUrl);
    line.text("conversation_id", conversationID);
    line.text("message", message);
    return line.finish();
}

}  // namespace vantorel::recall_client
