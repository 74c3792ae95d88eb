// The OCR worker against plain Tesseract (chi_sim+chi_tra+eng, its default settings) on
// 1920x1080 stills rendered here: CPU seconds and peak memory per still, and the share of the
// baseline's Latin words and Han characters the worker also finds; and, as a check of that
// share, how much of the drawn text each of the two finds. Both run as programs, one
// still at a time, so CPU and memory are each process's own (wait4). The baseline runs on
// one thread like the worker.
#include "vantorel/test_support/build_paths.hpp"
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::test_support::ChildProcess;

const fs::path kWorker = vantorel::test_support::binary_dir() / "bin" / "vantorel-native-model-worker";
const fs::path kBaseline = vantorel::test_support::binary_dir() / "bench" / "tools" / "ocr_baseline";
const std::string kFonts = "/usr/share/fonts/truetype/dejavu/";
const std::string kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

enum class Script { Latin, Han };

struct Still {
    std::string name;
    Script script;
    std::string background;
    std::string ink;
    std::string font;
    int point_size;
    std::string text;
};

std::string read_text(const fs::path& path, std::size_t max_lines, std::size_t skip = 0) {
    std::ifstream in(path);
    std::string out;
    std::size_t n = 0;
    for (std::string line; std::getline(in, line) && n < skip + max_lines; ++n) {
        if (n >= skip) out += line + "\n";
    }
    return out;
}

std::string repeat_lines(const std::vector<std::string>& lines, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += lines[i % lines.size()] + "\n";
    return out;
}

std::vector<Still> stills() {
    const fs::path licenses = "/usr/share/common-licenses";
    const fs::path source = vantorel::test_support::source_dir();
    const std::vector<std::string> simplified{
        "今天下午三点在第二会议室讨论新产品的发布计划，请各部门准时参加。",
        "市场部需要在周五之前提交用户调研报告和竞品分析。",
        "技术团队已经完成了服务器迁移，系统运行稳定，没有发现明显问题。",
        "财务部提醒大家按时报销差旅费用，逾期将不再受理。",
        "下周一开始实行新的考勤制度，具体内容请查看公司邮件。",
        "如果有任何疑问，请联系人力资源部的王经理。",
    };
    const std::vector<std::string> traditional{
        "歡迎使用我們的線上服務，請先登入您的帳號以繼續操作。", "本週末系統將進行例行維護，期間部分功能可能無法使用。",
        "您的訂單已經出貨，預計三個工作天內送達指定地址。",     "如需協助，請撥打客服專線或透過電子郵件與我們聯絡。",
        "請確認您的個人資料是否正確，以免影響後續的服務。",     "感謝您長期以來的支持與愛護，我們將持續改善服務品質。",
    };
    const std::vector<std::string> mixed{
        "Project status 项目状态: the release candidate passed all tests.",
        "会议纪要 Meeting notes — 下一步 next steps are listed below.",
        "客戶回饋 Customer feedback: 介面清楚，速度很快。",
        "Deadline 截止日期: Friday 星期五 at 18:00.",
        "请在 GitHub 上提交 pull request 并通知审核人员。",
        "系統設定 Settings 已經更新 updated successfully.",
    };
    const std::vector<std::string> settings{
        "General                      Appearance: Dark",
        "Accent colour                Blue",
        "Show battery percentage      On",
        "Automatic updates            Download and install",
        "Screen lock after            5 minutes",
        "Night light                  Sunset to sunrise",
        "Default browser              Web Browser",
        "Notifications                Do not disturb off",
        "Bluetooth                    Connected to Keyboard",
        "Sound output               Built-in speakers",
    };
    return {
        {"manual-light", Script::Latin, "white", "#111111", kFonts + "DejaVuSerif.ttf", 15,
         read_text(licenses / "GPL-3", 52, 20)},
        {"manual-sans", Script::Latin, "#fdfdfd", "#222222", kFonts + "DejaVuSans.ttf", 14,
         read_text(licenses / "Apache-2.0", 54, 10)},
        {"code-light", Script::Latin, "#ffffff", "#1a1a60", kFonts + "DejaVuSansMono.ttf", 14,
         // A file no change of this project touches, so the still stays the same from run to run.
         read_text("/usr/include/asio/detail/impl/epoll_reactor.ipp", 55, 40)},
        {"code-dark", Script::Latin, "#1e1e1e", "#d4d4d4", kFonts + "DejaVuSansMono.ttf", 14,
         read_text(source / "workers/mlx-vlm/core/src/model_runtime.cpp", 55, 60)},
        {"terminal", Script::Latin, "#0c0c0c", "#33dd55", kFonts + "DejaVuSansMono.ttf", 15,
         read_text(licenses / "GPL-2", 50, 40)},
        {"mail", Script::Latin, "#f4f6f8", "#202124", kFonts + "DejaVuSans.ttf", 16,
         read_text(licenses / "Artistic", 46, 5)},
        {"settings-dark", Script::Latin, "#202124", "#e8eaed", kFonts + "DejaVuSans.ttf", 18,
         repeat_lines(settings, 36)},
        {"small-print", Script::Latin, "white", "black", kFonts + "DejaVuSans.ttf", 11,
         read_text(licenses / "GPL-3", 75, 200)},
        {"simplified", Script::Han, "white", "#111111", kCjk, 18, repeat_lines(simplified, 34)},
        {"traditional", Script::Han, "#fafafa", "#202020", kCjk, 18, repeat_lines(traditional, 34)},
        {"mixed-light", Script::Han, "white", "black", kCjk, 18, repeat_lines(mixed, 34)},
        {"mixed-dark", Script::Han, "#15171a", "#f0f0f0", kCjk, 17, repeat_lines(mixed, 36)},
    };
}

