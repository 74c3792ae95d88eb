#include "vantorel/daemon/packing/thumbnail_maker.hpp"

#include "vantorel/codec/thumbnail.hpp"

namespace vantorel::daemon {

std::expected<common::SecureBuffer, std::string> make_still_thumbnail(std::span<const std::uint8_t> jpeg,
                                                                      std::uint32_t max_edge) {
    auto thumbnail = codec::still_thumbnail(jpeg, max_edge);
    if (!thumbnail) return std::unexpected(thumbnail.error().text());
    return std::move(*thumbnail);
}

}  // namespace vantorel::daemon
