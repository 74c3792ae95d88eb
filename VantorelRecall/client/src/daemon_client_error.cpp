#include "vantorel/recall_client/daemon_client_error.hpp"

#include <fmt/format.h>

#include "vantorel/common/byte_count.hpp"

namespace vantorel::recall_client {

DaemonClientError DaemonClientError::connection(std::string text, Step step) {
    return {Kind::connection, std::move(text), 0, 0, step};
}

DaemonClientError DaemonClientError::rejected(std::string text, contract::ErrorCode code) {
    return {Kind::rejected, std::move(text), 0, 0, Step::other, code};
}

DaemonClientError DaemonClientError::protocolMismatch(std::int64_t version) {
    return {Kind::protocolMismatch, {}, version};
}

DaemonClientError DaemonClientError::invalidResponse() {
    return {Kind::invalidResponse, {}, 0};
}

DaemonClientError DaemonClientError::missingData() {
    return {Kind::missingData, {}, 0};
}

DaemonClientError DaemonClientError::replyTooLong(std::uint64_t boundBytes) {
    return {Kind::replyTooLong, {}, 0, boundBytes};
}

std::string DaemonClientError::description() const {
    switch (kind_) {
        case Kind::connection:
            return "Could not reach vantoreld: " + text_;
        case Kind::rejected:
            return text_;
        case Kind::protocolMismatch:
            return fmt::format("Unsupported daemon protocol {}", version_);
        case Kind::invalidResponse:
            return "vantoreld returned invalid JSON";
        case Kind::missingData:
            return "vantoreld returned no data";
        case Kind::replyTooLong:
            return fmt::format("vantoreld's reply is longer than the {} this client reads",
                               common::format_byte_count(boundBytes_));
    }
    return {};
}

std::string RecordDecodeError::description() const {
    if (path.empty()) return fmt::format("vantoreld's reply does not decode: {}", message);
    return fmt::format("vantoreld's reply does not decode at `{}`: {}", path, message);
}

std::string RequestEncodeError::description() const {
    return fmt::format("the request's `{}` is not valid UTF-8", field);
}

std::string ClientError::description() const {
    return std::visit(
        [](const auto& error) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(error)>, common::JsonReadError>) {
                return error.text();
            } else {
                return error.description();
            }
        },
        cause_);
}

bool ClientError::operator==(const ClientError& other) const {
    if (cause_.index() != other.cause_.index()) return false;
    return std::visit(
        [&other](const auto& mine) {
            using Error = std::decay_t<decltype(mine)>;
            const auto& theirs = std::get<Error>(other.cause_);
            if constexpr (std::is_same_v<Error, common::JsonReadError>) {
                return mine.message == theirs.message && mine.position == theirs.position;
            } else {
                return mine == theirs;
            }
        },
        cause_);
}

}  // namespace vantorel::recall_client
