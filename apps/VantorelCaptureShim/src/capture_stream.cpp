#include "vantorel/shim/capture_stream.hpp"

#include "vantorel/shim_audio/capture_output.hpp"
#include "vantorel/audio/serial_queue.hpp"

namespace vantorel::shim {
namespace {

ShimError platform_error(const audio::AudioError& error) {
    return ShimError::platform(error.message);
}

class AudioCaptureStream final : public CaptureStream {
public:
    AudioCaptureStream(const Options& options, EventWriter& events,
                       std::unique_ptr<screen::FrontWindowSource> front_windows)
        : front_windows_(std::move(front_windows)),
          output_(options, events, sample_queue_,
                  [source = front_windows_.get()] { return source->frontmost_application_id(); }) {}

    std::expected<void, ShimError> connect(const Options& options) {
        if (!options.record_audio) return {};
        auto capture = audio::connect_audio_capture("VantorelCaptureShim", output_, sample_queue_);
        if (!capture) return std::unexpected(platform_error(capture.error()));
        capture_ = std::move(*capture);
        return {};
    }

    std::expected<void, ShimError> start_capture() override {
        if (!capture_) return {};
        if (auto started = capture_->start(); !started) return std::unexpected(platform_error(started.error()));
        return {};
    }

    std::expected<void, ShimError> stop_capture() override {
        if (!capture_) return {};
        if (auto stopped = capture_->stop(); !stopped) return std::unexpected(platform_error(stopped.error()));
        return {};
    }

    void finish_audio() override {
        sample_queue_.sync([this] { output_.finish_audio(); });
    }

    void set_excluded_bundles(std::set<std::string> bundle_ids) override {
        output_.audio_gate().set_excluded(std::move(bundle_ids));
        output_.audio_gate().refresh();
    }

private:
    // Declared so that the capture goes first, then the queue (running what was already posted to
    // the output), then the output and the gate's window source.
    std::unique_ptr<screen::FrontWindowSource> front_windows_;
    CaptureOutput output_;
    audio::SerialQueue sample_queue_{"dev.vantorel.capture.samples"};
    std::unique_ptr<audio::AudioCapture> capture_;
};

}  // namespace

std::expected<std::unique_ptr<CaptureStream>, ShimError> make_capture_stream(
    const Options& options, EventWriter& events, std::unique_ptr<screen::FrontWindowSource> front_windows) {
    auto stream = std::make_unique<AudioCaptureStream>(options, events, std::move(front_windows));
    if (auto connected = stream->connect(options); !connected) return std::unexpected(connected.error());
    return stream;
}

}  // namespace vantorel::shim
