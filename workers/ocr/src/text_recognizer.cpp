#include "vantorel/ocr/text_recognizer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <omp.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unicode/utf8.h>

#include "column_regions.hpp"
#include "ink_rows.hpp"
#include "leptonica_boxes.hpp"
#include "line_image.hpp"
#include "line_readings.hpp"
#include "stroke_crossings.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/ocr/image_loader.hpp"

namespace vantorel::ocr {
namespace {

// A line or word the English pass reads with less confidence than this is doubtful.
constexpr float kConfidentLine = 80.0f;
// A doubtful word whose strokes cross a vertical scan this often on average is taken for Han
// characters the English model misread (Latin stays at or below two).
constexpr double kHanCrossings = 2.3;
// Doubtful words narrower than this share of their line's height are punctuation or one
// Latin letter, never a Han character.
constexpr double kMinHanWordHeights = 0.8;
// Over a word narrower than this share of the line's height, one or two glyphs, the mean is
// noisier (two small Latin letters such as "as" reach 2.3): such a word needs more crossings.
constexpr double kNarrowWordHeights = 1.5;
constexpr double kNarrowHanCrossings = 2.6;
// A word wider than one or two glyphs (kNarrowWordHeights) that the English pass reads with less
// confidence than this is barely read: when its line, read again on its own, is still doubtful,
// the line goes to the Chinese models, as bold Han characters, whose strokes run together, cross
// the scan too seldom to be told by it.
constexpr float kBarelyRead = 40.0f;
// Values of Tesseract's thresholding_method: 0 is Otsu's one threshold for the whole image, 2
// Sauvola's threshold for each neighbourhood, here with a contrast factor at the low end of its
// range, which keeps faint and thin strokes.
constexpr const char* kGlobalThresholding = "0";
constexpr const char* kLocalThresholding = "2";
constexpr const char* kLocalThresholdFactor = "0.2";
// A Chinese reading this confident is kept without asking the other Chinese model; once the
// page's script is plain, by this many more lines won by one model than by the other, a reading
// of that model's clearly less so (by kClearLead).
constexpr float kSettledChinese = 90.0f;
constexpr int kPlainScriptLines = 2;
// How much more confident one Chinese reading of a line must be to be kept without merging.
constexpr float kClearLead = 5.0f;
// A word the English pass reads this confidently, of this many Latin letters, is Latin text.
constexpr std::size_t kMinLatinLetters = 3;
// This many pairs of the layout's lines close together on one row make a page whose rows the
// layout cut into columns.
constexpr int kColumnPieces = 8;
// This many glyphs of a region outside every line the layout found there make a column of them
// it left out.
constexpr int kLeftOutGlyphs = 8;
// At least this many rows, this many in a hundred of them within an eighth of a pitch of the grid
// of one pitch, make a page of rows on a grid. The pitch is looked for in steps of a twentieth of
// a pixel between these shares of the usual step from one row to the next.
constexpr int kGridRows = 8;
constexpr int kGridShare = 90;
constexpr int kGridSlack = 8;
constexpr double kPitchStep = 0.05;
constexpr double kLeastPitchShare = 0.8;
constexpr double kMostPitchShare = 1.2;
// Margin around a line's box for the second reading. The Simplified model needs some white
// around the glyphs: on a tight crop it loses to the Traditional one even on Simplified text.
constexpr int kMinLinePadding = 6;
// A piece of a line read again whose words cover less than all but one in this many parts of
// the width the page pass's words did lost some of them.
constexpr int kWholePieceShare = 5;

struct TextDeleter {
    void operator()(char* text) const noexcept { delete[] text; }
};
using TesseractText = std::unique_ptr<char, TextDeleter>;

std::string take_text(char* raw) {
    const TesseractText owned(raw);
    if (owned == nullptr) return {};
    return std::string(common::trim_white_space(owned.get()));
}

std::expected<std::unique_ptr<tesseract::TessBaseAPI>, WorkerFailure> make_engine(const char* languages,
                                                                                  tesseract::PageSegMode mode) {
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(nullptr, languages, tesseract::OEM_LSTM_ONLY) != 0) {
        return std::unexpected(
            WorkerFailure::recognizer(std::string("Tesseract could not load the language data ") + languages));
    }
    engine->SetPageSegMode(mode);
    // Polarity is already normalised; Tesseract's own inversion pass would read every line twice.
    engine->SetVariable("tessedit_do_invert", "0");
    engine->SetVariable("debug_file", "/dev/null");
    return engine;
}

struct Line {
    Box box;
    Reading reading;
    std::vector<Word> words;  // of the English pass, left to right
    // A word the English pass doubts, or a line where it read nothing, is drawn like Han
    // characters: the line goes to the Chinese models.
    bool han_strokes = false;
    // The English pass read Latin words in it with confidence: the line mixes the scripts.
    bool latin_words = false;
    // A wide word the English pass barely read: bold Han characters, whose strokes run together
    // too much for the scan, or Latin text on a ground the polarity step left half turned.
    bool barely_read = false;

    [[nodiscard]] bool doubtful() const {
        return han_strokes || reading.text.empty() || reading.confidence < kConfidentLine;
    }
};

// Where a piece of a line ends on each side: what lies beyond belongs to its neighbours.
struct Reach {
    int left = 0;
    int right = std::numeric_limits<int>::max();
};

// The words the engine reads in the image or rectangle it was given, as one line; word boxes
// are mapped back to the still by the cut-out's offset and scale.
std::expected<WordsOfLine, WorkerFailure> recognize_words(tesseract::TessBaseAPI& engine, int left = 0, int top = 0,
                                                          double scale = 1) {
    if (engine.Recognize(nullptr) != 0) return std::unexpected(WorkerFailure::recognizer("Tesseract failed"));
    WordsOfLine line{{}, static_cast<float>(engine.MeanTextConf())};
    const std::unique_ptr<tesseract::ResultIterator> iterator(engine.GetIterator());
    if (iterator == nullptr || iterator->Empty(tesseract::RIL_WORD)) return line;
    do {
        Word word;
        if (!iterator->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom)) continue;
        word.left = left + static_cast<int>(word.left * scale);
        word.right = left + static_cast<int>(word.right * scale);
        word.top = top + static_cast<int>(word.top * scale);
        word.bottom = top + static_cast<int>(word.bottom * scale);
        word.text = take_text(iterator->GetUTF8Text(tesseract::RIL_WORD));
        word.confidence = iterator->Confidence(tesseract::RIL_WORD);
        if (!word.text.empty()) line.words.push_back(std::move(word));
    } while (iterator->Next(tesseract::RIL_WORD));
    return line;
}

