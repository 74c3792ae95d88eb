#include "vantorel/accessibility/element.hpp"

#include <cmath>

#include <fmt/format.h>

namespace vantorel::accessibility {

std::string number_text(Number number) {
    const double value = number.value;
    // Whole values within the exactly representable range print as integers, like "1" for a
    // check box that is on.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        return fmt::format("{}", static_cast<long long>(value));
    }
    return fmt::format("{}", value);
}

std::optional<std::string> read_text(const Element& element, std::string_view name) {
    auto value = element.attribute(name);
    if (!value) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&*value)) return std::move(*text);
    if (auto* number = std::get_if<Number>(&*value)) return number_text(*number);
    return std::nullopt;
}

std::optional<std::string> read_string(const Element& element, std::string_view name) {
    auto value = element.attribute(name);
    if (!value) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&*value)) return std::move(*text);
    return std::nullopt;
}

ElementRef read_element(const Element& element, std::string_view name) {
    auto value = element.attribute(name);
    if (!value) return nullptr;
    if (auto* child = std::get_if<ElementRef>(&*value)) return std::move(*child);
    return nullptr;
}

std::optional<ElementList> read_children(const Element& element) {
    auto value = element.attribute(attribute::children);
    if (!value) return std::nullopt;
    if (auto* list = std::get_if<ElementList>(&*value)) return std::move(*list);
    return std::nullopt;
}

}  // namespace vantorel::accessibility
