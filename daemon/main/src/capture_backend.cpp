#include "vantorel/daemon/capture_backend.hpp"

#include <atomic>

namespace vantorel::daemon {

std::string CaptureError::text() const {
    switch (kind) {
        case Kind::AlreadyRunning:
            return "capture shim is already running";
        case Kind::NotRunning:
            return "capture shim is not running";
        case Kind::StopTimedOut:
            return "capture shim did not stop within ten seconds";
        case Kind::Unavailable:
            return "screen capture is not built into this daemon yet";
        case Kind::Helper:
            break;
    }
    return detail;
}

namespace {

class UnavailableCaptureBackend final : public CaptureBackend {
public:
    explicit UnavailableCaptureBackend(bool record_audio) : record_audio_(record_audio) {}

    bool record_audio() const override { return record_audio_.load(std::memory_order_acquire); }
    void set_record_audio(bool record) override { record_audio_.store(record, std::memory_order_release); }

    asio::awaitable<CaptureResult<void>> start_capture(std::string) override {
        co_return std::unexpected(CaptureError{CaptureError::Kind::Unavailable, {}});
    }
    asio::awaitable<CaptureResult<void>> stop_capture() override {
        co_return std::unexpected(CaptureError::not_running());
    }
    // No helper ever runs here, so there is nobody to send the list to.
    asio::awaitable<CaptureResult<void>> set_audio_exclusions(std::vector<std::string>) override {
        co_return CaptureResult<void>{};
    }

private:
    std::atomic<bool> record_audio_;
};

}  // namespace

std::shared_ptr<CaptureBackend> unavailable_capture_backend(bool record_audio) {
    return std::make_shared<UnavailableCaptureBackend>(record_audio);
}

}  // namespace vantorel::daemon
