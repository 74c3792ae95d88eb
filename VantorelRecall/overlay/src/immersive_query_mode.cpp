#include "vantorel/overlay/immersive_query_mode.hpp"

namespace vantorel::overlay {

const ImmersiveQueryModeTexts& textsOf(ImmersiveQueryMode mode) {
    static const ImmersiveQueryModeTexts search{QStringLiteral("Search"), QStringLiteral("magnifyingglass"),
                                                QStringLiteral("Search your day — Tab to ask"),
                                                QStringLiteral("Switch to asking")};
    static const ImmersiveQueryModeTexts ask{QStringLiteral("Ask"), QStringLiteral("sparkle"),
                                             QStringLiteral("Ask about your day — Tab to search"),
                                             QStringLiteral("Switch to search")};
    return mode == ImmersiveQueryMode::Search ? search : ask;
}

}  // namespace vantorel::overlay