// Gives the engine a rectangle of the image to read. Tesseract takes the grey pixels its line
// models read of a rectangle as wide as the image but not as high from the whole image, counted
// from the bottom: such a rectangle at the top reads the lines at the image's foot. One column
// narrower, it is cut out as any other.
void set_rectangle(tesseract::TessBaseAPI& engine, Pix* image, int left, int top, int width, int height) {
    if (left == 0 && width >= pixGetWidth(image) && height < pixGetHeight(image)) width = pixGetWidth(image) - 1;
    engine.SetRectangle(left, top, width, height);
}

// One line, or a piece of one, read alone by an engine in single-line mode, with a margin around
// its box that stays within its reach.
std::expected<WordsOfLine, WorkerFailure> read_line(tesseract::TessBaseAPI& engine, Pix* image, const Box& box,
                                                    const Reach& reach = {}) {
    const int padding = std::max(kMinLinePadding, (box.bottom - box.top) / 4);
    const int x = std::max({0, reach.left, box.left - padding});
    const int y = std::max(0, box.top - padding);
    const int width = std::min({pixGetWidth(image), reach.right, box.right + padding}) - x;
    const int height = std::min(pixGetHeight(image), box.bottom + padding) - y;
    set_rectangle(engine, image, x, y, width, height);
    return recognize_words(engine);
}

