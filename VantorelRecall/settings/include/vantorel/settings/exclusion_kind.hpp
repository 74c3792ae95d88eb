// The kinds of exclusion rule as QML names them, `ExclusionKind.Application` and so on, for the
// settings page and the onboarding to say which list a change is to: each is the rules' own kind
// of the same name, so a kind the rules gain is added here and nowhere else in the views.
// Threading: a plain enumeration; any thread.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "vantorel/common/exclusion_rules.hpp"

namespace vantorel::settings {

namespace ExclusionKinds {
Q_NAMESPACE
QML_NAMED_ELEMENT(ExclusionKind)
enum class ExclusionKind {
    Application = static_cast<int>(common::ExclusionKind::Application),
    WebDomain = static_cast<int>(common::ExclusionKind::WebDomain),
};
Q_ENUM_NS(ExclusionKind)
}  // namespace ExclusionKinds
using ExclusionKinds::ExclusionKind;

static_assert(common::kExclusionKinds.size() == 2, "each kind of exclusion rule has its enumerator here");

// The rules' kind QML named; nothing for a value that names none.
[[nodiscard]] constexpr std::optional<common::ExclusionKind> rulesKind(ExclusionKind kind) noexcept {
    for (const auto rules : common::kExclusionKinds) {
        if (static_cast<int>(rules) == static_cast<int>(kind)) return rules;
    }
    return std::nullopt;
}

}  // namespace vantorel::settings
