#include "vantorel/overlay/immersive_query_mode.hpp"

#include <gtest/gtest.h>

namespace vantorel::overlay {
namespace {

TEST(ImmersiveQueryMode, TextsRawValuesAndToggle) {
    EXPECT_EQ(textsOf(ImmersiveQueryMode::search).placeholder, QString::fromUtf8("Search your day — Tab to ask"));
    EXPECT_EQ(textsOf(ImmersiveQueryMode::ask).toggleHelp, "Switch to search");
    EXPECT_EQ(textsOf(ImmersiveQueryMode::ask).symbol, "sparkle");
    EXPECT_EQ(queryModeFromRaw("ask"), ImmersiveQueryMode::ask);
    EXPECT_EQ(queryModeFromRaw("search"), ImmersiveQueryMode::search);
    EXPECT_FALSE(queryModeFromRaw("Ask"));
    EXPECT_EQ(toggled(toggled(ImmersiveQueryMode::ask)), ImmersiveQueryMode::ask);
    EXPECT_EQ(toggled(ImmersiveQueryMode::search), ImmersiveQueryMode::ask);
}

}  // namespace
}  // namespace vantorel::overlay
