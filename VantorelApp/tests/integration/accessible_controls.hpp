// The application's controls as a screen reader meets them on the session's AT-SPI bus: each
// showing element that has a name, with its role, its extents on the screen and the names of
// its actions; what its text and value interfaces read (a field's caret, a slider's value); an
// action run on one of them, as the reader's "activate" runs it; and the control that has the
// keyboard focus, with Tab pressed until a given one has it.
// Threading: one object per test thread.
#pragma once

#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vantorel/test_support/command_output.hpp"
#include "vantorel/test_support/eventually.hpp"

namespace vantorel::app::e2e {

struct AccessibleControl {
    std::string name;
    std::string role;         // AT-SPI's role name: "push button", "menu item", "label", ...
    std::string description;  // what a reader says after the name (a tray icon's tooltip)
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::string> actions;  // "Press", "SetFocus", ...
    bool focused = false;
    bool selected = false;
    bool enabled = false;  // a reader says a control that is not enabled is dimmed and does nothing

    [[nodiscard]] bool hasExtents() const { return width > 0 && height > 0; }
    [[nodiscard]] bool can(const std::string& action) const {
        for (const auto& name : actions) {
            if (name == action) return true;
        }
        return false;
    }
};

// What a slider's value interface reads.
struct AccessibleValue {
    double current = 0;
    double minimum = 0;
    double maximum = 0;
};

class AccessibleControls {
public:
    explicit AccessibleControls(pid_t application) : application_(application) { atspi_init(); }

    // Every showing, named element of the application, in the tree's order.
    [[nodiscard]] std::vector<AccessibleControl> showing() {
        std::vector<AccessibleControl> found;
        walk([&](AtspiAccessible*, const AccessibleControl& control) {
            found.push_back(control);
            return false;
        });
        return found;
    }

    // Every showing element, named or not (a scroll bar has no name), in the tree's order.
    [[nodiscard]] std::vector<AccessibleControl> showingNamedOrNot() {
        std::vector<AccessibleControl> found;
        walk(
            [&](AtspiAccessible*, const AccessibleControl& control) {
                found.push_back(control);
                return false;
            },
            true);
        return found;
    }

    // The first showing element of that name (and role, when given).
    [[nodiscard]] std::optional<AccessibleControl> find(const std::string& name, const std::string& role = {}) {
        std::optional<AccessibleControl> found;
        walk([&](AtspiAccessible*, const AccessibleControl& control) {
            if (control.name != name || (!role.empty() && control.role != role)) return false;
            found = control;
            return true;
        });
        return found;
    }

    // Runs `action` on the first showing element of that name; false when there is none, or it
    // has no such action, or the application refused it.
    bool act(const std::string& name, const std::string& action = "Press") {
        bool done = false;
        walk([&](AtspiAccessible* element, const AccessibleControl& control) {
            if (control.name != name || !control.can(action)) return false;
            if (AtspiAction* actions = atspi_accessible_get_action_iface(element)) {
                for (int i = 0; i < static_cast<int>(control.actions.size()); ++i) {
                    if (control.actions[i] != action) continue;
                    GError* error = nullptr;
                    done = atspi_action_do_action(actions, i, &error);
                    g_clear_error(&error);
                    break;
                }
                g_object_unref(actions);
            }
            return true;
        });
        return done;
    }

    // What the text interface of the first showing element of that name and role gives for its
    // whole text; none when there is no such element or it has no text interface.
    [[nodiscard]] std::optional<std::string> textOf(const std::string& name, const std::string& role) {
        std::optional<std::string> text;
        withText(name, role, [&](AtspiText* content) {
            GError* error = nullptr;
            const int count = atspi_text_get_character_count(content, &error);
            g_clear_error(&error);
            text = take(atspi_text_get_text(content, 0, count, &error));
            g_clear_error(&error);
        });
        return text;
    }

    // Where the caret of that element's text stands, as a reader follows it.
    [[nodiscard]] std::optional<int> caretOffset(const std::string& name, const std::string& role) {
        std::optional<int> offset;
        withText(name, role, [&](AtspiText* content) {
            GError* error = nullptr;
            const int at = atspi_text_get_caret_offset(content, &error);
            if (!error) offset = at;
            g_clear_error(&error);
        });
        return offset;
    }

    // What the value interface of the first showing element of that name and role reads; none
    // when there is no such element or it has no value interface.
    [[nodiscard]] std::optional<AccessibleValue> valueOf(const std::string& name, const std::string& role) {
        std::optional<AccessibleValue> value;
        walk([&](AtspiAccessible* element, const AccessibleControl& control) {
            if (control.name != name || control.role != role) return false;
            if (AtspiValue* reading = atspi_accessible_get_value_iface(element)) {
                GError* error = nullptr;
                AccessibleValue read{.current = atspi_value_get_current_value(reading, &error)};
                read.minimum = error ? 0 : atspi_value_get_minimum_value(reading, &error);
                read.maximum = error ? 0 : atspi_value_get_maximum_value(reading, &error);
                if (!error) value = read;
                g_clear_error(&error);
                g_object_unref(reading);
            }
            return true;
        });
        return value;
    }

