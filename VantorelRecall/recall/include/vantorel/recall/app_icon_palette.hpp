// A colour for each application, taken from its icon, to tint its runs on the timeline. An icon
// is reduced to 32 x 32 pixels and the hue, saturation and lightness of its colourful pixels are
// averaged (the hue as an angle, so reds on both sides of 0 stay red), then kept within a
// readable range. Until an icon has been sampled, and for applications without a colourful icon,
// the application's seed colour of RecallPalette stands in. Each application is sampled once per
// process; asks that arrive while it is sampled share that sampling. The composition root holds
// the application's one, which the recall screen's controller reads through its engine
// (shell::EngineServices).
// Threading: the palette is the GUI thread's; the icon comes as its source gives it (the
// application's lookup reads it on the client-call pool) and the pixel work runs on the
// background pool it is handed. A sampling may end after the palette is gone: it keeps to the
// samplings' maps, which it shares, and once the pool is gone too it samples nothing.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "vantorel/recall/recall_palette.hpp"

namespace vantorel::recall {

struct IconHsl {
    double hue = 0;
    double saturation = 0;
    double lightness = 0;
};

class AppIconPalette {
public:
    // The icon of an application by its desktop id; none when it has none.
    using IconSource = std::function<QCoro::Task<std::optional<QImage>>(std::string bundleIdentifier)>;

    AppIconPalette(IconSource icons, QThreadPool& background);

    [[nodiscard]] QColor cachedColor(const std::optional<std::string>& bundleIdentifier,
                                     const std::string& fallbackSeed) const;
    QCoro::Task<QColor> colorAsync(std::optional<std::string> bundleIdentifier, std::string fallbackSeed);

    // The dominant colour of an icon, none without colourful pixels.
    [[nodiscard]] static std::optional<IconHsl> averageHsl(const QImage& icon);
    // Saturation kept within 0.38 ... 0.9 and lightness within 0.36 ... 0.62, as RGB.
    [[nodiscard]] static PaletteColor swatch(IconHsl hsl);

private:
    struct Samplings {
        // Every finished sampling; none when the icon gave no colour.
        std::map<std::string, std::optional<PaletteColor>> resolved;
        std::map<std::string, QFuture<void>> inFlight;
    };

    static QCoro::Task<std::optional<PaletteColor>> sample(std::shared_ptr<Samplings> samplings, IconSource icons,
                                                           QPointer<QThreadPool> background,
                                                           std::string bundleIdentifier);

    IconSource icons_;
    QThreadPool& background_;
    std::shared_ptr<Samplings> samplings_ = std::make_shared<Samplings>();
};

}  // namespace vantorel::recall
