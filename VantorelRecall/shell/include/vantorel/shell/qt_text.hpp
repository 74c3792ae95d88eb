// Text of the daemon's replies and the application's own UTF-8 strings, as Qt text.
#pragma once

#include <QtCore/QString>

#include <string_view>

namespace vantorel::shell {

[[nodiscard]] inline QString q(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace vantorel::shell
