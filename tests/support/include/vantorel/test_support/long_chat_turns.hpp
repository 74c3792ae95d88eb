// The turns of a chat used for a year: a long answer of the kinds that brings (code, a table, a
// very long line, right-to-left and CJK text, emoji) and the stored tool log of the searches
// that found its evidence, each result a long piece of captured text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vantorel::test_support {

inline std::string long_chat_answer(int turn) {
    std::string answer = "Turn " + std::to_string(turn) + ": here is what you looked at.\n\n```cpp\n";
    for (int line = 0; line < 40; ++line) {
        answer += "for (auto& row : ledger) total += row.amount * rate;  // " + std::to_string(line) + "\n";
    }
    answer += "```\n\n| day | app | window |\n|---|---|---|\n";
    for (int row = 0; row < 20; ++row) answer += "| Mon | Editor | 報告書の下書き " + std::to_string(row) + " |\n";
    answer += "\n" + std::string(2'000, 'x') + "\n\nמסמך הסיכום של הפגישה 🧾📈 " +
              std::string(200, '.') + "\n";
    return answer;
}

// Four searches, each result about 12,000 bytes.
inline std::string long_chat_tool_log() {
    nlohmann::json calls = nlohmann::json::array();
    for (int call = 0; call < 4; ++call) {
        std::string evidence;
        while (evidence.size() < 12'000) evidence += "Invoice \"Tokyo\" total ¥12,000 — 請求書 — سند ";
        calls.push_back({{"name", "search_evidence"},
                         {"args", {{"query", "invoice"}}},
                         {"result", evidence},
                         {"chars", evidence.size()}});
    }
    return calls.dump();
}

}  // namespace vantorel::test_support
