#include "vantorel/recall/app_icon_palette.hpp"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QPromise>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantorel::recall {
namespace {

constexpr int kSampleEdge = 32;

double channel(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 1.0 / 2) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

QColor seedColor(const std::string& seed) {
    return RecallPalette::appColor(seed).toQColor();
}

}  // namespace

AppIconPalette::AppIconPalette(IconSource icons, QThreadPool& background)
    : icons_(std::move(icons)), background_(background) {}

std::optional<IconHsl> AppIconPalette::averageHsl(const QImage& icon) {
    if (icon.isNull()) return std::nullopt;
    const QImage pixels = icon.convertToFormat(QImage::Format_ARGB32)
                              .scaled(kSampleEdge, kSampleEdge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double saturationSum = 0;
    double lightnessSum = 0;
    double sineSum = 0;
    double cosineSum = 0;
    int counted = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor colour = pixels.pixelColor(x, y);
            const double red = colour.redF();
            const double green = colour.greenF();
            const double blue = colour.blueF();
            if (colour.alphaF() <= 0.2) continue;
            const double high = std::max({red, green, blue});
            const double low = std::min({red, green, blue});
            const double spread = high - low;
            if (spread <= 0.0001) continue;
            const double lightness = (high + low) / 2;
            if (lightness <= 0.08 || lightness >= 0.92) continue;
            const double saturation = lightness > 0.5 ? spread / (2 - high - low) : spread / (high + low);
            if (saturation <= 0.1) continue;
            double sixths = 0;
            if (high == red) {
                sixths = (green - blue) / spread + (green < blue ? 6 : 0);
            } else if (high == green) {
                sixths = (blue - red) / spread + 2;
            } else {
                sixths = (red - green) / spread + 4;
            }
            const double angle = sixths / 6 * 2 * std::numbers::pi;
            saturationSum += saturation;
            lightnessSum += lightness;
            sineSum += std::sin(angle);
            cosineSum += std::cos(angle);
            ++counted;
        }
    }
    if (counted == 0) return std::nullopt;
    double hue = std::atan2(sineSum / counted, cosineSum / counted) / (2 * std::numbers::pi);
    if (hue < 0) hue += 1;
    return IconHsl{hue, saturationSum / counted, lightnessSum / counted};
}

PaletteColor AppIconPalette::swatch(IconHsl hsl) {
    const double saturation = std::clamp(hsl.saturation, 0.38, 0.9);
    const double lightness = std::clamp(hsl.lightness, 0.36, 0.62);
    if (saturation <= 0.0001) return {lightness, lightness, lightness, 1};
    const double q = lightness < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
    const double p = 2 * lightness - q;
    return {channel(p, q, hsl.hue + 1.0 / 3), channel(p, q, hsl.hue), channel(p, q, hsl.hue - 1.0 / 3), 1};
}

QColor AppIconPalette::cachedColor(const std::optional<std::string>& bundleIdentifier,
                                   const std::string& fallbackSeed) const {
    if (!bundleIdentifier) return seedColor(fallbackSeed);
    const auto found = samplings_->resolved.find(*bundleIdentifier);
    if (found == samplings_->resolved.end() || !found->second) return seedColor(fallbackSeed);
    return found->second->toQColor();
}

QCoro::Task<QColor> AppIconPalette::colorAsync(std::optional<std::string> bundleIdentifier, std::string fallbackSeed) {
    if (!bundleIdentifier || bundleIdentifier->empty()) co_return seedColor(fallbackSeed);
    const auto colour = co_await sample(samplings_, icons_, &background_, *bundleIdentifier);
    co_return colour ? colour->toQColor() : seedColor(fallbackSeed);
}

QCoro::Task<std::optional<PaletteColor>> AppIconPalette::sample(std::shared_ptr<Samplings> samplings, IconSource icons,
                                                                QPointer<QThreadPool> background,
                                                                std::string bundleIdentifier) {
    if (const auto found = samplings->resolved.find(bundleIdentifier); found != samplings->resolved.end()) {
        co_return found->second;
    }
    if (const auto running = samplings->inFlight.find(bundleIdentifier); running != samplings->inFlight.end()) {
        auto done = running->second;
        co_await done;
        co_return samplings->resolved[bundleIdentifier];
    }
    QPromise<void> finished;
    samplings->inFlight.emplace(bundleIdentifier, finished.future());
    finished.start();
    const std::optional<QImage> icon = co_await icons(bundleIdentifier);
    std::optional<PaletteColor> colour;
    if (icon && background) {
        auto averaging = QtConcurrent::run(background.data(), [icon = *icon] { return averageHsl(icon); });
        const auto hsl = co_await averaging;
        if (hsl) colour = swatch(*hsl);
    }
    samplings->resolved[bundleIdentifier] = colour;
    samplings->inFlight.erase(bundleIdentifier);
    finished.finish();
    co_return colour;
}

}  // namespace vantorel::recall
