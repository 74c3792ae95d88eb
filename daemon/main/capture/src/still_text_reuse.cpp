#include "vantorel/daemon/capture/still_text_reuse.hpp"

#include <algorithm>

namespace vantorel::daemon {

void SharedStillText::publish(std::optional<OcrResult> result) {
    {
        common::LockGuard lock(mutex_);
        if (published_) return;
        published_ = true;
        result_ = std::move(result);
    }
    changed_.notify();
}

asio::awaitable<std::optional<OcrResult>> SharedStillText::wait() const {
    for (;;) {
        const auto subscription = changed_.subscribe();
        {
            common::LockGuard lock(mutex_);
            if (published_) co_return result_;
        }
        co_await subscription.changed();
    }
}

StillTextPublisher::~StillTextPublisher() {
    if (text_) text_->publish(std::nullopt);
}

StillTextPublisher& StillTextPublisher::operator=(StillTextPublisher&& other) noexcept {
    if (this != &other) {
        publish(std::nullopt);
        text_ = std::move(other.text_);
    }
    return *this;
}

void StillTextPublisher::publish(std::optional<OcrResult> result) {
    if (auto text = std::exchange(text_, nullptr)) text->publish(std::move(result));
}

StillTextReuse::Claim StillTextReuse::claim(const common::Blake3Hash& hash) {
    common::LockGuard lock(mutex_);
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.first == hash; });
    if (found != entries_.end()) return Claim{found->second, std::nullopt};
    auto text = std::make_shared<SharedStillText>();
    entries_.emplace_back(hash, text);
    if (entries_.size() > kCapacity) entries_.pop_front();
    return Claim{nullptr, StillTextPublisher(std::move(text))};
}

}  // namespace vantorel::daemon
