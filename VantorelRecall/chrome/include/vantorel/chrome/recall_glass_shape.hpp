// The outline of a glass surface, for QML: RecallGlass { shape: RecallGlassShape.Capsule }.
// Rounded takes the surface's cornerRadius; Circle is the centred circle of the shorter side;
// Capsule rounds the shorter side fully.
// Threading: a namespace of enum values, no state.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

namespace vantorel::chrome {

class RecallGlassShape : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("RecallGlassShape only names shapes")
public:
    enum Kind { Rounded, Circle, Capsule };
    Q_ENUM(Kind)
};

}  // namespace vantorel::chrome
