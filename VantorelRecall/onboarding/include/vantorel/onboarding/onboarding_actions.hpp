// What the onboarding model may do to the world, as three records of callbacks its creator fills
// (the onboarding controller binds them to the exclusions, the command-line installer and the
// daemon). A record left out makes the model skip its stage.
// Threading: every callback is called on the GUI thread; the tasks resume on it.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/recall_client/build_runtimes.hpp"
#include "vantorel/recall_client/model_records.hpp"

namespace vantorel::onboarding {

// None of these fails: the exclusions turn their failures into `message`.
struct VantorelOnboardingPrivacyActions {
    // A kind's excluded rules, as shown (the applications by desktop id).
    std::function<QStringList(common::ExclusionKind)> excludedRules;
    std::function<QSet<QString>()> protectedApps;
    std::function<QCoro::Task<>()> refresh;
    // The installed applications not yet excluded, the ones the chooser offers (desktop ids).
    std::function<QStringList()> choosableApps;
    // Excludes what the text names, of the kind: the application the user chose (a desktop id),
    // a typed domain.
    std::function<QCoro::Task<>(common::ExclusionKind, QString)> exclude;
    // Stops excluding one of the kind's rules.
    std::function<QCoro::Task<>(common::ExclusionKind, QString)> include;
    std::function<QString(const QString&)> displayName;
    std::function<std::optional<QString>(const QString&)> iconPath;
    std::function<std::optional<QString>()> message;
};

struct VantorelOnboardingCliActions {
    std::function<QString()> status;
    std::function<bool()> isInstalled;
    // The error is the installer's own description.
    std::function<QCoro::Task<std::expected<void, QString>>()> install;
    std::function<QString()> pathExportLine;
};

// The error is what the user is shown: the daemon's start failure or the client's description.
struct VantorelOnboardingModelActions {
    using LibraryReply = std::expected<recall_client::ModelLibrary, QString>;
    std::function<QCoro::Task<LibraryReply>()> status;
    std::function<QCoro::Task<LibraryReply>(std::vector<std::string>)> download;
    // A required pack this build cannot run is not asked for.
    recall_client::BuildRuntimes runtimes;
};

}  // namespace vantorel::onboarding
