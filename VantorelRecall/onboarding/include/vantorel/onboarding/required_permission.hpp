// The three desktop permissions recording needs: the screen (with system audio), the microphone
// and the accessibility tree. Their stored raw values, the desktop setting each one lives under,
// and the texts of the guide that helps the user grant one by hand.
// Plain values: safe on any thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>
#include <vector>

namespace vantorel::onboarding {

namespace RequiredPermissions {
Q_NAMESPACE
QML_NAMED_ELEMENT(RequiredPermission)

enum class RequiredPermission { ScreenRecording, Microphone, Accessibility };
Q_ENUM_NS(RequiredPermission)
}  // namespace RequiredPermissions

using RequiredPermissions::RequiredPermission;

// Declaration order: the permission panel lists its rows in it.
inline constexpr std::array<RequiredPermission, 3> allRequiredPermissions{
    RequiredPermission::ScreenRecording, RequiredPermission::Microphone, RequiredPermission::Accessibility};

// "screenRecording", "microphone", "accessibility": the automatic-request record keeps these.
[[nodiscard]] QString rawValue(RequiredPermission permission);
[[nodiscard]] std::optional<RequiredPermission> requiredPermissionFromRaw(const QString& raw);

// The texts and icons of the guide card for one permission (`permissionSettingsGuide`).
struct PermissionSettingsGuideContent {
    Q_GADGET
    QML_VALUE_TYPE(permissionSettingsGuide)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString instructions MEMBER instructions)
    Q_PROPERTY(QString applicationAction MEMBER applicationAction)
    Q_PROPERTY(QString actionIcon MEMBER actionIcon)
    Q_PROPERTY(QString symbol MEMBER symbol)

public:
    QString title;
    QString instructions;
    QString applicationAction;
    QString actionIcon;
    QString symbol;  // the permission's own icon
    bool allowsApplicationDrag = false;
    bool operator==(const PermissionSettingsGuideContent&) const = default;
};
[[nodiscard]] PermissionSettingsGuideContent settingsGuide(RequiredPermission permission);

// The row title shown for the permission ("Screen & System Audio", "Microphone", "Accessibility").
[[nodiscard]] QString permissionTitle(RequiredPermission permission);
// The icon name of the permission's row and card.
[[nodiscard]] QString permissionSymbol(RequiredPermission permission);

// What the permission panel lists for the current state: its title, its explanation and its rows
// in declaration order. The microphone row is left out while audio is off and it is not granted.
struct PermissionPanelRow {
    RequiredPermission permission;
    bool granted = false;
    bool operator==(const PermissionPanelRow&) const = default;
};
// A row as the panel's view shows it (`permissionPanelEntry`).
struct PermissionPanelEntry {
    Q_GADGET
    QML_VALUE_TYPE(permissionPanelEntry)
    Q_PROPERTY(vantorel::onboarding::RequiredPermissions::RequiredPermission permission MEMBER permission)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(bool granted MEMBER granted)

public:
    RequiredPermission permission = RequiredPermission::ScreenRecording;
    QString title;
    QString symbol;
    bool granted = false;
    bool operator==(const PermissionPanelEntry&) const = default;
};
struct PermissionPanelContent {
    QString title;
    QString explanation;
    std::vector<PermissionPanelRow> rows;
};
[[nodiscard]] PermissionPanelContent permissionPanelContent(bool screenRecording, bool microphone, bool accessibility,
                                                            bool recordsAudio);

}  // namespace vantorel::onboarding
