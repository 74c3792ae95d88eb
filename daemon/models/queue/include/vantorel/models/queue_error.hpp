// The errors of the model job queue, each with its fixed display text.
// Threading: plain value.
#pragma once

#include <cstdint>
#include <string>

#include "vantorel/models/model_capability.hpp"

namespace vantorel::models {

class QueueError {
public:
    enum class Kind : std::uint8_t { MissingAdapter, InvalidConcurrency, MissingJob, NotRetryable };

    [[nodiscard]] static QueueError missing_adapter(ModelCapability capability) {
        return {Kind::MissingAdapter, capability, {}};
    }
    [[nodiscard]] static QueueError invalid_concurrency(ModelCapability capability) {
        return {Kind::InvalidConcurrency, capability, {}};
    }
    [[nodiscard]] static QueueError missing_job(std::string id) { return {Kind::MissingJob, {}, std::move(id)}; }
    [[nodiscard]] static QueueError not_retryable(std::string id) { return {Kind::NotRetryable, {}, std::move(id)}; }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // E.g. "no model adapter is registered for Llm", "model job `{id}` does not exist".
    [[nodiscard]] std::string text() const;

private:
    QueueError(Kind kind, ModelCapability capability, std::string job_id)
        : kind_(kind), capability_(capability), job_id_(std::move(job_id)) {}

    Kind kind_;
    ModelCapability capability_;
    std::string job_id_;
};

}  // namespace vantorel::models
