// Records about the daemon itself: the status reply, and the packer's state and one packed
// segment for the command-line client. Only Status has optional fields (written as null).
// Threading: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/environment.hpp"
#include "vantorel/contract/gop_segment_records.hpp"
#include "vantorel/protocol/json_text.hpp"
#include "vantorel/protocol/response.hpp"

namespace vantorel::protocol {

inline constexpr std::string_view kDaemonVersion = "0.0.4";
inline constexpr std::string_view kPackEncoder = "rav1e";

enum class RecordingState { Idle, Waiting, Recording, Stopping, Failed };
[[nodiscard]] std::string_view wire_name(RecordingState state) noexcept;

// active_session_id is absent while recording_state is Idle, and while it is Failed after a
// failing capture helper ended the session or a start's helper never came up.
struct Status {
    std::string daemon_version = std::string(kDaemonVersion);
    std::uint32_t protocol_version = contract::kProtocolVersion;
    std::uint32_t schema_version = 0;
    RecordingState recording_state = RecordingState::Idle;
    std::optional<std::string> active_session_id;  // null
    std::optional<std::string> host_build;         // null
    // Why nothing is recorded while it is "failed": the active session waits for disk space or
    // takes no still, the helper failed and ended it, or a start's helper never came up; left
    // out otherwise.
    std::optional<std::string> last_error;
    // While nothing records and nothing failed: the reason the stop that ended the last session
    // gave; left out when no session ended since the daemon started.
    std::optional<std::string> stop_reason;
    // While the stills are paused (capture_set_paused): the reason given, empty for none; left
    // out otherwise.
    std::optional<std::string> capture_pause_reason;

    bool operator==(const Status&) const = default;
};

// VANTOREL_HOST_BUILD as the status reply carries it: absent when unset, empty or not UTF-8.
[[nodiscard]] std::optional<std::string> host_build_from_environment(const common::Environment& environment);

struct PackStatus {
    bool archive_enabled = false;
    bool keep_stills = false;
    std::uint16_t keyint = 0;
    std::string encoder = std::string(kPackEncoder);
    std::uint64_t hot_window_seconds = 0;
    std::uint64_t running_jobs = 0;
    std::uint64_t done_jobs = 0;
    std::uint64_t failed_jobs = 0;
    std::uint64_t ready_segments = 0;

    bool operator==(const PackStatus&) const = default;
};

using contract::GopFrameView;
using contract::GopSegmentView;

void to_json(JsonValue& out, RecordingState state);
void to_json(JsonValue& out, const Status& record);
void to_json(JsonValue& out, const PackStatus& record);

}  // namespace vantorel::protocol

namespace vantorel::contract {

// Where the JSON library looks for them: beside the records.
void to_json(protocol::JsonValue& out, const GopFrameView& record);
void to_json(protocol::JsonValue& out, const GopSegmentView& record);

}  // namespace vantorel::contract
