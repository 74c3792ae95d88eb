// Fills a QML TextEdit's document with one Markdown block's inline runs (strong, emphasis, code
// spans, links) over a base font and colour. The text is never read as HTML: the runs are
// inserted with character formats, and only an address the link allow-list accepts becomes a
// link, tinted in `linkColor`. The document is rebuilt whenever the text or the style changes.
// Threading: GUI thread, like the document it fills.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <qqmlregistration.h>

namespace vantorel::chat {

class ChatInlineText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* textDocument READ textDocument WRITE setTextDocument NOTIFY textDocumentChanged)
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)

public:
    explicit ChatInlineText(QObject* parent = nullptr);

    [[nodiscard]] QQuickTextDocument* textDocument() const { return textDocument_; }
    void setTextDocument(QQuickTextDocument* document);
    [[nodiscard]] const QString& markdown() const { return markdown_; }
    void setMarkdown(const QString& markdown);
    [[nodiscard]] const QFont& font() const { return font_; }
    void setFont(const QFont& font);
    [[nodiscard]] const QColor& color() const { return color_; }
    void setColor(const QColor& color);
    [[nodiscard]] const QColor& linkColor() const { return linkColor_; }
    void setLinkColor(const QColor& color);

Q_SIGNALS:
    void textDocumentChanged();
    void markdownChanged();
    void fontChanged();
    void colorChanged();
    void linkColorChanged();

private:
    void rebuild();

    QPointer<QQuickTextDocument> textDocument_;
    QString markdown_;
    QFont font_;
    QColor color_{Qt::white};
    QColor linkColor_{Qt::white};
};

}  // namespace vantorel::chat
