#include "vantorel/overlay/immersive_query_mode.hpp"

namespace vantorel::overlay {

const ImmersiveQueryModeTexts& textsOf(ImmersiveQueryMode mode) {
    static const ImmersiveQueryModeTexts search{
        QStringLiteral("search"), QStringLiteral("Search"), QStringLiteral("magnifyingglass"),
        QStringLiteral("Search your day — Tab to ask"), QStringLiteral("Switch to asking")};
    static const ImmersiveQueryModeTexts ask{QStringLiteral("ask"), QStringLiteral("Ask"), QStringLiteral("sparkle"),
                                             QStringLiteral("Ask about your day — Tab to search"),
                                             QStringLiteral("Switch to search")};
    return mode == ImmersiveQueryMode::search ? search : ask;
}

std::optional<ImmersiveQueryMode> queryModeFromRaw(const QString& raw) {
    for (const auto mode : {ImmersiveQueryMode::search, ImmersiveQueryMode::ask}) {
        if (textsOf(mode).rawValue == raw) return mode;
    }
    return std::nullopt;
}

}  // namespace vantorel::overlay
