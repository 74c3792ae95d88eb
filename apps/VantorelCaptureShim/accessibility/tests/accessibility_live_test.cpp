#include <gtest/gtest.h>
TEST(Placeholder, Live) {}