// In a line the page pass reads well, its doubtful words, most often small ones beside larger
// text (a time beside a bold name), read again with their neighbours as one piece of a line, so
// that the piece's own height sets the scale; a word of that reading kept where it is confident
// and more so than the page's.
std::expected<void, WorkerFailure> read_doubtful_words_again(tesseract::TessBaseAPI& engine, Pix* page, Line& line) {
    const auto doubtful = [](const Word& word) {
        return word.confidence < kConfidentLine &&
               std::ranges::any_of(word.text, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    };
    if (std::ranges::none_of(line.words, doubtful)) return {};
    std::vector<Word> words;
    std::size_t read_to = 0;  // the words before this one were read again as part of a piece
    for (std::size_t i = 0; i < line.words.size(); ++i) {
        if (!doubtful(line.words[i])) {
            words.push_back(line.words[i]);
            continue;
        }
        // The word and its neighbours: the one before, when not read again already, is the last
        // of `words` as the page read it.
        const std::size_t first = i > read_to ? i - 1 : i;
        const std::size_t last = std::min(i + 1, line.words.size() - 1);
        if (first < i) words.pop_back();
        const Box box{line.words[first].left, line.box.top, line.words[last].right, line.box.bottom};
        Reach reach;
        if (first > 0) reach.left = (line.words[first - 1].right + line.words[first].left) / 2;
        if (last + 1 < line.words.size()) reach.right = (line.words[last].right + line.words[last + 1].left) / 2;
        auto again = read_line(engine, page, box, reach);
        if (!again) return std::unexpected(again.error());
        // A word the piece alone is no surer of is no better reading.
        std::erase_if(again->words, [](const Word& word) { return word.confidence < kConfidentLine; });
        const auto piece = std::span<const Word>(line.words).subspan(first, last - first + 1);
        const std::vector<Word> merged = merged_words(piece, again->words);
        // Without its doubtful words, the reading may keep its confident neighbours in place of a
        // word it could not read (a process's time between its start and its command) or a
        // confident start of a long word (a path): a piece read shorter is no better.
        const auto inked = [](std::span<const Word> span) {
            int width = 0;
            for (const Word& word : span) width += word.right - word.left;
            return width;
        };
        const bool shorter = kWholePieceShare * inked(merged) < (kWholePieceShare - 1) * inked(piece);
        if (shorter) {
            words.insert(words.end(), piece.begin(), piece.end());
        } else {
            words.insert(words.end(), merged.begin(), merged.end());
        }
        read_to = last + 1;
        i = last;
    }
    line.reading = reading_of(words);
    return {};
}

// A line read again by the English engine from the still as it was taken, cut out, turned dark
// on light by its own ground and, when large, brought down in scale (the page pass misreads large
// glyphs, and the page's polarity step may have turned over parts of thick strokes or of a
// mid-tone ground). The engine is given the page again afterwards.
std::expected<WordsOfLine, WorkerFailure> read_line_alone(tesseract::TessBaseAPI& engine, Pix* still, Pix* page,
                                                          const Box& box) {
    const LineImage line = cut_out_line(still, box.left, box.top, box.right, box.bottom);
    if (line.pix == nullptr) return WordsOfLine{};
    engine.SetImage(line.pix.get());
    auto words = recognize_words(engine, line.left, line.top, line.scale);
    engine.SetImage(page);
    return words;
}

// The piece of a line the Chinese models read: the whole line, or in a line that begins or ends
// with Latin words, from its first word that is not one to its last, reaching halfway to the
// Latin words beside it. Those the English pass read; they stay as it read them.
struct ChinesePiece {
    Box box;
    Reach reach;
    std::span<const Word> before;  // the English pass's Latin words left of the piece
    std::span<const Word> after;   // and right of it
    bool latin_inside = false;     // the piece holds Latin words too
    bool cut = false;              // Latin words of the line lie outside the piece
    // In a cut piece, the box of the piece's own words: their ink without the height the line's
    // other words add to it.
    Box words_box;
};

ChinesePiece chinese_piece(const Line& line) {
    ChinesePiece piece{.box = line.box, .latin_inside = line.latin_words};
    const std::span<const Word> words = line.words;
    const auto not_latin = [](const Word& word) { return !word.latin; };
    const auto first = std::ranges::find_if(words, not_latin);
    if (!line.latin_words || line.reading.text.empty() || first == words.end()) return piece;
    const auto last = std::ranges::find_if(words | std::views::reverse, not_latin).base() - 1;
    piece.before = words.subspan(0, static_cast<std::size_t>(first - words.begin()));
    piece.after = words.subspan(static_cast<std::size_t>(last - words.begin()) + 1);
    if (piece.before.empty() && piece.after.empty()) return piece;
    piece.box.left = first->left;
    piece.box.right = last->right;
    if (!piece.before.empty()) piece.reach.left = (piece.before.back().right + first->left) / 2;
    if (!piece.after.empty()) piece.reach.right = (last->right + piece.after.front().left) / 2;
    piece.cut = true;
    piece.words_box = piece.box;
    piece.words_box.top = std::ranges::min(std::ranges::subrange(first, last + 1), {}, &Word::top).top;
    piece.words_box.bottom = std::ranges::max(std::ranges::subrange(first, last + 1), {}, &Word::bottom).bottom;
    piece.latin_inside = std::any_of(first, last + 1, [](const Word& word) { return word.latin; });
    return piece;
}

// The line's reading with the piece read as these words, between the Latin words around it.
Reading reading_with(const ChinesePiece& piece, std::span<const Word> inside) {
    std::vector<Word> words(piece.before.begin(), piece.before.end());
    words.insert(words.end(), inside.begin(), inside.end());
    words.insert(words.end(), piece.after.begin(), piece.after.end());
    return reading_of(words);
}

// The two Chinese models, each made on first use. A piece goes first to the model that won more
// of the page's unsettled pieces so far; only when that reading is not settled does the other
// model read it too, and the two readings are merged word by word. A model wins a piece when
// its forms won the characters the two read apart over the same pixels and its reading of the
// piece is clearly more confident: each model reads the other script confidently in its own
// forms, and a bold line (a heading, a name) in either script often goes to either model by a
// few points, so neither sign alone, nor one line, tells which script a page is in. A page in
// one script thus loads and mostly runs one model.
class ChineseReader {
public:
    explicit ChineseReader(Pix* image) : image_(image) {}

    std::expected<std::vector<Word>, WorkerFailure> read(const ChinesePiece& piece) {
        auto first = read_with(preferred_, piece);
        if (!first) return std::unexpected(first.error());
        // A model reads a short piece of the other script confidently in its own forms: a cut
        // piece is always read by both.
        const bool plain_script = std::abs(lines_won_) >= kPlainScriptLines;
        const float settled = plain_script ? kSettledChinese - kClearLead : kSettledChinese;
        // A piece in which the first model reads no Han character at all is Latin text or a
        // shape, which the other model would not read as Han either: it is not read again.
        const bool han_read =
            std::ranges::any_of(first->words, [](const Word& word) { return contains_cjk(word.text); });
        if ((first->confidence >= settled || !han_read) && !piece.cut) return std::move(first->words);
        const std::size_t other = 1 - preferred_;
        auto second = read_with(other, piece);
        if (!second) return std::unexpected(second.error());
        const int votes = form_votes(first->words, second->words);
        const float lead = first->confidence - second->confidence;
        if (votes != 0 && (votes > 0) == (lead > 0) && std::abs(lead) >= kClearLead) {
            lines_won_ += (votes > 0) == (preferred_ == 0) ? 1 : -1;
            preferred_ = lines_won_ >= 0 ? 0 : 1;
        }
        // A clearly more confident reading of a piece without Latin words is kept whole.
        if (!piece.latin_inside && std::abs(lead) >= kClearLead) {
            return std::move(lead > 0 ? first->words : second->words);
        }
        // Otherwise the line's Han characters still all come from one model: merged run by run,
        // a reading would take the other script's forms of some of its characters. The model
        // whose runs of Han characters win more of them, each run judged by its least confident
        // character, gives them all; on a tie, the one whose forms won the characters the two
        // read apart, or the more confident one. Over Latin words the two confidences say
        // little (the Chinese models read Latin unevenly): inside the piece each Latin word
        // comes from the model that read it better.
        int han_lead = 0;
        std::ignore = merged_words(first->words, second->words, HanSide::Either, &han_lead);
        const bool first_wins = han_lead != 0 ? han_lead > 0 : votes != 0 ? votes > 0 : lead >= 0;
        if (!piece.latin_inside) return std::move(first_wins ? first->words : second->words);
        return merged_words(first->words, second->words, first_wins ? HanSide::First : HanSide::Second);
    }

private:
    std::expected<WordsOfLine, WorkerFailure> read_with(std::size_t model, const ChinesePiece& piece) {
        auto& engine = engines_[model];
        if (engine == nullptr) {
            auto made = make_engine(kModels[model], tesseract::PSM_SINGLE_LINE);
            if (!made) return std::unexpected(made.error());
            engine = std::move(*made);
            engine->SetImage(image_);
        }
        return read_line(*engine, image_, piece.box, piece.reach);
    }

    static constexpr std::array<const char*, 2> kModels{"chi_sim", "chi_tra"};
    Pix* image_;
    std::array<std::unique_ptr<tesseract::TessBaseAPI>, 2> engines_;
    std::size_t preferred_ = 0;
    // The lines the Simplified model won over the page so far, less those the Traditional won.
    int lines_won_ = 0;
};

// Whether the strokes of a piece of a line, as high as the line, look like Han characters.
bool drawn_like_han(Pix* binary, const Box& line, int left, int right) {
    const double heights = static_cast<double>(right - left) / (line.bottom - line.top);
    return heights >= kMinHanWordHeights && mean_column_crossings(binary, {left, line.top, right, line.bottom}) >=
                                                (heights < kNarrowWordHeights ? kNarrowHanCrossings : kHanCrossings);
}

bool is_latin_word(const std::string& text) {
    const auto letters =
        std::ranges::count_if(text, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    return static_cast<std::size_t>(letters) >= kMinLatinLetters;
}

// Keeps the words of the line the iterator stands at and notes whether a doubtful one is drawn
// like Han characters, or the whole line is when no word was read, and whether a confident word
// is a Latin one. A confident line may hold a Han word too: the English model reads a few Han
// characters as a confident Latin word, and its neighbours then carry the line's mean; in a line
// with Han strokes, a word drawn like Han characters is never taken for a Latin one. Leaves the
// iterator at the line's last word.
void note_scripts(tesseract::ResultIterator& iterator, Pix* binary, Line& line) {
    if (line.reading.text.empty()) {
        line.han_strokes = drawn_like_han(binary, line.box, line.box.left, line.box.right);
        return;
    }
    do {
        Word word{.text = take_text(iterator.GetUTF8Text(tesseract::RIL_WORD)),
                  .confidence = iterator.Confidence(tesseract::RIL_WORD)};
        const bool boxed = iterator.BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom);
        const bool confident = word.confidence >= kConfidentLine;
        if (boxed && !confident && !line.han_strokes) {
            line.han_strokes = drawn_like_han(binary, line.box, word.left, word.right);
            const int width = word.right - word.left;
            line.barely_read = line.barely_read || (word.confidence < kBarelyRead &&
                                                    width >= kNarrowWordHeights * (line.box.bottom - line.box.top));
        }
        word.latin = confident && is_latin_word(word.text);
        line.latin_words = line.latin_words || word.latin;
        if (boxed && !word.text.empty()) line.words.push_back(std::move(word));
        if (iterator.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD)) break;
    } while (iterator.Next(tesseract::RIL_WORD));
    if (!line.han_strokes) return;
    for (Word& word : line.words) word.latin = word.latin && !drawn_like_han(binary, line.box, word.left, word.right);
}

