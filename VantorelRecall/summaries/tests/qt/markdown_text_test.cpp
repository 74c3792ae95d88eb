#include "vantorel/summaries/qt/markdown_text.hpp"

#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace vantorel::summaries {
namespace {

struct Fragment {
    std::string text;
    bool bold;
    bool italic;
    std::string href;
    bool operator==(const Fragment&) const = default;
};

std::vector<Fragment> fragmentsOf(const QTextDocument& document) {
    std::vector<Fragment> fragments;
    for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
        const auto fragment = it.fragment();
        const auto format = fragment.charFormat();
        fragments.push_back({fragment.text().toStdString(), format.fontWeight() == QFont::Bold, format.fontItalic(),
                             format.isAnchor() ? format.anchorHref().toStdString() : ""});
    }
    return fragments;
}

TEST(MarkdownTextTest, RunsBecomeFormatsAndOnlyAllowedLinksBecomeAnchors) {
    QTextDocument document;
    QTextCursor cursor(&document);
    MarkdownText::insertInline(cursor,
                               "**a** *b* [web](https://example.org) [bad](file:///etc/passwd) "
                               "vantorel://moment/m-1 <i>html</i>",
                               QTextCharFormat());
    EXPECT_EQ(fragmentsOf(document), (std::vector<Fragment>{
                                         {"a", true, false, ""},
                                         {" ", false, false, ""},
                                         {"b", false, true, ""},
                                         {" ", false, false, ""},
                                         {"web", false, false, "https://example.org"},
                                         {" bad ", false, false, ""},
                                         {"moment", false, false, "vantorel://moment/m-1"},
                                         {" <i>html</i>", false, false, ""},
                                     }));
}

}  // namespace
}  // namespace vantorel::summaries
