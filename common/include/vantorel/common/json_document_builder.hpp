// Builds a JSON value from the parts StrictJsonReader reports, as read_json_document does. A
// reader of a long document can hand it the parts of one element at a time and take each
// element as a value of its own, so the whole document is never held as one value.
// Threading: used by one thread.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "vantorel/common/strict_json.hpp"

namespace vantorel::common {

// Containers under construction sit on a stack; a member's key waits until its value arrives.
// The value is complete once every container it opened has closed again.
class JsonDocumentBuilder final : public JsonHandler {
public:
    // The value built so far; the builder starts over.
    nlohmann::json take();
    // A value was read to its end (its outermost container closed, or a scalar arrived).
    [[nodiscard]] bool complete() const noexcept { return started_ && open_.empty(); }

    JsonVerdict on_null() override { return add(nullptr); }
    JsonVerdict on_boolean(bool value) override { return add(value); }
    JsonVerdict on_number(const JsonNumber& value) override;
    JsonVerdict on_string(std::string_view value) override { return add(std::string(value)); }
    JsonVerdict on_begin_object() override;
    JsonVerdict on_key(std::string_view key) override;
    JsonVerdict on_end_object() override { return close(); }
    JsonVerdict on_begin_array() override;
    JsonVerdict on_end_array() override { return close(); }

private:
    JsonVerdict add(nlohmann::json value);
    // Containers never move while they are open: only the innermost one grows.
    nlohmann::json* insert(nlohmann::json value);
    JsonVerdict close();

    nlohmann::json root_;
    std::vector<nlohmann::json*> open_;
    std::string key_;
    bool started_ = false;
};

}  // namespace vantorel::common
