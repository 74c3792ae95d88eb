#include "capture_stream.hpp"

#include <mutex>

namespace vantorel::shim {
namespace {

class StillOnlyCaptureStream final : public CaptureStream {
 public:
  std::expected<void, ShimError> start_capture() override { return {}; }
  std::expected<void, ShimError> stop_capture() override { return {}; }
  void finish_audio() override {}
  void set_excluded_bundles(std::set<std::string> bundle_ids) override {
    std::lock_guard guard(lock_);
    excluded_ = std::move(bundle_ids);
  }

 private:
  std::mutex lock_;  // guards `excluded_`, which the audio gate reads from its own queue
  std::set<std::string> excluded_;
};

}  // namespace

std::unique_ptr<CaptureStream> make_capture_stream(const Options&, EventWriter&) {
  return std::make_unique<StillOnlyCaptureStream>();
}

}  // namespace vantorel::shim
