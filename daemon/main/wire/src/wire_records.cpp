#include "vantorel/daemon/wire/wire_records.hpp"

#include <cmath>
#include <utility>
#include <variant>

#include "vantorel/store/summaries/summary_json.hpp"

namespace vantorel::daemon {

namespace {

// The describe() writer of replies: a generic value, so object keys come out sorted.
class ValueOut : public contract::DescriptionWriter<ValueOut> {
public:
    template <class T>
    void field(std::string_view key, const T& value) {
        object_[std::string(key)] = value_of(value);
    }
    void null_field(std::string_view key) { object_[std::string(key)] = nullptr; }

    template <class Record>
    static protocol::JsonValue object_of(const Record& record) {
        ValueOut out;
        describe(out, record);
        return std::move(out.object_);
    }

private:
    static protocol::JsonValue value_of(std::string_view text) { return std::string(text); }
    static protocol::JsonValue value_of(const std::string& text) { return text; }
    static protocol::JsonValue value_of(bool value) { return value; }
    static protocol::JsonValue value_of(std::int64_t value) { return value; }
    static protocol::JsonValue value_of(std::uint64_t value) { return value; }
    static protocol::JsonValue value_of(std::uint32_t value) { return value; }
    static protocol::JsonValue value_of(float value) {
        return std::isfinite(value) ? protocol::JsonValue(static_cast<double>(value)) : protocol::JsonValue(nullptr);
    }
    template <class T>
    static protocol::JsonValue value_of(const std::vector<T>& values) {
        protocol::JsonValue list = protocol::JsonValue::array();
        for (const T& value : values) list.push_back(value_of(value));
        return list;
    }
    template <class... T>
    static protocol::JsonValue value_of(const std::variant<T...>& value) {
        return std::visit([](const auto& alternative) { return value_of(alternative); }, value);
    }
    template <class Record>
    requires requires(ValueOut& out, const Record& r) { describe(out, r); }
    static protocol::JsonValue value_of(const Record& record) { return object_of(record); }

    protocol::JsonValue object_ = protocol::JsonValue::object();
};

}  // namespace

protocol::ArtifactPayload to_wire(store::ArtifactContent&& record) {
    return {std::move(record.id), std::move(record.content_type), std::move(record.bytes)};
}

protocol::GopSegmentView to_wire(const store::GopSegmentDetail& record) {
    protocol::GopSegmentView view{.segment = record.segment, .frames = {}};
    for (const store::GopFrameRow& frame : record.frames) {
        view.frames.push_back({frame.frame_index, frame.moment_id, frame.is_keyframe});
    }
    return view;
}

protocol::JsonValue to_wire(const models::JobSnapshot& record) {
    return models::snapshot_json(record);
}

protocol::JsonValue to_wire(const store::SlotCard& record) {
    return ValueOut::object_of(record);
}
protocol::JsonValue to_wire(const store::T2CardV2& record) {
    return ValueOut::object_of(record);
}
protocol::JsonValue to_wire(const store::T2VerifyReport& record) {
    return ValueOut::object_of(record);
}

}  // namespace vantorel::daemon
