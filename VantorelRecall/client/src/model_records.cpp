#include "vantorel/recall_client/model_records.hpp"

#include <cmath>

#include "field_codec.hpp"

namespace vantorel::recall_client {
namespace detail {

template <>
struct RecordFields<ModelPack> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"id", &ModelPack::id},
            Required{"name", &ModelPack::name},
            Required{"capability", &ModelPack::capability},
            Required{"path", &ModelPack::path},
            Required{"present", &ModelPack::present},
            Required{"bytes", &ModelPack::bytes},
            Required{"required", &ModelPack::required},
            Optional{"note", &ModelPack::note},
            Optional{"expected_bytes", &ModelPack::expectedBytes},
            DefaultedBy{"state", &ModelPack::state,
                        [](const ModelPack& pack) { return ModelPack::defaultState(pack.present); }},
            Optional{"revision", &ModelPack::revision},
            Optional{"error", &ModelPack::error},
        };
        return list;
    }
};

template <>
struct RecordFields<ModelDownloadProgress> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"pack_id", &ModelDownloadProgress::packId},
            Defaulted{"queued_pack_ids", &ModelDownloadProgress::queuedPackIds, std::vector<std::string>{}},
            Defaulted{"state", &ModelDownloadProgress::state, ModelPackState::downloading},
            Required{"bytes", &ModelDownloadProgress::bytes},
            Optional{"expected_bytes", &ModelDownloadProgress::expectedBytes},
            Defaulted{"completed_files", &ModelDownloadProgress::completedFiles, std::uint64_t{0}},
            Defaulted{"total_files", &ModelDownloadProgress::totalFiles, std::uint64_t{0}},
            Optional{"error", &ModelDownloadProgress::error},
        };
        return list;
    }
};

template <>
struct RecordFields<ModelLibrary> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"directory", &ModelLibrary::directory},
            Required{"packs", &ModelLibrary::packs},
            Optional{"download", &ModelLibrary::download},
        };
        return list;
    }
};

template <>
struct RecordFields<ModelJob> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"id", &ModelJob::id},
            Required{"capability", &ModelJob::capability},
            Required{"adapter", &ModelJob::adapter},
            Required{"state", &ModelJob::state},
            Required{"attempts", &ModelJob::attempts},
            Required{"created_at_ms", &ModelJob::createdAtMs},
            Required{"updated_at_ms", &ModelJob::updatedAtMs},
            Optional{"last_error", &ModelJob::lastError},
        };
        return list;
    }
};

}  // namespace detail

std::optional<double> ModelDownloadProgress::fraction() const {
    if (!expectedBytes || *expectedBytes == 0) return std::nullopt;
    return std::min(1.0, static_cast<double>(bytes) / static_cast<double>(*expectedBytes));
}

std::optional<std::int64_t> ModelDownloadProgress::percent() const {
    const auto share = fraction();
    if (!share) return std::nullopt;
    return static_cast<std::int64_t>(std::floor(*share * 100.0));
}

std::uint64_t ModelLibrary::installedBytes() const noexcept {
    std::uint64_t total = 0;
    for (const auto& pack : packs) total += pack.bytes;
    return total;
}

VANTOREL_RECALL_RECORD_JSON(ModelPackState);
VANTOREL_RECALL_RECORD_JSON(ModelPack);
VANTOREL_RECALL_RECORD_JSON(ModelDownloadProgress);
VANTOREL_RECALL_RECORD_JSON(ModelLibrary);
VANTOREL_RECALL_RECORD_JSON(ModelJob);

}  // namespace vantorel::recall_client
