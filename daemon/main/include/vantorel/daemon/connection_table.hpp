// The open control connections and, for each, since when it has waited for its next request.
// A full table makes room for a new connection by closing the one that has waited longest, so
// clients that keep connections open between requests cannot lock out a client with work; a
// new connection is refused only when every open one is busy with a request.
// Threading: safe from any thread. A connection's own calls come from its strand; the table
// closes a connection through the closer the connection registered, which must only post work.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "vantorel/common/mutex.hpp"

namespace vantorel::daemon {

class ConnectionTable {
public:
    // One connection's entry; it leaves the table when it is destroyed.
    class Place {
    public:
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place();

        // From now on the connection waits for its next request line. False when the table has
        // chosen this connection to make room: it is to close.
        [[nodiscard]] bool waiting() noexcept;
        // A request line arrived. False when the table has chosen this connection to make room:
        // it is to close without serving the line.
        [[nodiscard]] bool start_request() noexcept;
        // How the table closes this connection; an empty function once it can no longer be closed.
        void set_closer(std::function<void()> closer);

    private:
        friend class ConnectionTable;
        explicit Place(std::shared_ptr<ConnectionTable> table);

        // Busy, closing, or the steady-clock time (in ns, above 0) since it has been waiting.
        static constexpr std::int64_t kBusy = 0;
        static constexpr std::int64_t kClosing = -1;

        std::shared_ptr<ConnectionTable> table_;
        std::atomic<std::int64_t> state_;
        common::Mutex closer_mutex_;
        std::function<void()> closer_ GUARDED_BY(closer_mutex_);
    };

    struct Admission {
        // Null when the connection is refused.
        std::unique_ptr<Place> place;
        // Connections open before this one, those being closed left out.
        std::size_t open = 0;
        // How long the connection closed to make room had waited, when one was.
        std::optional<std::chrono::nanoseconds> made_room_after;
    };

    [[nodiscard]] static std::shared_ptr<ConnectionTable> create(std::size_t capacity);

    // A place for a new connection, which counts as waiting for its first request.
    [[nodiscard]] Admission admit();

private:
    explicit ConnectionTable(std::size_t capacity) : capacity_(capacity) {}
    void remove(const Place* place);

    std::weak_ptr<ConnectionTable> self_;
    const std::size_t capacity_;
    common::Mutex mutex_;
    std::vector<Place*> places_ GUARDED_BY(mutex_);
};

}  // namespace vantorel::daemon
