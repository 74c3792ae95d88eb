// The OCR worker against plain Tesseract (chi_sim+chi_tra+eng, its default settings) on pages
// that look like screens: the HTML pages in bench/ocr_pages (headings from 24 to 120 pixels,
// regular and bold, dark on light and light on dark; two terminals, two manual pages as groff's
// HTML device writes them (make-manual-pages), a code editor, a mail client, a chat, a settings
// dialog, a Simplified and a Traditional Chinese page) and two pages of each of the layouts that
// are not a plain page: a manual viewer's narrow sidebar beside the page (viewer-*), a table of
// 35 rows under a white title on a coloured bar (table-*), Latin runs inside Chinese lines
// (mixed-*), code with Chinese comments (code-comments-*), terminal listings with permission
// columns and process tables (listing-*), small interface text (small-*) and a manual page in an
// xterm (xterm-*; the viewer and xterm pages are written by make-manual-pages); of tables,
// listings and small interface text a third page too (table-stock, listing-var-log,
// small-updates: a list with a selected row white on blue), and of the mixed lines, the code with
// Chinese comments and the xterm manual pages (mixed-issue, code-comments-go and xterm-snapkeep,
// written by hand: a manual page of a command that does not exist), which the worker was never
// tuned on; each rendered by the system's Chromium into a 1920x1080 still. Per page and in total:
// the CPU seconds of each (both run as programs, one still at a time, on one thread, so CPU and
// memory are each process's own), the share of the baseline's Latin words and Han characters the
// worker also reads, and of the page source's Han characters how many each reads. Only the
// baseline's words that the page source holds count: what it misread the worker need not repeat.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include "vantorel/test_support/browser_process.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::test_support::ChildProcess;

const fs::path kWorker = vantorel::test_support::binary_dir() / "bin" / "vantorel-native-model-worker";
const fs::path kBaseline = vantorel::test_support::binary_dir() / "bench" / "tools" / "ocr_baseline";
const fs::path kPages = vantorel::test_support::source_dir() / "bench" / "ocr_pages";

// The text a page shows: its markup without styles, title and tags, the few entities it uses.
std::string source_text(const fs::path& page) {
    std::ifstream in(page);
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    html = std::regex_replace(html, std::regex(R"(<(style|title)[^>]*>[\s\S]*?</\1>)"), " ");
    html = std::regex_replace(html, std::regex(R"(<[^>]*>)"), " ");
    for (const auto& [entity, text] : std::vector<std::pair<std::string, std::string>>{
             {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        html = std::regex_replace(html, std::regex(entity), text);
    }
    return html;
}

struct Run {
    std::string text;
    double cpu_seconds;
    long max_rss_kib;
};

Run run_worker(const fs::path& image) {
    ChildProcess worker(kWorker);
    worker.write(nlohmann::json{
        {"protocol_version", 1}, {"capability", "ocr"}, {"input", {{"type", "ocr"}, {"image_path", image.string()}}}}
                     .dump());
    worker.close_stdin();
    const std::string line = worker.read_rest_of_stdout(std::chrono::minutes(5));
    const auto exit = worker.wait();
    const auto response = nlohmann::json::parse(line);
    return {response.at("output").at("text"), exit.cpu_seconds, exit.max_rss_kib};
}

Run run_baseline(const fs::path& image) {
    // One thread, as the worker runs: Tesseract's thread team otherwise spins, and on a busy
    // machine the spinning, not the recognition, dominates the baseline's CPU time.
    ChildProcess baseline(kBaseline, {image.string()}, {"OMP_THREAD_LIMIT=1"});
    std::string text = baseline.read_rest_of_stdout(std::chrono::minutes(5));
    const auto exit = baseline.wait();
    return {std::move(text), exit.cpu_seconds, exit.max_rss_kib};
}

bool is_han(UChar32 c) {
    return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || c >= 0x20000;
}

enum class Script { Latin, Han };
using Units = std::map<std::string, int>;

// Latin words (runs of ASCII letters and digits) or Han characters, with their counts.
Units units(const std::string& text, Script script) {
    Units counts;
    std::string word;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        const int32_t start = offset;
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        const bool latin = c < 0x80 && std::isalnum(c);
        if (script == Script::Latin && latin) {
            word += static_cast<char>(c);
            continue;
        }
        if (!word.empty()) ++counts[std::exchange(word, {})];
        if (script == Script::Han && is_han(c)) ++counts[text.substr(start, offset - start)];
    }
    if (!word.empty()) ++counts[word];
    return counts;
}

// The units of `read` that the page source holds, each at most as often as the source does.
Units right_units(const Units& read, const Units& source) {
    Units right;
    for (const auto& [unit, count] : read) {
        const auto it = source.find(unit);
        if (it != source.end()) right[unit] = std::min(count, it->second);
    }
    return right;
}

struct Tally {
    int wanted = 0;
    int found = 0;
    void add(const Units& want, const Units& got) {
        for (const auto& [unit, count] : want) {
            wanted += count;
            const auto it = got.find(unit);
            found += std::min(count, it == got.end() ? 0 : it->second);
        }
    }
    [[nodiscard]] double share() const { return wanted == 0 ? 1.0 : static_cast<double>(found) / wanted; }
};

std::string share_text(const Tally& tally) {
    return tally.wanted == 0 ? std::string("-") : fmt::format("{:.1f}% of {}", 100 * tally.share(), tally.wanted);
}

struct Totals {
    double worker_cpu = 0, baseline_cpu = 0;
    Tally latin, han;
    bool every_page_latin = true, every_page_han = true;
};

}  // namespace

