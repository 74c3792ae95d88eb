// The search highlight over the moment the recall screen shows, which its QML reaches as
// `controller.highlight`: the moment's recognised lines matched against the search's query,
// boxed where the settled still inks the matched words (until then, by their share of their
// line). Its load is a keyed task whose run loads through a load scope of the highlight: its end
// leaves a run touching nothing. The screen relays its own changes as `changed`; regions that
// arrive are announced as `loaded`, for the screen to show them.
// Threading: GUI thread; the lines load through the repository's client calls.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/overlay/recall_search_session.hpp"
#include "vantorel/recall/ocr_highlight.hpp"
#include "vantorel/recall_client/recall_records.hpp"
#include "vantorel/shell/keyed_task.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"
#include "vantorel/timeline/recall_still_player.hpp"

namespace vantorel::overlay {
class RecallImageRepository;
}  // namespace vantorel::overlay

namespace vantorel::recall {

class RecallSearchHighlight : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int regionCount READ regionCount NOTIFY changed)

public:
    // The still the screen settled on, when it is the shown moment's.
    struct SettledOnShown {
        std::string momentID;
        QString stillID;
    };

    struct Hooks {
        // Where the screen's still settled, whichever moment's it is.
        std::function<std::optional<timeline::SettledStill>()> settled;
        // The same, when it is the shown moment's still, at the time the highlight is placed.
        std::function<std::optional<SettledOnShown>()> settledOnShown;
    };

    explicit RecallSearchHighlight(Hooks hooks);
    ~RecallSearchHighlight() override;

    void setRepository(overlay::RecallImageRepository* repository);
    void setStills(timeline::RecallDecodedImageCache* stills) { stills_ = stills; }

    // Starts the load whose key the shown moment (none while there is none to show), the search
    // or a scrub changed.
    void follow(const recall_client::RecallMoment* moment, const overlay::RecallSearchSession* search,
                bool isScrubbing);
    // Boxes the matched words again, for the still that settled.
    void stillSettled();

    [[nodiscard]] int regionCount() const { return int(regions_.size()); }
    [[nodiscard]] const std::vector<HighlightBox>& regions() const { return regions_; }
    // The boxes in a view of that size (QRectF, from the top left).
    Q_INVOKABLE QVariantList rects(double viewWidth, double viewHeight) const;

    // Forgets the highlight and ends its load.
    void clear();

Q_SIGNALS:
    void changed();
    void loaded();

private:
    QCoro::Task<> load(std::string momentID, std::string query);
    void place();

    Hooks hooks_;
    QPointer<overlay::RecallImageRepository> repository_;
    timeline::RecallDecodedImageCache* stills_ = nullptr;

    std::vector<HighlightBox> regions_;
    // The shown moment's recognised lines and the query they were matched against.
    std::vector<recall_client::OcrRegion> lines_;
    std::string query_;
    std::optional<std::string> momentID_;
    // What the next run loads: the moment and the query its key was made of, none when it loads
    // nothing.
    struct Ask {
        std::string momentID;
        std::string query;
    };
    std::optional<Ask> ask_;
    bool whileScrubbing_ = false;
    std::string taskKey_;
    shell::KeyedTask<std::string> task_;
};

}  // namespace vantorel::recall
