#include "vantorel/chat/chat_turn_outcome.hpp"

#include "vantorel/chat/chat_values.hpp"

namespace vantorel::chat {
namespace {

bool isTransportFailure(const recall_client::ClientError& error) {
    const recall_client::DaemonClientError* daemon = error.daemon();
    return daemon != nullptr && daemon->kind() == recall_client::DaemonClientError::Kind::connection;
}

}  // namespace

TurnOutcome decide(const TurnEnding& ending) {
    if (ending.stopped) return TurnOutcome::stopped;
    if (ending.readFailure) {
        // Only a stream that never reached the daemon's turn is sent again without streaming;
        // anything later would run the same question twice.
        return !ending.anyEvent && isTransportFailure(*ending.readFailure) ? TurnOutcome::sendWithoutStream
                                                                           : TurnOutcome::readFailed;
    }
    // The daemon ends every turn with a last line; a stream that closes before it lost its
    // daemon mid-turn, and a reload could not show more than what arrived.
    if (!ending.state.isFinished) return ending.anyEvent ? TurnOutcome::cutOff : TurnOutcome::sendWithoutStream;
    if (shouldFallbackToSend(ending.state) && !ending.started) {
        // The plain send answers the daemon's refusal for want of a model through its own path,
        // which makes it the one refusal worth a second try.
        return ending.state.error->kind() == contract::ErrorCode::NotConfigured ? TurnOutcome::sendWithoutStream
                                                                                : TurnOutcome::refused;
    }
    return TurnOutcome::answered;
}

}  // namespace vantorel::chat
