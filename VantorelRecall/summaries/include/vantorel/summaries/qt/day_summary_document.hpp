// The summary history as one styled QTextDocument, built run by run with QTextCursor (no
// markup is ever parsed: titles and bullets are model-written): per day a heading line, then
// its slots newest first, each with its time label (a "vantorel-slot://<start>" link), title,
// short description, a "Full details" / "Hide details" link ("vantorel-slot-details://<start>"),
// the expanded sections, a badge and a strip of application icon placeholders. Beside the
// document it returns a Layout mapping UTF-16 positions back to slots and days, which the
// history view uses for hover, clicks, copying and highlighting. A document already built is
// brought up to date day by day: only the sections of the days that changed are written again.
// Threading: build into a document owned by the calling thread (the GUI thread for a view's
// document); the link helpers are pure and safe from any thread.
#pragma once

#include <QColor>
#include <QString>
#include <QTextDocument>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "vantorel/summaries/summary_records.hpp"
#include "vantorel/summaries/time_zone.hpp"

namespace vantorel::summaries {

struct CharacterRange {
    int location = 0;
    int length = 0;

    [[nodiscard]] bool contains(int index) const noexcept { return location <= index && index < location + length; }
    [[nodiscard]] int end() const noexcept { return location + length; }
    bool operator==(const CharacterRange&) const = default;
};

struct DayRange {
    std::int64_t dayStartMs = 0;
    QString heading;       // without the line break
    CharacterRange range;  // the heading line with its line break

    bool operator==(const DayRange&) const = default;
};

namespace DaySummaryDocument {

inline constexpr char slotLinkScheme[] = "vantorel-slot";
inline constexpr char detailsLinkScheme[] = "vantorel-slot-details";
// The image name of an application icon placeholder is this prefix and the bundle
// identifier; the view replaces the blank image under that name or collapses the placeholder.
inline constexpr char appIconResourcePrefix[] = "vantorel-app-icon:";
// The slot's time sits left of the spine: room for "18:30" in a desktop's sans at 11 points (about
// 42 points wide) before the playhead's dot, which is drawn 2.5 points left of the spine.
inline constexpr qreal spineX = 52;
inline constexpr qreal textX = 64;
inline constexpr qreal bulletTextX = 76;
inline constexpr qreal iconSize = 14;
inline constexpr int maximumIconsPerSlot = 8;
// How far a slot's card reaches above and below its text.
inline constexpr qreal cardOutset = 7;

// How strongly a time label shows its tone, unless it is the playhead's or the pointer's.
inline constexpr float timeLabelAlpha = 0.72F;

// The accent of the spine and the playhead's card.
[[nodiscard]] QColor accentColor();
[[nodiscard]] QColor accentColorAt(float alpha);
// The time labels' tone at `alpha`: the accent lightened toward white, so that a label at
// `timeLabelAlpha` keeps 4.5:1 on the panel's glass over a white page (the accent gave 2.5:1).
[[nodiscard]] QColor timeLabelColorAt(float alpha);

struct Layout {
    std::map<std::int64_t, CharacterRange> slotRanges;  // a slot's whole text
    std::map<std::int64_t, CharacterRange> timeRanges;  // its time label
    std::vector<DayRange> dayRanges;                    // document order

    [[nodiscard]] std::optional<std::int64_t> slotStart(int index) const;
    // The day whose section holds the index; nothing before the first heading.
    [[nodiscard]] std::optional<std::int64_t> dayStart(int index) const;
    // The last day range whose heading starts at or before the index.
    [[nodiscard]] const DayRange* dayRangeAt(int index) const;
    bool operator==(const Layout&) const = default;
};

// What a document shows: the days, the clock their headings are named by, the expanded slots.
struct Content {
    std::vector<DaySummary> summaries;
    std::int64_t nowMs = 0;
    std::set<std::int64_t> expandedSlotStarts;
};

// Replaces the whole content of `document`. `beforeLayout`, when given, runs once the text is
// written and before it is laid out: what it edits is laid out with the rest, in one pass.
Layout build(QTextDocument& document, const std::vector<DaySummary>& summaries, std::int64_t nowMs,
             const std::set<std::int64_t>& expandedSlotStarts, const TimeZone& zone,
             const std::function<void()>& beforeLayout = {});

// Makes `document`, which build() or update() wrote from `shown` in `zone` with `layout`, what
// build() would write from `wanted`, and `layout` its layout: only the sections of the days whose
// heading, slots or expanded slots differ are written again, and the days past the end of `shown`
// are appended; the other days keep their text and are not laid out again. `beforeLayout` runs
// once with the ranges written, before the one layout of the change. Returns the number of
// sections written, or nothing, the document untouched, when `wanted` does not begin with the
// days of `shown` in their order: the caller builds it whole then.
std::optional<int> update(QTextDocument& document, Layout& layout, const Content& shown, const Content& wanted,
                          const TimeZone& zone,
                          const std::function<void(const std::vector<CharacterRange>&)>& beforeLayout = {});

[[nodiscard]] QString slotLink(std::int64_t startMs);
[[nodiscard]] std::optional<std::int64_t> slotStart(const QString& address);
[[nodiscard]] std::optional<std::int64_t> detailsSlotStart(const QString& address);

// The bundle identifier of an icon placeholder's image name; nothing for other names.
[[nodiscard]] std::optional<QString> iconBundleIdentifier(const QString& imageName);
// Makes the placeholder at `position` take no room (no icon could be found for it).
void collapseIcon(QTextDocument& document, int position);
// Has views draw the placeholder at `position` again, once the image under its name changed.
void redrawIcon(QTextDocument& document, int position);

}  // namespace DaySummaryDocument

}  // namespace vantorel::summaries
