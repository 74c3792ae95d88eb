#include "vantorel/shell/vantorel_log.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vantorel/common/locations.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::shell {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// A line's time stamp, as a pattern: "2026-12-20T03:10:27Z".
const std::string kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

unsigned mode(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(VantorelLogDirectory, FirstRuleThatAppliesWins) {
    struct Case {
        const char* name;
        VantorelLog::DirectoryInputs inputs;
        fs::path expected;
    };
    const auto logFolder = [](common::Environment::Variables variables) {
        return common::Locations::of(common::Environment(std::move(variables))).log_folder();
    };
    const auto installed = logFolder({{"XDG_STATE_HOME", "/state"}, {"HOME", "/home/u"}});
    const Case cases[] = {
        {"variable", {"/v/logs", fs::path("/repo"), installed, "/run/t"}, "/v/logs"},
        {"empty variable is ignored", {"", fs::path("/repo"), installed, "/run/t"}, "/repo/.vantorel/logs"},
        {"development build", {std::nullopt, fs::path("/repo"), installed, "/run/t"}, "/repo/.vantorel/logs"},
        {"installed build", {std::nullopt, std::nullopt, installed, "/run/t"}, "/state/Vantorel"},
        {"relative state folder is ignored",
         {std::nullopt, std::nullopt, logFolder({{"XDG_STATE_HOME", "rel"}, {"HOME", "/home/u"}}), "/run/t"},
         "/home/u/.local/state/Vantorel"},
        {"no home", {std::nullopt, std::nullopt, logFolder({}), "/run/t"}, "/run/t/VantorelLogs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VantorelLog::directory(c.inputs), c.expected) << c.name;
    }
}

// The log is one per process: each test program run gets a directory of its own.
class VantorelLogFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        VantorelLog::write("info", "app", "before install");
        VantorelLog::install(folder_->path() / "logs");
    }
    static void TearDownTestSuite() { delete folder_; }
    static fs::path logFile() { return folder_->path() / "logs" / "vantorel.log"; }

    static inline TempDir* folder_ = nullptr;
};

TEST_F(VantorelLogFile, HeaderAndLinesHaveTheirFormatAndPrivateModes) {
    VantorelLog::info("application launched");
    VantorelLog::error("menu: failed: socket\nforged [error] [app] line", "menu");
    const auto written = lines(readFile(logFile()));
    ASSERT_EQ(written.size(), 3u);
    EXPECT_THAT(written[0],
                testing::MatchesRegex("-------- Vantorel session " + kStamp + R"( dev\.vantorel\.app [^ ]+ --------)"));
    EXPECT_THAT(written[1], testing::MatchesRegex(kStamp + R"( \[info\] \[app\] application launched)"));
    EXPECT_TRUE(written[2].ends_with(" [error] [menu] menu: failed: socket\\nforged [error] [app] line")) << written[2];
    EXPECT_EQ(readFile(logFile()).find("before install"), std::string::npos);
    EXPECT_EQ(mode(logFile().parent_path()), 0700u);
    EXPECT_EQ(mode(logFile()), 0600u);
}

TEST_F(VantorelLogFile, RawBlocksBecomeOneEscapedLineEachPiece) {
    const auto before = lines(readFile(logFile())).size();
    VantorelLog::appendRaw("first line\n\nsecond \x1b[31mred\r\n", "vantoreld");
    VantorelLog::appendRaw("", "vantoreld");
    VantorelLog::appendRaw(
        "a\xe2\x80\xa8"
        "b\xc2\x85"
        "c\x0b"
        "d",
        "vantoreld");
    const auto written = lines(readFile(logFile()));
    ASSERT_EQ(written.size(), before + 6);
    const std::vector<std::string> pieces = {"first line", "second \\x1b[31mred", "a", "b", "c", "d"};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_THAT(written[before + i], testing::MatchesRegex(kStamp + R"( \[info\] \[vantoreld\] .*)"));
        EXPECT_TRUE(written[before + i].ends_with("] " + pieces[i])) << written[before + i];
    }
}

TEST_F(VantorelLogFile, RecentTextKeepsTheTailAndReplacesACutCharacter) {
    VantorelLog::info("tail \xc3\xa9");
    const auto whole = readFile(logFile());
    EXPECT_EQ(VantorelLog::recentText(whole.size() + 100), whole);
    EXPECT_EQ(VantorelLog::recentText(0), "");
    EXPECT_EQ(VantorelLog::recentText(1), "\n");
    EXPECT_EQ(VantorelLog::recentText(2), "\xEF\xBF\xBD\n");  // the é cut before its last byte
    const auto report = VantorelLog::diagnosticsReport();
    EXPECT_TRUE(report.starts_with("Vantorel diagnostics\ncaptured_at: ")) << report;
    EXPECT_NE(report.find("\nlog_file: " + logFile().string() + "\nlog_directory: " + logFile().parent_path().string() +
                          "\n\n--- recent log ---\n"),
              std::string::npos);
    EXPECT_TRUE(report.ends_with("tail \xc3\xa9\n"));
}

TEST_F(VantorelLogFile, RotatesAtExactlyTheThresholdAndKeepsOneOlderGeneration) {
    const auto older = fs::path(logFile().string() + ".1");
    fs::resize_file(logFile(), VantorelLog::rotationBytes - 1);
    VantorelLog::info("below");
    EXPECT_FALSE(fs::exists(older));
    for (int round = 0; round < 2; ++round) {
        fs::resize_file(logFile(), VantorelLog::rotationBytes);
        VantorelLog::info("after rotation " + std::to_string(round));
        EXPECT_EQ(fs::file_size(older), VantorelLog::rotationBytes);
        const auto current = lines(readFile(logFile()));
        ASSERT_EQ(current.size(), 1u);
        EXPECT_TRUE(current[0].ends_with("after rotation " + std::to_string(round)));
        EXPECT_EQ(mode(logFile()), 0600u);
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(logFile().parent_path())) {
        ++files;
    }
    EXPECT_EQ(files, 2u);
    // A later launch writes exactly one more header.
    VantorelLog::install(logFile().parent_path());
    EXPECT_EQ(lines(readFile(logFile())).size(), 2u);
}

}  // namespace
}  // namespace vantorel::shell
