// The AI Models page's rows and panels as its view reads them: a download queue row, a pack row,
// the MLX and Ollama panels, the last probe of the assistant's endpoint and a recent model job.
// Threading: plain values.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include "vantorel/settings/settings_tone.hpp"

namespace vantorel::settings {

// `modelDownloadRow`: one pack of the download queue, with the controls its stage allows.
struct ModelDownloadRow {
    Q_GADGET
    QML_VALUE_TYPE(modelDownloadRow)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString stageLabel MEMBER stageLabel)
    Q_PROPERTY(bool isRunning MEMBER isRunning)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(vantorel::settings::SettingsTones::SettingsTone tone MEMBER tone)
    Q_PROPERTY(QString detail MEMBER detail)
    Q_PROPERTY(double fraction MEMBER fraction)
    Q_PROPERTY(int percent MEMBER percent)
    Q_PROPERTY(bool failed MEMBER failed)
    Q_PROPERTY(bool canRetry MEMBER canRetry)
    Q_PROPERTY(bool canResume MEMBER canResume)
    Q_PROPERTY(bool canPause MEMBER canPause)
    Q_PROPERTY(QString cancelLabel MEMBER cancelLabel)
    Q_PROPERTY(bool showsProgress MEMBER showsProgress)
    Q_PROPERTY(bool showsPercent MEMBER showsPercent)

public:
    QString id;
    QString name;
    QString stageLabel;
    bool isRunning = false;
    QString symbol;
    SettingsTone tone = SettingsTone::Neutral;
    QString detail;
    double fraction = 0;
    int percent = 0;  // read only while showsPercent
    bool failed = false;
    bool canRetry = false;
    bool canResume = false;
    bool canPause = false;
    QString cancelLabel;
    bool showsProgress = false;
    bool showsPercent = false;
    bool operator==(const ModelDownloadRow&) const = default;
};

// `modelPackListRow`: one pack of the pack list; `startAction` is the title of its start button,
// empty when it has none.
struct ModelPackListRow {
    Q_GADGET
    QML_VALUE_TYPE(modelPackListRow)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(vantorel::settings::SettingsTones::SettingsTone tone MEMBER tone)
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(bool present MEMBER present)
    Q_PROPERTY(bool queued MEMBER queued)
    Q_PROPERTY(QString startAction MEMBER startAction)
    Q_PROPERTY(bool canRemove MEMBER canRemove)

public:
    QString id;
    QString name;
    QString subtitle;
    QString status;
    SettingsTone tone = SettingsTone::Neutral;
    QString path;
    bool present = false;
    bool queued = false;
    QString startAction;
    bool canRemove = false;
    bool operator==(const ModelPackListRow&) const = default;
};

// `mlxPanelValues`: the managed MLX pack the settings select; without it in the library only
// `packId` is set and `available` is false.
struct MlxPanelValues {
    Q_GADGET
    QML_VALUE_TYPE(mlxPanelValues)
    Q_PROPERTY(bool available MEMBER available)
    Q_PROPERTY(QString packId MEMBER packId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(QString stateLabel MEMBER stateLabel)
    Q_PROPERTY(vantorel::settings::SettingsTones::SettingsTone stateTone MEMBER stateTone)
    Q_PROPERTY(bool busy MEMBER busy)
    Q_PROPERTY(QString error MEMBER error)
    Q_PROPERTY(bool queued MEMBER queued)
    Q_PROPERTY(QString startAction MEMBER startAction)
    Q_PROPERTY(bool canShowFiles MEMBER canShowFiles)
    Q_PROPERTY(bool canOfferRemoval MEMBER canOfferRemoval)
    Q_PROPERTY(bool canRemove MEMBER canRemove)

public:
    bool available = false;
    QString packId;
    QString name;
    QString path;
    QString stateLabel;
    SettingsTone stateTone = SettingsTone::Neutral;
    bool busy = false;  // downloading or verifying
    QString error;
    bool queued = false;
    QString startAction;
    bool canShowFiles = false;
    bool canOfferRemoval = false;
    bool canRemove = false;  // false while the worker holds the model
    bool operator==(const MlxPanelValues&) const = default;
};

// `ollamaPanelValues`: the endpoint's state line and its models as menu options
// (SettingsMenuOption).
struct OllamaPanelValues {
    Q_GADGET
    QML_VALUE_TYPE(ollamaPanelValues)
    Q_PROPERTY(QString statusText MEMBER statusText)
    Q_PROPERTY(bool reachable MEMBER reachable)
    Q_PROPERTY(QVariantList models MEMBER models)
    Q_PROPERTY(bool hasUnsavedChanges MEMBER hasUnsavedChanges)
    Q_PROPERTY(QString placeholder MEMBER placeholder)

public:
    QString statusText;
    bool reachable = false;
    QVariantList models;
    bool hasUnsavedChanges = false;
    QString placeholder;
    bool operator==(const OllamaPanelValues&) const = default;
};

// `llmProbeValues`: the last probe of the assistant's endpoint; `probed` is false until one has
// answered or failed. `models` are menu options (SettingsMenuOption) titled by model name.
struct LlmProbeValues {
    Q_GADGET
    QML_VALUE_TYPE(llmProbeValues)
    Q_PROPERTY(bool probed MEMBER probed)
    Q_PROPERTY(bool reachable MEMBER reachable)
    Q_PROPERTY(QVariantList models MEMBER models)
    Q_PROPERTY(QString recommendedModel MEMBER recommendedModel)
    Q_PROPERTY(QString error MEMBER error)
    Q_PROPERTY(QString defaultBaseUrl MEMBER defaultBaseUrl)

public:
    bool probed = false;
    bool reachable = false;
    QVariantList models;
    QString recommendedModel;
    QString error;
    QString defaultBaseUrl;
    bool operator==(const LlmProbeValues&) const = default;
};

// `recentModelJob`: one of the last model jobs, its state as a pill.
struct RecentModelJob {
    Q_GADGET
    QML_VALUE_TYPE(recentModelJob)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString stateLabel MEMBER stateLabel)
    Q_PROPERTY(vantorel::settings::SettingsTones::SettingsTone tone MEMBER tone)
    Q_PROPERTY(QString adapter MEMBER adapter)
    Q_PROPERTY(QString error MEMBER error)

public:
    QString id;
    QString title;
    QString stateLabel;
    SettingsTone tone = SettingsTone::Neutral;
    QString adapter;
    QString error;
    bool operator==(const RecentModelJob&) const = default;
};

}  // namespace vantorel::settings
