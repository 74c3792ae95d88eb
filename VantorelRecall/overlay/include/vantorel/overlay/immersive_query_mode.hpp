// The query bar's two modes, Search and Ask, with the texts the bar shows for each.
// A plain value: safe on any thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

namespace vantorel::overlay {

// QML reads them as `ImmersiveQueryMode.Search` and `ImmersiveQueryMode.Ask`.
namespace ImmersiveQueryModes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ImmersiveQueryMode)
enum class ImmersiveQueryMode { Search, Ask };
Q_ENUM_NS(ImmersiveQueryMode)
}  // namespace ImmersiveQueryModes
using ImmersiveQueryModes::ImmersiveQueryMode;

struct ImmersiveQueryModeTexts {
    QString title;
    QString symbol;
    QString placeholder;
    QString toggleHelp;
};

const ImmersiveQueryModeTexts& textsOf(ImmersiveQueryMode mode);
inline ImmersiveQueryMode toggled(ImmersiveQueryMode mode) {
    return mode == ImmersiveQueryMode::Search ? ImmersiveQueryMode::Ask : ImmersiveQueryMode::Search;
}

}  // namespace vantorel::overlay
