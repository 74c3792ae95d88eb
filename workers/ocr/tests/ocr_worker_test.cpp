// The OCR worker as the daemon runs it: the real program over pipes, real Tesseract, and stills
// rendered here by ImageMagick with known text at known places, or by Chromium from the OCR
// benchmark's pages.
#include "vantorel/test_support/build_paths.hpp"
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vantorel/test_support/browser_process.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vantorel::test_support::ChildProcess;
using vantorel::test_support::TempDir;

const fs::path kWorker = vantorel::test_support::binary_dir() / "bin" / "vantorel-native-model-worker";
const std::string kLatinFont = "DejaVu-Sans";
const std::string kBoldFont = "DejaVu-Sans-Bold";
const std::string kMonoFont = "DejaVu-Sans-Mono";
const std::string kCjkFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const std::string kCjkBoldFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
constexpr int kWidth = 1000;
constexpr int kHeight = 400;
constexpr int kPointSize = 22;

struct Answer {
    std::string stdout_text;
    std::string stderr_text;
    vantorel::test_support::ProcessExit exit;
};

Answer run_worker(const std::string& request, std::vector<std::string> wrapper = {},
                  const std::vector<std::string>& environment = {}) {
    fs::path program = kWorker;
    if (!wrapper.empty()) {
        program = wrapper.front();
        wrapper.erase(wrapper.begin());
        wrapper.push_back(kWorker.string());
    }
    ChildProcess worker(program, wrapper, environment);
    worker.write(request);
    worker.close_stdin();
    Answer answer;
    answer.stdout_text = worker.read_rest_of_stdout(std::chrono::seconds(60));
    answer.exit = worker.wait();
    answer.stderr_text = worker.read_stderr(std::chrono::seconds(1));
    return answer;
}

std::string ocr_request(const std::string& path) {
    return json{{"protocol_version", 1},
                {"job_id", "job-1"},
                {"capability", "ocr"},
                {"input", {{"type", "ocr"}, {"image_path", path}}}}
        .dump();
}

// The one response line, checked for the wire's framing; the parsed object.
json response_of(const Answer& answer) {
    EXPECT_TRUE(answer.exit.exited);
    EXPECT_EQ(answer.exit.code, 0);
    EXPECT_FALSE(answer.stdout_text.empty());
    EXPECT_EQ(answer.stdout_text.back(), '\n');
    EXPECT_EQ(answer.stdout_text.find('\n'), answer.stdout_text.size() - 1) << answer.stdout_text;
    const json response = json::parse(answer.stdout_text);
    EXPECT_EQ(response.at("protocol_version"), 1);
    EXPECT_EQ(response.at("retryable"), false);
    return response;
}

std::string error_of(const std::string& request) {
    const json response = response_of(run_worker(request));
    EXPECT_FALSE(response.contains("output"));
    return response.value("error", "<no error>");
}

struct Line {
    std::string text;
    std::string font;
    int x;
    // The baseline, in pixels from the top.
    int baseline;
    // The line's own size and colour, where they are not the page's.
    int point_size = 0;
    std::string ink = {};
};

