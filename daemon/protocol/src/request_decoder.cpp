#include "vantorel/protocol/request_decoder.hpp"

#include <array>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "request_held_value.hpp"
#include "request_names.hpp"
#include "vantorel/common/strict_json.hpp"

namespace vantorel::protocol {
namespace {

using detail::FieldFault;
using detail::FieldResult;
using detail::HeldMember;
using detail::HeldValue;
using detail::Quoting;
using R = Request;

constexpr std::size_t kMaxNesting = 127;

// What the line held besides its type: members (object form) or elements (array form).
struct HeldContent {
    enum class Form : std::uint8_t { Object, Array };
    Form form = Form::Object;
    std::vector<HeldMember> members;
    std::vector<HeldValue> items;
};

// ---- Type stage: reads the value, finds the type and holds everything else. ----

class TypeStage final : public common::JsonHandler {
public:
    [[nodiscard]] std::optional<std::size_t> type_index() const noexcept { return type_index_; }
    [[nodiscard]] HeldContent& content() noexcept { return content_; }
    // Whether the refusal repeats a value or name the client wrote.
    [[nodiscard]] bool refusal_quotes_line() const noexcept { return refusal_quotes_line_; }

    common::JsonVerdict on_null() override {
        return scalar([](HeldValue&) {}, [] { return std::string("null"); });
    }
    common::JsonVerdict on_boolean(bool value) override {
        return scalar(
            [value](HeldValue& held) {
                held.kind = HeldValue::Kind::Boolean;
                held.boolean = value;
            },
            [value] { return std::string(value ? "boolean `true`" : "boolean `false`"); });
    }
    common::JsonVerdict on_number(const common::JsonNumber& value) override {
        return scalar(
            [&value](HeldValue& held) {
                held.kind = HeldValue::Kind::Number;
                held.number = value;
            },
            [&value] { return detail::describe_number(value); }, Quotes::Line);
    }
    common::JsonVerdict on_string(std::string_view value) override {
        if (depth_ == 1 && expecting_type_) return take_type(value);
        return scalar(
            [value](HeldValue& held) {
                held.kind = HeldValue::Kind::String;
                held.text.assign(value);
            },
            [value] { return detail::describe_string(value); }, Quotes::Line, value.size());
    }
    common::JsonVerdict on_begin_object() override { return open(HeldValue::Kind::Object); }
    common::JsonVerdict on_begin_array() override { return open(HeldValue::Kind::Array); }
    common::JsonVerdict on_end_object() override { return close(); }
    common::JsonVerdict on_end_array() override { return close(); }

    common::JsonVerdict on_key(std::string_view key) override {
        if (depth_ == 1 && key == "type") {
            if (type_index_) return std::unexpected(std::string("duplicate field `type`"));
            expecting_type_ = true;
            return {};
        }
        if (auto admitted = admit_text(key.size()); !admitted) return admitted;
        auto& members = depth_ > 1 ? open_.back()->members : content_.members;
        members.push_back(HeldMember{std::string(key), {}});
        return {};
    }

private:
    enum class Quotes : std::uint8_t { Nothing, Line };

    // Fills the slot of the next value, or refuses a scalar where the type or the outer
    // value must stand.
    template <class Fill, class Describe>
    common::JsonVerdict scalar(Fill fill, Describe describe, Quotes quotes = Quotes::Nothing,
                               std::size_t text_bytes = 0) {
        if (depth_ == 0) return refuse(describe(), "internally tagged enum Request", quotes);
        if (depth_ == 1 && expecting_type_) return refuse(describe(), "variant identifier", quotes);
        if (auto admitted = admit_value(); !admitted) return admitted;
        if (auto admitted = admit_text(text_bytes); !admitted) return admitted;
        fill(next_slot());
        return {};
    }

    // Bounds what a line may make the decoder hold: every value below the outer one counts,
    // ignored members included, and is refused before it is built.
    common::JsonVerdict admit_value() {
        if (++held_values_ <= kMaxRequestValues) return {};
        return std::unexpected(fmt::format("request too large: more than {} values", kMaxRequestValues));
    }
    common::JsonVerdict admit_text(std::size_t bytes) {
        held_text_bytes_ += bytes;
        if (held_text_bytes_ <= kMaxRequestTextBytes) return {};
        return std::unexpected(fmt::format("request too large: more than {} bytes of text", kMaxRequestTextBytes));
    }

