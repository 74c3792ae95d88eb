// The recall screen through the real program: a window with a known phrase is recorded and read,
// the hot key opens the overlay, the query bar searches the phrase, the filmstrip lists the hits
// (read back through the application's accessibility tree), the OCR highlight outlines the
// phrase's word on the shown still (read back from the screen's pixels), and Space plays the
// moment's audio into the sound server. Speech recognition needs a model this machine does not
// have, so the moment's audio and transcript are put into the vault between two runs.
#include <algorithm>
#include <cmath>
#include <optional>

#include "application_session.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/tone_fixture.hpp"
#include "vantorel/test_support/vault_fixture.hpp"
#include "vantorel/test_support/x11_window.hpp"

namespace vantorel::app {
namespace {

using namespace e2e;
using recall_client::OcrRegion;
using recall_client::RecallSearchHit;

constexpr const char* kPhrase = "quarterly zebra ledger";
constexpr const char* kWord = "zebra";

// The newest hit of the word, once the recorded stills are read.
std::optional<RecallSearchHit> newestHit(const std::string& socket) {
    auto hits = UnixSocketDaemonClient(socket).search(kWord, 20);
    if (!hits || hits->empty()) return std::nullopt;
    return *std::max_element(hits->begin(), hits->end(),
                             [](const auto& a, const auto& b) { return a.captured_at_ms < b.captured_at_ms; });
}

// The accessible names of the filmstrip's cells (its list's items), or none while it is not on
// screen.
std::optional<std::vector<std::string>> filmstripCells(ApplicationTree& tree) {
    const auto named = tree.named();
    const auto strip = std::find_if(named.begin(), named.end(), [](const Named& element) {
        return element.name == "Search results" && element.role == "AXList";
    });
    if (strip == named.end()) return std::nullopt;
    std::vector<std::string> cells;
    for (auto cell = std::next(strip); cell != named.end() && cell->role != "AXList"; ++cell) {
        // A cell is an item of the list; its stamp is also drawn as text inside it.
        const bool inside = cell->y >= strip->y && cell->y < strip->y + strip->height;
        if (inside && cell->role != "AXStaticText") cells.push_back(cell->name);
    }
    return cells;
}

struct Rgb {
    int r, g, b;
};

// The screen's pixels as the X server holds them (what a user sees), read with ImageMagick's
// `import` as raw 8-bit RGB into the test's own folder.
class ScreenPixels {
public:
    explicit ScreenPixels(const fs::path& folder) {
        std::istringstream geometry(output("xdotool getdisplaygeometry"));
        geometry >> width_ >> height_;
        const auto file = folder / "screen.rgb";
        output("import -window root -depth 8 rgb:" + file.string());
        rgb_ = fileText(file);
        fs::remove(file);
    }

