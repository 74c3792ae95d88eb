// Inserts the inline runs of the streaming Markdown renderer at a QTextCursor as character
// formats over a base format: strong as bold, emphasis as italic, code spans in the fixed-pitch
// font, links as anchors. Only an address the link allow-list accepts becomes an anchor; any
// other link is shown as its plain label, so nothing unexpected can be opened from it.
// Threading: the thread that owns the cursor's document.
#pragma once

#include <QTextCharFormat>
#include <QTextCursor>
#include <string_view>

namespace vantorel::summaries::MarkdownText {

void insertInline(QTextCursor& cursor, std::string_view markdown, const QTextCharFormat& base);

}  // namespace vantorel::summaries::MarkdownText
