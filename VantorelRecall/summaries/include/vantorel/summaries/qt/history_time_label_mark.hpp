// One time label of the history drawn again over the history text in a stronger colour (the
// playhead's slot, or the one under the pointer), so that moving the playhead or the pointer
// never edits the history document: an edit there lays the whole document out again and redraws
// its view. The mark's own small document, shown by a TextEdit laid over the history's with the
// same width and padding, repeats the label's paragraph with everything but the label
// transparent, so the label's glyphs and underline land exactly on the history's own.
// Threading: GUI thread only, like the documents it reads and writes.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <qqmlregistration.h>
#include <optional>

#include "vantorel/summaries/qt/day_summary_document.hpp"

namespace vantorel::summaries {

class HistoryTimeLabelMark : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the history document controller")
    Q_PROPERTY(QQuickTextDocument* textDocument READ textDocument WRITE setTextDocument NOTIFY textDocumentChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // How far below the history document's top the mark's document is drawn.
    Q_PROPERTY(qreal y READ y NOTIFY changed)
    // The label's characters in the history document, so the view can step aside for a selection.
    Q_PROPERTY(int start READ start NOTIFY changed)
    Q_PROPERTY(int end READ end NOTIFY changed)

public:
    using QObject::QObject;

    [[nodiscard]] QQuickTextDocument* textDocument() const { return textDocument_; }
    void setTextDocument(QQuickTextDocument* document);
    [[nodiscard]] bool shown() const { return label_.has_value(); }
    [[nodiscard]] qreal y() const { return y_; }
    [[nodiscard]] int start() const { return label_ ? label_->location : 0; }
    [[nodiscard]] int end() const { return label_ ? label_->end() : 0; }

    // Draws the label at `label` of `history` over it in `colour`, the label's paragraph laid out
    // where it is now; nothing when the range lies outside the document.
    void show(QTextDocument& history, CharacterRange label, const QColor& colour);
    void hide();

Q_SIGNALS:
    void textDocumentChanged();
    void changed();

private:
    // The label's paragraph into the mark's document, once both are known.
    void write();

    QPointer<QQuickTextDocument> textDocument_;
    QPointer<QTextDocument> history_;
    std::optional<CharacterRange> label_;
    QColor colour_;
    qreal y_ = 0;
};

}  // namespace vantorel::summaries