void render(const Still& still, const fs::path& path) {
    ChildProcess convert("/usr/bin/convert",
                         {"-size", "1920x1080", "xc:" + still.background, "-fill", still.ink, "-font", still.font,
                          "-pointsize", std::to_string(still.point_size), "-interline-spacing", "6", "-annotate",
                          "+40+40", still.text, path.string()});
    if (convert.wait().code != 0) throw std::runtime_error("convert failed: " + convert.read_stderr());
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

// Latin words (runs of ASCII letters and digits) or Han characters, with their counts.
std::map<std::string, int> units(const std::string& text, Script script) {
    std::map<std::string, int> counts;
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

// The share of the baseline's units that the worker's text also holds (counted with multiplicity).
double share(const std::string& baseline, const std::string& worker, Script script, int& total) {
    const auto wanted = units(baseline, script);
    const auto found = units(worker, script);
    int matched = 0;
    total = 0;
    for (const auto& [unit, count] : wanted) {
        total += count;
        const auto it = found.find(unit);
        matched += std::min(count, it == found.end() ? 0 : it->second);
    }
    return total == 0 ? 1.0 : static_cast<double>(matched) / total;
}

struct Totals {
    double worker_cpu = 0, baseline_cpu = 0;
    int units = 0;
    double matched = 0;
    int drawn_units = 0;
    double worker_drawn = 0, baseline_drawn = 0;
};

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    vantorel::test_support::TempDir dir;
    std::map<Script, Totals> totals;
    long worker_peak = 0, baseline_peak = 0;
    fmt::print("{:<15} {:>10} {:>10} {:>8} {:>10} {:>10} {:>8}\n", "still", "worker s", "baseline s", "ratio",
               "worker MB", "base MB", "share");
    for (const auto& still : stills()) {
        const fs::path image = dir.path() / (still.name + ".png");
        render(still, image);
        const Run worker = run_worker(image);
        const Run baseline = run_baseline(image);
        int count = 0;
        const double found = share(baseline.text, worker.text, still.script, count);
        auto& total = totals[still.script];
        total.worker_cpu += worker.cpu_seconds;
        total.baseline_cpu += baseline.cpu_seconds;
        total.units += count;
        total.matched += found * count;
        int drawn = 0;
        total.worker_drawn += share(still.text, worker.text, still.script, drawn) * drawn;
        total.baseline_drawn += share(still.text, baseline.text, still.script, drawn) * drawn;
        total.drawn_units += drawn;
        worker_peak = std::max(worker_peak, worker.max_rss_kib);
        baseline_peak = std::max(baseline_peak, baseline.max_rss_kib);
        fmt::print("{:<15} {:>10.2f} {:>10.2f} {:>8.2f} {:>10.1f} {:>10.1f} {:>7.1f}% of {} {}\n", still.name,
                   worker.cpu_seconds, baseline.cpu_seconds, worker.cpu_seconds / baseline.cpu_seconds,
                   worker.max_rss_kib / 1024.0, baseline.max_rss_kib / 1024.0, 100 * found, count,
                   still.script == Script::Latin ? "words" : "Han characters");
    }
    const auto& latin = totals[Script::Latin];
    const auto& han = totals[Script::Han];
    const auto judge = [](const char* name, const Totals& total, double cpu_goal, const char* units) {
        const double cpu = total.worker_cpu / total.baseline_cpu;
        const double found = 100 * total.matched / total.units;
        fmt::print("{} stills: CPU {:.2f}x the baseline (goal <= {:.2f}x), {:.1f}% of its {} (goal >= 98%): {}\n", name,
                   cpu, cpu_goal, found, units, cpu <= cpu_goal && found >= 98 ? "met" : "NOT met");
    };
    fmt::print("\n");
    judge("English", latin, 0.35, "words");
    judge("Chinese", han, 0.70, "Han characters");
    for (const auto& [script, total] : totals) {
        fmt::print("{} stills: of the drawn {}, the worker finds {:.1f}%, the baseline {:.1f}%\n",
                   script == Script::Latin ? "English" : "Chinese",
                   script == Script::Latin ? "words" : "Han characters", 100 * total.worker_drawn / total.drawn_units,
                   100 * total.baseline_drawn / total.drawn_units);
    }
    fmt::print("Peak RSS: worker {:.1f} MB (goal <= 250 MB), baseline {:.1f} MB ({:.2f}x)\n", worker_peak / 1024.0,
               baseline_peak / 1024.0, static_cast<double>(worker_peak) / baseline_peak);
    return 0;
}
