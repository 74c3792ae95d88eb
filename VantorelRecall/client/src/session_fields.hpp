// The fields of RecallSession, shared by the records that nest a session.
#pragma once

#include "field_codec.hpp"
#include "vantorel/recall_client/recall_records.hpp"

namespace vantorel::recall_client::detail {

template <>
struct RecordFields<RecallSession> {
    static const auto& fields() {
        static const auto list = std::tuple{
            Required{"id", &RecallSession::id},
            Required{"started_at_ms", &RecallSession::startedAtMs},
            Optional{"ended_at_ms", &RecallSession::endedAtMs},
        };
        return list;
    }
};

}  // namespace vantorel::recall_client::detail