// With page names as arguments, only those pages are read.
int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    vantorel::test_support::TempDir dir;
    const std::vector<std::string> chosen(argv + 1, argv + argc);
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(kPages)) {
        const bool wanted = chosen.empty() || std::ranges::find(chosen, entry.path().stem().string()) != chosen.end();
        if (entry.path().extension() == ".html" && wanted) pages.push_back(entry.path());
    }
    std::ranges::sort(pages);
    std::map<Script, Totals> totals;
    long worker_peak = 0, baseline_peak = 0;
    fmt::print("{:<24} {:>9} {:>10} {:>6} {:>18} {:>18} {:>20}\n", "page", "worker s", "baseline s", "ratio",
               "baseline's words", "baseline's Han", "source Han w / b");
    for (const auto& page : pages) {
        const std::string name = page.stem().string();
        const fs::path still = dir.path() / (name + ".png");
        vantorel::test_support::render_page_still("file://" + page.string(), still, dir.path() / ("profile-" + name));
        const Run worker = run_worker(still);
        const Run baseline = run_baseline(still);
        const std::string source = source_text(page);
        const Units source_latin = units(source, Script::Latin);
        const Units source_han = units(source, Script::Han);
        const Script script = source_han.empty() ? Script::Latin : Script::Han;
        Tally latin, han, worker_source_han, baseline_source_han;
        latin.add(right_units(units(baseline.text, Script::Latin), source_latin), units(worker.text, Script::Latin));
        han.add(right_units(units(baseline.text, Script::Han), source_han), units(worker.text, Script::Han));
        worker_source_han.add(source_han, units(worker.text, Script::Han));
        baseline_source_han.add(source_han, units(baseline.text, Script::Han));
        auto& total = totals[script];
        total.worker_cpu += worker.cpu_seconds;
        total.baseline_cpu += baseline.cpu_seconds;
        total.latin.wanted += latin.wanted;
        total.latin.found += latin.found;
        total.han.wanted += han.wanted;
        total.han.found += han.found;
        total.every_page_latin = total.every_page_latin && latin.share() >= 0.99;
        total.every_page_han = total.every_page_han && worker_source_han.found >= baseline_source_han.found;
        worker_peak = std::max(worker_peak, worker.max_rss_kib);
        baseline_peak = std::max(baseline_peak, baseline.max_rss_kib);
        fmt::print("{:<24} {:>9.2f} {:>10.2f} {:>6.2f} {:>18} {:>18} {:>20}\n", name, worker.cpu_seconds,
                   baseline.cpu_seconds, worker.cpu_seconds / baseline.cpu_seconds, share_text(latin), share_text(han),
                   script == Script::Han ? fmt::format("{} / {} of {}", worker_source_han.found,
                                                       baseline_source_han.found, worker_source_han.wanted)
                                         : std::string("-"));
    }
    fmt::print("\n");
    const auto judge = [](const char* name, const Totals& total, double cpu_goal) {
        if (total.baseline_cpu <= 0) return;  // no page of that script was read
        const double cpu = total.worker_cpu / total.baseline_cpu;
        fmt::print("{} pages: CPU {:.2f}x the baseline (goal <= {:.2f}x): {}\n", name, cpu, cpu_goal,
                   cpu <= cpu_goal ? "met" : "NOT met");
        fmt::print("{} pages: {:.1f}% of the baseline's {} Latin words (goal >= 99% on every page: {})", name,
                   100 * total.latin.share(), total.latin.wanted, total.every_page_latin ? "met" : "NOT met");
        if (total.han.wanted > 0) {
            fmt::print(", {:.1f}% of its {} Han characters", 100 * total.han.share(), total.han.wanted);
        }
        fmt::print("\n");
    };
    judge("English", totals[Script::Latin], 0.35);
    judge("Chinese", totals[Script::Han], 0.70);
    if (totals[Script::Han].baseline_cpu > 0) {
        fmt::print("Chinese pages: at least as many of the source's Han characters as the baseline on every page: {}\n",
                   totals[Script::Han].every_page_han ? "met" : "NOT met");
    }
    fmt::print("Peak RSS: worker {:.1f} MB (goal <= 250 MB), baseline {:.1f} MB ({:.2f}x)\n", worker_peak / 1024.0,
               baseline_peak / 1024.0, static_cast<double>(worker_peak) / baseline_peak);
    return 0;
}
