#include "vantorel/common/byte_count.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

namespace vantorel::common {
namespace {

struct Unit {
    std::string_view name;
    double scale;
    // The most decimals the unit shows; fewer when three significant digits are reached first.
    int decimals;
};

constexpr std::array<Unit, 6> kUnits{{
    {"KB", 1e3, 0},
    {"MB", 1e6, 1},
    {"GB", 1e9, 2},
    {"TB", 1e12, 2},
    {"PB", 1e15, 2},
    {"EB", 1e18, 2},
}};

std::string trimmedNumber(double value, int decimals) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    std::string out(text.data());
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    return out;
}

}  // namespace

std::string format_byte_count(std::uint64_t bytes) {
    // Counts past the signed range are shown as its largest value, as the rest of the system does.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (bytes > kMax) bytes = kMax;
    if (bytes == 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    const auto value = static_cast<double>(bytes);
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
        const auto& unit = kUnits[i];
        // Three significant digits: 3.06 GB, 46.3 GB, 463 GB. The rounding itself can add a digit
        // (9.996 GB), so the decimals are chosen from the rounded value.
        int decimals = unit.decimals;
        double rounded = 0;
        for (;; --decimals) {
            const double factor = std::pow(10.0, decimals);
            rounded = std::round(value / unit.scale * factor) / factor;
            if (decimals == 0 || rounded < std::pow(10.0, 3 - decimals)) break;
        }
        // 999,999 bytes round to 1000 KB: the next unit writes them as "1 MB".
        if (rounded >= 1000.0 && i + 1 < kUnits.size()) continue;
        return trimmedNumber(rounded, decimals) + " " + std::string(unit.name);
    }
    return {};
}

}  // namespace vantorel::common
