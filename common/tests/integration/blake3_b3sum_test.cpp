#include "vantorel/common/blake3.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "../blake3_pattern.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/common/hex.hpp"

extern char** environ;

namespace vantorel::common {
namespace {

using testing::blake3_pattern;
using vantorel::test_support::TempDir;

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs b3sum directly (no shell) and returns its first output line: the hex digest.
std::string run_b3sum(std::vector<std::string> arguments, const std::filesystem::path& input,
                      const std::filesystem::path& standard_input = "/dev/null") {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, standard_input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);

    arguments.insert(arguments.begin(), "b3sum");
    arguments.push_back("--no-names");
    arguments.push_back(input.string());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "b3sum", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    if (spawned != 0) {
        ADD_FAILURE() << "could not start b3sum";
        return {};
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "b3sum failed";
    return output.substr(0, output.find('\n'));
}

// Lengths around the block (64) and chunk (1024) sizes, and inputs long enough for every
// SIMD path (up to 16 chunks at once) and for several levels of the chunk tree.
constexpr std::size_t lengths[] = {0, 1, 63, 64, 65, 1023, 1024, 1025, 2048, 3073, 16 * 1024 + 1, 100'000, 1'048'583};

class Blake3AgainstB3sum : public ::testing::TestWithParam<std::size_t> {
protected:
    TempDir dir;
};

TEST_P(Blake3AgainstB3sum, AllModesAgree) {
    const std::vector<std::uint8_t> input = blake3_pattern(GetParam());
    const auto input_path = dir.path() / "input";
    write_file(input_path, input);

    EXPECT_EQ(hex_encode(blake3_hash(input)), run_b3sum({}, input_path));

    Blake3Key key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    const auto key_path = dir.path() / "key";
    write_file(key_path, key);
    EXPECT_EQ(hex_encode(blake3_keyed_hash(key, input)), run_b3sum({"--keyed"}, input_path, key_path));

    const std::string context = "dev.vantorel 2026-12-16 test context";
    EXPECT_EQ(hex_encode(blake3_derive_key(context, input)), run_b3sum({"--derive-key", context}, input_path));

    std::vector<std::uint8_t> long_key(131);
    blake3_derive_key(context, input, long_key);
    EXPECT_EQ(hex_encode(long_key), run_b3sum({"--derive-key", context, "--length", "131"}, input_path));

    std::vector<std::uint8_t> long_hash(200);
    Blake3Hasher hasher;
    hasher.update(input);
    hasher.finalize(long_hash);
    EXPECT_EQ(hex_encode(long_hash), run_b3sum({"--length", "200"}, input_path));
}

INSTANTIATE_TEST_SUITE_P(B3sum, Blake3AgainstB3sum, ::testing::ValuesIn(lengths));

}  // namespace
}  // namespace vantorel::common
