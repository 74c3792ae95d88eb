#include "vantorel/models/adapter_error.hpp"

#include <fmt/format.h>

namespace vantorel::models {

AdapterError AdapterError::executable_missing(std::string program) {
    return {Kind::ExecutableMissing, std::move(program)};
}
AdapterError AdapterError::executable_not_built(std::string program) {
    return {Kind::ExecutableNotBuilt, std::move(program)};
}
AdapterError AdapterError::asset_missing(std::string detail) {
    return {Kind::AssetMissing, std::move(detail)};
}
AdapterError AdapterError::timed_out(std::uint64_t seconds) {
    return {Kind::TimedOut, fmt::format("model worker timed out after {}s", seconds)};
}
AdapterError AdapterError::timed_out(std::string text) {
    return {Kind::TimedOut, std::move(text)};
}
AdapterError AdapterError::cancelled() {
    return {Kind::Cancelled, {}};
}
AdapterError AdapterError::exited_unsuccessfully(std::string detail) {
    return {Kind::ExitedUnsuccessfully, std::move(detail)};
}
AdapterError AdapterError::invalid_output(std::string detail) {
    return {Kind::InvalidOutput, std::move(detail)};
}
AdapterError AdapterError::io(std::error_code error) {
    return {Kind::Io, error.message()};
}
AdapterError AdapterError::io(std::string detail) {
    return {Kind::Io, std::move(detail)};
}

RetryClass AdapterError::retry_class() const noexcept {
    switch (kind_) {
        case Kind::ExitedUnsuccessfully:
        case Kind::Io:
            return RetryClass::Retry;
        case Kind::Cancelled:
            return RetryClass::Cancelled;
        // A stalled worker or endpoint is not asked again: another attempt would wait as long
        // again before it failed the same way.
        case Kind::TimedOut:
        case Kind::ExecutableMissing:
        case Kind::ExecutableNotBuilt:
        case Kind::AssetMissing:
        case Kind::InvalidOutput:
            return RetryClass::FailNow;
    }
    return RetryClass::FailNow;
}

std::string AdapterError::text() const {
    switch (kind_) {
        case Kind::ExecutableMissing:
            return fmt::format("model executable `{}` was not found; install it or configure the adapter path",
                               detail_);
        case Kind::ExecutableNotBuilt:
            return fmt::format(
                "model executable `{}` was not found: vantorel-model-worker (speech recognition and embeddings) is "
                "not part of this build",
                detail_);
        case Kind::AssetMissing:
            return fmt::format("model asset is missing: {}", detail_);
        case Kind::TimedOut:
            return detail_;
        case Kind::Cancelled:
            return "model job was cancelled";
        case Kind::ExitedUnsuccessfully:
            return fmt::format("model worker exited unsuccessfully: {}", detail_);
        case Kind::InvalidOutput:
            return fmt::format("model worker returned invalid output: {}", detail_);
        case Kind::Io:
            return fmt::format("model worker I/O failed: {}", detail_);
    }
    return detail_;
}

}  // namespace vantorel::models
