#include "vantorel/daemon/models/model_wire_records.hpp"

namespace vantorel::daemon {

protocol::ModelPackState to_wire(models::PackState state) noexcept {
    using models::PackState;
    using Wire = protocol::ModelPackState;
    switch (state) {
        case PackState::NotDownloaded:
            return Wire::NotDownloaded;
        case PackState::Downloading:
            return Wire::Downloading;
        case PackState::Verifying:
            return Wire::Verifying;
        case PackState::Paused:
            return Wire::Paused;
        case PackState::Ready:
            return Wire::Ready;
        case PackState::InUse:
            return Wire::InUse;
        case PackState::Failed:
            return Wire::Failed;
        case PackState::Incompatible:
            return Wire::Incompatible;
    }
    return Wire::Failed;
}

protocol::ModelPack to_wire(const models::PackReport& record) {
    return protocol::ModelPack{.id = record.id,
                               .name = record.name,
                               .capability = record.capability,
                               .path = record.path,
                               .present = record.present,
                               .state = to_wire(record.state),
                               .bytes = record.bytes,
                               .required = record.required,
                               .note = record.note,
                               .expected_bytes = record.expected_bytes,
                               .revision = record.revision,
                               .error = record.error};
}

std::vector<protocol::ModelPack> to_wire(const std::vector<models::PackReport>& records) {
    std::vector<protocol::ModelPack> packs;
    packs.reserve(records.size());
    for (const auto& record : records) packs.push_back(to_wire(record));
    return packs;
}

protocol::LlmEndpointStatus to_wire(const models::EndpointStatus& record) {
    protocol::LlmEndpointStatus status{.reachable = record.reachable,
                                       .models = {},
                                       .recommended_model = record.recommended_model,
                                       .error = record.error,
                                       .default_base_url = record.default_base_url};
    status.models.reserve(record.models.size());
    for (const auto& model : record.models) status.models.push_back({.id = model.id, .name = model.name});
    return status;
}

}  // namespace vantorel::daemon
