// The addresses the settings accept for the model download endpoint and the assistant's base
// URL: http or https with a host, nothing else (no file:, no bare paths). The daemon keeps its
// own rules on top (which hosts receive a token, loopback pinning).
// Threading: a pure function, callable from any thread.
#pragma once

#include <string_view>

namespace vantorel::settings {

inline constexpr std::string_view kWebAddressRefusal = "Use an address that starts with http:// or https://.";

[[nodiscard]] bool isWebAddress(std::string_view text) noexcept;

}  // namespace vantorel::settings
