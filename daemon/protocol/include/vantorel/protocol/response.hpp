// The reply envelope of the control socket and the header of raw-byte replies.
// A handler builds a Response with success() or failure() and hands it to its connection's
// writer; a raw-byte reply is the payload's header_line followed by exactly its bytes.
// Threading: plain values, built and written by one connection task; nothing is shared.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vantorel/contract/artifact_records.hpp"
#include "vantorel/contract/error_code.hpp"
#include "vantorel/contract/wire_constants.hpp"
#include "vantorel/protocol/json_text.hpp"
#include "vantorel/protocol/protocol_error.hpp"

namespace vantorel::protocol {

struct Response {
    std::uint32_t protocol_version = contract::kProtocolVersion;
    bool ok = false;
    // At most one of the three is present: success() sets data, success_written() written_data,
    // failure() error.
    std::optional<JsonValue> data;
    // Data already in its compact form, shared by every reply that carries it: for a reply served
    // often whose data seldom changes. Written as it stands, in data's place.
    std::shared_ptr<const std::string> written_data;
    std::optional<std::string> error;
    // What kind of failure `error` is, written beside it.
    contract::ErrorCode error_code = contract::ErrorCode::Failed;

    // Accepts a JsonValue, any record of this module (and lists of them), or any type with an
    // nlohmann `to_json` found by lookup. A record that cannot be converted is a failure: a
    // client must never read ok:true over data that is not there.
    template <class Record>
    [[nodiscard]] static Response success(const Record& record) {
        try {
            return success(JsonValue(record));
        } catch (const std::exception& error) {
            return failure(std::string("could not encode the reply: ") + error.what());
        }
    }
    [[nodiscard]] static Response success(JsonValue data);
    // `compact_data` must be compact JSON as append_compact_json writes it.
    [[nodiscard]] static Response success_written(std::shared_ptr<const std::string> compact_data);
    [[nodiscard]] static Response failure(std::string_view error,
                                          contract::ErrorCode code = contract::ErrorCode::Failed);

    // The envelope as one compact JSON line, line feed included.
    [[nodiscard]] std::string to_line() const;
    void append_line(std::string& out) const;
};

// A failed reply's members after "ok": `,"error":TEXT,"error_code":NAME`, for a writer that builds
// the envelope's line itself.
void append_failure_members(std::string& out, std::string_view error, contract::ErrorCode code);

using contract::ArtifactMeta;
using contract::ArtifactPayload;

// The complete header line of the payload, line feed included; the payload is left untouched.
[[nodiscard]] std::expected<std::string, ProtocolError> header_line(const ArtifactPayload& payload);

// A payload made piece by piece as it is written, so that its first bytes are on their way while
// the rest is still being made (decrypted, say): `write(position, out)` fills its bytes
// [position, position + out.size()). The same header line and bytes as the ArtifactPayload of
// those bytes.
struct ArtifactPieces {
    std::string id;
    std::string content_type;
    std::uint64_t byte_length = 0;
    std::function<void(std::uint64_t position, std::span<std::uint8_t> out)> write;
};
[[nodiscard]] std::expected<std::string, ProtocolError> header_line(const ArtifactPieces& pieces);

}  // namespace vantorel::protocol

namespace vantorel::contract {

// Where the JSON library looks for it: beside the record.
void to_json(protocol::JsonValue& out, const ArtifactMeta& meta);

}  // namespace vantorel::contract
