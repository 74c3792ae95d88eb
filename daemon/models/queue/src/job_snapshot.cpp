#include "vantorel/models/job_snapshot.hpp"

#include <array>

namespace vantorel::models {
namespace {

constexpr std::array<std::string_view, 5> kJobStateWireNames = {"pending", "running", "done", "failed", "cancelled"};
constexpr std::array<std::string_view, 5> kDiagnosticNames = {"Pending", "Running", "Done", "Failed", "Cancelled"};

}  // namespace

std::string_view wire_name(JobState state) noexcept {
    return kJobStateWireNames[static_cast<std::size_t>(state)];
}

std::string_view diagnostic_name(JobState state) noexcept {
    return kDiagnosticNames[static_cast<std::size_t>(state)];
}

bool is_terminal(JobState state) noexcept {
    return state == JobState::Done || state == JobState::Failed || state == JobState::Cancelled;
}

JobError JobError::of(const AdapterError& error) {
    return {error.kind(), error.text()};
}

JobError JobError::from_queue(std::string text) {
    return {std::nullopt, std::move(text)};
}

nlohmann::json snapshot_json(const JobSnapshot& snapshot) {
    return nlohmann::json{
        {"id", snapshot.id},
        {"capability", wire_name(snapshot.capability)},
        {"adapter", snapshot.adapter},
        {"state", wire_name(snapshot.state)},
        {"attempts", snapshot.attempts},
        {"max_attempts", snapshot.max_attempts},
        {"created_at_ms", snapshot.created_at_ms},
        {"updated_at_ms", snapshot.updated_at_ms},
        {"output", snapshot.output ? output_json(*snapshot.output) : nlohmann::json(nullptr)},
        {"last_error", snapshot.last_error ? nlohmann::json(snapshot.last_error->text) : nlohmann::json(nullptr)},
    };
}

}  // namespace vantorel::models
