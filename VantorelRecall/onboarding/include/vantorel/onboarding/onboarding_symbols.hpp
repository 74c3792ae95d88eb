// The icons of the onboarding and permission views, drawn here as small stroke SVGs on a 24-unit
// grid and named like the symbols the views ask for; url() colours one for an Image source.
// An unknown name draws nothing.
// Threading: GUI thread (a QML singleton); the table itself is constant.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vantorel::onboarding {

class OnboardingSymbols final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // A data URL of the symbol in `color`; empty for an unknown name.
    Q_INVOKABLE static QString url(const QString& name, const QColor& color);
};

}  // namespace vantorel::onboarding
