#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/io_context.hpp>

#include "vantorel/daemon/control_socket.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::daemon {
namespace {

namespace fs = std::filesystem;
using test_support::mode_of;

// A socket file with nobody behind it, as a killed daemon leaves one.
void leave_stale_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

class ControlSocketTest : public ::testing::Test {
protected:
    std::expected<BoundSocket, ErrorChain> bind(const fs::path& path) { return bind_control_socket(io_, path); }
    std::string refusal(const fs::path& path) {
        auto bound = bind(path);
        EXPECT_FALSE(bound) << "bound " << path;
        return bound ? std::string() : bound.error().one_line();
    }

    test_support::TempDir root_;
    asio::io_context io_;
};

TEST_F(ControlSocketTest, CreatesAPrivateDirectoryAndAnOwnerOnlySocket) {
    const auto path = root_.path() / "a" / "b" / "vantorel.sock";
    auto bound = bind(path);
    ASSERT_TRUE(bound) << bound.error().one_line();
    EXPECT_EQ(bound->owner_uid, ::geteuid());
    EXPECT_EQ(mode_of(path), 0600);
    test_support::Client client(path);
    EXPECT_TRUE(client.connected());
}

// Only a directory the daemon makes for its socket gets a mode from it; one that was there keeps its own.
TEST_F(ControlSocketTest, CreatesItsDirectoryPrivateAndLeavesAnExistingOneAsItIs) {
    const auto open_dir = root_.path() / "open";
    fs::create_directory(open_dir);
    ::chmod(open_dir.c_str(), 0755);
    ASSERT_TRUE(bind(open_dir / "vantorel.sock"));
    EXPECT_EQ(mode_of(open_dir), 0755);

    const auto made = root_.path() / "made";
    ASSERT_TRUE(bind(made / "vantorel.sock"));
    EXPECT_EQ(mode_of(made), 0700);
}

// Paths that name a directory are refused before anything is created or has its mode changed.
TEST_F(ControlSocketTest, RefusesADirectoryPathWithoutTouchingAnything) {
    const auto dir = root_.path() / "S";
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0755);
    ::chmod(root_.path().c_str(), 0755);
    const struct {
        fs::path path;
        std::string refusal;
    } cases[] = {
        {dir / ".", "daemon socket path " + (dir / ".").string() + " does not name a file; refusing to use it"},
        {dir / "..", "daemon socket path " + (dir / "..").string() + " does not name a file; refusing to use it"},
        {root_.path() / "missing" / ".", "daemon socket path " + (root_.path() / "missing" / ".").string() +
                                             " does not name a file; refusing to use it"},
        {dir, dir.string() + " exists and is not a socket; refusing to replace it"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(refusal(each.path), each.refusal);
        EXPECT_EQ(mode_of(dir), 0755) << each.path;
        EXPECT_EQ(mode_of(root_.path()), 0755) << each.path;
    }
    EXPECT_FALSE(fs::exists(root_.path() / "missing"));
}

TEST_F(ControlSocketTest, RefusesAPathThatIsNotASocketAndLeavesItAlone) {
    const auto file = root_.path() / "file.sock";
    std::ofstream(file) << "keep me";
    EXPECT_EQ(refusal(file), file.string() + " exists and is not a socket; refusing to replace it");
    std::ifstream in(file);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");

    auto live = bind(root_.path() / "live.sock");
    ASSERT_TRUE(live);
    const auto link = root_.path() / "link.sock";
    fs::create_symlink(root_.path() / "live.sock", link);
    EXPECT_EQ(refusal(link), link.string() + " exists and is not a socket; refusing to replace it");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));

    const auto dir = root_.path() / "dir.sock";
    fs::create_directory(dir);
    EXPECT_EQ(refusal(dir), dir.string() + " exists and is not a socket; refusing to replace it");
}

TEST_F(ControlSocketTest, ReplacesAStaleSocketButNeverALiveOne) {
    const auto path = root_.path() / "vantorel.sock";
    leave_stale_socket(path);
    auto bound = bind(path);
    ASSERT_TRUE(bound) << bound.error().one_line();
    EXPECT_EQ(mode_of(path), 0600);

    EXPECT_EQ(refusal(path), "another vantoreld is already listening on " + path.string());
    test_support::Client still_served(path);
    EXPECT_TRUE(still_served.connected());
}

TEST_F(ControlSocketTest, RefusesASocketOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a socket to another user";
    const auto path = root_.path() / "vantorel.sock";
    leave_stale_socket(path);
    ASSERT_EQ(::lchown(path.c_str(), 4242, 4242), 0);
    EXPECT_EQ(refusal(path), path.string() + " is owned by uid 4242; refusing to replace it");
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
}

TEST_F(ControlSocketTest, AnUnusablePathFailsWithItsStep) {
    EXPECT_EQ(refusal("vantorel.sock"), "daemon socket path has no parent directory");
    const auto too_long = root_.path() / std::string(200, 'x');
    EXPECT_TRUE(refusal(too_long).starts_with("bind daemon socket: ")) << refusal(too_long);
}

TEST_F(ControlSocketTest, RemovesOnlyTheSocketFileItBound) {
    const auto path = root_.path() / "vantorel.sock";
    auto first = bind(path);
    ASSERT_TRUE(first);
    // Another daemon took the path over meanwhile: its socket must survive our shutdown.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    leave_stale_socket(path);
    remove_bound_socket_file(*first);
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));

    auto second = bind(path);
    ASSERT_TRUE(second);
    remove_bound_socket_file(*second);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

}  // namespace
}  // namespace vantorel::daemon
