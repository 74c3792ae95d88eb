// What every control connection of one daemon shares: the memory the request lines being read
// may hold at once, the pacing of the memory trims after large requests, and the log of the
// errors connections end with. AppState owns one.
// Threading: each member is safe to use from any connection's strand at the same time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include "vantorel/common/log.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/protocol/request_framing.hpp"

namespace vantorel::daemon {

// What the request lines being read on all connections may hold at once beyond their small kept
// buffers: enough for two lines at the longest, so a client cannot make the daemon buffer without
// end by opening more connections. Short requests never draw on it, so they are always read.
inline constexpr std::size_t kRequestLineBudgetBytes = 128 * 1024 * 1024;
// The "client error: ..." lines the log takes in each of its windows; the rest are counted.
inline constexpr std::size_t kClientErrorLogLineLimit = 20;
inline constexpr std::chrono::seconds kTrimInterval{1};

// Hands freed memory back to the system after a large request. A trim walks every arena and
// gives their free pages back, and the kernel then stops every thread of the daemon to flush its
// mappings, so trims run on the blocking pool at most once every kTrimInterval: clients that list
// the timeline again and again would otherwise slow every other request, a clearing's among them.
// Requests that come while one is queued, running or waiting for its interval make it trim once
// more, never queue another.
class MemoryTrim {
public:
    void request(const BlockingExecutor& pool);

private:
    struct Pacing {
        std::atomic<unsigned> wanted{0};
        std::atomic<std::chrono::steady_clock::time_point> last_trim{};
    };
    // Shared with the running trim job, which may outlive its daemon's state.
    std::shared_ptr<Pacing> pacing_ = std::make_shared<Pacing>();
};

struct ConnectionServices {
    protocol::RequestLineBudget line_budget{kRequestLineBudgetBytes};
    MemoryTrim trim;
    // Clients can end connections in error as fast as they can open them: the log takes at most a
    // few such lines in each of its windows, and counts the rest.
    common::Logger client_errors{"", {.line_limit = kClientErrorLogLineLimit}};
};

}  // namespace vantorel::daemon
