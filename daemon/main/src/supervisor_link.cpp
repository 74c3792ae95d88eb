#include "vantorel/daemon/supervisor_link.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <charconv>
#include <string_view>

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/use_awaitable.hpp>

#include "vantorel/daemon/runtime/daemon_log.hpp"

namespace vantorel::daemon {
namespace {

constexpr const char* kVariable = "VANTOREL_SUPERVISOR_FD";

ErrorChain not_a_link(std::string_view value) {
    return ErrorChain::from(std::string(kVariable) + " does not name the read end of a pipe: " + std::string(value));
}

// Reads until the end of input: the application never writes, so anything it sent is dropped.
asio::awaitable<void> wait_for_end(asio::posix::stream_descriptor& link) {
    std::array<char, 64> ignored{};
    for (;;) {
        auto [error, read] =
            co_await link.async_read_some(asio::buffer(ignored), asio::experimental::as_tuple(asio::use_awaitable));
        if (error) co_return;
    }
}

asio::awaitable<void> watch(asio::posix::stream_descriptor link, SharedState state) {
    using namespace asio::experimental::awaitable_operators;
    const auto ended = co_await (wait_for_end(link) || state->shutdown.wait_until_true());
    if (ended.index() != 0) co_return;
    daemon_log().log("the application that started vantoreld has ended; shutting down");
    state->shutdown.set(true);
}

}  // namespace

std::expected<std::optional<asio::posix::stream_descriptor>, ErrorChain> open_supervisor_link(
    asio::io_context& io, const common::Environment& environment) {
    const auto value = environment.value(kVariable);
    if (!value) return std::nullopt;
    const std::string_view text = *value;
    int fd = -1;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), fd);
    struct stat info {};
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || fd < 3 ||
        ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode) || (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) {
        return std::unexpected(not_a_link(text));
    }
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return std::unexpected(not_a_link(text));
    std::error_code error;
    asio::posix::stream_descriptor link(io);
    link.assign(fd, error);
    if (error) return std::unexpected(with_context("watch the application's link", error));
    return std::optional(std::move(link));
}

void watch_supervisor_link(asio::posix::stream_descriptor link, SharedState state) {
    auto executor = link.get_executor();
    asio::co_spawn(executor, watch(std::move(link), std::move(state)), asio::detached);
}

}  // namespace vantorel::daemon
