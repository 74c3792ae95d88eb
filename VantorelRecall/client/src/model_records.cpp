#include "vantorel/recall_client/model_records.hpp"

#include "field_codec.hpp"

namespace vantorel::recall_client {
namespace detail {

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

VANTOREL_RECALL_RECORD_JSON(ModelPackState);
VANTOREL_RECALL_RECORD_JSON(ModelPack);
VANTOREL_RECALL_RECORD_JSON(ModelDownloadProgress);
VANTOREL_RECALL_RECORD_JSON(ModelLibrary);
VANTOREL_RECALL_RECORD_JSON(ModelJob);

}  // namespace vantorel::recall_client
