#include "vantorel/recall_client/line_transport.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "envelope.hpp"
#include "socket_io.hpp"
#include "vantorel/recall_client/record_json.hpp"

namespace vantorel::recall_client::UnixLineTransport {
namespace {

using detail::system_failure;

// Closes the descriptor on every way out of an exchange.
class OwnedSocket {
public:
    explicit OwnedSocket(int descriptor) : descriptor_(descriptor) {}
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    ~OwnedSocket() { ::close(descriptor_); }
    [[nodiscard]] int get() const noexcept { return descriptor_; }

private:
    int descriptor_;
};

struct LineAndLeftover {
    std::string line;
    std::string leftover;
};

ClientResult<void> connect_and_send(OwnedSocket& socket, const std::string& path, std::string_view payload,
                                    double receiveTimeoutSeconds) {
    if (auto applied = detail::apply_receive_timeout(socket.get(), receiveTimeoutSeconds); !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    if (auto connected = detail::connect_to_daemon(socket.get(), path); !connected) {
        return std::unexpected(std::move(connected.error()));
    }
    if (auto written = detail::write_all(socket.get(), payload); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return {};
}

ClientResult<LineAndLeftover> read_line_and_leftover(int descriptor) {
    LineAndLeftover result;
    result.line.reserve(256);
    std::vector<char> chunk(kReadChunkBytes);
    while (result.line.size() < kMaxReplyLineBytes) {
        const ssize_t count = ::read(descriptor, chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            // The time-out is always reported as the client's fixed 30 seconds.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return std::unexpected(DaemonClientError::connection("daemon did not respond within 30s"));
            }
            // Bytes read before the failure are not a whole reply.
            return std::unexpected(system_failure("read", errno));
        }
        if (count == 0) break;
        const auto end = chunk.begin() + count;
        const auto newline = std::find(chunk.begin(), end, '\n');
        result.line.append(chunk.begin(), newline);
        if (newline != end) {
            result.leftover.assign(newline + 1, end);
            return result;
        }
    }
    if (result.line.empty()) return std::unexpected(DaemonClientError::connection("empty response"));
    return result;
}

ClientResult<common::SecureBuffer> read_exact(int descriptor, std::int64_t count, std::string_view prefix) {
    if (count < static_cast<std::int64_t>(prefix.size())) return std::unexpected(DaemonClientError::invalidResponse());
    common::SecureBuffer body(static_cast<std::size_t>(count));
    std::copy(prefix.begin(), prefix.end(), body.data());
    std::size_t held = prefix.size();
    while (held < body.size()) {
        const ssize_t read = ::read(descriptor, body.data() + held, std::min(body.size() - held, kReadChunkBytes));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return std::unexpected(DaemonClientError::connection("artifact body ended early"));
        held += static_cast<std::size_t>(read);
    }
    return body;
}

ClientResult<LineAndLeftover> request_line(const std::string& path, std::string_view payload,
                                           double receiveTimeoutSeconds, OwnedSocket& socket) {
    auto sent = connect_and_send(socket, path, payload, receiveTimeoutSeconds);
    if (!sent) return std::unexpected(std::move(sent.error()));
    return read_line_and_leftover(socket.get());
}

}  // namespace

ClientResult<std::string> exchange(const std::string& path, std::string_view payload, double receiveTimeoutSeconds) {
    auto descriptor = detail::open_socket();
    if (!descriptor) return std::unexpected(std::move(descriptor.error()));
    OwnedSocket socket(*descriptor);
    auto reply = request_line(path, payload, receiveTimeoutSeconds, socket);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return std::move(reply->line);
}

ClientResult<ArtifactPayload> exchangeArtifact(const std::string& path, std::string_view payload,
                                               double receiveTimeoutSeconds) {
    auto descriptor = detail::open_socket();
    if (!descriptor) return std::unexpected(std::move(descriptor.error()));
    OwnedSocket socket(*descriptor);
    auto reply = request_line(path, payload, receiveTimeoutSeconds, socket);
    if (!reply) return std::unexpected(std::move(reply.error()));

    auto envelope = detail::decode_envelope(reply->line);
    if (!envelope) return std::unexpected(std::move(envelope.error()));
    auto data = detail::accepted_data(std::move(*envelope));
    if (!data) return std::unexpected(std::move(data.error()));
    if (!*data) return std::unexpected(DaemonClientError::missingData());
    if (!(*data)->is_object()) return std::unexpected(DaemonClientError::invalidResponse());
    auto meta = decodeRecord<ArtifactMeta>(**data);
    if (!meta) return std::unexpected(std::move(meta.error()));
    if (meta->byteLength < 0 || meta->byteLength > kMaxArtifactBodyBytes) {
        return std::unexpected(DaemonClientError::invalidResponse());
    }
    auto body = read_exact(socket.get(), meta->byteLength, reply->leftover);
    if (!body) return std::unexpected(std::move(body.error()));
    return ArtifactPayload{std::move(meta->id), std::move(meta->contentType), std::move(*body)};
}

ClientResult<void> readLines(int descriptor, const std::function<bool()>& isCancelled,
                             const std::function<ClientResult<bool>(std::string_view)>& onLine) {
    std::string pending;
    pending.reserve(256);
    std::vector<char> chunk(kReadChunkBytes);
    if (isCancelled()) return {};
    // Bytes of `pending` already searched for a line feed.
    std::size_t scanned = 0;
    for (;;) {
        std::size_t begin = 0;
        for (std::size_t newline; (newline = pending.find('\n', scanned)) != std::string::npos;) {
            const std::string_view line(pending.data() + begin, newline - begin);
            begin = scanned = newline + 1;
            auto go_on = onLine(line);
            if (!go_on) return std::unexpected(std::move(go_on.error()));
            if (!*go_on) return {};
        }
        pending.erase(0, begin);
        scanned = pending.size();
        if (pending.size() > kMaxStreamLineBytes) return std::unexpected(DaemonClientError::invalidResponse());
        const ssize_t count = ::read(descriptor, chunk.data(), chunk.size());
        if (count > 0) {
            pending.append(chunk.data(), static_cast<std::size_t>(count));
        } else if (count == 0) {
            if (!pending.empty()) {
                auto last = onLine(pending);
                if (!last) return std::unexpected(std::move(last.error()));
            }
            return {};
        } else if (errno != EINTR) {
            if (isCancelled()) return {};
            return std::unexpected(system_failure("read", errno));
        }
        if (isCancelled()) return {};
    }
}

}  // namespace vantorel::recall_client::UnixLineTransport
