#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vantorel/accessibility/element.hpp"
#include "vantorel/accessibility/fixture_tree.hpp"

namespace vantorel::accessibility {
namespace {

TEST(NumberText, WholeValuesHaveNoFraction) {
    const std::vector<std::pair<double, std::string>> cases{
        {1, "1"},
        {0, "0"},
        {-42, "-42"},
        {0.5, "0.5"},
        {1.25, "1.25"},
        {1e20, "1e+20"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(number_text(Number{value}), text) << value;
}

TEST(AttributeReaders, EachReaderTakesOnlyItsKinds) {
    auto child = fixture_element("AXButton");
    FixtureElement element;
    element.set("text", std::string("hello"))
        .set("number", Number{1})
        .set("url", Url{"https://example.org/"})
        .set("element", ElementRef(child))
        .set("point", Point{1, 2})
        .set("other", OtherValue{});

    EXPECT_EQ(read_text(element, "text"), "hello");
    EXPECT_EQ(read_text(element, "number"), "1");
    EXPECT_EQ(read_text(element, "url"), std::nullopt);
    EXPECT_EQ(read_text(element, "missing"), std::nullopt);

    EXPECT_EQ(read_string(element, "text"), "hello");
    EXPECT_EQ(read_string(element, "number"), std::nullopt);

    EXPECT_EQ(read_element(element, "element"), child);
    EXPECT_EQ(read_element(element, "text"), nullptr);
    EXPECT_EQ(read_element(element, "other"), nullptr);

    EXPECT_FALSE(read_children(element));
    element.add_child(child);
    auto children = read_children(element);
    ASSERT_TRUE(children);
    EXPECT_EQ(children->size(), 1u);
    element.set(std::string(attribute::children), std::string("not a list"));
    EXPECT_FALSE(read_children(element));
}

TEST(FixtureTree, RecordsReadsAndAnswersUnknownProcessesWithNothing) {
    auto root = fixture_element("AXApplication", "Editor");
    FixtureTreeProvider provider;
    provider.set_application(42, root);

    EXPECT_EQ(provider.application_element(42, std::nullopt), root);
    EXPECT_FALSE(root->was_read(attribute::value));
    (void)read_text(*root, attribute::title);
    EXPECT_TRUE(root->was_read(attribute::title));

    ElementRef unknown = provider.application_element(7, "Front");
    ASSERT_NE(unknown, nullptr);
    EXPECT_FALSE(unknown->attribute(attribute::role));
    EXPECT_EQ(provider.last_front_window_title(), "Front");
    EXPECT_NE(fixture_element("AXGroup")->identity_hash(), fixture_element("AXGroup")->identity_hash());
    EXPECT_EQ(FixtureElement(9).identity_hash(), 9u);
}

}  // namespace
}  // namespace vantorel::accessibility