// The line an English line is a piece of: its layout sometimes cuts one line of Chinese into
// overlapping or touching pieces, or into pieces of two columns it believes it found. Doubtful
// pieces as high as the line before that they overlap or continue on its row, one of the two
// with Han strokes, and pieces with Han strokes beside an earlier one, belong to it; what is
// much higher (a rule, a column's edge) never joins a line.
Line* line_continued_by(std::vector<Line>& lines, const Line& piece) {
    if (!piece.doubtful() || lines.empty()) return nullptr;
    const Line& before = lines.back();
    const bool touching =
        before.box.beside(piece.box) || (before.box.intersects(piece.box) && before.box.as_high_as(piece.box));
    if (before.doubtful() && (before.han_strokes || piece.han_strokes) && touching) {
        return &lines.back();
    }
    if (!piece.han_strokes) return nullptr;
    const auto earlier = std::find_if(lines.rbegin(), lines.rend(), [&](const Line& line) {
        return line.doubtful() && line.han_strokes && line.box.beside(piece.box);
    });
    return earlier == lines.rend() ? nullptr : &*earlier;
}

// A piece of a line taken into the whole line, which is then read again whole.
void take_in(Line& whole, const Line& piece) {
    whole.box.include(piece.box);
    whole.reading = {};
    whole.words = {};
    whole.han_strokes = whole.han_strokes || piece.han_strokes;
    whole.latin_words = whole.latin_words || piece.latin_words;
}

// A line whose first word is doubtful and more than twice as high as any other, an avatar or
// icon the layout put in front of the text beside it, as two lines: that word, and the rest,
// each as high as its own words. Read with the icon, the text is brought down to the icon's
// scale or read by a line model over a line of the icon's height.
std::optional<Line> split_off_icon(Line& line) {
    const auto height = [](const Word& word) { return word.bottom - word.top; };
    if (line.words.size() < 2) return std::nullopt;
    const std::span<const Word> rest = std::span<const Word>(line.words).subspan(1);
    const int rest_height = height(std::ranges::max(rest, {}, height));
    // A word read with confidence is text, whatever the height of its box.
    if (height(line.words.front()) <= 2 * rest_height || line.words.front().confidence >= kConfidentLine) {
        return std::nullopt;
    }
    Line icon;
    const Word& first = line.words.front();
    icon.box = {first.left, first.top, first.right, first.bottom};
    icon.reading = {first.text, first.confidence};
    icon.words = {first};
    line.box = {rest.front().left, std::ranges::min(rest, {}, &Word::top).top, rest.back().right,
                std::ranges::max(rest, {}, &Word::bottom).bottom};
    line.words.erase(line.words.begin());
    line.reading = reading_of(line.words);
    return icon;
}

// The height of most of the boxes, 0 without any.
int usual_height(std::vector<Box> boxes) {
    if (boxes.empty()) return 0;
    const auto middle = boxes.begin() + static_cast<std::ptrdiff_t>(boxes.size() / 2);
    std::ranges::nth_element(boxes, middle, {}, [](const Box& box) { return box.bottom - box.top; });
    return middle->bottom - middle->top;
}

// The height of most of the layout's lines of text, 0 without any. Rules and the edges of frames
// are left out: too low, too high or too narrow for a glyph, they outnumber the lines of text of
// a small window (its edges, its text's frame, its buttons'), and under their height every speck
// would be as high as a glyph.
int usual_text_height(const std::vector<Box>& layout) {
    std::vector<Box> text;
    std::ranges::copy_if(layout, std::back_inserter(text),
                         [](const Box& line) { return !line.shape() && line.right - line.left >= kMinTextHeight; });
    return usual_height(std::move(text));
}

