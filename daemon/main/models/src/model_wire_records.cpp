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

}  // namespace vantorel::daemon
