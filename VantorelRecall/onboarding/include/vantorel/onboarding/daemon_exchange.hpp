// One request of the onboarding's to the daemon: reach it (the host starts it when needed), send
// the request on a client of its own that joins the application's exchanges, and answer the reply
// or the text of what failed. Its stages share it: the exclusions under their own scope, the model
// library's requests as work of no object's, since the stage may go before they end.
// Threading: the scope owner's thread; the request runs on the scope's client-call pool
// (load_scope.hpp).
#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "vantorel/recall_client/line_transport.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/qt_text.hpp"

namespace vantorel::onboarding {

// Starts the daemon when needed and answers its socket path, or the error to show.
using ReachDaemon = std::function<QCoro::Task<std::expected<std::string, QString>>()>;

// What a request of the client answers: its reply, or the text to show.
template <class Request>
using DaemonReply =
    std::expected<typename std::invoke_result_t<const Request&, recall_client::UnixSocketDaemonClient&>::value_type,
                  QString>;

// LoadEnded when the scope's owner went away or the load was overtaken while it waited.
template <class Request>
QCoro::Task<shell::Loaded<DaemonReply<Request>>> daemonExchange(
    shell::LoadScope scope, ReachDaemon reachDaemon, std::shared_ptr<recall_client::ExchangesInFlight> exchanges,
    Request request) {
    auto reaching = reachDaemon();
    const auto socketLoaded = co_await scope.wait(std::move(reaching));
    if (!socketLoaded) co_return std::unexpected(socketLoaded.error());
    const auto& socket = *socketLoaded;
    if (!socket) co_return DaemonReply<Request>(std::unexpected(socket.error()));
    const recall_client::UnixSocketDaemonClient daemon(*socket, std::move(exchanges));
    auto answer = co_await scope.call(
        [](recall_client::UnixSocketDaemonClient& asked, const Request& send) { return send(asked); }, daemon,
        std::move(request));
    if (!answer) co_return std::unexpected(answer.error());
    auto& reply = *answer;
    if (!reply) co_return DaemonReply<Request>(std::unexpected(shell::q(reply.error().description())));
    co_return DaemonReply<Request>(std::move(*reply));
}

// The same for a request that belongs to no object, which always comes to its end; it runs on
// `calls`, which outlives it.
template <class Request>
QCoro::Task<DaemonReply<Request>> unownedDaemonExchange(QThreadPool& calls, ReachDaemon reachDaemon,
                                                        std::shared_ptr<recall_client::ExchangesInFlight> exchanges,
                                                        Request request) {
    auto exchanging =
        daemonExchange(shell::LoadScope(calls), std::move(reachDaemon), std::move(exchanges), std::move(request));
    auto reply = co_await std::move(exchanging);
    // A scope without an owner never ends.
    co_return std::move(*reply);
}

}  // namespace vantorel::onboarding
