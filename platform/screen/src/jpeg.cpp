#include "vantorel/screen/jpeg.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <turbojpeg.h>

namespace vantorel::screen {

std::expected<std::vector<std::uint8_t>, ScreenError> encode_jpeg(const StillImage& image, double quality) {
    const ScreenError failed{ScreenErrorCode::EncodeFailed, "the JPEG encoder could not encode the image"};
    if (image.width <= 0 || image.height <= 0 ||
        image.bgrx.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        return std::unexpected(failed);
    }
    std::unique_ptr<void, decltype(&tjDestroy)> encoder(tjInitCompress(), &tjDestroy);
    if (!encoder) return std::unexpected(failed);
    // The encoder's scale starts at 1; 0 would be refused, so the lowest quality maps onto 1.
    const int scaled = std::max(1, static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0)));
    unsigned char* output = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(encoder.get(), image.bgrx.data(), image.width, image.width * 4, image.height,
                                   TJPF_BGRX, &output, &size, TJSAMP_420, scaled, 0);
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(output, &tjFree);
    if (status != 0 || output == nullptr || size == 0) return std::unexpected(failed);
    return std::vector<std::uint8_t>(output, output + size);
}

}  // namespace vantorel::screen
