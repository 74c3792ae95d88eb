#include "vantorel/daemon/wire/reply_writing.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>

#include <asio/buffer.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/daemon/runtime/asio_tokens.hpp"

namespace vantorel::daemon {
namespace {

using protocol::Response;

// The bytes of `buffers` after the first `skip`.
template <class Buffers>
std::vector<asio::const_buffer> after(const Buffers& buffers, std::size_t skip) {
    std::vector<asio::const_buffer> rest;
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
        asio::const_buffer piece(*it);
        const std::size_t dropped = std::min(skip, piece.size());
        skip -= dropped;
        piece += dropped;
        if (piece.size() > 0) rest.push_back(piece);
    }
    return rest;
}

// Most replies fit the socket's send buffer and leave at once, without a trip through the
// runtime; only what the socket does not take now waits for it (the socket is non-blocking), and
// for at most kReplyStallLimit at a time.
template <class Buffers>
asio::awaitable<Written> write_all(ControlSocket& socket, const Buffers& buffers) {
    using namespace asio::experimental::awaitable_operators;
    std::error_code error;
    const std::size_t written = asio::write(socket, buffers, error);
    if (error != asio::error::would_block) {
        if (error) co_return std::unexpected(ErrorChain::from(error));
        co_return Written{};
    }
    asio::steady_timer stall(co_await asio::this_coro::executor);
    for (auto rest = after(buffers, written); !rest.empty();) {
        stall.expires_after(kReplyStallLimit);
        auto taken = co_await (socket.async_write_some(rest, as_result) || stall.async_wait(as_result));
        if (taken.index() == 1) {
            co_return std::unexpected(ErrorChain::from(
                fmt::format("closed: the client took none of its reply for {} s", kReplyStallLimit.count())));
        }
        const auto [write_error, count] = std::get<0>(taken);
        if (write_error) co_return std::unexpected(ErrorChain::from(write_error));
        rest = after(rest, count);
    }
    co_return Written{};
}

// How much of a payload made piece by piece is made at a time: a piece fits the socket's send
// buffer beside the one the client is reading, and is large enough that few writes carry it.
constexpr std::size_t kPayloadPieceBytes = 128 * 1024;

}  // namespace

asio::awaitable<Written> write_json_response(ControlSocket& socket, const Response& response) {
    std::string line;
    line.reserve(128);
    try {
        response.append_line(line);
    } catch (const std::exception& error) {
        co_return std::unexpected(ErrorChain::from(fmt::format("could not serialize the reply: {}", error.what())));
    }
    co_return co_await write_all(socket, asio::buffer(line));
}

asio::awaitable<Written> write_text(ControlSocket& socket, std::string_view bytes) {
    co_return co_await write_all(socket, asio::buffer(bytes.data(), bytes.size()));
}

SendFromPool::SendFromPool(ControlSocket& socket) noexcept
    : descriptor_(::fcntl(socket.native_handle(), F_DUPFD_CLOEXEC, 0)) {}

SendFromPool::Sent SendFromPool::send_now(std::string line) && {
    Sent sent{.line = std::move(line)};
    const common::OwnedFd descriptor = std::move(descriptor_);
    if (!descriptor.valid()) return sent;
    while (sent.sent < sent.line.size()) {
        const ssize_t taken = ::send(descriptor.get(), sent.line.data() + sent.sent, sent.line.size() - sent.sent,
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
        if (taken >= 0) {
            sent.sent += static_cast<std::size_t>(taken);
        } else if (errno != EINTR) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) sent.error = std::error_code(errno, std::system_category());
            break;
        }
    }
    return sent;
}

asio::awaitable<Written> finish_sending(ControlSocket& socket, const SendFromPool::Sent& sent) {
    if (sent.error) co_return std::unexpected(ErrorChain::from(sent.error));
    if (sent.sent == sent.line.size()) co_return Written{};
    co_return co_await write_text(socket, std::string_view(sent.line).substr(sent.sent));
}

asio::awaitable<Written> write_artifact_response(ControlSocket& socket,
                                                 store::StoreResult<protocol::ArtifactPayload>&& result) {
    if (!result) co_return co_await write_json_response(socket, Response::failure(result.error().text()));
    // Dropped on every way out, which wipes the decrypted bytes.
    const auto payload = std::move(*result);
    result = std::unexpected(store::StoreError::crypto());
    const auto header = protocol::header_line(payload);
    if (!header) co_return std::unexpected(ErrorChain::from(header.error().text()));
    // One gathered write of the header line and the payload, straight from their buffers.
    const std::array<asio::const_buffer, 2> pieces{asio::buffer(*header),
                                                   asio::buffer(payload.bytes.data(), payload.bytes.size())};
    co_return co_await write_all(socket, pieces);
}

asio::awaitable<Written> write_artifact_response(ControlSocket& socket,
                                                 store::StoreResult<protocol::ArtifactPieces>&& result) {
    if (!result) co_return co_await write_json_response(socket, Response::failure(result.error().text()));
    // Dropped on every way out, which wipes what it holds.
    const auto payload = std::move(*result);
    result = std::unexpected(store::StoreError::crypto());
    const auto header = protocol::header_line(payload);
    if (!header) co_return std::unexpected(ErrorChain::from(header.error().text()));
    // The header goes first, so the client takes it in while the first piece is made.
    if (auto written = co_await write_all(socket, asio::buffer(*header)); !written) co_return written;
    // Wiped when dropped, as each piece is decrypted content.
    auto piece = common::SecureBuffer::for_overwrite(
        static_cast<std::size_t>(std::min<std::uint64_t>(payload.byte_length, kPayloadPieceBytes)));
    for (std::uint64_t position = 0; position < payload.byte_length;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), payload.byte_length - position));
        const auto bytes = piece.span().first(length);
        payload.write(position, bytes);
        if (auto written = co_await write_all(socket, asio::buffer(bytes.data(), bytes.size())); !written)
            co_return written;
        position += length;
    }
    co_return Written{};
}

}  // namespace vantorel::daemon
