#include "vantorel/summaries/qt/markdown_text.hpp"

#include <QFontDatabase>

#include "vantorel/summaries/link_policy.hpp"
#include "vantorel/summaries/streaming_markdown.hpp"

namespace vantorel::summaries::MarkdownText {

void insertInline(QTextCursor& cursor, std::string_view markdown, const QTextCharFormat& base) {
    for (const auto& run : StreamingMarkdown::attributedInline(markdown)) {
        QTextCharFormat format = base;
        if (hasStyle(run.style, InlineStyle::strong)) {
            format.setFontWeight(QFont::Bold);
        }
        if (hasStyle(run.style, InlineStyle::emphasis)) {
            format.setFontItalic(true);
        }
        if (hasStyle(run.style, InlineStyle::code)) {
            format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        }
        if (!run.link.empty() && openableLink(run.link)) {
            format.setAnchor(true);
            format.setAnchorHref(QString::fromStdString(run.link));
            format.setFontUnderline(true);
        }
        cursor.insertText(QString::fromStdString(run.text), format);
    }
}

}  // namespace vantorel::summaries::MarkdownText
