// Window titles in each text encoding X11 allows, read back as UTF-8: tables of the encodings'
// byte forms, and titles that Xlib's own encoder turned into COMPOUND_TEXT on the test session's
// display, set as the only name of a real window.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "vantorel/screen/display_connection.hpp"
#include "vantorel/screen/text_property.hpp"
#include "vantorel/screen/window_list.hpp"
#include "vantorel/test_support/x11_window.hpp"
#include "vantorel/test_support/eventually.hpp"

namespace vantorel::screen {
namespace {

std::string decoded(std::string_view bytes, TextEncoding encoding) {
    return decode_text_property({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, encoding);
}

TEST(TextProperty, EachEncodingReadsAsUtf8) {
    const struct {
        const char* name;
        std::string bytes;
        TextEncoding encoding;
        std::string text;
    } cases[] = {
        {"STRING is Latin-1", "Caf\xe9 na\xefve", TextEncoding::String, "Caf\u00e9 na\u00efve"},
        {"STRING keeps tabs, drops other controls",
         "a\tb\x01"
         "c",
         TextEncoding::String, "a\tbc"},
        {"COMPOUND_TEXT starts in Latin-1",
         "Gr\xfc\xdf"
         "e",
         TextEncoding::CompoundText, "Gr\u00fc\u00dfe"},
        {"a 96-character set: Greek", "x \x1b-F\xd9\xec\xdd", TextEncoding::CompoundText, "x \u03a9\u03bc\u03ad"},
        {"a 96-character set: Cyrillic", "\x1b-L\xbf\xe0\xd8", TextEncoding::CompoundText, "\u041f\u0440\u0438"},
        {"a 94x94 set in the right half: JIS X 0208", "\x1b$)B\xc6\xfc\xcb\xdc", TextEncoding::CompoundText,
         "\u65e5\u672c"},
        {"a 94x94 set in the left half: GB 2312", "\x1b$(AVP", TextEncoding::CompoundText, "\u4e2d"},
        {"back to ASCII after a set", "\x1b$)B\xc6\xfc\x1b(B ok", TextEncoding::CompoundText, "\u65e5 ok"},
        {"a UTF-8 segment", "a\x1b%G\xe2\x82\xac\x1b%@b", TextEncoding::CompoundText, "a\u20acb"},
        {"an extended segment names its encoding", "\x1b%/1\x80\x8ciso8859-14\x02\xa1", TextEncoding::CompoundText,
         "\u1e02"},
        {"direction controls are skipped",
         "\x9b"
         "1]ab\x9b]",
         TextEncoding::CompoundText, "ab"},
        {"a byte its set cannot read", "\x1b$)B\xc6", TextEncoding::CompoundText, "\ufffd"},
        {"UTF8_STRING as it is", "\u65e5\u672c \u00e9", TextEncoding::Utf8String, "\u65e5\u672c \u00e9"},
        {"UTF8_STRING with a bad byte", "a\xffz", TextEncoding::Utf8String, "a\ufffdz"},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.bytes, c.encoding), c.text) << c.name;
}

// As XTerm names its windows: only WM_NAME, in COMPOUND_TEXT made by Xlib.
TEST(TextProperty, AWindowNamedOnlyInCompoundTextHasItsTitle) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test session's display";
    if (!std::setlocale(LC_CTYPE, "C.UTF-8") || !XSupportsLocale()) GTEST_SKIP() << "Xlib has no UTF-8 locale here";
    ::Display* xlib = XOpenDisplay(nullptr);
    ASSERT_NE(xlib, nullptr);
    auto opened = DisplayConnection::open(test_support::session_display());
    ASSERT_TRUE(opened) << opened.error().message;
    for (std::string title : {"Gr\u00fc\u00dfe aus K\u00f6ln", "\u03a9\u03bc\u03ad\u03b3\u03b1 shell",
                              "\u65e5\u672c\u8a9e \u2014 vim", "\u041f\u0440\u0438\u0432\u0435\u0442 \u20ac"}) {
        SCOPED_TRACE(title);
        char* list[] = {title.data()};
        XTextProperty property{};
        ASSERT_EQ(Xutf8TextListToTextProperty(xlib, list, 1, XCompoundTextStyle, &property), Success);
        ASSERT_EQ(property.encoding, XInternAtom(xlib, "COMPOUND_TEXT", False));
        const Window window = XCreateSimpleWindow(xlib, DefaultRootWindow(xlib), 40, 40, 200, 120, 0, 0, 0);
        XSetWMName(xlib, window, &property);
        XFree(property.value);
        XMapWindow(xlib, window);
        XSync(xlib, False);
        std::optional<std::string> name;
        test_support::eventually([&] {
            if (auto windows = list_on_screen_windows(*opened)) {
                for (const auto& info : *windows) {
                    if (info.id == window) name = info.name;
                }
            }
            return name.has_value();
        });
        EXPECT_EQ(name, title);
        XDestroyWindow(xlib, window);
        XSync(xlib, False);
    }
    XCloseDisplay(xlib);
}

}  // namespace
}  // namespace vantorel::screen
