// The fuzzer's checks over its seed corpus, in the ordinary test build: every seed must pass
// them, so a change that breaks what the fuzzer holds shows up without a fuzzing run.
#include "vantorel/test_support/build_paths.hpp"
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(RequestDecoderSeeds, EverySeedKeepsWhatTheFuzzerChecks) {
    const std::filesystem::path seeds = vantorel::test_support::source_dir() / "daemon/protocol/fuzz/seeds";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A failed check aborts; the name says which seed it was.
        std::fprintf(stderr, "seed %s\n", entry.path().filename().c_str());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
