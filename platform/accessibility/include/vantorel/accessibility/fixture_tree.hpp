// Accessibility trees built in code, for tests of the readers and walkers. Each element keeps
// the attributes it was given and records the name of every attribute asked of it, so a test
// can check what was (and was not) read. "AXChildren" is answered from the children added,
// unless the attribute was set explicitly.
// Threading: not thread-safe; build and read a tree on one thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vantorel/accessibility/element.hpp"
#include "vantorel/accessibility/tree_provider.hpp"

namespace vantorel::accessibility {

class FixtureElement final : public Element {
public:
    // Unless one is given, an element's hash is its address: its own among the elements alive.
    FixtureElement();
    explicit FixtureElement(std::uint64_t hash);
    ~FixtureElement() override;

    FixtureElement& set(std::string name, AttributeValue value);
    FixtureElement& add_child(std::shared_ptr<FixtureElement> child);

    [[nodiscard]] std::optional<AttributeValue> attribute(std::string_view name) const override;
    [[nodiscard]] std::uint64_t identity_hash() const override { return hash_; }

    [[nodiscard]] const std::vector<std::string>& reads() const { return reads_; }
    [[nodiscard]] bool was_read(std::string_view name) const;

private:
    std::uint64_t hash_;
    std::map<std::string, AttributeValue, std::less<>> attributes_;
    std::vector<std::shared_ptr<FixtureElement>> children_;
    mutable std::vector<std::string> reads_;
};

// Shorthand for the common case: an element with a role and, optionally, a title.
[[nodiscard]] std::shared_ptr<FixtureElement> fixture_element(std::string role, std::optional<std::string> title = {});

class FixtureTreeProvider final : public TreeProvider {
public:
    void set_application(std::int32_t process_id, ElementRef element);

    // A process without a fixture gets an element that answers nothing. The title is kept for
    // the test to check.
    [[nodiscard]] ElementRef application_element(std::int32_t process_id,
                                                 const std::optional<std::string>& front_window_title) override;
    [[nodiscard]] const std::optional<std::string>& last_front_window_title() const { return last_front_window_title_; }

private:
    std::map<std::int32_t, ElementRef> applications_;
    std::optional<std::string> last_front_window_title_;
};

}  // namespace vantorel::accessibility