// The height of most of the lines the page pass read, 0 when it read none.
int usual_line_height(const std::vector<Line>& lines) {
    std::vector<Box> boxes;
    for (const Line& line : lines) {
        if (!line.reading.text.empty()) boxes.push_back(line.box);
    }
    return usual_height(std::move(boxes));
}

// The layout sometimes offers a block of several rows of text as one line it reads nothing in
// (the rows of a table of figures under its header): such a line at least twice as high as most
// is taken apart into its rows of ink, each at least half as high as most lines, and each row is
// a line of its own.
std::vector<Line> rows_apart(std::vector<Line> lines, Pix* binary) {
    const int usual = usual_line_height(lines);
    if (usual == 0) return lines;
    std::vector<Line> apart;
    for (Line& line : lines) {
        const Box& box = line.box;
        std::vector<PixelBox> rows;
        if (line.reading.text.empty() && !box.shape() && box.bottom - box.top >= 2 * usual) {
            rows = ink_rows(binary, {box.left, box.top, box.right, box.bottom}, std::max(kMinTextHeight, usual / 2));
        }
        if (rows.size() < 2) {
            apart.push_back(std::move(line));
            continue;
        }
        for (const PixelBox& row : rows) {
            Line piece;
            piece.box = {row.left, row.top, row.right, row.bottom};
            piece.han_strokes = drawn_like_han(binary, piece.box, row.left, row.right);
            apart.push_back(std::move(piece));
        }
    }
    return apart;
}

// The layout also cuts a row into pieces closer together than a line and a half is high, as if the row
// crossed columns (a man page's long options, beside the column where descriptions start; the
// permissions of a listing, beside its owners): a word at the cut is read in two halves, or a
// piece offered as a block of rows with others under it. The first piece of a row takes in the
// others beside it, and the row is read again whole.
std::vector<Line> rows_joined(std::vector<Line> lines) {
    std::vector<bool> taken(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = i + 1; j < lines.size() && !taken[i]; ++j) {
            if (taken[j] || lines[i].box.shape() || !lines[i].box.close_beside(lines[j].box)) continue;
            take_in(lines[i], lines[j]);
            taken[j] = true;
        }
    }
    std::vector<Line> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!taken[i]) rows.push_back(std::move(lines[i]));
    }
    return rows;
}

// The layout sometimes finds no line at all in a row of ink of a column (a short item of a
// sidebar between two it found): each row of the region's ink, as high as a line, that no line
// found overlaps is a line of its own, read alone.
std::vector<Line> rows_left_out(const std::vector<Line>& lines, Pix* binary, const PixelBox& region) {
    const int usual = usual_line_height(lines);
    std::vector<Line> left_out;
    if (usual == 0) return left_out;
    for (const PixelBox& row : ink_rows(binary, region, std::max(kMinTextHeight, usual / 2))) {
        if (row.bottom - row.top > 2 * usual) continue;  // a picture or a block of rows
        const Box box{row.left, row.top, row.right, row.bottom};
        const bool found = std::ranges::any_of(lines, [&box](const Line& line) {
            return std::min(line.box.bottom, box.bottom) > std::max(line.box.top, box.top);
        });
        if (found) continue;
        Line line;
        line.box = box;
        line.han_strokes = drawn_like_han(binary, box, box.left, box.right);
        left_out.push_back(std::move(line));
    }
    return left_out;
}

// The English pass's lines in reading order, pieces of one line joined, so that the line is
// read again whole.
std::vector<Line> english_lines(tesseract::TessBaseAPI& engine, Pix* binary) {
    std::vector<Line> lines;
    const std::unique_ptr<tesseract::ResultIterator> iterator(engine.GetIterator());
    if (iterator == nullptr || iterator->Empty(tesseract::RIL_TEXTLINE)) return lines;
    do {
        Line line;
        if (!iterator->BoundingBox(tesseract::RIL_TEXTLINE, &line.box.left, &line.box.top, &line.box.right,
                                   &line.box.bottom)) {
            continue;
        }
        line.reading = {take_text(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE)),
                        iterator->Confidence(tesseract::RIL_TEXTLINE)};
        note_scripts(*iterator, binary, line);
        // The layout's box of a line may take in ink beside its words that was read as none.
        line.reading.words_box = box_of(line.words);
        if (Line* whole = line_continued_by(lines, line)) {
            take_in(*whole, line);
            continue;
        }
        if (auto icon = split_off_icon(line)) lines.push_back(std::move(*icon));
        lines.push_back(std::move(line));
    } while (iterator->Next(tesseract::RIL_TEXTLINE));
    // It also leaves a piece of a line unread and offers it apart, ahead of the line (the end of
    // a word cut off, read alone, gives half a word): the line beside it on its row takes it in.
    std::vector<bool> taken(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].reading.text.empty()) continue;
        const auto whole = std::ranges::find_if(lines, [&piece = lines[i]](const Line& line) {
            return !line.reading.text.empty() && line.box.beside(piece.box);
        });
        if (whole == lines.end()) continue;
        take_in(*whole, lines[i]);
        taken[i] = true;
    }
    // The layout sometimes cuts thin slices off the top or bottom of a row of large glyphs, or
    // finds lines inside them, and offers each as a line; read, they give strings of noise.
    std::vector<Line> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const bool sliver = std::ranges::any_of(lines, [&line](const Line& other) {
            return line.box.sliver_of(other.box) || line.box.piece_of(other.box);
        });
        if (!sliver && !taken[i]) kept.push_back(line);
    }
    return rows_joined(rows_apart(std::move(kept), binary));
}

