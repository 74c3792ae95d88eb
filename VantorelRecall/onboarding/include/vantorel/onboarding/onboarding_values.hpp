// The texts and decisions of the onboarding window that follow from plain values: the greeting by
// hour, the hot-key stage's hint, the models stage's pack rows, progress line, note and footer, and
// what the shown stage's key button (and Return with it) does.
// Threading: pure functions, callable from any thread.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "vantorel/onboarding/onboarding_stage.hpp"
#include "vantorel/overlay/recall_hot_key.hpp"
#include "vantorel/recall_client/model_records.hpp"

namespace vantorel::onboarding {

namespace VantorelGreeting {
// 5-11 morning, 12-16 afternoon, 17-21 evening, anything else "Still up?".
[[nodiscard]] QString text(int hour);
// By the hour of `moment` in its own time zone.
[[nodiscard]] QString now(const QDateTime& moment);
}  // namespace VantorelGreeting

// The colour of the window's palette a hint wears: the accent, the tertiary text, success (white
// at 0.9) or warning (amber).
namespace HotKeyHintTones {
Q_NAMESPACE
QML_NAMED_ELEMENT(HotKeyHintTone)
enum class HotKeyHintTone { Accent, Tertiary, Success, Warning };
Q_ENUM_NS(HotKeyHintTone)
}  // namespace HotKeyHintTones
using HotKeyHintTones::HotKeyHintTone;

// The one hint under the hot-key field.
struct HotKeyHint {
    Q_GADGET
    QML_VALUE_TYPE(hotKeyHint)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(vantorel::onboarding::HotKeyHintTones::HotKeyHintTone tone MEMBER tone)

public:
    QString text;
    QString symbol;
    HotKeyHintTone tone = HotKeyHintTone::Tertiary;
    bool operator==(const HotKeyHint&) const = default;
};
[[nodiscard]] HotKeyHint hotKeyHint(const QString& failure, bool isRecording, bool didPractice,
                                    const overlay::RecallHotKey& hotKey);

// One required pack as the models stage lists it.
struct ModelPackRow {
    Q_GADGET
    QML_VALUE_TYPE(modelPackRow)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(bool isPresent MEMBER isPresent)
    Q_PROPERTY(bool showsActivity MEMBER showsActivity)

public:
    QString id;
    QString name;
    QString subtitle;
    QString symbol;  // "checkmark.circle.fill", "clock" or "arrow.down.circle"
    bool isPresent = false;
    bool showsActivity = false;  // the current pack of an active download
    bool operator==(const ModelPackRow&) const = default;
};
[[nodiscard]] ModelPackRow modelPackRow(const recall_client::ModelPack& pack,
                                        const std::optional<recall_client::ModelLibrary>& library);
// One excluded application or web domain as the privacy stage lists it.
struct OnboardingExclusionRow {
    Q_GADGET
    QML_VALUE_TYPE(onboardingExclusionRow)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(bool isProtected MEMBER isProtected)
    Q_PROPERTY(QString iconPath MEMBER iconPath)
    Q_PROPERTY(bool isApplication MEMBER isApplication)

public:
    QString id;  // a desktop id or a domain
    QString label;
    bool isProtected = false;  // a password manager, never removed
    QString iconPath;          // empty without one
    bool isApplication = false;
    bool operator==(const OnboardingExclusionRow&) const = default;
};

// The name of the library's pack with that id (required or not), else "model".
[[nodiscard]] QString modelPackName(const std::string& id, const std::optional<recall_client::ModelLibrary>& library);
// "Downloading <name>…" or "Verifying <name>…" for the download block.
[[nodiscard]] QString modelDownloadLine(const recall_client::ModelDownloadProgress& download,
                                        const std::optional<recall_client::ModelLibrary>& library);

struct ModelStageState {
    std::optional<QString> message;
    bool isDownloading = false;
    bool isPaused = false;
};
// The note under the models stage. Its last form points at the assistant's endpoint: the local
// language packs have no runtime in this build, so none is offered.
[[nodiscard]] QString modelStageNote(const ModelStageState& state);
// The title and the text that open the models stage; `offersPacks` is false once the library is
// known and none of its required packs can run in this build, so the stage has nothing to set up.
[[nodiscard]] QString modelStageTitle(bool offersPacks);
[[nodiscard]] QString modelStageIntro(bool offersPacks);

// What the models stage's footer follows.
struct ModelsStageFacts {
    bool hasLibrary = false;
    bool isLoading = false;
    bool isDownloading = false;
    bool requiredReady = false;
    bool isStartingDownload = false;
    bool hasUnscheduledRequiredPacks = false;
};
// The right-hand group of the models stage's footer: a running download's "Close", "Check again"
// when the library could not be read, "Start using Vantorel" once the required packs are in, or
// "Skip for now" beside "Download models".
namespace ModelsFooters {
Q_NAMESPACE
QML_NAMED_ELEMENT(ModelsFooter)
enum class ModelsFooter { None, Downloading, CheckAgain, Ready, Choose };
Q_ENUM_NS(ModelsFooter)
}  // namespace ModelsFooters
using ModelsFooters::ModelsFooter;
[[nodiscard]] ModelsFooter modelsFooter(const ModelsStageFacts& facts);

// What the shown stage's key button does, and Return with it: `none` while the stage shows no
// such button or it cannot be pressed.
enum class OnboardingKeyAction {
    none,
    continueFromHotKey,
    advanceFromPrivacy,
    continueFromCli,
    finish,
    downloadModels
};
[[nodiscard]] OnboardingKeyAction onboardingKeyAction(VantorelOnboardingStage stage, const ModelsStageFacts& models);

}  // namespace vantorel::onboarding
