#include "vantorel/timeline/recall_still_player.hpp"

#include <QTimer>

#include <memory>

#include "vantorel/shell/engine_services.hpp"

namespace vantorel::timeline {

RecallStillPlayer::RecallStillPlayer(QObject* parent) : QObject(parent) {}

RecallStillPlayer::RecallStillPlayer(RecallDecodedImageCache& cache, QObject* parent)
    : QObject(parent), cache_(&cache) {}

void RecallStillPlayer::classBegin() {
    if (!cache_) cache_ = shell::EngineServices::of<RecallDecodedImageCache>(this);
}

void RecallStillPlayer::setSlotA(QObject* slot) {
    slotA_ = slot;
    Q_EMIT slotsChanged();
}

void RecallStillPlayer::setSlotB(QObject* slot) {
    slotB_ = slot;
    Q_EMIT slotsChanged();
}

StillSlot* RecallStillPlayer::view(Slot slot) const {
    return dynamic_cast<StillSlot*>((slot == Slot::a ? slotA_ : slotB_).data());
}

void RecallStillPlayer::request(const QString& id, bool animated) {
    const std::string key = id.toStdString();
    animatesRequest_[key] = animated;
    if (const auto step = gate_.request(key); step.load) acquire(*step.load);
}

void RecallStillPlayer::acquire(const std::string& id) {
    const std::uint64_t generation = ++loadGeneration_;
    const auto answer = [self = QPointer(this), generation, id](DisplayFramePtr frame) {
        if (self.isNull() || self->loadGeneration_ != generation) return;
        if (!frame) {
            self->loadFailed(id);
            return;
        }
        self->consumeReady(id, std::move(frame));
    };
    if (!loader_ || !cache_) {
        QTimer::singleShot(0, this, [answer] { answer(nullptr); });
        return;
    }
    // A still the cache holds answers inside frame(); that answer waits for the event loop, so
    // request() returns before anything settles and the binding whose change asked for the still
    // is never re-entered by the settled still's own changes.
    const auto asking = std::make_shared<bool>(true);
    cache_->frame(QString::fromStdString(id), loader_, DecodePriority::userInitiated,
                  [self = QPointer(this), answer, asking](DisplayFramePtr frame) {
                      if (!*asking) {
                          answer(std::move(frame));
                      } else if (self) {
                          QTimer::singleShot(0, self.data(), [answer, frame = std::move(frame)] { answer(frame); });
                      }
                  });
    *asking = false;
}

void RecallStillPlayer::loadFailed(const std::string& id) {
    animatesRequest_.erase(id);
    if (const auto step = gate_.loadFailed(id); step.load) {
        acquire(*step.load);
        return;
    }
    if (gate_.phase != RecallStillGate::Phase::idle) return;
    // Nothing newer waits: the still wanted now cannot be shown, and the one on screen belongs to
    // another moment.
    ++fadeGeneration_;
    isAnimating_ = false;
    for (const Slot slot : {Slot::a, Slot::b}) {
        if (StillSlot* shown = view(slot)) {
            shown->setContentOpacity(0);
            shown->clearDisplayedContent();
        }
    }
    gate_.forgetCurrent();
    setFailedID(QString::fromStdString(id));
}

void RecallStillPlayer::setFailedID(QString id) {
    if (failedID_ == id) return;
    failedID_ = std::move(id);
    Q_EMIT failedChanged();
}

void RecallStillPlayer::consumeReady(const std::string& id, DisplayFramePtr frame) {
    bool animated = true;
    if (const auto found = animatesRequest_.find(id); found != animatesRequest_.end()) {
        animated = found->second;
        animatesRequest_.erase(found);
    }
    const auto prepared = gate_.frameReady(id);
    Presented presented{QString::fromStdString(id), std::move(frame)};
    switch (prepared.kind) {
        case RecallStillGate::Prepared::Kind::install:
            // Not cancelled by invalidate(): the first still always lands.
            waitForViews([self = QPointer(this), presented, id] {
                if (self.isNull() || !self->waitsFor(id)) return;
                self->installBase(presented);
                // Settled once the still can be drawn.
                const auto settle = [self, presented, id] {
                    if (self.isNull() || !self->waitsFor(id)) return;
                    self->markSettled(presented);
                    if (const auto step = self->gate_.commitSettle(id); step.load) self->acquire(*step.load);
                };
                if (StillSlot* base = self->view(self->baseSlot_)) {
                    base->whenReady(settle);
                } else {
                    settle();
                }
            });
            break;
        case RecallStillGate::Prepared::Kind::fade:
            startIncomingFade(std::move(presented), animated);
            break;
        case RecallStillGate::Prepared::Kind::stale:
            break;
    }
}

void RecallStillPlayer::waitForViews(std::function<void()> then, int attempt) {
    if ((slotA_ && slotB_) || attempt >= viewWaitAttempts) {
        then();
        return;
    }
    QTimer::singleShot(viewWaitMs, this, [this, then = std::move(then), attempt]() mutable {
        waitForViews(std::move(then), attempt + 1);
    });
}

void RecallStillPlayer::setOverlayFromBase() {
    const bool overlayIsA = baseSlot_ == Slot::b;
    if (overlaySlotIsA_ == overlayIsA) return;
    overlaySlotIsA_ = overlayIsA;
    Q_EMIT overlaySlotIsAChanged();
}

void RecallStillPlayer::setHasVisibleStill() {
    if (hasVisibleStill_) return;
    hasVisibleStill_ = true;
    Q_EMIT hasVisibleStillChanged();
}

void RecallStillPlayer::installBase(const Presented& presented) {
    ++fadeGeneration_;
    isAnimating_ = false;
    setOverlayFromBase();
    if (StillSlot* overlay = view(overlaySlot())) overlay->clearDisplayedContent();
    if (StillSlot* base = view(baseSlot_)) {
        base->display(presented.frame);
        base->setContentOpacity(1);
    }
    setHasVisibleStill();
}

void RecallStillPlayer::startIncomingFade(Presented presented, bool animated) {
    if (isAnimating_) return;
    isAnimating_ = true;
    const std::uint64_t generation = ++fadeGeneration_;
    const auto valid = [this, generation] { return fadeGeneration_ == generation && isAnimating_; };
    waitForViews([self = QPointer(this), presented = std::move(presented), animated, valid] {
        if (self.isNull() || !valid()) return;
        if (StillSlot* overlay = self->view(self->overlaySlot())) {
            overlay->setContentOpacity(0);
            overlay->display(presented.frame);
        }
        // The new picture is on the slot before it becomes visible: after the settle wait, and
        // once the slot has it ready to draw.
        QTimer::singleShot(settleWaitMs, self.data(), [self, presented, animated, valid] {
            if (!valid()) return;
            const auto fadeIn = [self, presented, animated, valid] {
                if (self.isNull() || !valid()) return;
                const double duration = self->reduceMotion_ || !animated ? 0 : fadeSeconds;
                if (StillSlot* overlay = self->view(self->overlaySlot())) {
                    overlay->animateContentOpacity(1, duration, fadeCurve);
                }
                const auto finish = [self, presented, valid] {
                    if (self.isNull() || !valid()) return;
                    self->promoteIncomingToBase();
                    self->isAnimating_ = false;
                    self->markSettled(presented);
                    if (const auto step = self->gate_.transitionFinished(); step.load) self->acquire(*step.load);
                };
                if (duration > 0) {
                    QTimer::singleShot(int(duration * 1000), self.data(), finish);
                } else {
                    finish();
                }
            };
            if (StillSlot* overlay = self->view(self->overlaySlot())) {
                overlay->whenReady(fadeIn);
            } else {
                fadeIn();
            }
        });
    });
}

void RecallStillPlayer::promoteIncomingToBase() {
    if (StillSlot* base = view(baseSlot_)) {
        base->setContentOpacity(0);
        base->clearDisplayedContent();
    }
    baseSlot_ = overlaySlot();
    setOverlayFromBase();
    setHasVisibleStill();
}

void RecallStillPlayer::markSettled(const Presented& presented) {
    QSizeF size;
    if (presented.frame) {
        const auto [width, height] = presented.frame->pixelSize();
        size = QSizeF(width, height);
    }
    setFailedID({});
    SettledStill next{presented.id, size};
    if (settled_ == next) return;
    settled_ = std::move(next);
    Q_EMIT settledChanged();
}

bool RecallStillPlayer::waitsFor(const std::string& id) const {
    return gate_.phase == RecallStillGate::Phase::loading && gate_.targetID == id;
}

void RecallStillPlayer::clear() {
    invalidate();
    for (const Slot slot : {Slot::a, Slot::b}) {
        if (StillSlot* shown = view(slot)) shown->clearDisplayedContent();
    }
    gate_ = RecallStillGate{};
    baseSlot_ = Slot::a;
    setOverlayFromBase();
    setFailedID({});
    if (!settled_) return;
    settled_.reset();
    Q_EMIT settledChanged();
}

void RecallStillPlayer::invalidate() {
    ++loadGeneration_;
    ++fadeGeneration_;
    isAnimating_ = false;
    animatesRequest_.clear();
}

}  // namespace vantorel::timeline
