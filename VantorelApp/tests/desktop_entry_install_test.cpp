#include <gtest/gtest.h>

#include "vantorel/app/desktop_entry_install.hpp"

namespace vantorel::app {
namespace {

// The Exec line a launcher splits back into the one path, whatever the path holds.
TEST(DesktopEntry, ExecQuotesThePathAsTheDesktopEntryFormatAsks) {
    const struct {
        std::string path;
        std::string exec;
        std::string tryExec;
    } cases[] = {
        {"/opt/Vantorel/Vantorel", R"(Exec="/opt/Vantorel/Vantorel")", "TryExec=/opt/Vantorel/Vantorel"},
        {"/home/a b/Vantorel", R"(Exec="/home/a b/Vantorel")", "TryExec=/home/a b/Vantorel"},
        {R"(/x/"q"/$HOME/`c`/100%/Vantorel)", R"(Exec="/x/\\"q\\"/\\$HOME/\\`c\\`/100%%/Vantorel")",
         R"(TryExec=/x/"q"/$HOME/`c`/100%/Vantorel)"},
        {R"(/x\y/Vantorel)", R"(Exec="/x\\\\y/Vantorel")", R"(TryExec=/x\\y/Vantorel)"},
    };
    for (const auto& c : cases) {
        const auto text = VantorelDesktopEntry::entryText(c.path);
        EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n" + c.tryExec + "\n"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace vantorel::app