    common::JsonVerdict open(HeldValue::Kind kind) {
        if (depth_ == 0) {
            content_.form = kind == HeldValue::Kind::Object ? HeldContent::Form::Object : HeldContent::Form::Array;
            expecting_type_ = content_.form == HeldContent::Form::Array;
            depth_ = 1;
            return {};
        }
        if (depth_ == 1 && expecting_type_) {
            return refuse(kind == HeldValue::Kind::Object ? "map" : "sequence", "variant identifier", Quotes::Nothing);
        }
        if (auto admitted = admit_value(); !admitted) return admitted;
        HeldValue& slot = next_slot();
        slot.kind = kind;
        open_.push_back(&slot);
        ++depth_;
        return {};
    }

    common::JsonVerdict close() {
        --depth_;
        if (depth_ > 0) {
            open_.pop_back();
            return {};
        }
        if (!type_index_) return std::unexpected(std::string("missing field `type`"));
        return {};
    }

    common::JsonVerdict take_type(std::string_view name) {
        expecting_type_ = false;
        for (std::size_t i = 0; i < detail::kRequestWireNames.size(); ++i) {
            if (detail::kRequestWireNames[i] == name) {
                type_index_ = i;
                return {};
            }
        }
        refusal_quotes_line_ = true;
        return std::unexpected(
            fmt::format("unknown variant `{}`, expected {}", name, detail::expected_one_of(detail::kRequestWireNames)));
    }

    common::JsonVerdict refuse(const std::string& found, std::string_view expected, Quotes quotes) {
        refusal_quotes_line_ = quotes == Quotes::Line;
        return std::unexpected(fmt::format("invalid type: {}, expected {}", found, expected));
    }

    // Where the value now being read goes. Only the innermost open container grows, so the
    // slots handed out stay where they are until that container is closed.
    HeldValue& next_slot() {
        if (depth_ == 1) {
            if (content_.form == HeldContent::Form::Object) return content_.members.back().value;
            return content_.items.emplace_back();
        }
        HeldValue& parent = *open_.back();
        if (parent.kind == HeldValue::Kind::Array) return parent.items.emplace_back();
        return parent.members.back().value;
    }

