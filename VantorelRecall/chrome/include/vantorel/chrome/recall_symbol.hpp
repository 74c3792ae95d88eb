// A symbol of the bundled set by its symbol name ("xmark", "app.dashed"), drawn in one colour at
// a point size: the symbol fills a pointSize × pointSize square (its implicit size), centred in
// the item. The set is the folder symbols/ of this module, one SVG per name; recallSymbolUrl is
// the one place a name becomes a file. An unknown name draws nothing and warns: once for the
// SymbolDrawings of the item's engine (shell::EngineServices), at each naming for an item without.
// Threading: GUI thread; paint() runs on the render thread while the GUI thread waits. Every item
// of one name in the engines given one SymbolDrawings draws the one parsed drawing of that symbol,
// which a render thread takes under its lock (each window may have a render thread of its own).
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickPaintedItem>

#include <map>
#include <memory>

namespace vantorel::chrome {

struct SymbolDrawing;

// The drawings of the symbols shown so far, and the unknown names already warned of: the set is
// the bundled folder, so they are few and small, and the composition root keeps them for the
// program's life (recall::ScreenServices).
class SymbolDrawings final {
public:
    SymbolDrawings();
    ~SymbolDrawings();
    SymbolDrawings(const SymbolDrawings&) = delete;
    SymbolDrawings& operator=(const SymbolDrawings&) = delete;

    // The parsed drawing of the symbol resource at `path`, parsed on first use.
    [[nodiscard]] std::shared_ptr<SymbolDrawing> drawingAt(const QString& path);
    // True the first time only.
    [[nodiscard]] bool firstWarningOf(const QString& name);

private:
    std::map<QString, std::shared_ptr<SymbolDrawing>> drawings_;
    QSet<QString> warned_;
};

// The resource of a symbol, or an empty URL when the name is not a symbol of the set.
[[nodiscard]] QUrl recallSymbolUrl(const QString& name);

class RecallSymbol : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal pointSize READ pointSize WRITE setPointSize NOTIFY pointSizeChanged)
    Q_PROPERTY(bool known READ known NOTIFY nameChanged)

public:
    explicit RecallSymbol(QQuickItem* parent = nullptr);
    ~RecallSymbol() override;

    [[nodiscard]] QString name() const { return name_; }
    void setName(const QString& name);
    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color);
    [[nodiscard]] qreal pointSize() const { return pointSize_; }
    void setPointSize(qreal size);
    [[nodiscard]] bool known() const { return drawing_ != nullptr; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void nameChanged();
    void colorChanged();
    void pointSizeChanged();

private:
    QString name_;
    QColor color_ = Qt::white;
    qreal pointSize_ = 14;
    std::shared_ptr<SymbolDrawing> drawing_;
};

}  // namespace vantorel::chrome
