#include "vantorel/harness/fence.hpp"

namespace vantorel::harness {

std::string untrusted(std::string_view kind, std::string_view text) {
    std::string fenced = "<<<VANTOREL_DATA kind=";
    fenced.append(kind).append(">>>\n");
    for (std::size_t at = 0;;) {
        const std::size_t found = text.find(kFenceClose, at);
        if (found == std::string_view::npos) {
            fenced.append(text.substr(at));
            break;
        }
        fenced.append(text.substr(at, found - at)).append(kFenceCloseReplacement);
        at = found + kFenceClose.size();
    }
    fenced.append("\n").append(kFenceClose);
    return fenced;
}

}  // namespace vantorel::harness
