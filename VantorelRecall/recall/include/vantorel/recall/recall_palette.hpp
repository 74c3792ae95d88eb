// The overlay's named colours and the stable colour of an application, derived from a seed
// string (its desktop id or name) so that it is the same in every run and on every machine.
// QML reads them through the RecallPalette singleton. Threading: constants and a pure function;
// any thread.
#pragma once

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "vantorel/chrome/recall_chrome_accent.hpp"

namespace vantorel::recall {

struct PaletteColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    [[nodiscard]] QColor toQColor() const {
        return QColor::fromRgbF(float(red), float(green), float(blue), float(opacity));
    }
    bool operator==(const PaletteColor&) const = default;
};

class RecallPalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor ray READ ray CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor textPrimary READ textPrimary CONSTANT)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
    Q_PROPERTY(QColor textTertiary READ textTertiary CONSTANT)

public:
    static constexpr PaletteColor rayColor{chrome::accentRgb.red, chrome::accentRgb.green, chrome::accentRgb.blue, 1};
    static constexpr PaletteColor backgroundColor{0.018, 0.016, 0.02, 1};
    static constexpr std::array<PaletteColor, 6> applicationColors{{
        {0.93, 0.20, 0.14, 1},
        {0.86, 0.34, 0.16, 1},
        {0.68, 0.23, 0.42, 1},
        {0.38, 0.34, 0.72, 1},
        {0.19, 0.46, 0.58, 1},
        {0.26, 0.52, 0.39, 1},
    }};

    using QObject::QObject;

    // h = h * 31 + byte over the seed's UTF-8 bytes, wrapping; the index is h read unsigned mod 6.
    [[nodiscard]] static std::size_t appColorIndex(std::string_view seed) noexcept;
    [[nodiscard]] static PaletteColor appColor(std::string_view seed) noexcept {
        return applicationColors[appColorIndex(seed)];
    }

    [[nodiscard]] static QColor ray() { return rayColor.toQColor(); }
    [[nodiscard]] static QColor background() { return backgroundColor.toQColor(); }
    [[nodiscard]] static QColor textPrimary() { return QColor(Qt::white); }
    [[nodiscard]] static QColor textSecondary() { return QColor::fromRgbF(1, 1, 1, 0.82f); }
    [[nodiscard]] static QColor textTertiary() { return QColor::fromRgbF(1, 1, 1, 0.66f); }

    Q_INVOKABLE QColor appColorOf(const QString& seed) const;
};

}  // namespace vantorel::recall
