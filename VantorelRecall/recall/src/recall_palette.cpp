#include "vantorel/recall/recall_palette.hpp"

#include <cstdint>

namespace vantorel::recall {

std::size_t RecallPalette::appColorIndex(std::string_view seed) noexcept {
    // Unsigned arithmetic wraps by definition; the signed hash of the original form read as
    // unsigned is the same bit pattern.
    std::uint64_t h = 0;
    for (const char byte : seed) h = h * 31 + static_cast<unsigned char>(byte);
    return static_cast<std::size_t>(h % applicationColors.size());
}

QColor RecallPalette::appColorOf(const QString& seed) const {
    const QByteArray utf8 = seed.toUtf8();
    return appColor(std::string_view(utf8.constData(), std::size_t(utf8.size()))).toQColor();
}

}  // namespace vantorel::recall
