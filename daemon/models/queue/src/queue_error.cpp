#include "vantorel/models/queue_error.hpp"

#include <fmt/format.h>

namespace vantorel::models {

std::string QueueError::text() const {
    switch (kind_) {
        case Kind::MissingAdapter:
            return fmt::format("no model adapter is registered for {}", message_name(capability_));
        case Kind::InvalidConcurrency:
            return fmt::format("model concurrency for {} must be at least one", message_name(capability_));
        case Kind::MissingJob:
            return fmt::format("model job `{}` does not exist", job_id_);
        case Kind::NotRetryable:
            return fmt::format("model job `{}` is not in a retryable state", job_id_);
    }
    return {};
}

}  // namespace vantorel::models
