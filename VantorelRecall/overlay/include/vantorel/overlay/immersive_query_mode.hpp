// The query bar's two modes, Search and Ask, with the texts the bar shows for each.
// A plain value: safe on any thread.
#pragma once

#include <QtCore/QString>

#include <optional>

namespace vantorel::overlay {

enum class ImmersiveQueryMode { search, ask };

struct ImmersiveQueryModeTexts {
    QString rawValue;
    QString title;
    QString symbol;
    QString placeholder;
    QString toggleHelp;
};

const ImmersiveQueryModeTexts& textsOf(ImmersiveQueryMode mode);
std::optional<ImmersiveQueryMode> queryModeFromRaw(const QString& raw);
inline ImmersiveQueryMode toggled(ImmersiveQueryMode mode) {
    return mode == ImmersiveQueryMode::search ? ImmersiveQueryMode::ask : ImmersiveQueryMode::search;
}

}  // namespace vantorel::overlay