    // Inserts `text` at the start of the first showing element of that name and role through its
    // editable text interface, as a reader's typing does; false when there is none or it refused.
    bool insertText(const std::string& name, const std::string& role, const std::string& text) {
        bool done = false;
        walk([&](AtspiAccessible* element, const AccessibleControl& control) {
            if (control.name != name || control.role != role) return false;
            if (AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(element)) {
                GError* error = nullptr;
                done = atspi_editable_text_insert_text(editable, 0, text.c_str(), int(text.size()), &error);
                g_clear_error(&error);
                g_object_unref(editable);
            }
            return true;
        });
        return done;
    }

    // Whether the first showing element of that name and role is, by its own parent and index,
    // the child its parent lists there.
    [[nodiscard]] bool standsWhereItsParentListsIt(const std::string& name, const std::string& role) {
        bool agrees = false;
        walk([&](AtspiAccessible* element, const AccessibleControl& control) {
            if (control.name != name || control.role != role) return false;
            GError* error = nullptr;
            const Ref parent(atspi_accessible_get_parent(element, &error));
            g_clear_error(&error);
            const int index = atspi_accessible_get_index_in_parent(element, &error);
            g_clear_error(&error);
            if (parent && index >= 0) {
                const Ref listed(atspi_accessible_get_child_at_index(parent.get(), index, &error));
                g_clear_error(&error);
                agrees = listed.get() == element;
            }
            return true;
        });
        return agrees;
    }

    // How many showing elements of that role have no name.
    [[nodiscard]] int unnamed(const std::string& role) {
        int count = 0;
        walk(
            [&](AtspiAccessible*, const AccessibleControl& control) {
                if (control.name.empty() && control.role == role) ++count;
                return false;
            },
            true);
        return count;
    }

    // One line per showing, named element, for a failure's message.
    [[nodiscard]] std::string describe() {
        std::ostringstream text;
        for (const auto& control : showing()) {
            text << control.role << " \"" << control.name << "\" " << control.width << "x" << control.height << "+"
                 << control.x << "+" << control.y << (control.focused ? " focused" : "")
                 << (control.selected ? " selected" : "") << (control.enabled ? "" : " disabled") << " [";
            for (const auto& action : control.actions) text << action << ' ';
            text << "]\n";
        }
        return text.str();
    }

private:
    struct Unref {
        void operator()(void* object) const { g_object_unref(object); }
    };
    using Ref = std::unique_ptr<AtspiAccessible, Unref>;

    static std::string take(gchar* text) {
        std::string value = text ? text : "";
        g_free(text);
        return value;
    }

    // Calls `use` with the text interface of the first showing element of that name and role, if
    // it has one.
    template <class Use>
    void withText(const std::string& name, const std::string& role, Use use) {
        walk([&](AtspiAccessible* element, const AccessibleControl& control) {
            if (control.name != name || control.role != role) return false;
            if (AtspiText* content = atspi_accessible_get_text_iface(element)) {
                use(content);
                g_object_unref(content);
            }
            return true;
        });
    }

    static AccessibleControl read(AtspiAccessible* element) {
        GError* error = nullptr;
        AccessibleControl control{.name = take(atspi_accessible_get_name(element, &error))};
        g_clear_error(&error);
        control.role = take(atspi_accessible_get_role_name(element, &error));
        g_clear_error(&error);
        control.description = take(atspi_accessible_get_description(element, &error));
        g_clear_error(&error);
        if (AtspiComponent* component = atspi_accessible_get_component_iface(element)) {
            if (AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error)) {
                control.x = rect->x, control.y = rect->y, control.width = rect->width, control.height = rect->height;
                g_free(rect);
            }
            g_clear_error(&error);
            g_object_unref(component);
        }
        if (AtspiAction* actions = atspi_accessible_get_action_iface(element)) {
            const int count = atspi_action_get_n_actions(actions, &error);
            g_clear_error(&error);
            for (int i = 0; i < count; ++i) {
                control.actions.push_back(take(atspi_action_get_action_name(actions, i, &error)));
                g_clear_error(&error);
            }
            g_object_unref(actions);
        }
        return control;
    }

    // Read from the application each time: another reader in this process (the tree provider an
    // earlier test used) may have left the library caching states for every application, and
    // without a main loop here no change signal would ever refresh them.
    static bool hasState(AtspiAccessible* element, AtspiStateType state) {
        element->cached_properties &= ~static_cast<guint>(ATSPI_CACHE_STATES);
        AtspiStateSet* states = atspi_accessible_get_state_set(element);
        if (!states) return false;
        const bool has = atspi_state_set_contains(states, state);
        g_object_unref(states);
        return has;
    }

