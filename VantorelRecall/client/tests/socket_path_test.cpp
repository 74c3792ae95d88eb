#include <gtest/gtest.h>

#include "vantorel/recall_client/socket_path.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"

namespace vantorel::recall_client {
namespace {

TEST(SocketPathTest, TheClientDefaultNeverFallsBackToASharedFolder) {
    using common::Environment;
    using Variables = Environment::Variables;
    EXPECT_EQ(VantorelSocketPath::clientDefault(Environment(Variables{{"XDG_RUNTIME_DIR", "/run/user/1000"}})),
              "/run/user/1000/vantorel/vantorel-v0.sock");
    EXPECT_EQ(VantorelSocketPath::clientDefault(Environment(Variables{{"XDG_RUNTIME_DIR", "run/user/1000"}})), "");
    EXPECT_EQ(VantorelSocketPath::clientDefault(Environment()), "");
    EXPECT_EQ(VantorelSocketPath::clientDefault(Environment({{"VANTOREL_SOCKET", ""}, {"XDG_RUNTIME_DIR", "/run"}})),
              "");
    EXPECT_EQ(VantorelSocketPath::clientDefault(Environment(Variables{{"VANTOREL_SOCKET", "/x/from-env.sock"}})),
              "/x/from-env.sock");
    EXPECT_EQ(UnixSocketDaemonClient("").socketPath(), "");
    EXPECT_EQ(UnixSocketDaemonClient("/given.sock").socketPath(), "/given.sock");
}

}  // namespace
}  // namespace vantorel::recall_client
