#include <filesystem>

#include <gtest/gtest.h>

#include "vantorel/recall_client/socket_path.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::recall_client {
namespace {

namespace fs = std::filesystem;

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

TEST(SocketPathTest, TheDevelopmentPathNamesTheCheckoutItselfHowEverItIsReached) {
    test_support::TempDir dir;
    const fs::path repo = dir.path() / "repo";
    fs::create_directories(repo / "sub");
    fs::create_directory_symlink(repo, dir.path() / "link");
    const fs::path caches = "/caches";

    const std::string expected = VantorelSocketPath::development(repo, caches);
    EXPECT_EQ(expected, "/caches/Vantorel/DevSockets/" + common::development_socket_name(fs::canonical(repo).native()));
    for (const fs::path& same : {dir.path() / "link", repo / "sub" / "..", repo / ".", fs::path(repo.native() + "/")}) {
        EXPECT_EQ(VantorelSocketPath::development(same, caches), expected) << same;
    }
    EXPECT_NE(VantorelSocketPath::development(repo / "sub", caches), expected);

    const auto locations =
        common::Locations::of(common::Environment(common::Environment::Variables{{"XDG_CACHE_HOME", "/xdg-cache"}}));
    EXPECT_TRUE(VantorelSocketPath::development(repo, locations).starts_with("/xdg-cache/Vantorel/DevSockets/"));
}

}  // namespace
}  // namespace vantorel::recall_client
