#include "vantorel/chrome/recall_symbol.hpp"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtQuick/QQuickWindow>
#include <QtSvg/QSvgRenderer>

#include <cmath>
#include <map>

#include "vantorel/common/mutex.hpp"
#include "vantorel/shell/engine_services.hpp"

namespace vantorel::chrome {

// A symbol's parsed SVG. Parsing was most of what making a symbol cost, and a search makes a
// filmstrip cell, with its symbols, for every match it shows.
struct SymbolDrawing {
    explicit SymbolDrawing(const QString& file) : renderer(file) {}
    common::Mutex lock;
    QSvgRenderer renderer GUARDED_BY(lock);
};

namespace {

std::shared_ptr<SymbolDrawing> drawingOf(const QString& path) {
    return std::make_shared<SymbolDrawing>(QLatin1Char(':') + path);
}

}  // namespace

SymbolDrawings::SymbolDrawings() = default;
SymbolDrawings::~SymbolDrawings() = default;

std::shared_ptr<SymbolDrawing> SymbolDrawings::drawingAt(const QString& path) {
    auto& drawing = drawings_[path];
    if (!drawing) drawing = drawingOf(path);
    return drawing;
}

bool SymbolDrawings::firstWarningOf(const QString& name) {
    if (warned_.contains(name)) return false;
    warned_.insert(name);
    return true;
}

QUrl recallSymbolUrl(const QString& name) {
    static const QRegularExpression symbolName(QStringLiteral("^[a-z0-9]+(\\.[a-z0-9]+)*$"));
    if (!symbolName.match(name).hasMatch()) return {};
    const QString path = QStringLiteral(":/qt/qml/Vantorel/Chrome/symbols/") + name + QStringLiteral(".svg");
    if (!QFile::exists(path)) return {};
    return QUrl(QStringLiteral("qrc") + path);
}

RecallSymbol::RecallSymbol(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitSize(pointSize_, pointSize_);
}

RecallSymbol::~RecallSymbol() = default;

void RecallSymbol::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    drawing_.reset();
    auto* drawings = shell::EngineServices::of<SymbolDrawings>(this);
    if (const QUrl url = recallSymbolUrl(name); !url.isEmpty()) {
        drawing_ = drawings != nullptr ? drawings->drawingAt(url.path()) : drawingOf(url.path());
    } else if (!name.isEmpty() && (drawings == nullptr || drawings->firstWarningOf(name))) {
        qWarning("RecallSymbol: no symbol named \"%s\"", qPrintable(name));
    }
    Q_EMIT nameChanged();
    update();
}

void RecallSymbol::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    Q_EMIT colorChanged();
    update();
}

void RecallSymbol::setPointSize(qreal size) {
    if (qFuzzyCompare(size, pointSize_)) return;
    pointSize_ = size;
    setImplicitSize(size, size);
    Q_EMIT pointSizeChanged();
    update();
}

void RecallSymbol::paint(QPainter* painter) {
    if (!drawing_ || pointSize_ <= 0) return;
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int pixels = static_cast<int>(std::ceil(pointSize_ * scale));
    // The SVGs are drawn in black; the colour replaces it, keeping the drawing's coverage.
    QImage glyph(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter glyphPainter(&glyph);
        glyphPainter.setRenderHint(QPainter::Antialiasing);
        const common::LockGuard drawing(drawing_->lock);
        drawing_->renderer.render(&glyphPainter, QRectF(0, 0, pixels, pixels));
        glyphPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        glyphPainter.fillRect(glyph.rect(), color_);
    }
    const QRectF target((width() - pointSize_) / 2, (height() - pointSize_) / 2, pointSize_, pointSize_);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, glyph);
}

}  // namespace vantorel::chrome
