#include "vantorel/recall/screen_services.hpp"

#include <QtGui/QIcon>

#include <filesystem>

#include "vantorel/shell/client_call.hpp"

namespace vantorel::recall {

ScreenServices::ScreenServices(const common::Environment& environment, shell::NotificationBus& bus,
                               shell::HeldBackgroundPool background, shell::ClientCalls calls)
    : ScreenServices(environment, common::Locations::of(environment), bus, std::move(background), std::move(calls)) {}

ScreenServices::ScreenServices(const common::Environment& environment, const common::Locations& locations,
                               shell::NotificationBus& bus, shell::HeldBackgroundPool heldBackground,
                               shell::ClientCalls heldCalls)
    : heldBackground_(std::move(heldBackground)),
      heldCalls_(std::move(heldCalls)),
      background(*heldBackground_),
      calls(*heldCalls_),
      stills(decoder),
      thumbnails(decoder),
      icons(chrome::DesktopIconWorkspace(locations.data_search_folders(), QIcon::themeName().toStdString()), calls),
      palette([&lookup = icons](
                  std::string bundleIdentifier) { return lookup.iconAsync(QString::fromStdString(bundleIdentifier)); },
              background),
      // Without a private runtime folder the root is empty, and every write is refused.
      textFiles(locations.runtime_folder.value_or(std::filesystem::path())),
      scrubPerformance(timeline::ScrubPerformanceRun::of(environment)) {
    engines.add(stills)
        .add(thumbnails)
        .add(stillConverters)
        .add(icons)
        .add(palette)
        .add(textFiles)
        .add(scrollFences)
        .add(scrubPerformance)
        .add(reduceMotion)
        .add(symbols)
        .add(keyboard)
        .add(calls)
        .add(bus);
}

ScreenServices::~ScreenServices() {
    calls.waitForDone();
}

}  // namespace vantorel::recall
