#include "vantorel/recall/recall_day_summary_binding.hpp"

#include <QtCore/QSettings>

#include <utility>

#include "vantorel/common/clock.hpp"
#include "vantorel/overlay/recall_store.hpp"
#include "vantorel/recall/recall_prefetch_plan.hpp"
#include "vantorel/summaries/day_summary_layout.hpp"
#include "vantorel/summaries/time_zone.hpp"

namespace vantorel::recall {

RecallDaySummaryBinding::RecallDaySummaryBinding()
    : panel_(std::make_unique<summaries::DaySummaryPanelModel>(summaries::DaySummaryPanelModel::Style::Overlay)) {
    using Panel = summaries::DaySummaryPanelModel;
    QObject::connect(panel_.get(), &Panel::slotSelected, this, &RecallDaySummaryBinding::slotSelected);
    QObject::connect(panel_.get(), &Panel::loadMoreRequested, this, [this] {
        if (!store_) return;
        [[maybe_unused]] auto loading = store_->loadOlderSummaryHistory();
    });
    QObject::connect(panel_.get(), &Panel::popOutRequested, this, [this] {
        setExpanded(false);
        Q_EMIT poppedOut();
    });
}

RecallDaySummaryBinding::~RecallDaySummaryBinding() = default;

void RecallDaySummaryBinding::setStore(overlay::RecallStore* store) {
    if (store_) QObject::disconnect(store_, &overlay::RecallStore::summariesChanged, this, nullptr);
    store_ = store;
    if (store_) QObject::connect(store_, &overlay::RecallStore::summariesChanged, this, [this] { update(); });
}

void RecallDaySummaryBinding::setSettings(QSettings* settings) {
    settings_ = settings;
    if (settings_) expanded_ = settings_->value(QString::fromLatin1(expandedKey), true).toBool();
}

void RecallDaySummaryBinding::setExpanded(bool expanded) {
    expanded_ = expanded;
    if (settings_) settings_->setValue(QString::fromLatin1(expandedKey), expanded);
    Q_EMIT expandedChanged();
}

void RecallDaySummaryBinding::follow(std::int64_t playheadMs, int followPulse, bool isScrubbing) {
    panel_->setPlayheadMs(playheadMs);
    panel_->setNowMs(common::now_ms());
    panel_->setFollowPulse(followPulse);
    const std::string day = summaries::DaySummaryLayout::localDayKey(playheadMs, summaries::TimeZone::current());
    if (auto key = RecallPrefetchPlan::dayTaskKey(day, isScrubbing); key != dayTaskKey_) {
        dayTaskKey_ = std::move(key);
        if (!isScrubbing && store_) [[maybe_unused]]
            auto loading = store_->loadDaySummary(playheadMs, false);
    }
}

void RecallDaySummaryBinding::update() {
    if (!store_) return;
    panel_->setHistoryOrDay(store_->summaryHistory(), store_->daySummary());
    panel_->setHasMore(store_->summaryHistoryHasMore());
    panel_->setIsLoadingMore(store_->isLoadingSummaryHistory());
}

}  // namespace vantorel::recall
