// The objects that the items QML makes on the application's screens read, built once by the
// composition root: the decoded-still and thumbnail caches over one still decoder, the stills'
// converters, the
// application icon lookup (over the desktop entries of the Locations' data folders and the icon
// theme) and the application palette that samples its icons, the recall texts handed to other
// applications (in the private runtime folder), the scroll fences' registry, the desktop's
// reduce-motion setting, the symbols' drawings, the performance run's switches, the keyboard's
// watch (which the root also hands to what takes the keyboard away), and the notification bus the
// root built. The background and client-call pools are the ones the root hands in, or pools of
// their own.
// `engines` names each of them, by type, for the engine of every window
// (shell::EngineServices::provideTo).
// Threading: GUI thread; built after the QGuiApplication (the icon theme is its).
#pragma once

#include "vantorel/chrome/app_icon_lookup.hpp"
#include "vantorel/chrome/keyboard_watch.hpp"
#include "vantorel/chrome/recall_symbol.hpp"
#include "vantorel/chrome/reduce_motion_setting.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/common/locations.hpp"
#include "vantorel/recall/app_icon_palette.hpp"
#include "vantorel/recall/recall_text_files.hpp"
#include "vantorel/shell/background_pool.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/engine_services.hpp"
#include "vantorel/shell/notification_bus.hpp"
#include "vantorel/timeline/artifact_still_item.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"
#include "vantorel/timeline/scroll_wheel_monitor.hpp"

namespace vantorel::recall {

class ScreenServices final {
    // Before every part they are handed to, and so destroyed after them.
    shell::HeldBackgroundPool heldBackground_;
    shell::ClientCalls heldCalls_;

public:
    // Over the Environment main read (a test's own), and the Locations computed from it; over the
    // composition root's pools, or without a root pools of their own.
    ScreenServices(const common::Environment& environment, shell::NotificationBus& bus,
                   shell::HeldBackgroundPool background = {}, shell::ClientCalls calls = {});
    // Waits for what the client-call pool still runs over these objects (icon look-ups, the text
    // files' removal): the application's are never destroyed, a test's go at its end.
    ~ScreenServices();
    ScreenServices(const ScreenServices&) = delete;
    ScreenServices& operator=(const ScreenServices&) = delete;

    QThreadPool& background;
    shell::ClientCallPool& calls;
    timeline::RecallFrameDecoder decoder;
    timeline::RecallDecodedImageCache stills;
    timeline::RecallThumbnailCache thumbnails;
    timeline::StillConverters stillConverters;
    chrome::AppIconLookup icons;
    AppIconPalette palette;
    RecallTextFiles textFiles;
    timeline::ScrollFenceRegistry scrollFences;
    timeline::ScrubPerformanceRun scrubPerformance;
    chrome::ReduceMotionSetting reduceMotion;
    chrome::SymbolDrawings symbols;
    chrome::KeyboardWatch keyboard;
    shell::EngineServices engines;

private:
    ScreenServices(const common::Environment& environment, const common::Locations& locations,
                   shell::NotificationBus& bus, shell::HeldBackgroundPool heldBackground, shell::ClientCalls heldCalls);
};

}  // namespace vantorel::recall
