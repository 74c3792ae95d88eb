// The errors of the application's daemon client. DaemonClientError is what the socket exchange
// and the reply envelope can go wrong with; ClientError is what an operation returns, which also
// carries the JSON reader's error for a reply that is not JSON, the record decoder's error for
// reply data that does not fit its record, and the encoder's error for a request that cannot be
// written.
// Threading: plain values, safe to hand between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "vantorel/common/strict_json.hpp"
#include "vantorel/contract/error_code.hpp"

namespace vantorel::recall_client {

class DaemonClientError {
public:
    enum class Kind : std::uint8_t {
        connection,
        rejected,
        protocolMismatch,
        invalidResponse,
        missingData,
        replyTooLong
    };

    // Where in the exchange a connection failed: the connect itself (nothing answers on the
    // socket), the wait for the reply (the daemon hung up, or the read failed, before a whole
    // reply came), or elsewhere (a time-out, the application quitting, a socket of another user).
    enum class Step : std::uint8_t { connecting, awaitingReply, other };

    [[nodiscard]] static DaemonClientError connection(std::string text, Step step = Step::other);
    [[nodiscard]] static DaemonClientError rejected(std::string text,
                                                    contract::ErrorCode code = contract::ErrorCode::Failed);
    [[nodiscard]] static DaemonClientError protocolMismatch(std::int64_t version);
    [[nodiscard]] static DaemonClientError invalidResponse();
    [[nodiscard]] static DaemonClientError missingData();
    // A reply line that goes on past the `boundBytes` the client reads of it: what it holds is
    // never seen, so it is not called invalid.
    [[nodiscard]] static DaemonClientError replyTooLong(std::uint64_t boundBytes);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // The text of connection and rejected; empty for the other cases.
    [[nodiscard]] const std::string& text() const noexcept { return text_; }
    // The daemon's code of rejected; `Failed` for the other cases.
    [[nodiscard]] contract::ErrorCode code() const noexcept { return code_; }
    // The step of connection; `other` for the other cases.
    [[nodiscard]] Step step() const noexcept { return step_; }
    // The version of protocolMismatch; 0 for the other cases.
    [[nodiscard]] std::int64_t version() const noexcept { return version_; }
    // The bound of replyTooLong; 0 for the other cases.
    [[nodiscard]] std::uint64_t boundBytes() const noexcept { return boundBytes_; }
    // What the user is shown.
    [[nodiscard]] std::string description() const;

    bool operator==(const DaemonClientError&) const = default;

private:
    DaemonClientError(Kind kind, std::string text, std::int64_t version, std::uint64_t boundBytes = 0,
                      Step step = Step::other, contract::ErrorCode code = contract::ErrorCode::Failed)
        : kind_(kind), text_(std::move(text)), version_(version), boundBytes_(boundBytes), step_(step), code_(code) {}

    Kind kind_;
    std::string text_;
    std::int64_t version_;
    std::uint64_t boundBytes_;
    Step step_;
    contract::ErrorCode code_;
};

// Reply data that does not decode as the record asked for: where (a key path such as
// "[2].gop.index") and what was wrong there.
struct RecordDecodeError {
    std::string path;
    std::string message;

    [[nodiscard]] std::string description() const;
    bool operator==(const RecordDecodeError&) const = default;
};

// A request that cannot be written as one JSON line; nothing was sent.
struct RequestEncodeError {
    std::string field;

    [[nodiscard]] std::string description() const;
    bool operator==(const RequestEncodeError&) const = default;
};

class ClientError {
public:
    using Cause = std::variant<DaemonClientError, common::JsonReadError, RecordDecodeError, RequestEncodeError>;

    ClientError(DaemonClientError error) : cause_(std::move(error)) {}      // NOLINT: implicit by design
    ClientError(common::JsonReadError error) : cause_(std::move(error)) {}  // NOLINT
    ClientError(RecordDecodeError error) : cause_(std::move(error)) {}      // NOLINT
    ClientError(RequestEncodeError error) : cause_(std::move(error)) {}     // NOLINT

    [[nodiscard]] const Cause& cause() const noexcept { return cause_; }
    // The daemon client error, when that is what this is.
    [[nodiscard]] const DaemonClientError* daemon() const noexcept { return std::get_if<DaemonClientError>(&cause_); }
    [[nodiscard]] std::string description() const;

    bool operator==(const ClientError& other) const;

private:
    Cause cause_;
};

template <class T>
using ClientResult = std::expected<T, ClientError>;

}  // namespace vantorel::recall_client
