// How a sent turn ends, decided from how its stream ended. The chat model reads the stream and
// acts on the outcome (reload, send again without streaming, keep what arrived, hand the
// question back, show the stored answer); which of them applies is decided here alone.
// Threading: a pure function and plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "vantorel/chat/chat_stream_reducer.hpp"
#include "vantorel/recall_client/daemon_client_error.hpp"

namespace vantorel::chat {

enum class TurnOutcome : std::uint8_t {
    // The user stopped the turn: the stored conversation shows it as stopped.
    stopped,
    // The stream never reached the daemon's turn, or was refused for want of a model: the plain
    // send asks once more, through the path that answers that refusal.
    sendWithoutStream,
    // The daemon closed the stream before its last line: what arrived stays, under a note.
    cutOff,
    // Reading the stream failed once the turn was under way: what arrived stays, under the error.
    readFailed,
    // The daemon refused before the turn began and stored nothing: the question goes back.
    refused,
    // The turn ended: the stored conversation replaces the live reply.
    answered,
};

// What a turn's stream brought, as the read loop leaves it.
struct TurnEnding {
    // Stopped by the user, or cancelled.
    bool stopped = false;
    // Some event arrived; and whether one of them was the daemon's start of the turn.
    bool anyEvent = false;
    bool started = false;
    // The read that ended the stream failed.
    std::optional<recall_client::ClientError> readFailure;
    ChatStreamState state;
};

[[nodiscard]] TurnOutcome decide(const TurnEnding& ending);

}  // namespace vantorel::chat
