// What a compaction step leaves in the conversation: the text of its stored row, the detail
// stored with it, and the id of its live notice on the chat stream.
// Threading: pure; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "vantorel/harness/compaction.hpp"

namespace vantorel::harness {

[[nodiscard]] std::string compaction_line(const CompactionNotice& notice);
// The notice's five fields as a key-sorted object.
[[nodiscard]] nlohmann::json compaction_detail(const CompactionNotice& notice);
// "compaction-<strategy>-<sequence>-<from>-<to>", `sequence` counting the turn's notices from 0:
// a turn can report two notices over the same rounds (a history drop and an opening trim both
// at round 0), and each live notice needs an id of its own.
[[nodiscard]] std::string compaction_notice_id(const CompactionNotice& notice, std::uint64_t sequence);

}  // namespace vantorel::harness
