#include "vantorel/protocol/socket_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace vantorel::protocol {
namespace {

namespace fs = std::filesystem;

using common::Environment;
using Variables = Environment::Variables;

class SocketPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vantorel-socket-path-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = fs::canonical(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A source checkout of this project at dir_/name.
    fs::path make_checkout(const std::string& name,
                           std::string_view cmake_lists = "project(Vantorel VERSION 0.1.0)\n") {
        const fs::path root = dir_ / name;
        fs::create_directories(root);
        std::ofstream(root / "CMakeLists.txt") << cmake_lists;
        return root;
    }

    static std::string hash_name(const fs::path& root) { return common::development_socket_name(root.native()); }

    fs::path dir_;
};

TEST_F(SocketPathTest, ExplicitSocketWinsUnlessEmpty) {
    const std::string data_home = (dir_ / "data").string();
    EXPECT_EQ(default_socket_path(Environment(Variables{{"VANTOREL_SOCKET", "relative/d.sock"}})),
              fs::path("relative/d.sock"));
    // The test program runs from a build tree outside any checkout: the installed rule applies.
    const Environment empty(
        {{"VANTOREL_SOCKET", ""}, {"XDG_DATA_HOME", data_home}, {"VANTOREL_DATA_DIR", "/elsewhere"}});
    EXPECT_EQ(default_socket_path(empty), dir_ / "data" / "Vantorel" / "vantorel.sock");
    const auto homeless = default_socket_path(Environment());
    ASSERT_FALSE(homeless);
    EXPECT_EQ(homeless.error().message, "could not resolve the data directory; set VANTOREL_SOCKET");
}

TEST_F(SocketPathTest, InstalledPathFollowsTheXdgDataHome) {
    const std::string home = (dir_ / "home").string();
    const std::string data_home = (dir_ / "xdg-data").string();
    const auto installed = [](Variables variables) {
        return installed_socket_path(common::Locations::of(Environment(std::move(variables))));
    };
    EXPECT_EQ(installed({{"HOME", home}}), dir_ / "home/.local/share/Vantorel/vantorel.sock");
    EXPECT_EQ(installed({{"HOME", home}, {"XDG_DATA_HOME", "relative/ignored"}}),
              dir_ / "home/.local/share/Vantorel/vantorel.sock");
    EXPECT_EQ(installed({{"HOME", home}, {"XDG_DATA_HOME", data_home}}), dir_ / "xdg-data/Vantorel/vantorel.sock");
}

TEST_F(SocketPathTest, BuildTreeDetection) {
    const fs::path root = make_checkout("checkout");
    const fs::path stranger = make_checkout("stranger", "project(SomethingElse)\n");
    const struct {
        fs::path executable;
        std::optional<fs::path> expected;
    } cases[] = {
        {root / "build/bin/vantoreld", root},
        {root / "build-asan/bin/vantoreld", root},
        {root / "build/bin/../bin/vantoreld", std::nullopt},
        {root / "Build/bin/vantoreld", std::nullopt},
        {root / "build/Debug/vantoreld", std::nullopt},
        {root / "build/bin/tools/vantoreld", std::nullopt},
        {root / "out/bin/vantoreld", std::nullopt},
        {stranger / "build/bin/vantoreld", std::nullopt},
        {dir_ / "no-checkout/build/bin/vantoreld", std::nullopt},
        {"/usr/bin/vantoreld", std::nullopt},
        {"vantoreld", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkout_root_of_build(c.executable), c.expected) << c.executable;
    }
}

// Run by DefaultPathOfABuildTreeBinary inside a copy of this program; writes what it sees.
TEST(SocketPathProbe, DISABLED_WriteDefaultSocketPath) {
    const char* out = std::getenv("VANTOREL_TEST_PROBE_OUT");
    ASSERT_NE(out, nullptr);
    const auto path = default_socket_path(common::Environment::of_this_process());
    ASSERT_TRUE(path.has_value());
    std::ofstream(out) << path->native();
}

TEST_F(SocketPathTest, DefaultPathOfABuildTreeBinary) {
    const fs::path root = make_checkout("checkout");
    fs::create_directories(root / "build/bin");
    fs::create_directories(root / "target/release");
    const fs::path self = fs::read_symlink("/proc/self/exe");
    fs::copy_file(self, root / "build/bin/probe");
    fs::copy_file(self, root / "target/release/probe");

    const auto probe = [&](const fs::path& program) {
        const fs::path out = dir_ / "probe.out";
        fs::remove(out);
        const std::string command = "env -u VANTOREL_SOCKET XDG_CACHE_HOME='" + (dir_ / "cache").string() +
                                    "' XDG_DATA_HOME='" + (dir_ / "data").string() + "' VANTOREL_TEST_PROBE_OUT='" +
                                    out.string() + "' '" + program.string() +
                                    "' --gtest_also_run_disabled_tests --gtest_filter=SocketPathProbe.* >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(probe(root / "build/bin/probe"), (dir_ / "cache/Vantorel/DevSockets" / hash_name(root)).string());
    EXPECT_EQ(probe(root / "target/release/probe"), (dir_ / "data/Vantorel/vantorel.sock").string());
}

}  // namespace
}  // namespace vantorel::protocol