// The boxes of the lines the layout finds on the page the engine was given, before any reading.
std::vector<Box> layout_lines(tesseract::TessBaseAPI& engine) {
    std::vector<Box> boxes;
    const std::unique_ptr<tesseract::PageIterator> iterator(engine.AnalyseLayout());
    if (iterator == nullptr || iterator->Empty(tesseract::RIL_TEXTLINE)) return boxes;
    do {
        Box box;
        if (iterator->BoundingBox(tesseract::RIL_TEXTLINE, &box.left, &box.top, &box.right, &box.bottom)) {
            boxes.push_back(box);
        }
    } while (iterator->Next(tesseract::RIL_TEXTLINE));
    return boxes;
}

// Whether the layout cut the page's rows into columns: at least kColumnPieces times, two of its
// lines on one row, as high as each other, lie closer together than one and a half of their
// height, where a page laid out in columns keeps its columns far wider apart.
bool cut_into_columns(const std::vector<Box>& lines) {
    int pieces = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            const Box& one = lines[i];
            const Box& other = lines[j];
            const bool apart = one.right <= other.left || other.right <= one.left;
            if (apart && one.close_beside(other)) ++pieces;
        }
    }
    return pieces >= kColumnPieces;
}

// Whether the layout's lines leave out at least kLeftOutGlyphs pieces of ink of the region as high
// as glyphs of its lines: a column of them it found no line in.
bool leaves_glyphs_out(Pix* binary, const PixelBox& region, const std::vector<Box>& layout) {
    const int usual = usual_text_height(layout);
    if (usual == 0) return false;
    const BoxPtr clip(boxCreate(region.left, region.top, region.right - region.left, region.bottom - region.top));
    const PixPtr cut(pixClipRectangle(binary, clip.get(), nullptr));
    if (cut == nullptr) return false;
    BOXA* pieces_raw = pixConnCompBB(cut.get(), 8);
    if (pieces_raw == nullptr) return false;
    const BoxaPtr pieces(pieces_raw);
    int left_out = 0;
    for (l_int32 i = 0; i < boxaGetCount(pieces.get()); ++i) {
        l_int32 x = 0, y = 0, width = 0, height = 0;
        boxaGetBoxGeometry(pieces.get(), i, &x, &y, &width, &height);
        if (2 * height < usual || height > usual) continue;
        const Box piece{region.left + x, region.top + y, region.left + x + width, region.top + y + height};
        if (std::ranges::none_of(layout, [&](const Box& line) { return line.intersects(piece); })) ++left_out;
    }
    return left_out >= kLeftOutGlyphs;
}

// Whether the layout's lines lie on rows of one pitch, as a terminal's cells or a table's rows
// do: at least kGridRows rows, nearly all a whole number of pitches below the first. Lines of a
// page of prose and headings are spaced by paragraph and heading alike, not by one pitch.
bool rows_on_a_grid(std::vector<Box> layout) {
    std::ranges::sort(layout, {}, &Box::top);
    std::vector<int> rows;  // the middle of each row, top to bottom
    int row_bottom = -1;
    for (const Box& line : layout) {
        if (line.shape()) continue;
        const int middle = (line.top + line.bottom) / 2;
        if (!rows.empty() && middle < row_bottom) continue;  // on the row before
        rows.push_back(middle);
        row_bottom = line.bottom;
    }
    if (rows.size() < static_cast<std::size_t>(kGridRows)) return false;
    // Around the usual step of one row (those under one and a half of the least step), the
    // pitch the most rows lie on, each within an eighth of it of the grid's phase: the middles
    // of rows wander by a pixel or two with their ascenders and descenders.
    std::vector<int> steps;
    for (std::size_t i = 1; i < rows.size(); ++i) steps.push_back(rows[i] - rows[i - 1]);
    const int least = std::max(std::ranges::min(steps), kMinTextHeight);
    std::erase_if(steps, [least](int step) { return 2 * step >= 3 * least; });
    if (steps.empty()) return false;
    const auto usual = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::ranges::nth_element(steps, usual);
    const auto rows_on = [&rows](double pitch) {
        double x = 0, y = 0;
        for (const int row : rows) {
            x += std::cos(2 * M_PI * row / pitch);
            y += std::sin(2 * M_PI * row / pitch);
        }
        const double phase = std::atan2(y, x) * pitch / (2 * M_PI);
        return std::ranges::count_if(
            rows, [&](int row) { return std::abs(std::remainder(row - phase, pitch)) * kGridSlack <= pitch; });
    };
    long on_grid = 0;
    for (double pitch = kLeastPitchShare * *usual; pitch <= kMostPitchShare * *usual; pitch += kPitchStep) {
        on_grid = std::max<long>(on_grid, rows_on(pitch));
    }
    return on_grid * 100 >= static_cast<long>(rows.size()) * kGridShare;
}

// The English pass over the whole page with the given thresholding method, and its lines. The
// page's columns, told by the gutters between them in the thresholded page, are laid out and read
// each on its own: Tesseract's layout often takes a narrow column beside a wide one (a sidebar, a
// file tree) into the wide one's rows. A column of rows (a terminal, a log, code) whose aligned
// fields the layout takes for columns is read as one block of rows instead, each row one line;
// otherwise the reading goes by the layout already found.
// The rows of ink of a table's region, each read by the engine in single-line mode across the
// region, with a margin within it.
std::expected<std::vector<Line>, WorkerFailure> table_rows(tesseract::TessBaseAPI& engine, Pix* page, Pix* binary,
                                                           const PixelBox& region, int line_height) {
    std::vector<Line> rows;
    for (const PixelBox& row : ink_rows(binary, region, std::max(kMinTextHeight, line_height / 2))) {
        // A row of ink higher than two lines holds more than one (a title above the header).
        const bool several = row.bottom - row.top > 2 * line_height;
        engine.SetPageSegMode(several ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_SINGLE_LINE);
        const int padding = std::max(kMinLinePadding, (row.bottom - row.top) / 4);
        const int top = std::max(region.top, row.top - padding);
        const int bottom = std::min(region.bottom, row.bottom + padding);
        set_rectangle(engine, page, region.left, top, region.right - region.left, bottom - top);
        if (engine.Recognize(nullptr) != 0) return std::unexpected(WorkerFailure::recognizer("Tesseract failed"));
        std::vector<Line> found = english_lines(engine, binary);
        // The engine may offer a row as pieces apart at a wide gap between its cells: one row of
        // ink is one line.
        if (!several && found.size() > 1 && std::ranges::none_of(found, [](const Line& line) {
                return line.reading.text.empty() || line.box.shape();
            })) {
            Line& whole = found.front();
            for (Line& piece : std::span(found).subspan(1)) {
                whole.box.include(piece.box);
                std::ranges::move(piece.words, std::back_inserter(whole.words));
                whole.han_strokes = whole.han_strokes || piece.han_strokes;
                whole.latin_words = whole.latin_words || piece.latin_words;
                whole.barely_read = whole.barely_read || piece.barely_read;
            }
            whole.reading = reading_of(whole.words);
            found.resize(1);
        }
        std::ranges::move(found, std::back_inserter(rows));
    }
    return rows;
}

