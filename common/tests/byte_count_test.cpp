#include "vantorel/common/byte_count.hpp"

#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

namespace vantorel::common {
namespace {

TEST(ByteCount, FileStyleDecimalUnits) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'999, "1 MB"},
        {84'100'000, "84.1 MB"},
        {84'149'999, "84.1 MB"},
        {100'000'000, "100 MB"},
        {184'160'000, "184 MB"},
        {3'060'000'000, "3.06 GB"},
        {3'100'000'000, "3.1 GB"},
        {9'996'000'000, "10 GB"},
        {10'000'000'000, "10 GB"},
        {46'290'000'000, "46.3 GB"},
        {462'900'000'000, "463 GB"},
        {999'999'999'999, "1 TB"},
        {2'500'000'000'000, "2.5 TB"},
        {UINT64_MAX, "9.22 EB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_count(bytes), text) << bytes;
}

}  // namespace
}  // namespace vantorel::common
