// The model library's records as the control protocol's reply records: what pack inspection
// reports and where a pack stands.
// Threading: pure functions.
#pragma once

#include <vector>

#include "vantorel/models/pack_report.hpp"
#include "vantorel/protocol/settings_records.hpp"

namespace vantorel::daemon {

[[nodiscard]] protocol::ModelPackState to_wire(models::PackState state) noexcept;
[[nodiscard]] protocol::ModelPack to_wire(const models::PackReport& record);
[[nodiscard]] std::vector<protocol::ModelPack> to_wire(const std::vector<models::PackReport>& records);

}  // namespace vantorel::daemon
