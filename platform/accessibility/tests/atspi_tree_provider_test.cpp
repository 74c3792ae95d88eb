// The AT-SPI2 provider against a real Qt window on the test session's accessibility bus.
#include <gtest/gtest.h>

#include <atspi/atspi.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <memory>
#include <optional>
#include <vector>

#include "vantorel/test_support/accessibility_test_window.hpp"
#include "vantorel/accessibility/tree_provider.hpp"
#include "vantorel/test_support/eventually.hpp"

namespace vantorel::accessibility {
namespace {

constexpr const char* window_title = "Accessibility fixture window";
constexpr const char* field_text = "Orion launch checklist";
constexpr const char* password_text = "correct-horse-battery-staple";

using TestWindow = test_support::AccessibilityTestWindow;

// The application's tree appears on the accessibility bus a moment after its window is shown.
ElementRef wait_for_application(TreeProvider& provider, pid_t pid) {
    ElementRef application;
    const bool appeared = test_support::eventually(
        [&] {
            application = provider.application_element(pid, std::nullopt);
            auto children = read_children(*application);
            return children && !children->empty();
        },
        std::chrono::seconds(10));
    return appeared ? application : nullptr;
}

std::vector<ElementRef> all_elements(const ElementRef& root) {
    std::vector<ElementRef> found;
    std::vector<ElementRef> pending{root};
    while (!pending.empty() && found.size() < 5000) {
        ElementRef element = pending.back();
        pending.pop_back();
        found.push_back(element);
        if (auto children = read_children(*element)) {
            for (auto child = children->rbegin(); child != children->rend(); ++child) pending.push_back(*child);
        }
    }
    return found;
}

ElementRef find_by_title(const std::vector<ElementRef>& elements, const std::string& title) {
    for (const auto& element : elements) {
        if (read_string(*element, attribute::title) == title) return element;
    }
    return nullptr;
}

class AtspiTreeProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window_.ready());
        application_ = wait_for_application(*provider_, window_.pid());
        ASSERT_NE(application_, nullptr);
        elements_ = all_elements(application_);
    }

    TestWindow window_{window_title, field_text, password_text};
    std::unique_ptr<TreeProvider> provider_ = make_atspi_tree_provider();
    ElementRef application_;
    std::vector<ElementRef> elements_;
};