    HeldContent content_;
    std::optional<std::size_t> type_index_;
    // Whether the next value at the outer level is the type.
    bool expecting_type_ = false;
    // Open arrays and objects, the outer value included.
    std::size_t depth_ = 0;
    // The open containers below the outer value, innermost last.
    std::vector<HeldValue*> open_;
    std::size_t held_values_ = 0;
    std::size_t held_text_bytes_ = 0;
    bool refusal_quotes_line_ = false;
};

// ---- Field stage: converts the held members or elements to the type's record. ----

enum class Presence : std::uint8_t {
    // Refused when missing, in both forms.
    Required,
    // Missing or null is absent; may be left off the end of the array form.
    Optional,
    // Missing keeps the record's default; null is refused; may be left off the array form.
    Defaulted,
    // Missing or null is absent in the object form; the array form must hold it.
    OptionalHeldInArray,
};

template <class T>
struct Unwrapped {
    using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
    using type = T;
};
template <class T>
inline constexpr bool kIsOptional = !std::is_same_v<typename Unwrapped<T>::type, T>;

template <class Record, class Value>
struct Field {
    std::string_view key;
    Value Record::*member;
    Presence presence;
    FieldResult<typename Unwrapped<Value>::type> (*read)(HeldValue&, Quoting);
};

template <class Record, class Value>
constexpr Field<Record, Value> field(std::string_view key, Value Record::*member, Presence presence,
                                     FieldResult<typename Unwrapped<Value>::type> (*read)(HeldValue&, Quoting)) {
    return {key, member, presence, read};
}

// An update's list of one exclusion kind, under the kind's stored key; optional.
template <class Record>
struct ExclusionField {
    std::string_view key;
    common::ExclusionKind kind;
    common::ExclusionChanges Record::*member;
    Presence presence = Presence::Optional;
};

// One field a kind, in the kinds' order.
template <class Record>
constexpr auto exclusion_fields(common::ExclusionChanges Record::*member) {
    return [member]<std::size_t... I>(std::index_sequence<I...>) {
        return std::tuple{ExclusionField<Record>{common::stored_key(common::kExclusionKinds[I]),
                                                 common::kExclusionKinds[I], member}...};
    }
    (std::make_index_sequence<common::kExclusionKinds.size()>{});
}

constexpr auto kRequired = Presence::Required;
constexpr auto kOptional = Presence::Optional;
constexpr auto kDefaulted = Presence::Defaulted;

// The record name that messages use and the fields in declaration order. Unit types have none.
template <class Record>
struct Schema;

template <>
struct Schema<R::RecordStop> {
    static constexpr std::string_view name = "Request::RecordStop";
    static constexpr auto fields = std::tuple{field("reason", &R::RecordStop::reason, kOptional, detail::read_text)};
};
template <>
struct Schema<R::CaptureSetPaused> {
    static constexpr std::string_view name = "Request::CaptureSetPaused";
    static constexpr auto fields =
        std::tuple{field("paused", &R::CaptureSetPaused::paused, kRequired, detail::read_boolean),
                   field("reason", &R::CaptureSetPaused::reason, kOptional, detail::read_text)};
};
template <>
struct Schema<R::TimelineList> {
    static constexpr std::string_view name = "Request::TimelineList";
    static constexpr auto fields =
        std::tuple{field("without_text", &R::TimelineList::without_text, kDefaulted, detail::read_boolean),
                   field("limit", &R::TimelineList::limit, kOptional, detail::read_count),
                   field("before_ms", &R::TimelineList::before_ms, kOptional, detail::read_i64),
                   field("before_id", &R::TimelineList::before_id, kOptional, detail::read_text)};
};
template <>
struct Schema<R::TimelineSince> {
    static constexpr std::string_view name = "Request::TimelineSince";
    static constexpr auto fields =
        std::tuple{field("since_ms", &R::TimelineSince::since_ms, kRequired, detail::read_i64),
                   field("without_text", &R::TimelineSince::without_text, kDefaulted, detail::read_boolean),
                   field("limit", &R::TimelineSince::limit, kOptional, detail::read_count)};
};
template <>
struct Schema<R::MomentsList> {
    static constexpr std::string_view name = "Request::MomentsList";
    static constexpr auto fields =
        std::tuple{field("session_id", &R::MomentsList::session_id, kRequired, detail::read_text)};
};
template <>
struct Schema<R::RecallWindow> {
    static constexpr std::string_view name = "Request::RecallWindow";
    static constexpr auto fields =
        std::tuple{field("session_id", &R::RecallWindow::session_id, kRequired, detail::read_text),
                   field("center_ms", &R::RecallWindow::center_ms, kRequired, detail::read_i64),
                   field("limit", &R::RecallWindow::limit, kRequired, detail::read_count)};
};
template <>
struct Schema<R::ReadArtifact> {
    static constexpr std::string_view name = "Request::ReadArtifact";
    static constexpr auto fields =
        std::tuple{field("artifact_id", &R::ReadArtifact::artifact_id, kRequired, detail::read_text)};
};
template <>
struct Schema<R::ReadGopSegment> {
    static constexpr std::string_view name = "Request::ReadGopSegment";
    static constexpr auto fields =
        std::tuple{field("segment_id", &R::ReadGopSegment::segment_id, kRequired, detail::read_text)};
};
template <>
struct Schema<R::ReadGopFrame> {
    static constexpr std::string_view name = "Request::ReadGopFrame";
    static constexpr auto fields =
        std::tuple{field("segment_id", &R::ReadGopFrame::segment_id, kRequired, detail::read_text),
                   field("index", &R::ReadGopFrame::index, kRequired, detail::read_u16),
                   field("mode", &R::ReadGopFrame::mode, kRequired, detail::read_gop_read_mode)};
};
template <>
struct Schema<R::ReadThumbnail> {
    static constexpr std::string_view name = "Request::ReadThumbnail";
    static constexpr auto fields =
        std::tuple{field("moment_id", &R::ReadThumbnail::moment_id, kRequired, detail::read_text),
                   field("max_edge", &R::ReadThumbnail::max_edge, kOptional, detail::read_u32)};
};
template <>
struct Schema<R::GopShow> {
    static constexpr std::string_view name = "Request::GopShow";
    static constexpr auto fields =
        std::tuple{field("segment_id", &R::GopShow::segment_id, kRequired, detail::read_text)};
};
template <>
struct Schema<R::FavoriteSet> {
    static constexpr std::string_view name = "Request::FavoriteSet";
    static constexpr auto fields =
        std::tuple{field("moment_id", &R::FavoriteSet::moment_id, kRequired, detail::read_text),
                   field("favorite", &R::FavoriteSet::favorite, kRequired, detail::read_boolean)};
};
template <>
struct Schema<R::Search> {
    static constexpr std::string_view name = "Request::Search";
    static constexpr auto fields = std::tuple{field("query", &R::Search::query, kRequired, detail::read_text),
                                              field("limit", &R::Search::limit, kRequired, detail::read_count),
                                              field("from_ms", &R::Search::from_ms, kOptional, detail::read_i64),
                                              field("to_ms", &R::Search::to_ms, kOptional, detail::read_i64)};
};
template <>
struct Schema<R::MomentGet> {
    static constexpr std::string_view name = "Request::MomentGet";
    static constexpr auto fields =
        std::tuple{field("moment_id", &R::MomentGet::moment_id, kRequired, detail::read_text)};
};
template <>
struct Schema<R::MomentAt> {
    static constexpr std::string_view name = "Request::MomentAt";
    static constexpr auto fields = std::tuple{field("at_ms", &R::MomentAt::at_ms, kRequired, detail::read_i64)};
};
template <>
struct Schema<R::SlotCard> {
    static constexpr std::string_view name = "Request::SlotCard";
    static constexpr auto fields = std::tuple{field("at_ms", &R::SlotCard::at_ms, kRequired, detail::read_i64)};
};
template <>
struct Schema<R::SlotPrompt> {
    static constexpr std::string_view name = "Request::SlotPrompt";
    static constexpr auto fields = std::tuple{field("at_ms", &R::SlotPrompt::at_ms, kRequired, detail::read_i64)};
};
template <>
struct Schema<R::SlotSummarize> {
    static constexpr std::string_view name = "Request::SlotSummarize";
    static constexpr auto fields = std::tuple{field("at_ms", &R::SlotSummarize::at_ms, kRequired, detail::read_i64)};
};
template <>
struct Schema<R::SlotBackfill> {
    static constexpr std::string_view name = "Request::SlotBackfill";
    static constexpr auto fields = std::tuple{field("days", &R::SlotBackfill::days, kRequired, detail::read_i64)};
};
template <>
struct Schema<R::SlotSummaryExport> {
    static constexpr std::string_view name = "Request::SlotSummaryExport";
    static constexpr auto fields =
        std::tuple{field("at_ms", &R::SlotSummaryExport::at_ms, kRequired, detail::read_i64)};
};
template <>
struct Schema<R::DaySummary> {
    static constexpr std::string_view name = "Request::DaySummary";
    static constexpr auto fields = std::tuple{field("day_ms", &R::DaySummary::day_ms, kRequired, detail::read_i64)};
};
template <>
struct Schema<R::SummaryHistory> {
    static constexpr std::string_view name = "Request::SummaryHistory";
    static constexpr auto fields =
        std::tuple{field("before_ms", &R::SummaryHistory::before_ms, kOptional, detail::read_i64),
                   field("limit", &R::SummaryHistory::limit, kDefaulted, detail::read_count)};
};
template <>
struct Schema<R::EvidenceOcr> {
    static constexpr std::string_view name = "Request::EvidenceOcr";
    static constexpr auto fields =
        std::tuple{field("moment_id", &R::EvidenceOcr::moment_id, kRequired, detail::read_text)};
};
template <>
struct Schema<R::EvidenceAx> {
    static constexpr std::string_view name = "Request::EvidenceAx";
    static constexpr auto fields =
        std::tuple{field("moment_id", &R::EvidenceAx::moment_id, kRequired, detail::read_text),
                   field("digest_only", &R::EvidenceAx::digest_only, kDefaulted, detail::read_boolean)};
};
template <>
struct Schema<R::ActivitySpans> {
    static constexpr std::string_view name = "Request::ActivitySpans";
    static constexpr auto fields = std::tuple{field("from_ms", &R::ActivitySpans::from_ms, kRequired, detail::read_i64),
                                              field("to_ms", &R::ActivitySpans::to_ms, kRequired, detail::read_i64),
                                              field("limit", &R::ActivitySpans::limit, kDefaulted, detail::read_count)};
};
template <>
struct Schema<R::JobRetry> {
    static constexpr std::string_view name = "Request::JobRetry";
    static constexpr auto fields = std::tuple{field("job_id", &R::JobRetry::job_id, kRequired, detail::read_text)};
};
template <>
struct Schema<R::Summarize> {
    static constexpr std::string_view name = "Request::Summarize";
    static constexpr auto fields =
        std::tuple{field("session_id", &R::Summarize::session_id, kRequired, detail::read_text)};
};
template <>
struct Schema<R::Ask> {
    static constexpr std::string_view name = "Request::Ask";
    static constexpr auto fields = std::tuple{field("question", &R::Ask::question, kRequired, detail::read_text),
                                              field("from_ms", &R::Ask::from_ms, kOptional, detail::read_i64),
                                              field("to_ms", &R::Ask::to_ms, kOptional, detail::read_i64)};
};
template <>
struct Schema<R::ChatSend> {
    static constexpr std::string_view name = "Request::ChatSend";
    static constexpr auto fields =
        std::tuple{field("conversation_id", &R::ChatSend::conversation_id, kOptional, detail::read_text),
                   field("message", &R::ChatSend::message, kRequired, detail::read_text)};
};
template <>
struct Schema<R::ChatStream> {
    static constexpr std::string_view name = "Request::ChatStream";
    static constexpr auto fields =
        std::tuple{field("conversation_id", &R::ChatStream::conversation_id, kOptional, detail::read_text),
                   field("message", &R::ChatStream::message, kRequired, detail::read_text)};
};
template <>
struct Schema<R::ChatAbort> {
    static constexpr std::string_view name = "Request::ChatAbort";
    static constexpr auto fields =
        std::tuple{field("conversation_id", &R::ChatAbort::conversation_id, kRequired, detail::read_text)};
};
template <>
struct Schema<R::ChatList> {
    static constexpr std::string_view name = "Request::ChatList";
    static constexpr auto fields =
        std::tuple{field("before_ms", &R::ChatList::before_ms, kOptional, detail::read_i64),
                   field("before_id", &R::ChatList::before_id, kOptional, detail::read_text)};
};
template <>
struct Schema<R::ChatHistory> {
    static constexpr std::string_view name = "Request::ChatHistory";
    static constexpr auto fields =
        std::tuple{field("conversation_id", &R::ChatHistory::conversation_id, kRequired, detail::read_text)};
};
template <>
struct Schema<R::ChatDelete> {
    static constexpr std::string_view name = "Request::ChatDelete";
    static constexpr auto fields =
        std::tuple{field("conversation_id", &R::ChatDelete::conversation_id, kRequired, detail::read_text)};
};
template <>
struct Schema<R::UpdateSettings> {
    using U = R::UpdateSettings;
    static constexpr std::string_view name = "Request::UpdateSettings";
    static constexpr auto fields = std::tuple_cat(
        std::tuple{field("record_audio", &U::record_audio, Presence::OptionalHeldInArray, detail::read_boolean),
                   field("ui_language", &U::ui_language, kOptional, detail::read_text),
                   field("summary_language", &U::summary_language, kOptional, detail::read_text),
                   field("storage_limit_bytes", &U::storage_limit_bytes, kOptional, detail::read_u64)},
        exclusion_fields(&U::exclusions),
        std::tuple{field("llm_provider", &U::llm_provider, kOptional, detail::read_llm_provider),
                   field("llm_base_url", &U::llm_base_url, kOptional, detail::read_text),
                   field("llm_model", &U::llm_model, kOptional, detail::read_text),
                   field("llm_api_key", &U::llm_api_key, kOptional, detail::read_secret_text),
                   field("model_download_endpoint", &U::model_download_endpoint, kOptional, detail::read_text)});
};
template <>
struct Schema<R::LlmProbe> {
    static constexpr std::string_view name = "Request::LlmProbe";
    static constexpr auto fields =
        std::tuple{field("provider", &R::LlmProbe::provider, kOptional, detail::read_llm_provider),
                   field("base_url", &R::LlmProbe::base_url, kOptional, detail::read_text)};
};
template <>
struct Schema<R::ClearHistory> {
    static constexpr std::string_view name = "Request::ClearHistory";
    static constexpr auto fields =
        std::tuple{field("scope", &R::ClearHistory::scope, kRequired, detail::read_history_scope)};
};
template <>
struct Schema<R::MemoriesList> {
    static constexpr std::string_view name = "Request::MemoriesList";
    static constexpr auto fields = std::tuple{field("from_ms", &R::MemoriesList::from_ms, kRequired, detail::read_i64),
                                              field("to_ms", &R::MemoriesList::to_ms, kRequired, detail::read_i64),
                                              field("limit", &R::MemoriesList::limit, kDefaulted, detail::read_count)};
};
template <>
struct Schema<R::DownloadModels> {
    static constexpr std::string_view name = "Request::DownloadModels";
    static constexpr auto fields =
        std::tuple{field("pack_id", &R::DownloadModels::pack_id, kOptional, detail::read_text),
                   field("pack_ids", &R::DownloadModels::pack_ids, kDefaulted, detail::read_text_list)};
};
template <>
struct Schema<R::CancelModelDownload> {
    static constexpr std::string_view name = "Request::CancelModelDownload";
    static constexpr auto fields =
        std::tuple{field("pack_id", &R::CancelModelDownload::pack_id, kRequired, detail::read_text)};
};
template <>
struct Schema<R::RemoveModel> {
    static constexpr std::string_view name = "Request::RemoveModel";
    static constexpr auto fields = std::tuple{field("pack_id", &R::RemoveModel::pack_id, kRequired, detail::read_text)};
};

template <class Record>
concept StructType = requires {
    Schema<Record>::fields;
};

constexpr bool may_be_left_off(Presence presence) {
    return presence == Presence::Optional || presence == Presence::Defaulted;
}

std::string element_count(std::size_t count) {
    return fmt::format("{} element{}", count, count == 1 ? "" : "s");
}

template <class Record, class Value>
std::optional<FieldFault> convert_into(Record& record, const Field<Record, Value>& field, HeldValue& value,
                                       Quoting quoting) {
    if constexpr (kIsOptional<Value>) {
        if (value.kind == HeldValue::Kind::Null) {
            (record.*field.member).reset();
            return std::nullopt;
        }
    }
    auto converted = field.read(value, quoting);
    if (!converted) return std::move(converted.error());
    record.*field.member = std::move(*converted);
    return std::nullopt;
}

template <class Record>
std::optional<FieldFault> convert_into(Record& record, const ExclusionField<Record>& field, HeldValue& value,
                                       Quoting quoting) {
    if (value.kind == HeldValue::Kind::Null) return std::nullopt;
    auto converted = detail::read_text_list(value, quoting);
    if (!converted) return std::move(converted.error());
    (record.*field.member).set(field.kind, std::move(*converted));
    return std::nullopt;
}

// Calls visit with the field at a run-time index.
template <class Fields, class Visit>
void with_field(const Fields& fields, std::size_t index, Visit&& visit) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((I == index ? visit(std::get<I>(fields)) : void()), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

template <class Record>
FieldResult<Record> decode_object_form(std::vector<HeldMember>& members, Quoting quoting) {
    constexpr auto& fields = Schema<Record>::fields;
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    const auto index_of = [&](std::string_view key) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((std::get<I>(fields).key == key ? void(found = I) : void()), ...);
        }
        (std::make_index_sequence<count>{});
        return found;
    };

