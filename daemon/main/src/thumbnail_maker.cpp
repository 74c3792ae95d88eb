#include "vantorel/daemon/thumbnail_maker.hpp"

namespace vantorel::daemon {

// The still resizer belongs to the video codec module; until it is part of the build every
// thumbnail request falls back to the full still, which the reader reports and serves.
std::expected<common::SecureBuffer, std::string> make_still_thumbnail(std::span<const std::uint8_t>, std::uint32_t) {
    return std::unexpected(std::string("thumbnails are not built yet"));
}

}  // namespace vantorel::daemon
