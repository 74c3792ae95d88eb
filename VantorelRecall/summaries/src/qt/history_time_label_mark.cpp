#include "vantorel/summaries/qt/history_time_label_mark.hpp"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace vantorel::summaries {

void HistoryTimeLabelMark::setTextDocument(QQuickTextDocument* document) {
    if (textDocument_ == document) return;
    textDocument_ = document;
    if (document) document->textDocument()->setUndoRedoEnabled(false);
    Q_EMIT textDocumentChanged();
    write();
}

void HistoryTimeLabelMark::show(QTextDocument& history, CharacterRange label, const QColor& colour) {
    const QTextBlock block = history.findBlock(label.location);
    if (!block.isValid() || label.end() > block.position() + block.length()) {
        hide();
        return;
    }
    (void)history.documentLayout()->blockBoundingRect(block);  // lays the paragraph out where it is now
    history_ = &history;
    label_ = label;
    colour_ = colour;
    y_ = block.layout()->position().y();
    write();
    Q_EMIT changed();
}

void HistoryTimeLabelMark::write() {
    QTextDocument* own = textDocument_ ? textDocument_->textDocument() : nullptr;
    if (!own || !history_ || !label_) return;
    const QTextBlock block = history_->findBlock(label_->location);
    // The paragraph's spacing above and below is left out: the mark's document starts at its
    // first line, drawn at the paragraph's own place.
    QTextBlockFormat paragraph = block.blockFormat();
    paragraph.setTopMargin(0);
    paragraph.setBottomMargin(0);
    QTextCursor out(own);
    out.beginEditBlock();
    out.select(QTextCursor::Document);
    out.removeSelectedText();
    out.setBlockFormat(paragraph);
    // The rest of the paragraph is kept, transparent, so that it wraps and ends the label's
    // underline as the history's does.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        QTextCharFormat format = fragment.charFormat();
        format.setForeground(label_->contains(fragment.position()) ? colour_ : QColor(Qt::transparent));
        out.insertText(fragment.text(), format);
    }
    out.endEditBlock();
}

void HistoryTimeLabelMark::hide() {
    if (!label_) return;
    label_.reset();
    if (textDocument_) textDocument_->textDocument()->clear();
    Q_EMIT changed();
}

}  // namespace vantorel::summaries