    // Calls `visit` on each showing element below the application, named (or, asked for, unnamed
    // too), until it answers true.
    template <class Visit>
    void walk(Visit visit, bool unnamedToo = false) {
        GError* error = nullptr;
        const Ref desktop(atspi_get_desktop(0));
        const int applications = atspi_accessible_get_child_count(desktop.get(), &error);
        g_clear_error(&error);
        for (int i = 0; i < applications; ++i) {
            const Ref application(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
            g_clear_error(&error);
            if (!application) continue;
            const auto pid = static_cast<pid_t>(atspi_accessible_get_process_id(application.get(), &error));
            g_clear_error(&error);
            if (pid == application_) {
                walkBelow(application.get(), 0, visit, unnamedToo);
                return;
            }
        }
    }

    template <class Visit>
    static bool walkBelow(AtspiAccessible* element, int depth, Visit& visit, bool unnamedToo) {
        if (depth > 60) return false;
        GError* error = nullptr;
        const int children = atspi_accessible_get_child_count(element, &error);
        g_clear_error(&error);
        for (int i = 0; i < children && i < 2000; ++i) {
            const Ref child(atspi_accessible_get_child_at_index(element, i, &error));
            g_clear_error(&error);
            if (!child || !hasState(child.get(), ATSPI_STATE_SHOWING)) continue;
            auto control = read(child.get());
            control.focused = hasState(child.get(), ATSPI_STATE_FOCUSED);
            control.selected = hasState(child.get(), ATSPI_STATE_SELECTED);
            control.enabled =
                hasState(child.get(), ATSPI_STATE_ENABLED) && hasState(child.get(), ATSPI_STATE_SENSITIVE);
            if ((unnamedToo || !control.name.empty()) && visit(child.get(), control)) return true;
            if (walkBelow(child.get(), depth + 1, visit, unnamedToo)) return true;
        }
        return false;
    }

    pid_t application_;
};

// The control that has the keyboard focus, none when none has; a window or a dialog that holds
// it is none. The panes that hold it say they are focused too: it is the innermost, the last in
// the tree's order.
inline std::optional<AccessibleControl> focusedControl(AccessibleControls& controls) {
    std::optional<AccessibleControl> focused;
    for (auto& control : controls.showing()) {
        if (control.focused && control.role != "application" && control.role != "frame" && control.role != "dialog") {
            focused = control;
        }
    }
    return focused;
}

// The name of the control that has the keyboard focus, empty when none has.
inline std::string focusedName(AccessibleControls& controls) {
    const auto focused = focusedControl(controls);
    return focused ? focused->name : "";
}

// Presses `key` (Tab, or shift+Tab to go back) until the control whose name begins with `name`
// has the keyboard focus; false when a round of the window's controls (`round` of them at most)
// never reaches it.
inline bool tabTo(AccessibleControls& controls, const std::string& name, int round = 16,
                  const std::string& key = "Tab") {
    std::string now = focusedName(controls);
    for (int tab = 0; tab < round; ++tab) {
        if (now.starts_with(name)) return true;
        const std::string before = now;
        test_support::command_output("xdotool key " + key);
        test_support::eventually([&] { return (now = focusedName(controls)) != before; }, std::chrono::seconds(5));
    }
    return now.starts_with(name);
}

// Keys pressed at one control after another of a window, and where the keyboard rests after them.
struct KeyboardWalk {
    AccessibleControls& controls;
    // The most controls Tab goes round looking for the next one.
    int round = 16;

    // Tabs to the control whose name begins with `to` (where it is not empty), then presses `keys`.
    void press(const std::string& to, const std::string& keys) const {
        if (!to.empty()) {
            ASSERT_TRUE(tabTo(controls, to, round)) << controls.describe();
        }
        test_support::command_output("xdotool key --delay 150 " + keys);
    }
    void rests(const std::string& name, const char* when) const {
        EXPECT_TRUE(
            test_support::eventually([&] { return focusedName(controls).starts_with(name); }, std::chrono::seconds(20)))
            << "the keyboard is not on \"" << name << "\" " << when << "\n"
            << controls.describe();
    }
    // Return on the shortcut's control `shortcut` records, Escape cancels, Return records again and
    // Ctrl+Alt+K is recorded; the keyboard is on the control, or on the recording, after each key.
    void recordCancelAndRecordAgain(const std::string& shortcut) const {
        ASSERT_NO_FATAL_FAILURE(press(shortcut, "Return"));
        rests("Press the keys you want", "while it records");
        ASSERT_NO_FATAL_FAILURE(press("", "Escape"));
        rests("Shortcut Ctrl+Shift+Space", "after the recording was cancelled");
        ASSERT_NO_FATAL_FAILURE(press("", "Return"));
        rests("Press the keys you want", "while it records");
        ASSERT_NO_FATAL_FAILURE(press("", "ctrl+alt+k"));
        rests("Shortcut Ctrl+Alt+K", "after a shortcut was recorded");
    }
};

}  // namespace vantorel::app::e2e
