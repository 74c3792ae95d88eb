#include "vantorel/daemon/packing/packing_state.hpp"

#include <string>
#include <utility>

#include "vantorel/codec/encoder.hpp"
#include "vantorel/protocol/status_records.hpp"

namespace vantorel::daemon {

asio::awaitable<protocol::Response> pack_status(SharedPackingState state) {
    const GopPackerConfig& config = state->gop_packer->config();
    auto job = [](store::Vault& vault) { return vault.gop_segments().pack_status_counts(); };
    const auto counts = co_await state->vault.run(std::move(job));
    if (!counts) co_return protocol::Response::failure(counts.error().text());
    co_return protocol::Response::success(protocol::PackStatus{.archive_enabled = config.archive,
                                                               .keep_stills = false,
                                                               .keyint = config.keyint,
                                                               .encoder = std::string(codec::kEncoderName),
                                                               .hot_window_seconds = config.hot_window_ms / 1000,
                                                               .running_jobs = counts->running_jobs,
                                                               .done_jobs = counts->done_jobs,
                                                               .failed_jobs = counts->failed_jobs,
                                                               .ready_segments = counts->ready_segments});
}

}  // namespace vantorel::daemon
