// The addresses the settings accept for the model download endpoint and the assistant's base
// URL: http or https with a host, nothing else (no file:, no bare paths). The daemon keeps its
// own rules on top (which hosts receive a token, loopback pinning).
// Threading: pure functions, callable from any thread.
#pragma once

#include <QtCore/QString>

#include <string_view>

namespace vantorel::settings {

inline constexpr std::string_view kWebAddressRefusal = "Use an address that starts with http:// or https://.";

[[nodiscard]] bool isWebAddress(std::string_view text) noexcept;

// A typed address without the white space around it; line breaks stay, for isWebAddress to
// refuse. Empty when nothing but blanks was typed.
[[nodiscard]] QString trimmedAddressDraft(const QString& text);

}  // namespace vantorel::settings
