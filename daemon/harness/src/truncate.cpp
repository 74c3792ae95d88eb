#include "vantorel/harness/truncate.hpp"

#include <vector>

#include <fmt/format.h>

#include "vantorel/common/utf8.hpp"
#include "vantorel/harness/tokens.hpp"

namespace vantorel::harness {

namespace {

constexpr std::size_t kMarkerReserve = 32;
constexpr std::size_t kPartialLineThreshold = 64;

std::string cut_marker(std::size_t dropped_lines, std::size_t dropped_tokens) {
    return fmt::format(
        "\u2026[{} more lines (~{} tokens) were cut to fit. Narrow the time range, lower `limit`, or ask for one id.]",
        dropped_lines, dropped_tokens);
}

// Every LF ends a line; a last line without one counts too.
std::size_t count_lines(std::string_view text) noexcept {
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    return lines + (text.empty() || text.ends_with('\n') ? 0 : 1);
}

// Lines at LF with a CR before it dropped, and no empty last line after a final LF.
std::vector<std::string_view> split_lines_without_final_empty(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string_view::npos) {
            lines.push_back(line);
            break;
        }
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::string_view take_tokens(std::string_view text, std::size_t budget) noexcept {
    if (budget == 0) return {};
    TokenTally tally;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto step = common::next_utf8_step(text, at);
        if (tally.with(step.scalar) > budget) break;
        tally.add(step.scalar);
        at += step.length;
    }
    return text.substr(0, at);
}

Truncated truncate_head(std::string_view text, std::size_t budget) {
    const std::size_t total = estimate_tokens(text);
    if (total <= budget) return {std::string(text), 0, 0, false};
    if (budget == 0) {
        const std::size_t lines = count_lines(text);
        return {cut_marker(lines, total), lines, total, true};
    }
    const std::size_t usable = budget > kMarkerReserve ? budget - kMarkerReserve : 0;
    const auto lines = split_lines_without_final_empty(text);
    std::size_t kept = 0;
    std::size_t used = 0;
    while (kept < lines.size()) {
        const std::size_t cost = estimate_tokens(lines[kept]) + 1;
        if (used + cost > usable) break;
        used += cost;
        ++kept;
    }
    std::string body;
    std::size_t dropped_lines = 0;
    if (kept > 0) {
        for (std::size_t i = 0; i < kept; ++i) {
            if (i > 0) body.push_back('\n');
            body.append(lines[i]);
        }
        const std::size_t rest = usable - used;
        if (rest >= kPartialLineThreshold && kept < lines.size()) {
            const std::string_view partial = take_tokens(lines[kept], rest - 1);
            if (!partial.empty()) body.append("\n").append(partial);
        }
        dropped_lines = lines.size() - kept;
    } else {
        body = take_tokens(lines.empty() ? std::string_view{} : lines.front(), usable);
        dropped_lines = lines.empty() ? 0 : lines.size() - 1;
    }
    const std::size_t body_tokens = estimate_tokens(body);
    const std::size_t dropped_tokens = total > body_tokens ? total - body_tokens : 0;
    body.append("\n").append(cut_marker(dropped_lines, dropped_tokens));
    return {std::move(body), dropped_lines, dropped_tokens, true};
}

}  // namespace vantorel::harness
