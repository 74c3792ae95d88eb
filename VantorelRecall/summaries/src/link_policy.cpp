#include "vantorel/summaries/link_policy.hpp"

#include <algorithm>
#include <cctype>

#include "moment_address.hpp"

namespace vantorel::summaries {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// Spaces and control characters never belong in an address; refusing them keeps a crafted
// address from meaning one thing here and another to the program that opens it.
bool isPlainAddress(std::string_view address) {
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

}  // namespace

std::optional<OpenableLink> openableLink(std::string_view address) {
    if (!isPlainAddress(address)) {
        return std::nullopt;
    }
    if (const auto id = momentAddressId(address)) {
        if (kMomentAddressPrefix.size() + id->size() != address.size()) {
            return std::nullopt;
        }
        return OpenableLink{OpenableLink::Kind::moment, std::string(*id)};
    }
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (startsWithNoCase(address, scheme)) {
            const auto rest = address.substr(scheme.size());
            if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
                return std::nullopt;
            }
            return OpenableLink{OpenableLink::Kind::web, std::string(address)};
        }
    }
    return std::nullopt;
}

}  // namespace vantorel::summaries
