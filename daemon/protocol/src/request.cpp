#include "vantorel/protocol/request.hpp"

#include "request_names.hpp"

namespace vantorel::protocol {

std::string_view wire_name(const Request& request) noexcept {
    return detail::kRequestWireNames[request.body.index()];
}

namespace detail {

std::string expected_one_of(std::span<const std::string_view> names) {
    if (names.size() == 1) return "`" + std::string(names[0]) + "`";
    if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
    return out;
}

}  // namespace detail
}  // namespace vantorel::protocol