    [[nodiscard]] bool ok() const { return width_ > 0 && rgb_.size() == std::size_t(width_) * height_ * 3; }
    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] Rgb at(int x, int y) const {
        const auto* pixel = reinterpret_cast<const unsigned char*>(rgb_.data()) + (std::size_t(y) * width_ + x) * 3;
        return {pixel[0], pixel[1], pixel[2]};
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::string rgb_;
};

// The highlight's outline is the recall accent (a strong red, #FF3324); the recorded window is
// black text on light grey, so a reddish pixel there is the outline.
bool isOutline(Rgb c) {
    return c.r > 150 && c.r - c.g > 80 && c.r - c.b > 80;
}

// The share of the rectangle's border (within 3 px of its edge) drawn in the outline colour,
// over the top and bottom edges, where the text never reaches.
double outlinedShare(const ScreenPixels& screen, int left, int top, int right, int bottom) {
    int outlined = 0;
    int total = 0;
    for (int x = left + 4; x < right - 4; ++x) {
        for (const int edge : {top, bottom}) {
            bool found = false;
            for (int dy = -3; dy <= 3 && !found; ++dy) {
                const int y = edge + dy;
                if (x >= 0 && y >= 0 && x < screen.width() && y < screen.height()) found = isOutline(screen.at(x, y));
            }
            outlined += found ? 1 : 0;
            ++total;
        }
    }
    return total ? double(outlined) / total : 0;
}

// Loud samples of the system sound's monitor (16-bit mono) heard within `limit`.
int loudSamplesHeard(test_support::ChildProcess& monitor, std::chrono::milliseconds limit) {
    const std::string heard = monitor.read_rest_of_stdout(limit);
    int loud = 0;
    for (std::size_t i = 0; i + 1 < heard.size(); i += 2) {
        const auto sample =
            std::int16_t(std::uint16_t(std::uint8_t(heard[i])) | std::uint16_t(std::uint8_t(heard[i + 1])) << 8);
        loud += std::abs(int(sample)) > 1000 ? 1 : 0;
    }
    return loud;
}

TEST(RecallScreen, SearchesAPhraseOutlinesItOnTheStillAndPlaysTheMomentsAudio) {
    test_support::TempDir root;
    const auto socket = (root.path() / "run/v.sock").string();
    const auto log = root.path() / "logs/vantorel.log";
    useApplicationHome(root.path());
    ::setenv("VANTOREL_CAPTURE_INTERVAL_SECONDS", "1", 1);
    // The daemon records no sound of its own, so the moment's audio is the one put in below.
    fs::create_directories(root.path() / "data");
    std::ofstream(root.path() / "data/settings.json") << R"({"record_audio": false})";

    // First run: the front window is recorded until its phrase can be found.
    std::optional<RecallSearchHit> hit;
    {
        FrontWindow front(kPhrase, "+420+330");
        ASSERT_FALSE(front.id().empty());
        const RunningApplication application;
        ASSERT_TRUE(startsRecording(socket, log));
        ASSERT_TRUE(eventually([&] { return (hit = newestHit(socket)).has_value(); }, std::chrono::seconds(90)))
            << "no still of the front window was read";
        ASSERT_EQ(application.quit(), 0);
    }
    // What the user heard meanwhile: a tone over the moments, with a transcript that does not
    // hold the searched word (so the search finds the screen text only).
    {
        const auto vault = test_support::open_keyring_vault(root.path() / "data");
        auto segment = vault->audio_queue().insert_segment(hit->session_id, store::AudioTrack::System,
                                                           hit->captured_at_ms - 20'000, hit->captured_at_ms + 20'000,
                                                           "audio/mp4", test_support::tone_segment(root.path(), 40));
        ASSERT_TRUE(segment) << segment.error().text();
        ASSERT_TRUE(vault->audio_queue().complete(*segment, "the ledger review starts now", "test",
                                                  hit->captured_at_ms - 20'000));
    }

    // Second run, the front window gone, so only the first run's stills hold the phrase.
    const RunningApplication application;
    ASSERT_TRUE(startsRecording(socket, log));
    const auto hits = UnixSocketDaemonClient(socket).search(kWord, 20);
    ASSERT_TRUE(hits && !hits->empty());
    const auto evidence = UnixSocketDaemonClient(socket).evidenceOcr(newestHit(socket)->moment_id);
    ASSERT_TRUE(evidence) << evidence.error().description();
    const auto line = std::find_if(evidence->regions.begin(), evidence->regions.end(), [](const OcrRegion& region) {
        return region.text.find(kWord) != std::string::npos;
    });
    ASSERT_NE(line, evidence->regions.end()) << evidence->text;

    // Typed at once after the hot key, as a user would, before the overlay is even on screen.
    output(std::string("xdotool key ctrl+shift+space type --delay 40 ") + kWord);
    output("xdotool key Return");
    ASSERT_TRUE(
        eventually([&] { return occurrences(fileText(log), "paused=true reason=\"overlay\"") == 1; }, kOverlayOpening))
        << fileText(log);

    ApplicationTree tree(application.pid);
    std::optional<std::vector<std::string>> cells;
    EXPECT_TRUE(eventually(
        [&] {
            cells = filmstripCells(tree);
            return cells && !cells->empty();
        },
        std::chrono::seconds(20)))
        << "the filmstrip did not show the search's hits";
    if (cells) {
        EXPECT_LE(cells->size(), hits->size());
    }
    // The history came with the launch, while the overlay was hidden: its day count stands
    // right of the panel's title, not over it.
    std::optional<Named> title;
    std::optional<Named> days;
    std::string seen;
    for (auto& element : tree.named()) {
        if (element.width <= 0) continue;
        if (element.name == "Summaries") title = element;
        if (element.name == "1 day") days = element;
        seen += element.role + " \"" + element.name + "\" at " + std::to_string(element.x) + "\n";
    }
    ASSERT_TRUE(title && days) << seen;
    EXPECT_GE(days->x, title->x + title->width) << seen;

    // The still (the whole recorded screen, drawn over the whole overlay) settles and the
    // outline blinks, resting at 0.9 after about 1.5 s.
    ASSERT_TRUE(test_support::screen_holds_still()) << "the screen never came to rest";
    screenshot("recall-search-highlight.png");
    {
        const ScreenPixels screen(root.path());
        ASSERT_TRUE(screen.ok());
        const double w = screen.width();
        const double h = screen.height();
        // The word's part of its line: the characters before it and its own, of the line's.
        const double before = double(line->text.find(kWord)) / double(line->text.size());
        const double share = double(std::string_view(kWord).size()) / double(line->text.size());
        const int left = int(std::lround((line->x + line->width * before) * w));
        const int right = int(std::lround((line->x + line->width * (before + share)) * w));
        const int top = int(std::lround(h * (1 - line->y - line->height)));
        const int bottom = int(std::lround(h * (1 - line->y)));
        EXPECT_GT(outlinedShare(screen, left, top, right, bottom), 0.8)
            << "no outline around the phrase at " << left << "," << top << " - " << right << "," << bottom;
        // Away from the phrase nothing is outlined.
        EXPECT_LT(outlinedShare(screen, left, bottom + 60, right, bottom + 120), 0.05);
    }

    // A click on an empty part of the still takes the keyboard from the query bar; Space plays
    // the moment's audio.
    test_support::ChildProcess monitor("parec", {"--device=vantorel_system.monitor", "--raw", "--format=s16le",
                                                 "--channels=1", "--rate=8000", "--latency-msec=50"});
    output("xdotool mousemove 1000 250 click 1");
    output("xdotool key space");
    EXPECT_GT(loudSamplesHeard(monitor, std::chrono::seconds(6)), 2000) << "the sound server heard no tone";
    screenshot("recall-search-playing.png");

    output("xdotool key Escape");
    EXPECT_EQ(application.quit(), 0);
}

}  // namespace
}  // namespace vantorel::app
