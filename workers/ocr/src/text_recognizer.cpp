#include "vantorel/ocr/text_recognizer.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <omp.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unicode/utf8.h>

#include "vantorel/common/utf8.hpp"

namespace vantorel::ocr {
namespace {

// A line the English pass reads with less confidence than this is read again as Chinese.
constexpr float kConfidentLine = 80.0f;
// Margin around a line's box for the second reading. The Simplified model needs some white
// around the glyphs: on a tight crop it loses to the Traditional one even on Simplified text.
constexpr int kMinLinePadding = 6;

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

bool is_cjk(UChar32 c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool contains_cjk(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 value = 0;
        U8_NEXT(bytes, offset, length, value);
        if (is_cjk(value)) return true;
    }
    return false;
}

// The Chinese models put a space between most characters; Chinese is written without them,
// and the search index pairs neighbouring characters, so spaces between two of them go.
std::string join_cjk_runs(const std::string& text) {
    struct Char {
        UChar32 value;
        std::size_t start;
        std::size_t end;
    };
    std::vector<Char> chars;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        const auto start = static_cast<std::size_t>(offset);
        UChar32 value = 0;
        U8_NEXT(bytes, offset, length, value);
        chars.push_back({value, start, static_cast<std::size_t>(offset)});
    }
    std::string out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const bool space_between_cjk = chars[i].value == ' ' && i > 0 && i + 1 < chars.size() &&
                                       is_cjk(chars[i - 1].value) && is_cjk(chars[i + 1].value);
        if (!space_between_cjk) out.append(text, chars[i].start, chars[i].end - chars[i].start);
    }
    return out;
}

struct Reading {
    std::string text;
    float confidence = 0;
};

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;

    [[nodiscard]] bool intersects(const Box& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
    void include(const Box& other) {
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
};

struct Line {
    Box box;
    Reading reading;

    [[nodiscard]] bool doubtful() const { return reading.text.empty() || reading.confidence < kConfidentLine; }
};

class SecondReader {
public:
    explicit SecondReader(Pix* image) : image_(image) {}

    // The Chinese reading of one line's box, made with the engine created on first use.
    std::expected<Reading, WorkerFailure> read(const Box& box) {
        if (engine_ == nullptr) {
            auto engine = make_engine("chi_sim+chi_tra", tesseract::PSM_SINGLE_LINE);
            if (!engine) return std::unexpected(engine.error());
            engine_ = std::move(*engine);
            engine_->SetImage(image_);
        }
        const int padding = std::max(kMinLinePadding, (box.bottom - box.top) / 4);
        const int x = std::max(0, box.left - padding);
        const int y = std::max(0, box.top - padding);
        const int width = std::min(pixGetWidth(image_), box.right + padding) - x;
        const int height = std::min(pixGetHeight(image_), box.bottom + padding) - y;
        engine_->SetRectangle(x, y, width, height);
        if (engine_->Recognize(nullptr) != 0) return std::unexpected(WorkerFailure::recognizer("Tesseract failed"));
        Reading reading{join_cjk_runs(take_text(engine_->GetUTF8Text())), static_cast<float>(engine_->MeanTextConf())};
        return reading;
    }

private:
    Pix* image_;
    std::unique_ptr<tesseract::TessBaseAPI> engine_;
};

// The English pass's lines in reading order. Its layout sometimes cuts one line of Chinese into
// overlapping pieces; doubtful pieces that overlap are joined, so the line is read again whole.
std::vector<Line> english_lines(tesseract::TessBaseAPI& engine) {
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
        if (!lines.empty() && line.doubtful() && lines.back().doubtful() && lines.back().box.intersects(line.box)) {
            lines.back().box.include(line.box);
            lines.back().reading = {};
            continue;
        }
        lines.push_back(std::move(line));
    } while (iterator->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

OcrRegion region_of(Reading reading, const Box& box, int image_width, int image_height) {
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
    normalize_polarity(grey);
    auto english = make_engine("eng", tesseract::PSM_AUTO);
    if (!english) return std::unexpected(english.error());
    (*english)->SetImage(grey);
    if ((*english)->Recognize(nullptr) != 0) return std::unexpected(WorkerFailure::recognizer("Tesseract failed"));

    Recognition result;
    SecondReader second(grey);
    for (auto& line : english_lines(**english)) {
        if (line.doubtful()) {
            auto chinese = second.read(line.box);
            if (!chinese) return std::unexpected(chinese.error());
            // A Chinese reading without a Chinese character is a worse reading of Latin text.
            if (line.reading.text.empty() ||
                (contains_cjk(chinese->text) && chinese->confidence > line.reading.confidence)) {
                line.reading = std::move(*chinese);
            }
        }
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
