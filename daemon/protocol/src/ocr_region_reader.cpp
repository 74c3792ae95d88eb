#include "vantorel/protocol/ocr_region_reader.hpp"

#include <array>
#include <bitset>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>

namespace vantorel::protocol {
namespace {

using common::JsonNumber;
using common::JsonVerdict;

constexpr std::array<std::string_view, 6> kRegionFields{"text", "confidence", "x", "y", "width", "height"};

// IEEE narrowing with overflow to infinity; a plain cast is undefined beyond the float range.
float narrow_to_float(double value) noexcept {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Half a unit in the last place above the largest float: from here on rounding gives infinity.
    constexpr double kOverflowFrom = kMax + 0x1p103;
    const double magnitude = std::fabs(value);
    if (magnitude >= kOverflowFrom)
        return static_cast<float>(std::copysign(std::numeric_limits<double>::infinity(), value));
    if (magnitude > kMax) return static_cast<float>(std::copysign(kMax, value));
    return static_cast<float>(value);
}

double as_double(const JsonNumber& number) noexcept {
    return std::visit([](auto value) { return static_cast<double>(value); }, number);
}

JsonVerdict refuse(std::string message) {
    return std::unexpected(std::move(message));
}

// Follows the parts of the layout text: the outer array (level 1), one region per element
// (level 2), and any value of a member it does not know, which it skips whatever its shape.
class RegionListHandler final : public common::JsonHandler {
public:
    std::vector<OcrRegion> take() { return std::move(regions_); }

    JsonVerdict on_null() override { return on_scalar("null"); }
    JsonVerdict on_boolean(bool) override { return on_scalar("boolean"); }
    JsonVerdict on_string(std::string_view value) override {
        if (skipping()) return {};
        const Target target = next_target();
        if (target.kind == Target::Field && target.slot == 0) {
            region_.text = std::string(value);
            return {};
        }
        return refuse_value(target, "string");
    }
    JsonVerdict on_number(const JsonNumber& value) override {
        if (skipping()) return {};
        const Target target = next_target();
        if (target.kind == Target::Field && target.slot != 0) {
            store_number(target.slot, narrow_to_float(as_double(value)));
            return {};
        }
        return refuse_value(target, "number");
    }
    JsonVerdict on_begin_object() override { return on_begin(Shape::Object); }
    JsonVerdict on_begin_array() override { return on_begin(Shape::Array); }
    JsonVerdict on_key(std::string_view key) override {
        if (skipping()) return {};
        pending_slot_.reset();
        for (std::size_t slot = 0; slot < kRegionFields.size(); ++slot) {
            if (kRegionFields[slot] != key) continue;
            if (seen_.test(slot)) return refuse("duplicate field `" + field_name(slot) + "`");
            pending_slot_ = slot;
        }
        return {};
    }
    JsonVerdict on_end_object() override {
        if (skipping()) return leave_skipped();
        for (std::size_t slot = 0; slot < kRegionFields.size(); ++slot) {
            if (!seen_.test(slot)) return refuse("missing field `" + field_name(slot) + "`");
        }
        return finish_region();
    }
    JsonVerdict on_end_array() override {
        if (skipping()) return leave_skipped();
        if (!region_shape_) return {};  // the end of the list
        if (seen_.count() != kRegionFields.size()) {
            return refuse("invalid length " + std::to_string(seen_.count()) + ", expected 6 values in a region array");
        }
        return finish_region();
    }

private:
    enum class Shape { Object, Array };

    // Where the value being reported belongs.
    struct Target {
        enum Kind { Field, IgnoredMember, OutsideRegion, SeventhElement } kind;
        std::size_t slot = 0;
    };

    bool skipping() const noexcept { return skip_depth_ > 0; }

    Target next_target() {
        if (!region_shape_) return {Target::OutsideRegion};
        if (*region_shape_ == Shape::Object) {
            if (!pending_slot_) return {Target::IgnoredMember};
            const std::size_t slot = *pending_slot_;
            pending_slot_.reset();
            seen_.set(slot);
            return {Target::Field, slot};
        }
        const std::size_t slot = seen_.count();
        if (slot == kRegionFields.size()) return {Target::SeventhElement};
        seen_.set(slot);
        return {Target::Field, slot};
    }

    JsonVerdict refuse_value(const Target& target, std::string_view type) {
        switch (target.kind) {
            case Target::IgnoredMember:
                return {};
            case Target::OutsideRegion:
                return refuse("expected a region object or array");
            case Target::SeventhElement:
                return refuse("invalid length 7, expected 6 values in a region array");
            case Target::Field:
                break;
        }
        return refuse("invalid type: " + std::string(type) + ", expected " +
                      (target.slot == 0 ? "a string" : "a number") + " for `" + field_name(target.slot) + "`");
    }

    JsonVerdict on_scalar(std::string_view type) {
        if (skipping()) return {};
        return refuse_value(next_target(), type);
    }

    JsonVerdict on_begin(Shape shape) {
        if (skipping()) {
            ++skip_depth_;
            return {};
        }
        if (!in_list_) {
            if (shape != Shape::Array) return refuse("expected an array of regions");
            in_list_ = true;
            return {};
        }
        if (!region_shape_) {
            region_shape_ = shape;
            region_ = OcrRegion{};
            seen_.reset();
            pending_slot_.reset();
            return {};
        }
        const Target target = next_target();
        if (target.kind == Target::IgnoredMember) {
            ++skip_depth_;
            return {};
        }
        return refuse_value(target, shape == Shape::Object ? "map" : "sequence");
    }

    JsonVerdict leave_skipped() {
        --skip_depth_;
        return {};
    }

    void store_number(std::size_t slot, float value) {
        float* const fields[] = {nullptr, &region_.confidence, &region_.x, &region_.y, &region_.width, &region_.height};
        *fields[slot] = value;
    }

    JsonVerdict finish_region() {
        regions_.push_back(std::move(region_));
        region_shape_.reset();
        return {};
    }

    static std::string field_name(std::size_t slot) { return std::string(kRegionFields[slot]); }

    std::vector<OcrRegion> regions_;
    bool in_list_ = false;
    std::optional<Shape> region_shape_;  // set while a region is being read
    OcrRegion region_;
    std::bitset<kRegionFields.size()> seen_;
    std::optional<std::size_t> pending_slot_;
    // Containers entered inside a skipped member value; 0 when not skipping.
    std::size_t skip_depth_ = 0;
};

}  // namespace

std::expected<std::vector<OcrRegion>, common::JsonReadError> read_ocr_regions(std::string_view layout_json) {
    // Keys are checked by the handler: only the six region fields may not repeat.
    common::StrictJsonReader reader(layout_json, {.max_depth = 127, .duplicate_keys = common::DuplicateKeys::Report});
    RegionListHandler handler;
    if (auto read = reader.read_value(handler); !read) return std::unexpected(std::move(read.error()));
    if (auto end = reader.expect_end(); !end) return std::unexpected(std::move(end.error()));
    return handler.take();
}

}  // namespace vantorel::protocol