    Record record{};
    std::array<bool, count> given{};
    for (HeldMember& member : members) {
        const auto index = index_of(member.key);
        if (!index) continue;
        if (given[*index]) return std::unexpected(FieldFault{fmt::format("duplicate field `{}`", member.key)});
        std::optional<FieldFault> failure;
        with_field(fields, *index,
                   [&](const auto& field) { failure = convert_into(record, field, member.value, quoting); });
        if (failure) return std::unexpected(std::move(*failure));
        given[*index] = true;
    }
    std::optional<FieldFault> missing;
    for (std::size_t i = 0; i < count && !missing; ++i) {
        with_field(fields, i, [&](const auto& field) {
            if (!given[i] && field.presence == Presence::Required) {
                missing = FieldFault{fmt::format("missing field `{}`", field.key)};
            }
        });
    }
    if (missing) return std::unexpected(std::move(*missing));
    return record;
}

template <class Record>
FieldResult<Record> decode_array_form(std::vector<HeldValue>& items, Quoting quoting) {
    constexpr auto& fields = Schema<Record>::fields;
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    Record record{};
    std::optional<FieldFault> failure;
    for (std::size_t i = 0; i < count && !failure; ++i) {
        with_field(fields, i, [&](const auto& field) {
            if (i < items.size()) {
                failure = convert_into(record, field, items[i], quoting);
            } else if (!may_be_left_off(field.presence)) {
                failure = FieldFault{fmt::format("invalid length {}, expected struct variant {} with {}", i,
                                                 Schema<Record>::name, element_count(count))};
            }
        });
    }
    if (failure) return std::unexpected(std::move(*failure));
    if (items.size() > count) {
        return std::unexpected(
            FieldFault{fmt::format("invalid length {}, expected {} in sequence", items.size(), element_count(count))});
    }
    return record;
}

template <class Record>
FieldResult<Record> decode_record(HeldContent& content, Quoting quoting) {
    if constexpr (StructType<Record>) {
        if (content.form == HeldContent::Form::Object) return decode_object_form<Record>(content.members, quoting);
        return decode_array_form<Record>(content.items, quoting);
    } else {
        if (content.form == HeldContent::Form::Array && !content.items.empty()) {
            return std::unexpected(
                FieldFault{fmt::format("invalid length {}, expected 0 elements in sequence", content.items.size())});
        }
        return Record{};
    }
}

using BodyDecoder = FieldResult<Request::Body> (*)(HeldContent&, Quoting);

template <std::size_t Index>
FieldResult<Request::Body> decode_body(HeldContent& content, Quoting quoting) {
    auto record = decode_record<std::variant_alternative_t<Index, Request::Body>>(content, quoting);
    if (!record) return std::unexpected(std::move(record.error()));
    return Request::Body(std::in_place_index<Index>, std::move(*record));
}

constexpr auto kBodyDecoders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<BodyDecoder, sizeof...(I)>{&decode_body<I>...};
}
(std::make_index_sequence<std::variant_size_v<Request::Body>>{});

}  // namespace

