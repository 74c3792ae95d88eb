#include "vantorel/shim/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "vantorel/common/utf8.hpp"

namespace vantorel::shim {

void log(std::string_view message) {
    if (!common::is_valid_utf8(message)) return;
    std::string line = "capture-shim: ";
    line += message;
    line += '\n';
    // One write per line keeps lines from different threads apart; a short write to a pipe of
    // this size does not happen, and a failed log line is not worth reporting.
    ssize_t written;
    do {
        written = ::write(STDERR_FILENO, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
}

}  // namespace vantorel::shim
