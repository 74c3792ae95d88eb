// The public record of one model job, as the job list and job retry replies carry it. The
// JSON form is an in-memory value whose objects keep their keys sorted, every key present
// ("output" and "last_error" null when there is none); outputs widen their 32-bit floats.
// Threading: plain values, pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vantorel/models/adapter_error.hpp"
#include "vantorel/models/model_capability.hpp"
#include "vantorel/models/model_output.hpp"

namespace vantorel::models {

enum class JobState : std::uint8_t { Pending, Running, Done, Failed, Cancelled };

// "pending", "running", "done", "failed", "cancelled".
[[nodiscard]] std::string_view wire_name(JobState state) noexcept;
// "Pending", …: how callers name a state in their own messages.
[[nodiscard]] std::string_view diagnostic_name(JobState state) noexcept;
[[nodiscard]] bool is_terminal(JobState state) noexcept;

// The latest error of a job. `adapter_kind` is the kind of the adapter's error, and none when
// the queue ended the job itself (a cancel, a vanished adapter, an attempt that threw); callers
// decide from it. `text` is the display text the job list carries.
struct JobError {
    std::optional<AdapterError::Kind> adapter_kind;
    std::string text;

    [[nodiscard]] static JobError of(const AdapterError& error);
    [[nodiscard]] static JobError from_queue(std::string text);

    bool operator==(const JobError&) const = default;
};

struct JobSnapshot {
    std::string id;
    ModelCapability capability = ModelCapability::Ocr;
    std::string adapter;
    JobState state = JobState::Pending;
    std::uint32_t attempts = 0;
    std::uint32_t max_attempts = 1;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    std::optional<ModelOutput> output;
    std::optional<JobError> last_error;

    bool operator==(const JobSnapshot&) const = default;
};

[[nodiscard]] nlohmann::json snapshot_json(const JobSnapshot& snapshot);

}  // namespace vantorel::models
