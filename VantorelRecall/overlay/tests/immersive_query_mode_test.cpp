#include "vantorel/overlay/immersive_query_mode.hpp"

#include <gtest/gtest.h>

namespace vantorel::overlay {
namespace {

TEST(ImmersiveQueryMode, TextsAndToggle) {
    EXPECT_EQ(textsOf(ImmersiveQueryMode::Search).placeholder, QString::fromUtf8("Search your day — Tab to ask"));
    EXPECT_EQ(textsOf(ImmersiveQueryMode::Ask).toggleHelp, "Switch to search");
    EXPECT_EQ(textsOf(ImmersiveQueryMode::Ask).symbol, "sparkle");
    EXPECT_EQ(toggled(toggled(ImmersiveQueryMode::Ask)), ImmersiveQueryMode::Ask);
    EXPECT_EQ(toggled(ImmersiveQueryMode::Search), ImmersiveQueryMode::Ask);
}

}  // namespace
}  // namespace vantorel::overlay