void render(const fs::path& path, const std::string& background, const std::string& ink, const std::vector<Line>& lines,
            int point_size = kPointSize) {
    std::vector<std::string> args{"-size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "xc:" + background};
    for (const auto& line : lines) {
        args.insert(args.end(),
                    {"-fill", line.ink.empty() ? ink : line.ink, "-pointsize",
                     std::to_string(line.point_size == 0 ? point_size : line.point_size), "-font", line.font,
                     "-annotate", "+" + std::to_string(line.x) + "+" + std::to_string(line.baseline), line.text});
    }
    args.push_back(path.string());
    ChildProcess convert("/usr/bin/convert", args);
    const auto exit = convert.wait();
    ASSERT_TRUE(exit.exited && exit.code == 0) << convert.read_stderr();
}

struct PageCase {
    std::string name;
    std::string file_name;
    std::string background;
    std::string ink;
    std::vector<Line> lines;
    int point_size = kPointSize;
};

void PrintTo(const PageCase& page, std::ostream* out) {
    *out << page.name;
}

class RecognisedPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(RecognisedPage, FindsEveryLineWhereItWasDrawn) {
    const auto& page = GetParam();
    TempDir dir;
    const fs::path image = dir.path() / page.file_name;
    render(image, page.background, page.ink, page.lines, page.point_size);

    const json response = response_of(run_worker(ocr_request(image.string())));
    ASSERT_TRUE(response.contains("output")) << response.dump();
    EXPECT_FALSE(response.contains("error"));
    const json& output = response.at("output");
    EXPECT_EQ(output.at("type"), "ocr");
    const auto& regions = output.at("regions");

    std::string joined;
    for (const auto& region : regions) {
        if (!joined.empty()) joined += '\n';
        joined += region.at("text").get<std::string>();
        const double confidence = region.at("confidence").get<double>();
        EXPECT_TRUE(confidence >= 0.0 && confidence <= 1.0) << region.dump();
    }
    EXPECT_EQ(output.at("text"), joined);

    // Nothing but the drawn lines: no noise read from pieces of them.
    EXPECT_EQ(regions.size(), page.lines.size()) << output.at("text");
    std::size_t previous_top = 0;
    for (const auto& line : page.lines) {
        const int point_size = line.point_size == 0 ? page.point_size : line.point_size;
        const auto found = std::find_if(regions.begin(), regions.end(), [&](const json& region) {
            return region.at("text").get<std::string>() == line.text;
        });
        ASSERT_NE(found, regions.end()) << "missing \"" << line.text << "\" in " << output.at("text");
        // Back to pixels from the top-left: the wire's origin is the lower left, y upward.
        const double left = found->at("x").get<double>() * kWidth;
        const double top = (1.0 - found->at("y").get<double>() - found->at("height").get<double>()) * kHeight;
        const double bottom = (1.0 - found->at("y").get<double>()) * kHeight;
        EXPECT_NEAR(left, line.x, 12) << line.text;
        EXPECT_GT(bottom, line.baseline - point_size * 0.3) << line.text;
        EXPECT_LT(top, line.baseline - point_size * 0.3) << line.text;
        EXPECT_GT(top, line.baseline - point_size * 1.3) << line.text;
        // Regions come in reading order: top to bottom here, column by column.
        const auto index = static_cast<std::size_t>(found - regions.begin());
        EXPECT_GE(index, previous_top) << line.text;
        previous_top = index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RecognisedPage,
    ::testing::Values(
        PageCase{"EnglishOnLightPng",
                 "light.png",
                 "white",
                 "black",
                 {{"Quarterly invoice approved by Margaret", kLatinFont, 30, 70},
                  {"Deploy the server on Thursday morning", kLatinFont, 30, 170},
                  {"Budget review moved to Friday", kLatinFont, 420, 300}}},
        PageCase{"EnglishOnDarkJpeg",
                 "dark.jpg",
                 "#1e1e1e",
                 "#e8e8e8",
                 {{"git commit -m initial import", kLatinFont, 30, 70},
                  {"Terminal output shows green status", kLatinFont, 30, 170}}},
        PageCase{"SimplifiedChinese",
                 "simplified.png",
                 "white",
                 "black",
                 {{"今天下午开会讨论项目进度", kCjkFont, 30, 80}, {"请把文件发给我", kCjkFont, 30, 200}}},
        PageCase{"TraditionalChinese",
                 "traditional.png",
                 "#fafafa",
                 "#202020",
                 {{"我們明天早上討論這個問題", kCjkFont, 30, 80}, {"歡迎來到我們的網站", kCjkFont, 30, 200}}},
        PageCase{"MixedOnDark",
                 "mixed.png",
                 "#101820",
                 "white",
                 {{"Meeting notes", kLatinFont, 30, 80}, {"会议记录已经保存", kCjkFont, 30, 200}}},
        // Chinese inside a line the English pass reads mostly well.
        PageCase{"ChineseWordsInALatinLine",
                 "inline.png",
                 "white",
                 "black",
                 {{"Deadline 截止日期 Friday", kCjkFont, 30, 80},
                  {"Please review the release notes today", kLatinFont, 30, 200}}},
        // The English pass reads these Han words as Latin ones in lines whose
        // mean confidence it does not doubt.
        PageCase{"ChineseWordsInAConfidentLatinLine",
                 "confident.png",
                 "white",
                 "black",
                 {{"Project status 项目状态 the release passed", kCjkFont, 30, 80},
                  {"Meeting notes 会议纪要 are listed below", kCjkFont, 30, 200}}},
        // After a Simplified line, the Simplified model reads the second line first;
        // the two models read its Latin word unevenly, so the line's mean confidence
        // favours the model whose forms of the Han words are wrong.
        PageCase{"TraditionalWordsInALatinLine",
                 "traditional-inline.png",
                 "white",
                 "black",
                 {{"Project status 项目状态 the release passed", kCjkFont, 30, 80},
                  {"系統設定 Settings 已經儲存 saved", kCjkFont, 30, 200}},
                 18},
        // Latin words at the ends of a line are the English pass's; the Chinese
        // models read the rest, where Latin would skew their confidences.
        PageCase{"ChineseBetweenLatinWords",
                 "between-latin.png",
                 "white",
                 "black",
                 {{"Project status 项目状态 the release candidate passed all tests.", kCjkFont, 30, 80},
                  {"系統設定 Settings 已經更新 updated successfully.", kCjkFont, 30, 200}},
                 18},
        // Large bold headings over body text: the page pass misreads glyphs this
        // large, and the polarity step turns over the middle of their thick strokes.
        PageCase{"LargeBoldHeadings",
                 "headings.png",
                 "white",
                 "#1b1b1b",
                 {{"Weather and light", kBoldFont, 30, 100, 80},
                  {"Supplies for tomorrow", kBoldFont, 30, 220, 64},
                  {"Bring the second map and spare batteries", kLatinFont, 30, 320}}},
        // Light bold headings on dark grounds: one near black, one a mid-tone blue
        // that the thick light strokes outweigh in any window around them.
        PageCase{"InvertedHeading",
                 "inverted.png",
                 "#121418",
                 "#f2f2f2",
                 {{"Night sky", kBoldFont, 30, 140, 120}, {"Tonight the moon sets early", kLatinFont, 30, 260}}},
        PageCase{"HeadingOnAMidToneGround", "blue.png", "#1f6feb", "white", {{"Welcome back", kBoldFont, 30, 200, 96}}},
        // A mixed line under a large heading stays with the Chinese models.
        PageCase{"MixedLineUnderALargeHeading",
                 "mixed-heading.png",
                 "white",
                 "black",
                 {{"Release notes", kBoldFont, 30, 100, 80},
                  {"发布说明 Release notes 已经更新", kCjkFont, 30, 200},
                  {"会议记录已经保存", kCjkFont, 30, 320}}},
        // Bold Han strokes run together: the scan crosses them no more often than Latin letters,
        // and the English pass barely reads the line.
        PageCase{"BoldChineseLine",
                 "bold-chinese.png",
                 "white",
                 "#2b2b2b",
                 {{"如何修改收件地址", kCjkBoldFont, 30, 80}, {"今天下午开会讨论项目进度", kCjkFont, 30, 200}}},
        // A name of three Han characters, small and light on a dark list, has too few strokes
        // for the scan; the English pass reads it as a doubtful Latin word.
        PageCase{"ShortChineseNameInADarkList",
                 "names.png",
                 "#3f0e40",
                 "#e8dce8",
                 {{"Direct messages", kCjkFont, 30, 60},
                  {"王小明", kCjkFont, 30, 100},
                  {"陈静", kCjkFont, 30, 140},
                  {"Tom Becker", kCjkFont, 30, 180}},
                 14},
        // A terminal's red line is faint in grey beside its white ones: under one threshold for
        // the whole still it goes with the ground.
        PageCase{"FaintLineOfATerminal",
                 "terminal.png",
                 "#300a24",
                 "#e0e0e0",
                 {{"Linking CXX static library libharbour.a", kMonoFont, 30, 80},
                  {"warning: unused variable berth", kMonoFont, 30, 140, 0, "#ef2929"},
                  {"Built target harbour tests", kMonoFont, 30, 200},
                  {"All 9 tests passed in 0.42 seconds", kMonoFont, 30, 260}}},
        // Lines the two Chinese models read apart in a few characters each: every line keeps the
        // forms of one script.
        PageCase{"EachLineInOneScript",
                 "one-script.png",
                 "white",
                 "black",
                 {{"系統設定 Settings 已經儲存 saved", kCjkFont, 30, 80, 22},
                  {"发布说明 Release notes 已经更新", kCjkFont, 30, 200},
                  {"請在 GitHub 上提交 pull request 並通知審核人員", kCjkFont, 30, 320}},
                 16},
        // A narrow sidebar beside the body under a title that runs across both: the layout took
        // each row of the two columns for one line. Each column is read on its own, the
        // sidebar first, and the title above them both.
        PageCase{"SidebarBesideTheBody",
                 "sidebar.png",
                 "white",
                 "black",
                 {{"Mail for Margaret Holloway and the office", kLatinFont, 30, 40},
                  {"Inbox", kLatinFont, 30, 120},
                  {"Drafts", kLatinFont, 30, 170},
                  {"Archive", kLatinFont, 30, 220},
                  {"Trash", kLatinFont, 30, 270},
                  {"Quarterly invoice approved by Margaret", kLatinFont, 300, 120},
                  {"Deploy the server on Thursday morning", kLatinFont, 300, 170},
                  {"Budget review moved to Friday", kLatinFont, 300, 220},
                  {"Lunch with the design team", kLatinFont, 300, 270}}},
        // The layout cuts thin slices off this row of large glyphs.
        PageCase{"NoSliversOfALongChineseLine",
                 "slivers.png",
                 "white",
                 "black",
                 {{"技术团队已经完成了服务器迁移，系统运行稳定。", kCjkFont, 30, 80},
                  {"请在 GitHub 上提交 pull request 并通知审核人员。", kCjkFont, 30, 200},
                  {"财务部提醒大家按时报销差旅费用，不再受理。", kCjkFont, 30, 320}}}),
    [](const auto& info) { return info.param.name; });

// Screens as a browser draws them, the OCR benchmark's pages: each text sits where the page pass
// alone loses it, and is read as often as the page shows it.
struct ScreenCase {
    std::string page;
    std::vector<std::pair<std::string, int>> texts;  // and how often each is on the page
};

void PrintTo(const ScreenCase& screen, std::ostream* out) {
    *out << screen.page;
}

class RenderedScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(RenderedScreen, ReadsTheTextThePagePassAloneLoses) {
    const auto& screen = GetParam();
    TempDir dir;
    const fs::path still = dir.path() / (screen.page + ".png");
    const fs::path page = vantorel::test_support::source_dir() / "bench" / "ocr_pages" / (screen.page + ".html");
    vantorel::test_support::render_page_still("file://" + page.string(), still, dir.path() / "profile");
    const json response = response_of(run_worker(ocr_request(still.string())));
    ASSERT_TRUE(response.contains("output")) << response.dump();
    const std::string text = response.at("output").at("text");
    for (const auto& [wanted, times] : screen.texts) {
        int found = 0;
        for (auto at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) ++found;
        EXPECT_EQ(found, times) << "\"" << wanted << "\" in " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, RenderedScreen,
    ::testing::Values(
        // A dialog on a darker desktop: its title bar and buttons lie along its edge, one button
        // and the selected row white on blue.
        ScreenCase{"settings", {{"Settings", 1}, {"Displays", 2}, {"Cancel", 1}, {"Apply", 1}}},
        // The selected message's subject on a grey row, in a line of the layout with the reading
        // pane's heading.
        ScreenCase{"mail", {{"Agenda for the planning meeting", 2}, {"City Council", 1}}},
        // Small grey times beside bold names; a Simplified page whose bold channel heading the
        // Traditional model reads better; a name of three characters alone on its row; a
        // name the layout put in one line with the avatar before it.
        ScreenCase{"chat",
                   {{"9:44 AM", 1},
                    {"10:21 AM", 1},
                    {"测试团队已经完成了回归测试", 1},
                    {"今天下午三点在第二会议室", 1},
                    {"\n王小明\n", 1},
                    {"王小明上午 10:34", 1}}},
        // The end of a word the layout left unread and offered apart.
        ScreenCase{"code-editor", {{"open(path, newline=\"\")", 1}}},
        // A manual page in an xterm: the layout cut its long options where the
        // descriptions below start, as if the rows crossed two columns.
        ScreenCase{
            "xterm-cp",
            {{"--attributes-only", 1}, {"--backup[=CONTROL]", 1}, {"--copy-contents", 1}, {"-L, --dereference", 1}}},
        // A sidebar item between two others, in whose row the layout found no line.
        ScreenCase{"mixed-chat", {{"\nrelease-notes\n值班安排\n", 1}}},
        // Latin words inside Traditional Chinese lines, which the Chinese models run together.
        ScreenCase{"mixed-forum", {{"放到 the team wiki", 1}, {"roll back the last migration", 1}}},
        // A word the page pass doubted between confident ones, read again with them as a piece:
        // without it, the piece's reading is shorter and no better (a path's start, a figure).
        ScreenCase{"terminal", {{"src/schedule.cpp:142: int berth = 0;", 1}}},
        ScreenCase{"listing-home-top", {{"MiB Swap: 2048.0 total", 1}}},
        // A listing whose permissions and owners the layout took for two columns.
        ScreenCase{"listing-ls-ps", {{"lrwxrwxrwx 1 root root", 2}, {"drwxr-xr-x 2 root root 4096 Dec 02 17:40", 2}}},
        // A table under a white title on a green bar, its columns apart by wide
        // gutters.
        ScreenCase{"table-rota", {{"Staff rota for January", 1}}},
        // A dark terminal whose aligned fields the layout takes for columns, and
        // the rows of a table it offers as one block; a red line whose words the
        // still, cut out on its own ground, loses.
        ScreenCase{"terminal-xterm",
                   {{"Process: 902 ExecStart=/bin/true", 1},
                    {"Mem: 31Gi 7.2Gi 18Gi 412Mi 6.1Gi", 1},
                    {"E AssertionError: assert [] == ['alpha']", 1},
                    {"1 failed, 15 passed in 1.83s", 1}}}),
    [](const auto& info) {
        std::string name = info.param.page;
        std::ranges::replace(name, '-', '_');
        return name;
    });

// A bold heading of a Simplified page that the Traditional model reads with more confidence in
// its own forms: the Simplified model still reads the page's next line first, and keeps it.
TEST(OcrWorker, OneBoldHeadingDoesNotTurnASimplifiedPageTraditional) {
    TempDir dir;
    const fs::path image = dir.path() / "heading-first.png";
    render(image, "white", "black",
           {{"# 项目进度", kCjkBoldFont, 30, 60},
            {"每周的项目进度和发布计划", kCjkFont, 200, 60},
            {"测试团队已经完成了回归测试，发现两个问题", kCjkFont, 30, 200}},
           16);
    const json response = response_of(run_worker(ocr_request(image.string())));
    const auto& regions = response.at("output").at("regions");
    ASSERT_FALSE(regions.empty()) << response.dump();
    EXPECT_EQ(regions.back().at("text"), "测试团队已经完成了回归测试，发现两个问题") << response.dump();
}

// Without the Chinese language data the Chinese line cannot be read: it is left out, and the
// Latin lines around it are still answered.
TEST(OcrWorker, ALineTheEnginesFailOnIsLeftOutAndTheRestOfTheStillKept) {
    TempDir dir;
    const fs::path data = dir.path() / "tessdata";
    fs::create_directory(data);
    fs::create_symlink("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata", data / "eng.traineddata");
    const fs::path image = dir.path() / "mixed.png";
    render(image, "white", "black",
           {{"Meeting notes", kLatinFont, 30, 80},
            {"会议记录已经保存", kCjkFont, 30, 200},
            {"Budget review moved to Friday", kLatinFont, 30, 320}});
    const json response =
        response_of(run_worker(ocr_request(image.string()), {}, {"TESSDATA_PREFIX=" + data.string()}));
    ASSERT_TRUE(response.contains("output")) << response.dump();
    EXPECT_EQ(response.at("output").at("text"), "Meeting notes\nBudget review moved to Friday");
}

// A large heading with a grey square beside it on its row, which the layout takes into the
// heading's line: the region is where the heading's words lie, read again at a smaller scale and
// mapped back, so a search word's box is drawn on them.
TEST(OcrWorker, AHeadingsRegionIsTheBoxOfItsWordsNotOfTheInkBeside) {
    TempDir dir;
    const fs::path image = dir.path() / "heading-and-square.png";
    ChildProcess convert("/usr/bin/convert", {"-size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                              "xc:white", "-fill", "#1b1b1b", "-font", kBoldFont, "-pointsize", "72",
                                              "-annotate", "+30+105", "Weather and light", "-fill", "#888888", "-draw",
                                              "rectangle 880,60 940,110", image.string()});
    ASSERT_EQ(convert.wait().code, 0) << convert.read_stderr();
    const json response = response_of(run_worker(ocr_request(image.string())));
    const auto& regions = response.at("output").at("regions");
    ASSERT_EQ(regions.size(), 1u) << response.dump();
    EXPECT_EQ(regions[0].at("text"), "Weather and light");
    const double left = regions[0].at("x").get<double>() * kWidth;
    const double right = left + regions[0].at("width").get<double>() * kWidth;
    EXPECT_NEAR(left, 30, 12);
    EXPECT_LT(right, 850) << "the square at 880 is no part of the heading";
}

// A small window on a dark screen, saved as the daemon saves its stills: the layout offers the
// window's edges and the rules of its frames as lines, more of them than of text. Its one line
// of text is read whole, not cut at the gaps between its words as if they were gutters.
TEST(OcrWorker, ASmallFramedWindowOnADarkScreenIsReadWhole) {
    TempDir dir;
    const fs::path image = dir.path() / "window.jpg";
    // The window's ground, the frame of its text, a rule under it and a rounded button.
    const std::string window =
        "fill #e0e0e0 rectangle 260,110 740,290 fill none stroke black rectangle 272,130 728,186 "
        "line 272,200 728,202 roundrectangle 280,215 380,260 12,12 stroke none fill black "
        "font Courier-Bold font-size 34 text 284,170 'quarterly zebra ledger' text 290,250 'okay'";
    ChildProcess convert("/usr/bin/convert", {"-size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                              "xc:black", "-draw", window, "-quality", "80", image.string()});
    ASSERT_EQ(convert.wait().code, 0) << convert.read_stderr();
    const json response = response_of(run_worker(ocr_request(image.string())));
    const auto& regions = response.at("output").at("regions");
    EXPECT_TRUE(std::ranges::any_of(regions, [](const json& region) {
        return region.at("text") == "quarterly zebra ledger";
    })) << response.dump();
}

// Grounds drawn light on dark in a still saved as JPEG: a white title on a blue bar and a selected
// row of a list, white on a mid-tone blue the page's averaging takes for a light ground. Each is
// turned over on its own and read.
TEST(OcrWorker, TextLightOnAColouredBarOrSelectedRowIsRead) {
    TempDir dir;
    const fs::path image = dir.path() / "list.jpg";
    std::string list =
        "fill #0052cc rectangle 20,10 980,46 fill white font DejaVu-Sans-Bold font-size 17 "
        "text 34,34 'Outbound shipments this week' font DejaVu-Sans font-size 12 ";
    const std::vector<std::vector<std::string>> rows{
        {"Contracts", "14 items", "Folder", "Dec 18 2026 09:12"},
        {"Invoices 2026", "37 items", "Folder", "Dec 23 2026 16:40"},
        {"Annual report draft.odt", "412.6 kB", "Text document", "Dec 24 2026 08:31"},
        {"Budget forecast.ods", "88.1 kB", "Spreadsheet", "Dec 20 2026 14:22"},
        {"Delivery schedule.pdf", "1.2 MB", "PDF document", "Dec 19 2026 10:47"}};
    constexpr std::size_t kSelected = 2;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int baseline = 80 + 20 * static_cast<int>(i);
        if (i == kSelected) {
            list += "fill #4a90d9 rectangle 20," + std::to_string(baseline - 14) + " 980," +
                    std::to_string(baseline + 5) + " fill white ";
        } else {
            list += "fill #2e3436 ";
        }
        for (std::size_t column = 0; column < rows[i].size(); ++column) {
            list += "text " + std::to_string(30 + 250 * static_cast<int>(column)) + "," + std::to_string(baseline) +
                    " '" + rows[i][column] + "' ";
        }
    }
    ChildProcess convert("/usr/bin/convert", {"-size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                              "xc:white", "-draw", list, "-quality", "80", image.string()});
    ASSERT_EQ(convert.wait().code, 0) << convert.read_stderr();
    const json response = response_of(run_worker(ocr_request(image.string())));
    const std::string text = response.at("output").at("text");
    EXPECT_NE(text.find("Outbound shipments this week"), std::string::npos) << text;
    for (const std::string& cell : rows[kSelected])
        EXPECT_NE(text.find(cell), std::string::npos) << cell << " in " << text;
}

// A table whose columns lie far apart under a title on a coloured bar: each row is read as one
// line across its columns, not each cell alone.
TEST(OcrWorker, ATablesRowsAreReadAcrossItsColumns) {
    TempDir dir;
    const fs::path image = dir.path() / "table.png";
    const std::vector<std::vector<std::string>> rows{{"Order", "Customer", "Carrier", "Status"},
                                                     {"48210", "Silverline Optics", "GLS", "In transit"},
                                                     {"48217", "Lumen Lighting", "Geodis", "Delivered"},
                                                     {"48224", "Northwind Traders", "Kuehne Nagel", "In transit"},
                                                     {"48231", "Maple and Stone", "DPD", "Awaiting pickup"},
                                                     {"48238", "Tidewater Marine", "DHL Freight", "Delivered"},
                                                     {"48245", "Kestrel Logistics", "GLS", "In transit"},
                                                     {"48252", "Copperfield Bakery", "DB Schenker", "Delivered"},
                                                     {"48259", "Orchard Foods", "Geodis", "Customs hold"},
                                                     {"48266", "Blue Fern Studio", "DPD", "In transit"},
                                                     {"48273", "Redwood Furniture", "GLS", "Delivered"}};
    std::string table =
        "fill #1a7f37 rectangle 20,10 980,44 fill white font DejaVu-Sans-Bold font-size 16 "
        "text 32,33 'Outbound shipments, week 51' fill #172b4d font DejaVu-Sans font-size 13 ";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t column = 0; column < rows[i].size(); ++column) {
            table += "text " + std::to_string(32 + 250 * static_cast<int>(column)) + "," +
                     std::to_string(70 + 24 * static_cast<int>(i)) + " '" + rows[i][column] + "' ";
        }
    }
    ChildProcess convert("/usr/bin/convert", {"-size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                              "xc:white", "-draw", table, image.string()});
    ASSERT_EQ(convert.wait().code, 0) << convert.read_stderr();
    const json response = response_of(run_worker(ocr_request(image.string())));
    const auto& regions = response.at("output").at("regions");
    for (const auto& row : rows) {
        EXPECT_TRUE(std::ranges::any_of(regions,
                                        [&row](const json& region) {
                                            const std::string text = region.at("text");
                                            return text.find(row.front()) != std::string::npos &&
                                                   text.find(row.back()) != std::string::npos;
                                        }))
            << row.front() << " ... " << row.back() << " in " << response.at("output").at("text");
    }
    EXPECT_NE(response.at("output").at("text").get<std::string>().find("Outbound shipments, week 51"),
              std::string::npos);
}

TEST(OcrWorker, BlankImageAnswersNoRegions) {
    TempDir dir;
    const fs::path image = dir.path() / "blank.png";
    render(image, "white", "black", {});
    const json response = response_of(run_worker(ocr_request(image.string())));
    EXPECT_EQ(response.at("output"), (json{{"type", "ocr"}, {"text", ""}, {"regions", json::array()}}));
}

TEST(OcrWorker, RequestFailuresAnswerTheirText) {
    const auto request = [](json input, json version = 1, json capability = "ocr") {
        return json{{"protocol_version", version}, {"capability", capability}, {"input", input}}.dump();
    };
    struct Case {
        std::string request;
        std::string error;
    };
    const std::vector<Case> cases{
        {request({{"type", "ocr"}, {"image_path", "/x.png"}}, 2, "asr"), "Unsupported worker protocol 2"},
        {request({{"type", "ocr"}, {"image_path", "/x.png"}}, -7), "Unsupported worker protocol -7"},
        {request({{"type", "ocr"}, {"image_path", "/x.png"}}, 1, "asr"), "The native worker only handles OCR"},
        {request({{"type", "asr"}, {"image_path", "/x.png"}}), "The native worker only handles OCR"},
        {request({{"type", "ocr"}, {"image_path", ""}}), "OCR input is missing image_path"},
        {request({{"type", "ocr"}, {"image_path", nullptr}}), "OCR input is missing image_path"},
        {request({{"type", "ocr"}}), "OCR input is missing image_path"},
        {R"({"protocol_version":1,"job_id":{"any":[1,2]},"extra":true,"capability":"ocr",)"
         R"("input":{"type":"ocr","image_path":"/nonexistent/still.jpg","more":0}})",
         "Could not decode OCR image at /nonexistent/still.jpg"},
        // The decoder's own descriptions.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"protocol_version\":1,", "EOF while parsing a value at line 1 column 22"},
        {request({{"type", "ocr"}, {"image_path", 5}}), "invalid type for `input.image_path`: expected a string"},
        {request({{"image_path", "/x.png"}}), "missing field `input.type`"},
        {request({{"type", "ocr"}, {"image_path", "/x.png"}}, "1"),
         "invalid type for `protocol_version`: expected a 64-bit integer"},
        {R"({"capability":"ocr","input":{"type":"ocr","image_path":"/x.png"}})", "missing field `protocol_version`"},
        {"[1]", "invalid type for `request`: expected an object"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(c.request), c.error) << c.request;
    }
}

// Writes a file of the given bytes.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A real small JPEG whose frame header is rewritten to announce width x height.
std::string jpeg_announcing(const fs::path& dir, int width, int height) {
    const fs::path small = dir / "small.jpg";
    render(small, "white", "black", {});
    std::ifstream in(small, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        const auto marker = static_cast<unsigned char>(bytes[i + 1]);
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            bytes[i + 5] = static_cast<char>(height >> 8);
            bytes[i + 6] = static_cast<char>(height & 0xFF);
            bytes[i + 7] = static_cast<char>(width >> 8);
            bytes[i + 8] = static_cast<char>(width & 0xFF);
            return bytes;
        }
    }
    ADD_FAILURE() << "no frame header in the rendered JPEG";
    return bytes;
}

TEST(OcrWorker, WhatIsNotARegularImageFileFailsToDecode) {
    TempDir dir;
    const fs::path text_file = dir.path() / "notes.png";
    write_file(text_file, "just some words, not an image\n");
    const fs::path empty_file = dir.path() / "empty.jpg";
    write_file(empty_file, "");
    const fs::path fifo = dir.path() / "still.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir.path() / "folder.png";
    fs::create_directory(folder);
    const fs::path truncated = dir.path() / "truncated.png";
    render(dir.path() / "whole.png", "white", "black", {{"hello", kLatinFont, 10, 40}});
    fs::copy_file(dir.path() / "whole.png", truncated);
    fs::resize_file(truncated, 40);

    for (const fs::path& path :
         {dir.path() / "missing.png", text_file, empty_file, fifo, folder, truncated, fs::path("/dev/zero")}) {
        EXPECT_EQ(error_of(ocr_request(path.string())), "Could not decode OCR image at " + path.string());
    }
}

TEST(OcrWorker, ImageAnnouncingTooManyPixelsIsRefusedBeforeDecoding) {
    TempDir dir;
    struct Bomb {
        std::string name;
        std::string bytes;
    };
    const std::vector<Bomb> bombs{
        {"wide.jpg", jpeg_announcing(dir.path(), 50000, 50000)},
        // Within the limit per side, beyond it in pixels.
        {"square.jpg", jpeg_announcing(dir.path(), 16000, 16000)},
        {"huge.pgm", "P5\n50000 50000\n255\n" + std::string(64, '\x7f')},
    };
    for (const auto& bomb : bombs) {
        const fs::path path = dir.path() / bomb.name;
        write_file(path, bomb.bytes);
        const Answer answer = run_worker(ocr_request(path.string()));
        EXPECT_EQ(response_of(answer).value("error", ""), "Could not decode OCR image at " + path.string());
        // A decoder that took the header at its word would fill gigabytes of pixels.
        EXPECT_LT(answer.exit.max_rss_kib, 200 * 1024) << bomb.name;
    }
}

TEST(OcrWorker, OversizedRequestIsRefused) {
    const std::string request = ocr_request(std::string(2 << 20, 'a'));
    EXPECT_EQ(error_of(request), "the request is larger than 1048576 bytes");
}

}  // namespace
