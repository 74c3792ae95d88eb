// One element of an application's accessibility tree, read through named attributes with the
// names and value kinds the capture helper's readers expect ("AXRole", "AXChildren", ...).
// A provider (AT-SPI2 for live applications, fixture trees for tests) answers each attribute
// with a typed value or with nothing; nothing stands for a read error, a missing attribute or
// an application that does not answer. Reads never fail in any other way.
// Threading: an element and the provider that made it are used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantorel::accessibility {

// Booleans are numbers too (0 and 1), as an "AXFocused" reader expects.
struct Number {
    double value = 0;
    bool operator==(const Number&) const = default;
};
// A URL object, as opposed to a text that happens to hold an address.
struct Url {
    std::string absolute;
    bool operator==(const Url&) const = default;
};
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};
struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};
// A value of a kind no reader uses; readers treat it like any other unexpected type.
struct OtherValue {
    bool operator==(const OtherValue&) const = default;
};

class Element;
using ElementRef = std::shared_ptr<const Element>;
using ElementList = std::vector<ElementRef>;

using AttributeValue = std::variant<std::string, Number, Url, Point, Size, ElementRef, ElementList, OtherValue>;

class Element {
public:
    virtual ~Element() = default;

    [[nodiscard]] virtual std::optional<AttributeValue> attribute(std::string_view name) const = 0;
    // Stands in for the platform's element hash: equal for two references to one element, and
    // possibly equal for two different elements.
    [[nodiscard]] virtual std::uint64_t identity_hash() const = 0;
};

namespace attribute {
inline constexpr std::string_view role = "AXRole";
inline constexpr std::string_view subrole = "AXSubrole";
inline constexpr std::string_view title = "AXTitle";
inline constexpr std::string_view description = "AXDescription";
inline constexpr std::string_view identifier = "AXIdentifier";
inline constexpr std::string_view value = "AXValue";
inline constexpr std::string_view url = "AXURL";
inline constexpr std::string_view plain_url = "URL";
inline constexpr std::string_view address = "AXAddress";
inline constexpr std::string_view document = "AXDocument";
inline constexpr std::string_view plain_document = "Document";
inline constexpr std::string_view focused = "AXFocused";
inline constexpr std::string_view selected_text = "AXSelectedText";
inline constexpr std::string_view children = "AXChildren";
inline constexpr std::string_view position = "AXPosition";
inline constexpr std::string_view size = "AXSize";
inline constexpr std::string_view focused_window = "AXFocusedWindow";
inline constexpr std::string_view main_window = "AXMainWindow";
}  // namespace attribute

namespace role {
inline constexpr std::string_view application = "AXApplication";
inline constexpr std::string_view window = "AXWindow";
inline constexpr std::string_view web_area = "AXWebArea";
inline constexpr std::string_view heading = "AXHeading";
inline constexpr std::string_view static_text = "AXStaticText";
inline constexpr std::string_view text_field = "AXTextField";
inline constexpr std::string_view text_area = "AXTextArea";
inline constexpr std::string_view link = "AXLink";

// Roles of elements that hold a page or document: their content is the page, not the
// application's own chrome.
inline constexpr std::string_view document_like[] = {"AXWebArea", "AXBrowser", "AXWebDocument", "AXDocument"};
[[nodiscard]] inline bool is_document_like(const std::optional<std::string>& role) {
    if (!role) return false;
    for (const std::string_view candidate : document_like) {
        if (*role == candidate) return true;
    }
    return false;
}
}  // namespace role

namespace subrole {
inline constexpr std::string_view secure_text_field = "AXSecureTextField";
inline constexpr std::string_view standard_window = "AXStandardWindow";
inline constexpr std::string_view dialog = "AXDialog";
}  // namespace subrole

// The decimal text of a number: whole values without a fractional part ("1"), others in
// their shortest round-trip form ("0.5").
[[nodiscard]] std::string number_text(Number number);

// A text value unchanged, a number as its decimal text, anything else nothing.
[[nodiscard]] std::optional<std::string> read_text(const Element& element, std::string_view name);
// A text value only; a number gives nothing.
[[nodiscard]] std::optional<std::string> read_string(const Element& element, std::string_view name);
// An element value only.
[[nodiscard]] ElementRef read_element(const Element& element, std::string_view name);
// A list of elements only; any other value, or none, gives nothing.
[[nodiscard]] std::optional<ElementList> read_children(const Element& element);

}  // namespace vantorel::accessibility
