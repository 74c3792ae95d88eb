// The one writer of event lines. Created first at start-up and shared by reference with every
// sender (main task, audio queue, stream callbacks). Safe to call from any thread: the lock is
// held from encoding to the line feed, so lines never interleave. Writes go straight to the
// descriptor without a buffer of the helper's own, so a line is visible when `send` returns.
#pragma once

#include <unistd.h>

#include "vantorel/common/mutex.hpp"
#include "vantorel/shim_core/event.hpp"

namespace vantorel::shim {

class EventWriter {
public:
    explicit EventWriter(int fd = STDOUT_FILENO) : fd_(fd) {}
    EventWriter(const EventWriter&) = delete;
    EventWriter& operator=(const EventWriter&) = delete;

    // Never fails towards the caller: an event that cannot be encoded is dropped silently.
    // A closed reader ends the process through the broken-pipe signal, which stays at its default.
    void send(const Event& event);

private:
    common::Mutex lock_;  // held from encoding to the line feed
    const int fd_;
};

}  // namespace vantorel::shim
