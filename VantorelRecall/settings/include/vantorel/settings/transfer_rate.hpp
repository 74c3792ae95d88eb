// The smoothed transfer rate of the pack being downloaded: each reading at least 0.3 s after the
// kept sample gives an instant rate, folded in as 0.3 x instant + 0.7 x the previous rate.
// Threading: a plain value, used on the GUI thread; the caller passes the wall-clock time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vantorel/recall_client/model_records.hpp"

namespace vantorel::settings {

class DownloadRateEstimator {
public:
    static constexpr double minimumIntervalSeconds = 0.3;
    static constexpr double newWeight = 0.3;

    // One reading of the library's download record at `nowSeconds`.
    void update(const std::optional<recall_client::ModelDownloadProgress>& download, double nowSeconds);
    [[nodiscard]] std::optional<double> bytesPerSecond() const noexcept { return rate_; }

private:
    struct Sample {
        std::string packId;
        std::uint64_t bytes = 0;
        double at = 0;
    };
    std::optional<Sample> sample_;
    std::optional<double> rate_;
};

}  // namespace vantorel::settings
