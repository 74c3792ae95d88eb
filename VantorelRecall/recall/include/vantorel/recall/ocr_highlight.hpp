// Which lines of a still's recognised text hold the search words, and where they are drawn.
// The query is read the way the daemon's full-text search reads it: its operators and
// punctuation are not words to find. Words match inside a line's text regardless of letter case
// and diacritics. Regions come with their origin at the lower-left corner of the image; view
// rectangles have theirs at the top left. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vantorel/recall_client/recall_records.hpp"

namespace vantorel::recall {

struct ViewRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ViewRect&) const = default;
};

struct ViewSize {
    double width = 0;
    double height = 0;
};

namespace OcrHighlight {

std::vector<std::string> queryTokens(std::string_view query);
std::vector<recall_client::OcrRegion> matching(const std::vector<recall_client::OcrRegion>& regions,
                                               std::string_view query);
// Where a still of pixelSize is drawn when fitted, centred, into a view of viewSize.
ViewRect contentRect(ViewSize pixelSize, ViewSize viewSize);
ViewRect rect(const recall_client::OcrRegion& region, const ViewRect& content);

}  // namespace OcrHighlight
}  // namespace vantorel::recall
