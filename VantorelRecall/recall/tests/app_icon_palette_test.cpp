// Colours sampled from application icons: which pixels count, the hue averaged on the colour
// circle, the readable range, the seed colour before and instead of a sampling, and asks made
// while an application is sampled sharing that sampling.
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <vector>

#include "vantorel/recall/app_icon_palette.hpp"
#include "vantorel/shell/background_pool.hpp"

namespace vantorel::recall {
namespace {

QImage filled(const std::vector<QColor>& stripes) {
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    const int width = 64 / int(stripes.size());
    for (std::size_t i = 0; i < stripes.size(); ++i) painter.fillRect(int(i) * width, 0, width, 64, stripes[i]);
    return icon;
}

TEST(AppIconPaletteTest, OnlyColourfulVisiblePixelsCountAndHuesAverageOnTheCircle) {
    for (const QColor& dull : {QColor(Qt::gray), QColor(Qt::black), QColor(Qt::white), QColor(Qt::transparent)}) {
        EXPECT_FALSE(AppIconPalette::averageHsl(filled({dull}))) << dull.name(QColor::HexArgb).toStdString();
    }
    EXPECT_FALSE(AppIconPalette::averageHsl(QImage()));

    // Pure red (hue 0) and a red just below hue 1 average to red, not to the far side of the circle.
    const auto red = AppIconPalette::averageHsl(filled({QColor::fromHslF(0, 1, 0.5), QColor::fromHslF(0.98f, 1, 0.5)}));
    ASSERT_TRUE(red);
    EXPECT_TRUE(red->hue > 0.97 || red->hue < 0.01) << red->hue;

    const struct {
        IconHsl hsl;
        double saturation, lightness;
    } ranges[] = {
        {{0.6, 0.5, 0.95}, 0.5, 0.62},  // pale: lightness 0.62 at most
        {{0.6, 0.15, 0.5}, 0.38, 0.5},  // dull: saturation 0.38 at least
        {{0.6, 1.0, 0.5}, 0.9, 0.5},    // glaring: saturation 0.9 at most
        {{0.6, 0.5, 0.1}, 0.5, 0.36},
    };
    for (const auto& c : ranges) {
        const PaletteColor rgb = AppIconPalette::swatch(c.hsl);
        const QColor back = QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
        EXPECT_NEAR(back.hslSaturationF(), c.saturation, 0.01);
        EXPECT_NEAR(back.lightnessF(), c.lightness, 0.01);
        EXPECT_NEAR(back.hslHueF(), 0.6, 0.01);
    }
}

TEST(AppIconPaletteTest, TheSeedColourStandsInUntilTheIconIsSampledAndForIconsWithoutColour) {
    shell::BackgroundPool background;
    int lookups = 0;
    AppIconPalette palette(
        [&lookups](std::string id) -> QCoro::Task<std::optional<QImage>> {
            ++lookups;
            if (id == "grey.app") co_return filled({QColor(Qt::gray)});
            co_return filled({QColor::fromHslF(0.33f, 0.7f, 0.45f)});
        },
        background);
    const QColor seed = RecallPalette::appColor("Seed").toQColor();
    EXPECT_EQ(palette.cachedColor("green.app", "Seed"), seed) << "nothing sampled yet";
    const QColor green = QCoro::waitFor(palette.colorAsync("green.app", "Seed"));
    EXPECT_NEAR(green.hslHueF(), 0.33, 0.01);
    EXPECT_EQ(palette.cachedColor("green.app", "Seed"), green);

    EXPECT_EQ(QCoro::waitFor(palette.colorAsync("grey.app", "Seed")), seed);
    EXPECT_EQ(QCoro::waitFor(palette.colorAsync("grey.app", "Seed")), seed);
    EXPECT_EQ(lookups, 2) << "an icon without colour is not sampled again";
    EXPECT_EQ(QCoro::waitFor(palette.colorAsync(std::nullopt, "Seed")), seed);
    EXPECT_EQ(QCoro::waitFor(palette.colorAsync("", "Seed")), seed);
}

TEST(AppIconPaletteTest, AsksMadeWhileAnApplicationIsSampledShareTheSampling) {
    shell::BackgroundPool background;
    int lookups = 0;
    AppIconPalette palette(
        [&lookups](std::string) -> QCoro::Task<std::optional<QImage>> {
            ++lookups;
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            co_return filled({QColor::fromHslF(0.6f, 0.7f, 0.45f)});
        },
        background);
    std::vector<QCoro::Task<QColor>> asks;
    for (int i = 0; i < 3; ++i) asks.push_back(palette.colorAsync("blue.app", "Seed"));
    for (auto& ask : asks) EXPECT_NEAR(QCoro::waitFor(std::move(ask)).hslHueF(), 0.6, 0.01);
    EXPECT_EQ(lookups, 1);
}

}  // namespace
}  // namespace vantorel::recall
