#include "vantorel/chat/chat_inline_text.hpp"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "vantorel/summaries/qt/markdown_text.hpp"

namespace vantorel::chat {

ChatInlineText::ChatInlineText(QObject* parent) : QObject(parent) {}

void ChatInlineText::setTextDocument(QQuickTextDocument* document) {
    textDocument_ = document;
    Q_EMIT textDocumentChanged();
    rebuild();
}

void ChatInlineText::setMarkdown(const QString& markdown) {
    if (markdown == markdown_) return;
    markdown_ = markdown;
    Q_EMIT markdownChanged();
    rebuild();
}

void ChatInlineText::setFont(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    Q_EMIT fontChanged();
    rebuild();
}

void ChatInlineText::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    Q_EMIT colorChanged();
    rebuild();
}

void ChatInlineText::setLinkColor(const QColor& color) {
    if (color == linkColor_) return;
    linkColor_ = color;
    Q_EMIT linkColorChanged();
    rebuild();
}

void ChatInlineText::rebuild() {
    if (textDocument_ == nullptr) return;
    QTextDocument* document = textDocument_->textDocument();
    document->setDefaultFont(font_);
    document->setDocumentMargin(0);
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    QTextCharFormat base;
    base.setFont(font_);
    base.setForeground(color_);
    cursor.setCharFormat(base);
    const QByteArray utf8 = markdown_.toUtf8();
    summaries::MarkdownText::insertInline(cursor, std::string_view(utf8.constData(), std::size_t(utf8.size())), base);
    // Links keep the insertion's underline and take the link colour.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            if (!piece.charFormat().isAnchor()) continue;
            QTextCursor link(document);
            link.setPosition(piece.position());
            link.setPosition(piece.position() + piece.length(), QTextCursor::KeepAnchor);
            QTextCharFormat tint;
            tint.setForeground(linkColor_);
            link.mergeCharFormat(tint);
        }
    }
}

}  // namespace vantorel::chat
