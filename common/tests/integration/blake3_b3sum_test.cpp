#include "vantorel/common/blake3.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "../blake3_pattern.hpp"
#include "vantorel/common/hex.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::common {
namespace {

using testing::blake3_pattern;
using vantorel::test_support::ProgramResult;
using vantorel::test_support::run_program;
using vantorel::test_support::TempDir;

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs b3sum directly (no shell) and returns its first output line: the hex digest.
std::string run_b3sum(std::vector<std::string> arguments, const std::filesystem::path& input) {
    arguments.insert(arguments.begin(), "b3sum");
    arguments.push_back("--no-names");
    arguments.push_back(input.string());
    const ProgramResult result = run_program(arguments);
    EXPECT_EQ(result.exit_code, 0) << "b3sum failed";
    return result.output.substr(0, result.output.find('\n'));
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

    const std::string context = "dev.vantorel 2026-12-16 test context";
    std::vector<std::uint8_t> key(32);
    blake3_derive_key(context, input, key);
    EXPECT_EQ(hex_encode(key), run_b3sum({"--derive-key", context}, input_path));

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