TEST_F(AtspiTreeProviderTest, MapsRolesTextsAndStates) {
    EXPECT_EQ(read_string(*application_, attribute::role), "AXApplication");

    struct Case {
        std::string title;
        std::string role;
        std::optional<std::string> value;
    };
    const std::vector<Case> cases{
        {window_title, "AXWindow", std::nullopt},
        // Qt labels publish their text as the name only, with no Text interface.
        {"Quarterly planning notes", "AXStaticText", std::nullopt},
        {"Project name", "AXTextField", field_text},
        {"Remember me", "AXCheckBox", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ElementRef element = find_by_title(elements_, c.title);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(read_string(*element, attribute::role), c.role);
        EXPECT_EQ(read_text(*element, attribute::value), c.value);
        EXPECT_EQ(read_text(*element, attribute::focused), "0");
    }

    ElementRef window = find_by_title(elements_, window_title);
    ASSERT_NE(window, nullptr);
    ElementRef focused_window = read_element(*application_, attribute::focused_window);
    ElementRef main_window = read_element(*application_, attribute::main_window);
    ASSERT_NE(focused_window, nullptr);
    ASSERT_NE(main_window, nullptr);
    EXPECT_EQ(focused_window->identity_hash(), window->identity_hash());
    EXPECT_EQ(main_window->identity_hash(), window->identity_hash());

    auto position = window->attribute(attribute::position);
    auto size = window->attribute(attribute::size);
    ASSERT_TRUE(position && std::holds_alternative<Point>(*position));
    ASSERT_TRUE(size && std::holds_alternative<Size>(*size));
    EXPECT_GE(std::get<Size>(*size).width, 480);
}

TEST_F(AtspiTreeProviderTest, PasswordFieldIsSecureFocusedAndNeverGivesItsText) {
    ElementRef password = find_by_title(elements_, "Password");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(read_string(*password, attribute::role), "AXTextField");
    EXPECT_EQ(read_string(*password, attribute::subrole), "AXSecureTextField");
    EXPECT_EQ(read_text(*password, attribute::focused), "1");
    EXPECT_FALSE(password->attribute(attribute::value));
    EXPECT_FALSE(password->attribute(attribute::selected_text));
    EXPECT_FALSE(password->attribute(attribute::url));

    for (const auto& element : elements_) {
        for (auto name : {attribute::role, attribute::subrole, attribute::title, attribute::description,
                          attribute::identifier, attribute::value, attribute::selected_text}) {
            EXPECT_EQ(read_text(*element, name).value_or("").find(password_text), std::string::npos) << name;
        }
    }
}

TEST_F(AtspiTreeProviderTest, AnElementIsIdentifiedAlikeWhereverItIsReached) {
    ElementRef window = find_by_title(elements_, window_title);
    ASSERT_NE(window, nullptr);
    auto again = all_elements(provider_->application_element(window_.pid(), std::nullopt));
    ElementRef window_again = find_by_title(again, window_title);
    ASSERT_NE(window_again, nullptr);
    EXPECT_EQ(window_again->identity_hash(), window->identity_hash());
    EXPECT_NE(application_->identity_hash(), window->identity_hash());
}

TEST(AtspiTreeProvider, FrontWindowTitleNamesTheMainWindowAmongSeveral) {
    TestWindow window(window_title, field_text, password_text, "Second fixture window");
    ASSERT_TRUE(window.ready());
    auto provider = make_atspi_tree_provider();
    ASSERT_NE(wait_for_application(*provider, window.pid()), nullptr);

    struct Case {
        std::optional<std::string> front_window_title;
        std::string main_window;
    };
    const std::vector<Case> cases{
        {"Second fixture window", "Second fixture window"},
        {window_title, window_title},
        {"No such window", "Second fixture window"},  // the first on screen
        {std::nullopt, "Second fixture window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.front_window_title.value_or("<none>"));
        ElementRef application = provider->application_element(window.pid(), c.front_window_title);
        ElementRef main_window = read_element(*application, attribute::main_window);
        ASSERT_NE(main_window, nullptr);
        EXPECT_EQ(read_string(*main_window, attribute::title), c.main_window);
    }
}

// The library's own object for the element of that name in the process's tree, found with the
// library alone; the caller owns the reference.
AtspiAccessible* library_object(pid_t pid, const std::string& name) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    std::vector<AtspiAccessible*> pending;
    for (gint i = 0, count = atspi_accessible_get_child_count(desktop, nullptr); i < count; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (application == nullptr) continue;
        if (atspi_accessible_get_process_id(application, nullptr) == static_cast<guint>(pid)) {
            pending.push_back(application);
        } else {
            g_object_unref(application);
        }
    }
    g_object_unref(desktop);
    AtspiAccessible* found = nullptr;
    while (!pending.empty()) {
        AtspiAccessible* element = pending.back();
        pending.pop_back();
        gchar* text = found ? nullptr : atspi_accessible_get_name(element, nullptr);
        if (text != nullptr && name == text) {
            found = element;
        } else {
            for (gint i = 0, count = found ? 0 : atspi_accessible_get_child_count(element, nullptr); i < count; ++i) {
                if (AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, nullptr)) {
                    pending.push_back(child);
                }
            }
            g_object_unref(element);
        }
        g_free(text);
    }
    return found;
}

// A long session walks a changing tree thousands of times; what a walk no longer holds must not
// stay in the library's tables, while what the caller still holds keeps working.
TEST(AtspiTreeProvider, ReleasesTheElementsOfEarlierWalks) {
    TestWindow window(window_title, field_text, password_text);
    ASSERT_TRUE(window.ready());
    ASSERT_TRUE(window.change_tree());
    auto provider = make_atspi_tree_provider();
    ElementRef application = wait_for_application(*provider, window.pid());
    ASSERT_NE(application, nullptr);
    ElementRef held_window = find_by_title(all_elements(application), window_title);
    ASSERT_NE(held_window, nullptr);
    application.reset();

    AtspiAccessible* label = library_object(window.pid(), "Entry 1.0");
    ASSERT_NE(label, nullptr);
    bool released = false;
    g_object_weak_ref(
        G_OBJECT(label), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &released);
    g_object_unref(label);
    ASSERT_FALSE(released);

    ASSERT_TRUE(window.change_tree());
    auto next = all_elements(provider->application_element(window.pid(), std::nullopt));
    EXPECT_TRUE(released) << "the library still keeps an element of the earlier walk";
    EXPECT_NE(find_by_title(next, "Entry 2.31"), nullptr);
    EXPECT_EQ(find_by_title(next, "Entry 1.0"), nullptr);
    EXPECT_EQ(read_string(*held_window, attribute::title), window_title);
}

TEST(AtspiTreeProvider, AProcessWithoutAnAccessibleApplicationAnswersNothing) {
    auto provider = make_atspi_tree_provider();
    ElementRef element = provider->application_element(static_cast<std::int32_t>(getpid()), std::nullopt);
    ASSERT_NE(element, nullptr);
    EXPECT_FALSE(element->attribute(attribute::role));
    EXPECT_FALSE(element->attribute(attribute::children));
}

}  // namespace
}  // namespace vantorel::accessibility
