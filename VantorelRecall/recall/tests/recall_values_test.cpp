// The recall screen's pure values: the application colours, the filmstrip's geometry and ages,
// the OCR highlight's words, matches and boxes, and the details pages' texts.
#include <gtest/gtest.h>

#include <QtGui/QImage>

#include "vantorel/recall/ocr_highlight.hpp"
#include "vantorel/recall/recall_details_text.hpp"
#include "vantorel/recall/recall_palette.hpp"
#include "vantorel/recall/search_filmstrip_layout.hpp"

namespace vantorel::recall {
namespace {

using recall_client::OcrRegion;

TEST(RecallPaletteTest, ApplicationColoursComeFromTheUnsignedHashOfTheSeedBytes) {
    const struct {
        const char* seed;
        std::size_t index;
    } cases[] = {
        {"", 0},
        {"abc", 0},                  // h = 96354
        {"com.apple.Passwords", 1},  // h passes 2^63: a signed remainder would be negative
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        EXPECT_EQ(RecallPalette::appColorIndex(c.seed), c.index);
    }
    EXPECT_EQ(RecallPalette::appColor("com.apple.Passwords"), (PaletteColor{0.86, 0.34, 0.16, 1}));
    // Precomposed and decomposed é are different bytes, so they may differ; each is stable.
    EXPECT_NE(RecallPalette::appColorIndex("caf\u00E9"), RecallPalette::appColorIndex("cafe\u0301"));
    EXPECT_EQ(RecallPalette::appColorIndex("caf\u00E9"), RecallPalette::appColorIndex("caf\u00E9"));
}

TEST(SearchFilmstripLayoutTest, PlacesTheSelectedFrameUnderTheMarkerAndBuildsOnlyNearbyCells) {
    const SearchFilmstripLayout one(1, 800);
    EXPECT_EQ(one.contentWidth(), 132);
    EXPECT_EQ(one.slot(0), 0);
    EXPECT_EQ(one.offset(0), 400 - 66);

    const SearchFilmstripLayout ten(10, 1000);
    EXPECT_EQ(ten.contentWidth(), 10 * 132 + 9 * 14);
    EXPECT_EQ(ten.slot(0), 9) << "the newest frame is drawn at the right";
    EXPECT_EQ(ten.visibleIndices(0), (SearchFilmstripLayout::IndexRange{0, 6}));
    EXPECT_EQ(ten.visibleIndices(7), (SearchFilmstripLayout::IndexRange{2, 10}));

    const SearchFilmstripLayout none(0, 1000);
    EXPECT_EQ(none.contentWidth(), 1);
    EXPECT_EQ(none.visibleIndices(0), (SearchFilmstripLayout::IndexRange{0, 0}));

    const SearchFilmstripLayout narrow(3, 0);
    EXPECT_EQ(narrow.viewportWidth(), 1);
    EXPECT_EQ(narrow.visibleIndices(0), (SearchFilmstripLayout::IndexRange{0, 3})) << "r = 2";
    EXPECT_EQ(SearchFilmstripLayout::edgeFadeFraction(0), 1);
    EXPECT_EQ(SearchFilmstripLayout::edgeFadeLength(600), 100);
    EXPECT_EQ(SearchFilmstripLayout::edgeFadeLength(1200), 132);
    EXPECT_NEAR(SearchFilmstripLayout::edgeFadeFraction(1200), 0.11, 1e-12);

    const struct {
        double translation;
        int steps;
    } drags[] = {{72, 0}, {73, 1}, {-73, -1}, {219, 2}, {-219, -2}};
    for (const auto& drag : drags)
        EXPECT_EQ(SearchFilmstripLayout::steps(drag.translation), drag.steps) << drag.translation;
}

TEST(RelativeStampTest, AgesReadAsACountAndAUnit) {
    const struct {
        std::int64_t age;
        const char* label;
    } cases[] = {
        {-5000, "now"},
        {59'999, "now"},
        {60'000, "1 min ago"},
        {3'599'999, "59 min ago"},
        {3'600'000, "1 h ago"},
        {86'400'000, "1 d ago"},
        {604'800'000, "1 wk ago"},
        {31'449'599'999, "51 wk ago"},
        {31'449'600'000, "1 yr ago"},
        {3 * 31'449'600'000LL, "3 yr ago"},
    };
    const std::int64_t now = 1'700'000'000'000;
    for (const auto& c : cases) EXPECT_EQ(RelativeStamp::shortStamp(now - c.age, now), c.label) << c.age;
}

TEST(OcrHighlightTest, QueryWordsAreTheWordsTypedWithoutTheirPunctuation) {
    const struct {
        const char* query;
        std::vector<std::string> tokens;
    } cases[] = {
        // The daemon searches every word, a letter alone or an operator's name alike.
        {"error AND (timeout OR retry)", {"error", "AND", "timeout", "OR", "retry"}},
        {"a b 7", {"a", "b", "7"}},
        {"x-ray", {"x", "ray"}},
        {"\u00E9", {"\u00E9"}},
        {"\u65E5", {"\u65E5"}},
        {"Or near AnD not", {"Or", "near", "AnD", "not"}},
        {":-)", {}},
        {"\"release notes\" notes*", {"release", "notes", "notes"}},
        {"  spaced\ttab\nline ", {"spaced", "tab", "line"}},
    };
    for (const auto& c : cases) EXPECT_EQ(OcrHighlight::queryTokens(c.query), c.tokens) << c.query;
}

TEST(OcrHighlightTest, WholeWordsMatchWithoutRegardToCaseAndDiacriticsEachOnce) {
    const std::vector<OcrRegion> regions{
        {"Caf\u00E9 R\u00E9sum\u00E9", 1, 0, 0, 0.1, 0.1},
        {"CAF\u00C9 and resume", 1, 0, 0, 0.1, 0.1},
        {"nothing here", 1, 0, 0, 0.1, 0.1},
        {"\u6771\u4EAC\u90FD\u306E\u5929\u6C17", 1, 0, 0, 0.1, 0.1},
        {"apt install ca-certificates resumes", 1, 0, 0, 0.1, 0.1},
    };
    const auto texts = [](const std::vector<HighlightBox>& matched) {
        std::vector<std::string> out;
        for (const auto& box : matched) out.push_back(box.text);
        return out;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(texts(OcrHighlight::matching(regions, "resume")), (Texts{"R\u00E9sum\u00E9", "resume"}));
    EXPECT_EQ(texts(OcrHighlight::matching(regions, "cafe resume")),
              (Texts{"Caf\u00E9", "R\u00E9sum\u00E9", "CAF\u00C9", "resume"}));
    EXPECT_EQ(texts(OcrHighlight::matching(regions, "resume resume")), (Texts{"R\u00E9sum\u00E9", "resume"}));
    EXPECT_EQ(texts(OcrHighlight::matching(regions, "\u5929\u6C17")), (Texts{"\u5929\u6C17"}));
    EXPECT_EQ(texts(OcrHighlight::matching(regions, "\u4EAC")), (Texts{"\u4EAC"}));
    EXPECT_TRUE(OcrHighlight::matching(regions, "zephyr certificate").empty()) << "a part of a word is no match";
    EXPECT_EQ(texts(OcrHighlight::matching(regions, "certificates")), (Texts{"certificates"}));
    EXPECT_TRUE(OcrHighlight::matching(regions, ":-)").empty());
    EXPECT_TRUE(OcrHighlight::matching(regions, "\u0301").empty()) << "a lone combining mark finds nothing";
    EXPECT_TRUE(OcrHighlight::matching({}, "resume").empty());
}

// The search finds a dotted or joined word as its words in a row; the highlight boxes the same.
TEST(OcrHighlightTest, AWordJoinedByPunctuationMatchesItsWordsInARow) {
    const std::vector<OcrRegion> regions{
        {"Mail jane.doe@example.com: report.pdf", 1, 0, 0, 0.1, 0.1},
        {"def snake_case_name(): v2.3.1", 1, 0, 0, 0.1, 0.1},
        {"pdf report", 1, 0, 0, 0.1, 0.1},
    };
    const struct {
        const char* query;
        std::vector<std::string> texts;
    } cases[] = {
        {"report.pdf", {"report.pdf"}},
        {"jane.doe@example.com", {"jane.doe@example.com"}},
        {"EXAMPLE.com report", {"example.com", "report", "report"}},
        {"snake_case_name v2.3.1", {"snake_case_name", "v2.3.1"}},
        {"report.txt", {}},
        // As the search's phrase, whatever stands between the words in the line.
        {"pdf.report", {"pdf report"}},
        {"doe@example", {"doe@example"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        for (const auto& region : OcrHighlight::matching(regions, c.query)) texts.push_back(region.text);
        EXPECT_EQ(texts, c.texts) << c.query;
    }
    const OcrRegion phrase{"see report.pdf now", 1, 0.1, 0, 0.9, 0.1};
    const auto box = OcrHighlight::matching({phrase}, "report.pdf");
    ASSERT_EQ(box.size(), 1u);
    // Cells 4 to 14 of 18.
    EXPECT_NEAR(box[0].x, phrase.x + phrase.width * 4.0 / 18, 1e-9);
    EXPECT_NEAR(box[0].width, phrase.width * 10.0 / 18, 1e-9);
}

// The recogniser boxes lines; a line that runs across two windows must not outline the other one.
TEST(OcrHighlightTest, AMatchedWordIsBoxedWhereItLiesInItsLine) {
    const OcrRegion line{"xterm: ls -la quarterly ledger", 0.9, 0.1, 0.5, 0.6, 0.04};
    const auto boxes = OcrHighlight::matching({line}, "ledger");
    ASSERT_EQ(boxes.size(), 1u);
    // "ledger" takes the last 6 of the line's 30 characters.
    EXPECT_EQ(boxes[0].text, "ledger");
    EXPECT_NEAR(boxes[0].x, line.x + line.width * 24.0 / 30, 1e-9);
    EXPECT_NEAR(boxes[0].width, line.width * 6.0 / 30, 1e-9);
    EXPECT_EQ(boxes[0].y, line.y);
    EXPECT_EQ(boxes[0].height, line.height);
    // A wide character takes two cells: the ideographs after "ab " start at cell 3 of 7.
    const OcrRegion wideLine{"ab \u5929\u6C17", 1, 0, 0, 0.7, 0.1};
    const auto wide = OcrHighlight::matching({wideLine}, "\u5929\u6C17");
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_NEAR(wide[0].x, wideLine.width * 3.0 / 7, 1e-9);
    EXPECT_NEAR(wide[0].width, wideLine.width * 4.0 / 7, 1e-9);
}

// A still of four lines drawn in a proportional sans, a bold serif, a monospace font (16 pixels)
// and a proportional serif (13 pixels), with the regions the OCR worker read from it; each
// word's ink was measured on the still. A proportional font's narrow and wide letters move
// words off their share of cells; the small serif's gaps between words are as wide as some
// between letters, in whole columns.
TEST(OcrHighlightTest, AMatchedWordIsBoxedOnItsInkInTheStill) {
    QImage image(QStringLiteral(RECALL_TEST_DATA "/ocr_lines.png"));
    ASSERT_FALSE(image.isNull());
    image.convertTo(QImage::Format_Grayscale8);
    const Lightness still{image.constBits(), image.width(), image.height(), image.bytesPerLine(), 1};
    const std::vector<OcrRegion> lines{
        {"Meeting notes from Dana about the budget", 0.97, 0.01956521739130435, 0.7950819672131147, 0.7521739130434782,
         0.12295081967213115},
        {"Invoice paid by William on Friday", 0.96, 0.017391304347826087, 0.5409836065573771, 0.6543478260869565,
         0.13934426229508196},
        {"xterm ls la quarterly ledger", 0.95, 0.01956521739130435, 0.30327868852459017, 0.6043478260869565,
         0.12295081967213115},
        {"\u2018The quick brown fox jumps over the lazy dog", 0.94, 0.017391304347826087, 0.07377049180327869,
         0.532608695652174, 0.09836065573770492},
    };
    // The word's first and last inked columns, in pixels.
    const struct {
        const char* query;
        double left;
        double right;
    } cases[] = {
        {"meeting", 9, 71},   {"from", 126, 163}, {"dana", 171, 210},  {"about", 218, 263},
        {"budget", 300, 355}, {"paid", 79, 117},  {"by", 123, 144},    {"william", 149, 218},
        {"friday", 254, 309}, {"ls", 69, 86},     {"la", 99, 116},     {"ledger", 229, 287},
        {"quick", 32, 62},    {"fox", 104, 120},  {"jumps", 123, 157}, {"dog", 233, 253},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto boxes = OcrHighlight::matching(lines, c.query, &still);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NEAR(boxes[0].x * image.width(), c.left, 1);
        EXPECT_NEAR((boxes[0].x + boxes[0].width) * image.width(), c.right, 1);
    }
}

// A phrase searched as it stands in a heading boxes each of its words, the short ones too.
TEST(OcrHighlightTest, EveryWordOfASearchedHeadingIsBoxed) {
    const std::vector<OcrRegion> headings{{"Weather and light", 1, 0.05, 0.8, 0.4, 0.1},
                                          {"A walk or a swim", 1, 0.05, 0.6, 0.4, 0.1}};
    const auto texts = [](const std::vector<HighlightBox>& boxes) {
        std::vector<std::string> out;
        for (const auto& box : boxes) out.push_back(box.text);
        return out;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(texts(OcrHighlight::matching(headings, "Weather and light")), (Texts{"Weather", "and", "light"}));
    EXPECT_EQ(texts(OcrHighlight::matching(headings, "a walk or a swim")), (Texts{"A", "walk", "or", "a", "swim"}));
}

// A tab's title between its icon and its close button: the words are boxed on their own ink, the
// ink no word was read from left aside.
TEST(OcrHighlightTest, InkAtTheEndsOfALineThatNoWordWasReadFromIsLeftAside) {
    constexpr int kWidth = 200;
    constexpr int kHeight = 16;
    std::vector<std::uint8_t> pixels(kWidth * kHeight, 255);
    const auto bar = [&pixels](int from, int to) {
        for (int y = 4; y < 12; ++y)
            for (int x = from; x < to; ++x) pixels[y * kWidth + x] = 0;
    };
    bar(2, 12);  // the icon
    // "Questions:" from column 20 and "aqueduct" from column 86, letters five columns wide.
    for (int letter = 0; letter < 10; ++letter) bar(20 + 6 * letter, 25 + 6 * letter);
    for (int letter = 0; letter < 8; ++letter) bar(86 + 6 * letter, 91 + 6 * letter);
    bar(180, 188);  // the close button
    const Lightness still{pixels.data(), kWidth, kHeight, kWidth, 1};
    const OcrRegion tab{"Questions: aqueduct", 1, 0, 0, 1, 1};
    const struct {
        const char* query;
        int left;
        int right;
    } cases[] = {{"aqueduct", 86, 133}, {"questions", 20, 73}};  // the colon is no part of the word
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto boxes = OcrHighlight::matching({tab}, c.query, &still);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NEAR(boxes[0].x * kWidth, c.left, 1);
        EXPECT_NEAR((boxes[0].x + boxes[0].width) * kWidth, c.right, 1);
    }
}

// Where the still does not show the line's words apart, or not as many as the line reads, the
// line is shared out by cells.
TEST(OcrHighlightTest, WithoutInkToGoByAWordTakesItsShareOfTheLine) {
    constexpr int kWidth = 100;
    constexpr int kHeight = 16;
    // A white still with black bars over the given columns, rows 4 to 11.
    const auto barred = [](std::vector<std::pair<int, int>> bars) {
        std::vector<std::uint8_t> pixels(kWidth * kHeight, 255);
        for (const auto& [from, to] : bars)
            for (int y = 4; y < 12; ++y)
                for (int x = from; x < to; ++x) pixels[y * kWidth + x] = 0;
        return pixels;
    };
    const auto blank = barred({});
    const auto joined = barred({{4, 90}});
    // "alpha" and "gamma", five letters each, the widest gap inside "alpha" after its third.
    const auto twoWords =
        barred({{2, 8}, {9, 15}, {16, 22}, {24, 30}, {31, 37}, {45, 51}, {52, 58}, {59, 65}, {66, 72}, {73, 79}});
    const auto still = [](const std::vector<std::uint8_t>& pixels) {
        return Lightness{pixels.data(), kWidth, kHeight, kWidth, 1};
    };
    const struct {
        const char* name;
        Lightness still;
        OcrRegion line;
    } cases[] = {
        {"no contrast", still(blank), {"alpha gamma", 1, 0, 0, 1, 1}},
        {"words not apart", still(joined), {"alpha gamma", 1, 0, 0, 1, 1}},
        {"a word the still does not show", still(twoWords), {"alpha gamma 7", 1, 0.02, 0, 0.77, 1}},
        {"line reaching out of the still", still(joined), {"alpha gamma", 1, 0.5, -0.5, 1, 2}},
        {"empty still", {}, {"alpha gamma", 1, 0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto boxes = OcrHighlight::matching({c.line}, "gamma", &c.still);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes, OcrHighlight::matching({c.line}, "gamma"));
    }
}

TEST(OcrHighlightTest, BoxesAreFittedIntoTheStillAndTurnedToATopLeftOrigin) {
    const ViewRect content = OcrHighlight::contentRect({2000, 1000}, {1000, 1000});
    EXPECT_EQ(content, (ViewRect{0, 250, 1000, 500}));
    const HighlightBox region{"line", 0.1, 0.8, 0.2, 0.1};
    const ViewRect box = OcrHighlight::rect(region, content);
    EXPECT_NEAR(box.x, 100, 1e-9);
    EXPECT_NEAR(box.y, 300, 1e-9);
    EXPECT_NEAR(box.width, 200, 1e-9);
    EXPECT_NEAR(box.height, 50, 1e-9);
    EXPECT_EQ(OcrHighlight::contentRect({0, 1000}, {1000, 1000}), ViewRect{});
    EXPECT_EQ(OcrHighlight::contentRect({2000, 1000}, {1000, 0}), ViewRect{});
    EXPECT_EQ(OcrHighlight::rect(region, ViewRect{}), ViewRect{});
}

TEST(RecallDetailsTextTest, PreviewsCutAtEightyUserPerceivedCharacters) {
    const std::string eighty(80, 'a');
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one grapheme, many bytes
    const struct {
        std::optional<std::string> text;
        std::string preview;
    } cases[] = {
        {std::nullopt, "Empty"},
        {" \n\t ", "Empty"},
        {"  trimmed \n", "trimmed"},
        {eighty, eighty},
        {eighty + "b", eighty + "\u2026"},
        {std::string(79, 'a') + family + "tail", std::string(79, 'a') + family + "\u2026"},
        {"e\u0301" + std::string(79, 'x'), "e\u0301" + std::string(79, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(RecallDetailsText::preview(c.text, "Empty"), c.preview);
    EXPECT_EQ(RecallDetailsText::content(" \n "), std::nullopt);
    EXPECT_EQ(RecallDetailsText::content(" text "), "text");
}

TEST(RecallDetailsTextTest, SnapshotsArePrettyWithSortedKeysAndEscapedSlashes) {
    const auto render = [](std::string_view json) {
        return RecallDetailsText::accessibilitySnapshot(
            std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    };
    EXPECT_EQ(render(R"({"role":"window","children":[{"url":"https://a/b","name":"x"}],"empty":{}})"),
              "{\n"
              "  \"children\" : [\n"
              "    {\n"
              "      \"name\" : \"x\",\n"
              "      \"url\" : \"https:\\/\\/a\\/b\"\n"
              "    }\n"
              "  ],\n"
              "  \"empty\" : {},\n"
              "  \"role\" : \"window\"\n"
              "}");
    EXPECT_EQ(render(R"("just a string")"), "\"just a string\"") << "a bare value is shown as it came";
    EXPECT_EQ(render("42"), "42");
    EXPECT_EQ(render("not json \xFF"), "not json \uFFFD");
}

}  // namespace
}  // namespace vantorel::recall
