#include "stream_fields.hpp"

#include <charconv>
#include <vector>

#include "vantorel/common/strict_json.hpp"

namespace vantorel::models::detail {
namespace {

using common::JsonNumber;
using common::JsonVerdict;

constexpr std::size_t kMaxFields = 4;

// One open container on the way to the value being read.
struct Frame {
    bool array = false;
    std::size_t index = 0;  // an array's element being read
    std::string key;        // an object's member being read
};

bool step_matches(const Frame& frame, std::string_view step) {
    if (!frame.array) return frame.key == step;
    // An array is stepped into by a decimal index without leading zeros.
    if (step.empty() || (step.size() > 1 && step.front() == '0')) return false;
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(step.data(), step.data() + step.size(), index);
    return error == std::errc() && end == step.data() + step.size() && index == frame.index;
}

bool is_text(FieldKind kind) {
    return kind == FieldKind::AnswerText || kind == FieldKind::ReasoningText;
}

class FieldReader final : public common::JsonHandler {
public:
    explicit FieldReader(std::span<const StreamField> fields)
        : fields_(fields.first(std::min(fields.size(), kMaxFields))) {
        frames_.reserve(kMaxFieldDepth + 2);
    }

    JsonVerdict on_null() override { return ended_value(); }
    JsonVerdict on_number(const JsonNumber&) override { return ended_value(); }

    JsonVerdict on_boolean(bool value) override {
        if (const auto field = field_here(); field && fields_[*field].kind == FieldKind::EndIfTrue && value) {
            ends_ = true;
        }
        return ended_value();
    }

    JsonVerdict on_string(std::string_view value) override {
        if (collecting_) {
            // A string element of the array, or the "text" member of an object element.
            const bool element = frames_.size() == collect_depth_;
            const bool text_member =
                frames_.size() == collect_depth_ + 1 && !frames_.back().array && frames_.back().key == "text";
            if (element || text_member) texts_[*collecting_]->append(value);
        } else if (const auto field = field_here()) {
            if (is_text(fields_[*field].kind)) texts_[*field] = std::string(value);
            if (fields_[*field].kind == FieldKind::EndIfString) ends_ = true;
        }
        return ended_value();
    }

    JsonVerdict on_begin_object() override {
        frames_.push_back(Frame{.array = false, .index = 0, .key = {}});
        return {};
    }

    JsonVerdict on_key(std::string_view key) override {
        frames_.back().key.assign(key);
        return {};
    }

    JsonVerdict on_end_object() override {
        frames_.pop_back();
        return ended_value();
    }

    JsonVerdict on_begin_array() override {
        // A text field's value that is an array collects its strings until the array ends.
        if (!collecting_) {
            if (const auto field = field_here(); field && is_text(fields_[*field].kind)) {
                collecting_ = *field;
                collect_depth_ = frames_.size() + 1;
                texts_[*field].emplace();
            }
        }
        frames_.push_back(Frame{.array = true, .index = 0, .key = {}});
        return {};
    }

    JsonVerdict on_end_array() override {
        if (collecting_ && frames_.size() == collect_depth_) collecting_.reset();
        frames_.pop_back();
        return ended_value();
    }

    [[nodiscard]] StreamLine line() && {
        StreamLine line{.delta = std::nullopt, .ends_stream = ends_};
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (!texts_[i] || texts_[i]->empty()) continue;
            line.delta = LineDelta{std::move(*texts_[i]), fields_[i].kind == FieldKind::ReasoningText};
            break;
        }
        return line;
    }

private:
    // The field whose path leads to the value that starts here.
    [[nodiscard]] std::optional<std::size_t> field_here() const {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const StreamField& field = fields_[i];
            if (field.depth != frames_.size()) continue;
            bool matches = true;
            for (std::size_t step = 0; step < field.depth && matches; ++step) {
                matches = step_matches(frames_[step], field.path[step]);
            }
            if (matches) return i;
        }
        return std::nullopt;
    }

    // A value of the container on top has been read: an array goes on to its next element.
    JsonVerdict ended_value() {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
        return {};
    }

    std::span<const StreamField> fields_;
    std::vector<Frame> frames_;
    std::array<std::optional<std::string>, kMaxFields> texts_{};
    std::optional<std::size_t> collecting_;  // the text field whose array is being read
    std::size_t collect_depth_ = 0;          // the number of frames inside that array
    bool ends_ = false;
};

}  // namespace

StreamLine read_stream_fields(std::string_view json, std::span<const StreamField> fields) {
    FieldReader handler(fields);
    common::StrictJsonReader reader(json);
    if (!reader.read_value(handler) || !reader.expect_end()) return {};
    return std::move(handler).line();
}

}  // namespace vantorel::models::detail