std::expected<std::vector<Line>, WorkerFailure> read_page(tesseract::TessBaseAPI& engine, Pix* page,
                                                          const char* thresholding) {
    engine.SetVariable("thresholding_method", thresholding);
    engine.SetImage(page);
    const PixPtr thresholded(engine.GetThresholdedImage());
    const PixPtr binary(thresholded == nullptr ? nullptr : without_rules(thresholded.get()));
    if (binary == nullptr) return std::unexpected(WorkerFailure::recognizer("Tesseract could not threshold the page"));
    // Each column's layout is read on its own: the page's is not read for the gutters.
    const std::vector<PageRegion> regions = column_regions(binary.get());
    std::vector<Line> lines;
    for (const PageRegion& region : regions) {
        if (region.bottom - region.top < kMinTextHeight || region.right - region.left < kMinTextHeight) continue;
        const auto set_region = [&] {
            set_rectangle(engine, page, region.left, region.top, region.right - region.left,
                          region.bottom - region.top);
        };
        engine.SetPageSegMode(tesseract::PSM_AUTO);
        if (regions.size() > 1) set_region();
        const std::vector<Box> layout = layout_lines(engine);
        // The layout takes the rules and frames it finds out of the engine's thresholded column
        // in place; what it takes out beside the thin rules is not ink of the column's lines either.
        if (const PixPtr column(engine.GetThresholdedImage()); column != nullptr) {
            pixRasterop(binary.get(), region.left, region.top, pixGetWidth(column.get()), pixGetHeight(column.get()),
                        PIX_SRC & PIX_DST, column.get(), 0, 0);
        }
        // A column of rows whose fields the layout takes for columns of their own loses some of
        // them or cuts its rows (line numbers beside code, the fields of a listing): it is read
        // as one block of rows instead.
        // A table's rows are read each as one line across its columns: read cell by cell, each
        // cell lacks its row around it (a code "SO-48210" alone reads "$0-48210") and many are
        // read again alone; read as one block, the layout runs its rows together.
        if (region.table) {
            auto rows = table_rows(engine, page, binary.get(), region, usual_text_height(layout));
            if (!rows) return std::unexpected(rows.error());
            std::ranges::move(*rows, std::back_inserter(lines));
            continue;
        }
        if (cut_into_columns(layout) || leaves_glyphs_out(binary.get(), region, layout) || rows_on_a_grid(layout)) {
            engine.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
            set_region();
        }
        if (engine.Recognize(nullptr) != 0) return std::unexpected(WorkerFailure::recognizer("Tesseract failed"));
        std::vector<Line> found = english_lines(engine, binary.get());
        for (Line& row : rows_left_out(found, binary.get(), region)) {
            // In reading order: before the first line below it.
            const auto below =
                std::ranges::find_if(found, [&row](const Line& line) { return line.box.top > row.box.top; });
            found.insert(below, std::move(row));
        }
        std::ranges::move(found, std::back_inserter(lines));
    }
    return lines;
}

// The second readings of one line of the page pass: again alone, from the still on its own
// ground, by the Chinese models; its reading and script are brought up to date. Fails when an
// engine fails on the line.
struct LineRereader {
    tesseract::TessBaseAPI& english;
    ChineseReader& chinese_reader;
    Pix* still;
    Pix* grey;
    bool han_page;

