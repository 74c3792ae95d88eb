#include "vantorel/recall_testing/contrast_ratio.hpp"

#include <QtQuick/QQuickItem>

#include <algorithm>
#include <cmath>
#include <map>

namespace vantorel::recall_testing {
namespace {

double relativeLuminance(const QColor& color) {
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int legiblePixels(const QImage& shot, const QRect& area, double ratio) {
    const QRect box = area.intersected(shot.rect());
    std::map<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) ++counts[shot.pixel(x, y) | 0xff000000];
    }
    if (counts.empty()) return 0;
    const QRgb fill = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                          return a.second < b.second;
                      })->first;
    int legible = 0;
    for (const auto& [colour, count] : counts)
        legible += contrastRatio(QColor(colour), QColor(fill)) >= ratio ? count : 0;
    return legible;
}

QStringList illegibleTexts(const QImage& shot, QQuickItem& root) {
    QStringList illegible;
    const auto opaque = [](const QQuickItem* item) {
        for (; item; item = item->parentItem()) {
            if (item->opacity() < 1) return false;
        }
        return true;
    };
    const auto walk = [&](const auto& self, QQuickItem& item) -> void {
        if (!item.isVisible()) return;
        const bool drawsText =
            item.inherits("QQuickText") || item.inherits("QQuickTextEdit") || item.inherits("QQuickTextInput");
        const QString text = drawsText ? item.property("text").toString() : QString();
        const QRect box = item.mapRectToScene(QRectF(0, 0, item.width(), item.height())).toAlignedRect();
        if (!text.trimmed().isEmpty() && item.isEnabled() && opaque(&item) && shot.rect().contains(box) &&
            legiblePixels(shot, box) == 0) {
            illegible << QStringLiteral("\"%1\" at %2,%3").arg(text).arg(box.x()).arg(box.y());
        }
        for (auto* child : item.childItems()) self(self, *child);
    };
    walk(walk, root);
    return illegible;
}

}  // namespace vantorel::recall_testing
