#include "vantorel/app_supervision/daemon_keep_alive.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace vantorel::app {
namespace {

TEST(KeepAlivePause, ADaemonThatDiedIsBackAtOnceOneThatCannotStartIsTriedLessAndLessOften) {
    using std::chrono::seconds;
    const std::pair<int, seconds> cases[] = {{0, seconds(1)},  {1, seconds(2)},  {2, seconds(4)},  {3, seconds(8)},
                                             {5, seconds(32)}, {6, seconds(60)}, {40, seconds(60)}};
    for (const auto& [failed, pause] : cases) EXPECT_EQ(keepAlivePause(failed), pause) << failed;
}

}  // namespace
}  // namespace vantorel::app
