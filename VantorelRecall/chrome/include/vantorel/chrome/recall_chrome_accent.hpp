// The one accent colour of every overlay surface: the chrome's controls, the recall screen's ray
// and the keyboard-focus ring. QML reads it as RecallChromePalette.accent, which takes it from the
// RecallChromeAccent singleton. Threading: constants; any thread.
#pragma once

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vantorel::chrome {

struct AccentRgb {
    double red = 0;
    double green = 0;
    double blue = 0;
};
inline constexpr AccentRgb accentRgb{1.0, 0.2, 0.14};

class RecallChromeAccent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor color READ color CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static QColor color() {
        return QColor::fromRgbF(float(accentRgb.red), float(accentRgb.green), float(accentRgb.blue));
    }
};

}  // namespace vantorel::chrome
