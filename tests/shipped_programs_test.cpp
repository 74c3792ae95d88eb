// What the built programs carry: the variables that steer a daemon only for the tests are in the
// test build of the daemon alone, never in a program that ships.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/files.hpp"

namespace {

using vantorel::test_support::binary_dir;
using vantorel::test_support::read_file;

constexpr std::string_view kTestVariables[] = {
    "VANTOREL_GOP_TEST_DELAY_MS",      "VANTOREL_GOP_TEST_KILL_AT",        "VANTOREL_CLEARING_TEST_GATE",
    "VANTOREL_DOWNLOAD_TEST_DELAY_MS", "VANTOREL_IDLE_CONNECTION_SECONDS", "VANTOREL_MODEL_RETRY_TEST_DELAY_MS",
};

constexpr std::string_view kShippedPrograms[] = {
    "vantoreld",
    "Vantorel",
    "vantorel",
    "VantorelCaptureShim",
    "vantorel-native-model-worker",
    "vantorel-mlx-vlm-worker",
};

// The first name of the form VANTOREL_..TEST.. in the bytes; empty when there is none.
std::string first_test_variable(std::string_view bytes) {
    constexpr std::string_view kPrefix = "VANTOREL_";
    const auto is_name_char = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
    for (std::size_t at = bytes.find(kPrefix); at != std::string_view::npos; at = bytes.find(kPrefix, at + 1)) {
        std::size_t end = at + kPrefix.size();
        while (end < bytes.size() && is_name_char(bytes[end])) ++end;
        const std::string_view name = bytes.substr(at, end - at);
        if (name.find("TEST") != std::string_view::npos) return std::string(name);
    }
    return {};
}

TEST(ShippedPrograms, NameNoVariableThatOnlyTheTestsSet) {
    const std::string hooked = read_file(binary_dir() / "bin" / "vantoreld-test-hooks");
    ASSERT_FALSE(hooked.empty());
    for (const std::string_view variable : kTestVariables) {
        EXPECT_NE(hooked.find(variable), std::string::npos) << "the test build no longer reads " << variable;
    }
    EXPECT_NE(read_file(binary_dir() / "bin" / "Vantorel-test-hooks").find("VANTOREL_APP_TEST_READY_SECONDS"),
              std::string::npos)
        << "the application's test build no longer reads its readiness";
    for (const std::string_view program : kShippedPrograms) {
        const std::string bytes = read_file(binary_dir() / "bin" / program);
        ASSERT_FALSE(bytes.empty()) << program;
        for (const std::string_view variable : kTestVariables) {
            EXPECT_EQ(bytes.find(variable), std::string::npos) << program << " names " << variable;
        }
        EXPECT_EQ(first_test_variable(bytes), "") << program;
    }
}

}  // namespace
