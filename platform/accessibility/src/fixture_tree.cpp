#include "vantorel/accessibility/fixture_tree.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>

namespace vantorel::accessibility {

FixtureElement::FixtureElement() : hash_(std::bit_cast<std::uintptr_t>(this)) {}

FixtureElement::FixtureElement(std::uint64_t hash) : hash_(hash) {}

// Tests build chains tens of thousands of elements deep; releasing them one nested destructor
// per level would run out of stack, so descendants this element alone owns are released here.
FixtureElement::~FixtureElement() {
    std::vector<std::shared_ptr<FixtureElement>> pending = std::move(children_);
    while (!pending.empty()) {
        std::shared_ptr<FixtureElement> child = std::move(pending.back());
        pending.pop_back();
        if (child.use_count() == 1) std::ranges::move(child->children_, std::back_inserter(pending));
    }
}

FixtureElement& FixtureElement::set(std::string name, AttributeValue value) {
    attributes_.insert_or_assign(std::move(name), std::move(value));
    return *this;
}

FixtureElement& FixtureElement::add_child(std::shared_ptr<FixtureElement> child) {
    children_.push_back(std::move(child));
    return *this;
}

std::optional<AttributeValue> FixtureElement::attribute(std::string_view name) const {
    reads_.emplace_back(name);
    if (auto found = attributes_.find(name); found != attributes_.end()) return found->second;
    if (name == attribute::children && !children_.empty()) return ElementList(children_.begin(), children_.end());
    return std::nullopt;
}

bool FixtureElement::was_read(std::string_view name) const {
    return std::find(reads_.begin(), reads_.end(), name) != reads_.end();
}

std::shared_ptr<FixtureElement> fixture_element(std::string role, std::optional<std::string> title) {
    auto element = std::make_shared<FixtureElement>();
    element->set(std::string(attribute::role), std::move(role));
    if (title) element->set(std::string(attribute::title), std::move(*title));
    return element;
}

void FixtureTreeProvider::set_application(std::int32_t process_id, ElementRef element) {
    applications_.insert_or_assign(process_id, std::move(element));
}

ElementRef FixtureTreeProvider::application_element(std::int32_t process_id,
                                                    const std::optional<std::string>& front_window_title) {
    last_front_window_title_ = front_window_title;
    if (auto found = applications_.find(process_id); found != applications_.end()) return found->second;
    return std::make_shared<FixtureElement>();
}

}  // namespace vantorel::accessibility
