#include "vantorel/daemon/packing/gop_packer_thread.hpp"

#include <pthread.h>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/log.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"
#include "vantorel/platform_linux/power.hpp"

namespace vantorel::daemon {
namespace {

constexpr std::int64_t kTickMarginMs = 2'000;

}  // namespace

bool machine_is_quiet(const PackerQuietInputs& inputs, std::int64_t now) noexcept {
    if (inputs.capture_in_flight->load()) return false;
    if (!inputs.recording_active->load()) return true;
    const std::int64_t last_tick = inputs.last_tick_ms->load();
    if (last_tick < 1) return false;
    if (inputs.capture_interval_ms < 1) return true;
    const std::int64_t next_tick = common::saturating_add(last_tick, inputs.capture_interval_ms);
    return common::saturating_sub(next_tick, now) >= kTickMarginMs;
}

bool machine_is_quiet_now(const PackerQuietInputs& inputs) noexcept {
    return machine_is_quiet(inputs, common::steady_now_ms());
}

std::shared_ptr<GopPackerThread> GopPackerThread::spawn(std::shared_ptr<GopPacker> packer,
                                                        std::shared_ptr<store::Vault> vault, PackerQuietInputs inputs) {
    common::Logger log("gop packer");
    const GopPackerConfig& config = packer->config();
    if (config.archive) {
        log.log("enabled keyint={} cold_gop_only require_ac={}", config.keyint, config.require_ac);
    } else {
        log.log("VANTOREL_GOP_ARCHIVE=0 (idle, cold stills stay JPEG)");
    }
    std::shared_ptr<GopPackerThread> handle(new GopPackerThread());
    try {
        handle->thread_ =
            std::thread([self = handle.get(), packer, vault, inputs] { self->run(packer, vault, inputs); });
    } catch (const std::system_error& error) {
        log.log("failed to spawn background thread: {}", error.what());
        return nullptr;
    }
    return handle;
}

GopPackerThread::~GopPackerThread() {
    stop();
}

void GopPackerThread::stop() {
    {
        common::LockGuard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool GopPackerThread::sleep_for(std::chrono::milliseconds pause) {
    common::UniqueLock lock(mutex_);
    return !wake_.wait_for(lock, pause, [this]() REQUIRES(mutex_) { return stopping_; });
}

void GopPackerThread::run(const std::shared_ptr<GopPacker>& packer, const std::shared_ptr<store::Vault>& vault,
                          const PackerQuietInputs& inputs) {
    (void)pthread_setname_np(pthread_self(), "gop-packer");
    if (const int refused = platform_linux::apply_background_qos(); refused != 0) {
        daemon_log().log("could not set background QoS ({})", refused);
    }
    common::Logger log("gop packer");
    log.log("background thread started");
    const GopPackerHooks& hooks = packer->hooks();
    const GopPackerConfig& config = packer->config();
    if (!sleep_for(hooks.start_delay)) return;
    for (;;) {
        std::chrono::milliseconds pause = hooks.busy_wait;
        if (!packer->packing().load() && machine_is_quiet_now(inputs)) {
            bool idle = false;
            if (packer->packing().compare_exchange_strong(idle, true)) {
                // Segments cut by deletions go first, also while packing is off or waits for mains
                // power: their files hold pictures of moments that are gone.
                PassResult result = packer->repack_one_inner(*vault);
                if (result && !*result && config.archive && (!config.require_ac || !platform_linux::on_battery())) {
                    result = packer->pack_one_inner(*vault, common::now_ms());
                }
                packer->packing().store(false);
                if (!result) {
                    log.log("{}", result.error().one_line());
                } else if (*result) {
                    log.log("committed {}", **result);
                }
            }
            pause = hooks.pass_wait;
        }
        if (!sleep_for(pause)) return;
    }
}

}  // namespace vantorel::daemon
