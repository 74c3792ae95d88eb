#include "vantorel/settings/transfer_rate.hpp"

namespace vantorel::settings {

void DownloadRateEstimator::update(const std::optional<recall_client::ModelDownloadProgress>& download,
                                   double nowSeconds) {
    if (!download || download->state != recall_client::ModelPackState::Downloading) {
        sample_.reset();
        rate_.reset();
        return;
    }
    if (sample_ && sample_->packId == download->pack_id && download->bytes >= sample_->bytes) {
        const double elapsed = nowSeconds - sample_->at;
        // Closer readings (or a clock that stepped back) keep the older sample as the reference.
        if (elapsed >= minimumIntervalSeconds) {
            const double instant = static_cast<double>(download->bytes - sample_->bytes) / elapsed;
            sample_ = Sample{download->pack_id, download->bytes, nowSeconds};
            rate_ = rate_ ? newWeight * instant + (1 - newWeight) * *rate_ : instant;
        }
        return;
    }
    sample_ = Sample{download->pack_id, download->bytes, nowSeconds};
    rate_.reset();
}

}  // namespace vantorel::settings
