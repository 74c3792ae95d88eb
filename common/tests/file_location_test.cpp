#include "vantorel/common/file_location.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vantorel::common {
namespace {

TEST(FileLocation, AFileUrlOrAnAbsolutePathIsAFileAndANetworkAddressIsNot) {
    const struct {
        std::string_view text;
        bool file;
    } cases[] = {
        {"file:///home/me/notes.txt", true},
        {"/home/me/notes.txt", true},
        {"/", true},
        {"//server/share/notes.txt", false},
        {"https://example.test/notes", false},
        {"notes.txt", false},
        {"", false},
        {"FILE:///home/me/notes.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_file_location(c.text), c.file) << c.text;
}

}  // namespace
}  // namespace vantorel::common
