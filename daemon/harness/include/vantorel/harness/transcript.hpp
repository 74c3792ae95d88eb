// The work of one turn so far (tool calls with their results, and the runner's notes), rendered
// either as one prompt text or as messages after the opening. Tool results are always fenced
// as untrusted data.
// Threading: owned by the turn's runner; compaction only sets `pruned` flags.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorel/harness/fence.hpp"
#include "vantorel/harness/message.hpp"
#include "vantorel/harness/truncate.hpp"

namespace vantorel::harness {

inline constexpr std::string_view kNotePrefix = "[Vantorel] ";
// Stands in for a tool result taken out to make room, in a transcript and in a history.
inline constexpr std::string_view kDroppedToolResult =
    "Tool result: dropped to make room. Call it again if you still need it.";

namespace entry {
struct Control {
    std::string note;
};
struct Tool {
    std::string name;
    Truncated output;
    nlohmann::json args;
    bool pruned = false;
};
}  // namespace entry

using Entry = std::variant<entry::Control, entry::Tool>;

class Transcript {
public:
    // `prefix` is the flattened opening and a line feed.
    Transcript(std::string prefix, FenceFn fence) : prefix_(std::move(prefix)), fence_(fence) {}

    void push(std::string name, nlohmann::json args, Truncated output);
    void push_control(std::string note);

    [[nodiscard]] std::string render() const;
    // Without the opening's messages; the runner puts those in front.
    [[nodiscard]] std::vector<Message> messages() const;

    [[nodiscard]] std::vector<Entry>& entries() noexcept { return entries_; }
    [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }

private:
    [[nodiscard]] std::string kept_result(const entry::Tool& tool) const;

    std::string prefix_;
    std::vector<Entry> entries_;
    FenceFn fence_;
};

}  // namespace vantorel::harness
