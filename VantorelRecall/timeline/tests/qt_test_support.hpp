// For the Qt tests of this module (the test environment provides the application): the
// event-loop wait, JPEG bytes made at test time, a frame of one colour, and a loader the test
// answers by hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "vantorel/recall_testing/eventually.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"

namespace vantorel::timeline::qt_test {

using recall_testing::eventually;

inline common::SecureBuffer jpeg_bytes(int width = 24, int height = 16) {
    const auto jpeg = test_support::make_jpeg(width, height, [](int x, int y) {
        return test_support::Rgb{std::uint8_t(x * 9), std::uint8_t(y * 9), 90};
    });
    return common::SecureBuffer::copy_of(jpeg);
}

// A frame of one opaque colour, as an image read by the fallback reader.
inline DisplayFramePtr solid(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    PixelPicture picture = PixelPicture::bgra(width, height);
    for (int i = 0; i < width * height; ++i) {
        std::uint8_t* pixel = picture.data.data() + std::size_t(i) * 4;
        pixel[0] = b;
        pixel[1] = g;
        pixel[2] = r;
        pixel[3] = 255;
    }
    return RecallDisplayFrame::withFallbackImage(std::move(picture));
}

inline bool all_zero(const common::SecureBuffer& data) {
    return std::all_of(data.data(), data.data() + data.size(), [](std::uint8_t b) { return b == 0; });
}

// Several loads of one id queue up in order.
class ManualLoader {
public:
    BytesLoader loader() {
        return [this](const QString& id, BytesDone done) {
            ++calls[id];
            pending.emplace_back(id, std::move(done));
        };
    }
    void answer(const QString& id, std::optional<common::SecureBuffer> bytes) {
        const auto found = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.first == id; });
        ASSERT_NE(found, pending.end()) << id.toStdString();
        BytesDone done = std::move(found->second);
        pending.erase(found);
        done(std::move(bytes));
    }
    bool waiting(const QString& id) const {
        return std::any_of(pending.begin(), pending.end(), [&](const auto& p) { return p.first == id; });
    }
    std::map<QString, int> calls;
    std::vector<std::pair<QString, BytesDone>> pending;
};

}  // namespace vantorel::timeline::qt_test
