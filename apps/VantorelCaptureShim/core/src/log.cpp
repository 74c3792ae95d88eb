#include "vantorel/shim_core/log.hpp"

#include "vantorel/common/log.hpp"

namespace vantorel::shim {

void log(std::string_view message) {
    // Never destroyed: the capture threads may still log while the program's statics go away.
    static auto* const logger = new common::Logger("capture-shim", {.invalid_utf8 = common::InvalidUtf8::DropLine});
    logger->write(message);
}

}  // namespace vantorel::shim
