#include <cstdlib>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vantorel/recall_client/socket_path.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::recall_client {
namespace {

namespace fs = std::filesystem;

// Sets or clears a variable for one test and puts the old value back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(SocketPathTest, TheClientDefaultNeverFallsBackToASharedFolder) {
    {
        ScopedVariable socket("VANTOREL_SOCKET", std::nullopt);
        ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(UnixSocketDaemonClient().socketPath(), "/run/user/1000/vantorel/vantorel-v0.sock");
    }
    {
        ScopedVariable socket("VANTOREL_SOCKET", std::nullopt);
        ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(VantorelSocketPath::clientDefault(), "");
    }
    {
        ScopedVariable socket("VANTOREL_SOCKET", "");
        EXPECT_EQ(UnixSocketDaemonClient().socketPath(), "");
    }
    ScopedVariable socket("VANTOREL_SOCKET", "/x/from-env.sock");
    EXPECT_EQ(UnixSocketDaemonClient().socketPath(), "/x/from-env.sock");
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
    EXPECT_EQ(expected, fmt::format("/caches/Vantorel/DevSockets/{:016x}.sock",
                                    VantorelSocketPath::fnv1a64(fs::canonical(repo).native())));
    for (const fs::path& same : {dir.path() / "link", repo / "sub" / "..", repo / ".", fs::path(repo.native() + "/")}) {
        EXPECT_EQ(VantorelSocketPath::development(same, caches), expected) << same;
    }
    EXPECT_NE(VantorelSocketPath::development(repo / "sub", caches), expected);

    ScopedVariable cache("XDG_CACHE_HOME", "/xdg-cache");
    EXPECT_TRUE(VantorelSocketPath::development(repo).starts_with("/xdg-cache/Vantorel/DevSockets/"));
}

TEST(SocketPathTest, Fnv1a64) {
    EXPECT_EQ(VantorelSocketPath::fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(VantorelSocketPath::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(VantorelSocketPath::fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

}  // namespace
}  // namespace vantorel::recall_client
