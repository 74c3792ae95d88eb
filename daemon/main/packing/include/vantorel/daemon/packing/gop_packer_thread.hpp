// The packer's own operating-system thread, "gop-packer", at background priority: it runs one
// pass at a time while the machine is quiet (no capture in flight, no capture tick due within
// two seconds) and at most one pass every five seconds. A pass first encodes again a segment that
// deletions cut, whatever the settings; only then, when packing is on and (where asked) the
// machine is on mains power, it packs cold stills.
// Threading: spawn and stop are called from start-up and shutdown on the blocking pool; stop
// wakes the thread and waits for it, so a pass under way finishes first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "vantorel/common/mutex.hpp"
#include "vantorel/daemon/packing/gop_packer.hpp"
#include "vantorel/store/core/vault.hpp"

namespace vantorel::daemon {

// What the thread reads of the capture state: the recording runtime's shared cells.
struct PackerQuietInputs {
    std::shared_ptr<std::atomic<bool>> capture_in_flight;
    std::shared_ptr<std::atomic<bool>> recording_active;
    std::shared_ptr<std::atomic<std::int64_t>> last_tick_ms;  // common::steady_now_ms() of the last tick
    std::int64_t capture_interval_ms = 10'000;
};

// Whether a pass may start at `now_ms` (on the tick's clock): no capture in flight, and when
// recording, a tick was taken and the next one is more than two seconds away.
[[nodiscard]] bool machine_is_quiet(const PackerQuietInputs& inputs, std::int64_t now_ms) noexcept;
// The same now, on the steady clock: a wall clock set meanwhile moves no tick nearer or further.
[[nodiscard]] bool machine_is_quiet_now(const PackerQuietInputs& inputs) noexcept;

class GopPackerThread {
public:
    // Nothing when the thread cannot be started, which is logged. Started with packing off too,
    // to encode cut segments again.
    [[nodiscard]] static std::shared_ptr<GopPackerThread> spawn(std::shared_ptr<GopPacker> packer,
                                                                std::shared_ptr<store::Vault> vault,
                                                                PackerQuietInputs inputs);
    GopPackerThread(const GopPackerThread&) = delete;
    GopPackerThread& operator=(const GopPackerThread&) = delete;
    ~GopPackerThread();

    void stop();

private:
    GopPackerThread() = default;
    void run(const std::shared_ptr<GopPacker>& packer, const std::shared_ptr<store::Vault>& vault,
             const PackerQuietInputs& inputs);
    // False once a stop was asked for.
    bool sleep_for(std::chrono::milliseconds pause);

    common::Mutex mutex_;
    common::ConditionVariable wake_;
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

}  // namespace vantorel::daemon