DecodeError::DecodeError(std::string message, Logging logging) : message_(std::move(message)), logging_(logging) {}

DecodeError::DecodeError(DecodeError&& other) noexcept : message_(std::move(other.message_)), logging_(other.logging_) {
    detail::wipe(other.message_);
}

DecodeError& DecodeError::operator=(DecodeError&& other) noexcept {
    if (this != &other) {
        detail::wipe(message_);
        message_ = std::move(other.message_);
        logging_ = other.logging_;
        detail::wipe(other.message_);
    }
    return *this;
}

DecodeError::~DecodeError() {
    detail::wipe(message_);
}

std::string DecodeError::reply_text() const {
    return "invalid request: " + message_;
}

std::expected<Request, DecodeError> decode_request_line(std::string_view line) {
    common::StrictJsonReader reader(line, common::JsonReadOptions{kMaxNesting, common::DuplicateKeys::Report});
    TypeStage stage;
    const auto logging = [](bool quotes_line) {
        return quotes_line ? DecodeError::Logging::Withheld : DecodeError::Logging::Allowed;
    };
    if (auto read = reader.read_value(stage); !read) {
        return std::unexpected(DecodeError(read.error().text(), logging(stage.refusal_quotes_line())));
    }
    const std::size_t type_index = *stage.type_index();
    const Quoting quoting = detail::type_carries_secret(type_index) ? Quoting::Withheld : Quoting::Shown;
    auto body = kBodyDecoders[type_index](stage.content(), quoting);
    if (!body) {
        return std::unexpected(DecodeError(std::move(body.error().message), logging(body.error().quotes_line)));
    }
    if (auto end = reader.expect_end(); !end) {
        return std::unexpected(DecodeError(end.error().text(), DecodeError::Logging::Allowed));
    }
    return Request{std::move(*body)};
}

}  // namespace vantorel::protocol