    [[nodiscard]] std::expected<void, WorkerFailure> read(Line& line) const {
        // A rule or frame is not read again: over its length the line models spend long on
        // nothing. What the page pass read in it stays.
        const bool readable = !line.box.shape();
        const bool large = line.box.bottom - line.box.top >= kLargeLineHeight;
        if (readable && !large && !line.doubtful()) {
            if (auto again = read_doubtful_words_again(english, grey, line); !again) {
                return std::unexpected(again.error());
            }
        }
        if (readable && (large || (line.doubtful() && !line.han_strokes))) {
            // Read again from the still on its own ground: a doubtful line is often drawn on a
            // mid-tone ground (a selected row, a button) the polarity step left half turned. At
            // a smaller scale, a large line the English model reads confidently is Latin text: its
            // thick strokes, not Han characters, crossed the scan so often.
            auto again = read_line_alone(english, still, grey, line.box);
            if (!again) return std::unexpected(again.error());
            Reading reading = reading_of(again->words);
            if (reading.confidence >= kConfidentLine && reading.confidence > line.reading.confidence) {
                // On its own ground a line of ordinary height may lose words the page pass read
                // on the page's (a red word on a dark terminal): those stay.
                line.reading = large ? std::move(reading) : reading_of(merged_words(line.words, again->words));
                line.han_strokes = false;
            } else if (line.barely_read || (han_page && line.doubtful() && !line.latin_words)) {
                // Nor is it Latin text on a mid-tone ground; on a page with Han characters, a
                // doubtful line without a Latin word is often a short run of them, with too few
                // strokes to be told by the scan.
                line.han_strokes = true;
            }
        }
        if (readable && line.reading.text.empty() && !line.han_strokes) {
            // The page layout sometimes leaves a short piece of a line unread; read alone, it is.
            auto alone = read_line(english, grey, line.box);
            if (!alone) return std::unexpected(alone.error());
            line.reading = reading_of(alone->words);
        }
        const ChinesePiece piece = chinese_piece(line);
        if (readable && line.han_strokes && piece.cut) {
            // Between or beside Latin words, a piece whose strokes look Han is as often Latin
            // text on a ground of its own (a selected row, a coloured button) that the polarity
            // step left half turned: cut out and read on that ground, it is.
            auto latin = read_line_alone(english, still, grey, piece.words_box);
            if (!latin) return std::unexpected(latin.error());
            if (!latin->words.empty() && least_confidence(latin->words, false) >= kConfidentLine) {
                line.reading = reading_with(piece, latin->words);
                line.han_strokes = false;
            }
        }
        // On a page without Han strokes, a line with confident Latin words that the English pass
        // barely read is Latin text it misread (a code listing's underscores, a terminal's rule of
        // dashes): the Chinese models, loaded for it alone, would read no Han character in it.
        if (readable && line.han_strokes && (han_page || !line.latin_words)) {
            auto chinese = chinese_reader.read(piece);
            if (!chinese) return std::unexpected(chinese.error());
            Reading reading = reading_with(piece, spaced_like(*chinese, line.words));
            // A Chinese reading without a Chinese character is a worse reading of Latin text.
            if (line.reading.text.empty() ||
                (contains_cjk(reading.text) && reading.confidence > line.reading.confidence)) {
                line.reading = std::move(reading);
            }
        }
        return {};
    }
};

// The region of a line: across, where its words lie; up and down, the layout's line, which the
// box of a word read again alone with a margin may overreach.
OcrRegion region_of(Reading reading, const Box& line_box, int image_width, int image_height) {
    Box box = line_box;
    if (reading.words_box) {
        box.left = reading.words_box->left;
        box.right = reading.words_box->right;
    }
    const double w = image_width;
    const double h = image_height;
    return OcrRegion{.text = std::move(reading.text),
                     .confidence = std::clamp(reading.confidence / 100.0f, 0.0f, 1.0f),
                     .x = box.left / w,
                     .y = (h - box.bottom) / h,
                     .width = (box.right - box.left) / w,
                     .height = (box.bottom - box.top) / h};
}

}  // namespace

std::expected<Recognition, WorkerFailure> recognize_text(Pix* grey) {
    // Tesseract's LSTM spreads each line over a team of threads that mostly spin: with no active
    // parallel level every line runs on this thread, for about the same wall time and far less CPU.
    omp_set_max_active_levels(0);
    const PixPtr still(pixCopy(nullptr, grey));
    if (still == nullptr) return std::unexpected(WorkerFailure::recognizer("Could not copy the OCR image"));
    normalize_polarity(grey);
    turn_light_bars(grey, still.get());
    auto english = make_engine("eng", tesseract::PSM_AUTO);
    if (!english) return std::unexpected(english.error());
    // The page pass thresholds each neighbourhood on its own: one threshold for the whole still
    // turns a mid-tone ground (a status bar, a selected row) black and drops faint ink (a dim
    // or red line of a terminal) with the ground. Where the local thresholds find no line at
    // all (a large light heading on a mid-tone ground, which the polarity step leaves in
    // outline), the global one is tried.
    (*english)->SetVariable("thresholding_kfactor", kLocalThresholdFactor);
    auto lines = read_page(**english, grey, kLocalThresholding);
    if (lines && lines->empty()) lines = read_page(**english, grey, kGlobalThresholding);
    if (!lines) return std::unexpected(lines.error());
    // The local thresholds draw the edge of a window on a darker desktop as a thick ring, and
    // the layout takes the lines along its inside (a title bar, the buttons at its foot, a
    // selected row touching it) for part of the ring: those the global threshold finds, beside
    // what the local ones found, are read too.
    if (std::ranges::any_of(*lines, [](const Line& line) { return line.box.frame(); })) {
        auto global = read_page(**english, grey, kGlobalThresholding);
        if (!global) return std::unexpected(global.error());
        for (Line& line : *global) {
            const bool found = std::ranges::any_of(
                *lines, [&line](const Line& other) { return !other.box.frame() && other.box.intersects(line.box); });
            if (!found && !line.box.frame()) lines->push_back(std::move(line));
        }
    }

    // From here on the English engine reads single lines again, each on one ground, and a small
    // cut-out is narrower than the local window.
    (*english)->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    (*english)->SetVariable("thresholding_method", kGlobalThresholding);
    ChineseReader chinese_reader(grey);
    // Han strokes in a line of ordinary height: a large line's thick Latin strokes cross the scan
    // as often.
    const bool han_page = std::ranges::any_of(
        *lines, [](const Line& line) { return line.han_strokes && line.box.bottom - line.box.top < kLargeLineHeight; });
    const LineRereader rereader{**english, chinese_reader, still.get(), grey, han_page};
    Recognition result;
    for (auto line : *lines) {
        // A line the engines fail on is left out; the rest of the still stands.
        if (!rereader.read(line)) continue;
        // A line in which neither engine found a character is a shape, not text.
        if (line.reading.text.empty()) continue;
        result.regions.push_back(region_of(std::move(line.reading), line.box, pixGetWidth(grey), pixGetHeight(grey)));
    }
    for (std::size_t i = 0; i < result.regions.size(); ++i) {
        if (i > 0) result.text += '\n';
        result.text += result.regions[i].text;
    }
    return result;
}

}  // namespace vantorel::ocr
