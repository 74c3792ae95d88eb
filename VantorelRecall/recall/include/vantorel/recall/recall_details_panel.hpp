// The recall screen's "captured context" panel, which its QML reaches as `controller.details`:
// whether it shows, its page, and what each page shows for the shown moment (its screen text,
// what was heard, its accessibility snapshot, which RecallMomentLoaders loads on demand), with
// the page's text copied or opened as a file. A new moment brings the panel back to its root
// list. The screen hands it the shown moment and relays its own changes as `changed`; the panel's
// own (shown or not, another page) it announces as `stateChanged`, for the screen to follow.
// Threading: GUI thread; the text files are written through a load scope.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

#include "vantorel/recall/recall_screen_values.hpp"
#include "vantorel/recall_client/recall_records.hpp"

namespace vantorel::recall {

class ArtifactAudioPlayer;
class RecallMomentLoaders;
class RecallTextFiles;

class RecallDetailsPanel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool shows READ shows NOTIFY changed)
    Q_PROPERTY(vantorel::recall::RecallDetailsPages::RecallDetailsPage page READ page WRITE setPage NOTIFY changed)
    Q_PROPERTY(vantorel::recall::RecallDetailsContent content READ content NOTIFY changed)

public:
    using ShownMoment = std::function<std::optional<recall_client::RecallMoment>()>;

    // `shownMoment` is the moment under the screen's playhead with its text; `loaders` hold its
    // snapshot and outlive the panel.
    RecallDetailsPanel(ShownMoment shownMoment, const RecallMomentLoaders& loaders);
    ~RecallDetailsPanel() override;

    void setAudioPlayer(ArtifactAudioPlayer* player);
    // The text files and the client-call pool their writes run on, the engine's (none outside one).
    void setTextFiles(RecallTextFiles* files, QThreadPool* calls) {
        textFiles_ = files;
        calls_ = calls;
    }
    void setIsProcessing(bool processing) { isProcessing_ = processing; }

    [[nodiscard]] bool shows() const { return shows_; }
    [[nodiscard]] RecallDetailsPage page() const { return page_; }
    void setPage(RecallDetailsPage page);
    [[nodiscard]] bool showsAccessibilityPage() const { return shows_ && page_ == RecallDetailsPage::Accessibility; }
    [[nodiscard]] RecallDetailsContent content() const;
    // Back to the root list when the screen moved to another moment.
    void follow(const std::optional<std::string>& shownMomentID);

    // Shows the root list, or hides the panel.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void close();
    Q_INVOKABLE void copyText();
    Q_INVOKABLE void openText();

Q_SIGNALS:
    void changed();
    void stateChanged();

private:
    void setShows(bool shows);
    [[nodiscard]] std::optional<std::string> pageText(const recall_client::RecallMoment& moment) const;
    [[nodiscard]] QString fileName() const;

    ShownMoment shownMoment_;
    const RecallMomentLoaders* loaders_;
    QPointer<ArtifactAudioPlayer> audioPlayer_;
    RecallTextFiles* textFiles_ = nullptr;
    QThreadPool* calls_ = nullptr;
    bool isProcessing_ = false;
    bool shows_ = false;
    RecallDetailsPage page_ = RecallDetailsPage::Root;
    std::optional<std::string> momentID_;
};

}  // namespace vantorel::recall
