// The interface every model adapter implements. The queue holds adapters through shared
// handles and may run several execute() operations of one adapter at once, on any thread, so
// an adapter is immutable after construction or guards its own state. An operation may be
// abandoned before it ends (its awaiting task cancelled or destroyed); everything it started,
// a worker process included, is released then.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "vantorel/models/adapter_error.hpp"
#include "vantorel/models/cancellation.hpp"
#include "vantorel/models/model_capability.hpp"
#include "vantorel/models/model_input.hpp"
#include "vantorel/models/model_output.hpp"

namespace vantorel::models {

using AdapterResult = std::expected<ModelOutput, AdapterError>;

class ModelAdapter {
public:
    virtual ~ModelAdapter() = default;

    [[nodiscard]] virtual ModelCapability capability() const = 0;
    // Shown as the job's `adapter` in the job list.
    [[nodiscard]] virtual std::string_view name() const = 0;
    // Watches `cancellation` itself and answers AdapterError::cancelled() when it is set.
    [[nodiscard]] virtual asio::awaitable<AdapterResult> execute(std::string job_id, ModelInput input,
                                                                 Cancellation cancellation) = 0;
};

using SharedAdapter = std::shared_ptr<ModelAdapter>;

}  // namespace vantorel::models
