// The OCR text and transcript of the moments the recall screen shows. The timeline holds no text
// per moment (a year of moments would not fit), so the screen reads a moment's text when it
// shows it and keeps the last few here. The texts are what was on the screen and in the room:
// they are zeroed when they leave the cache and when sensitive state is cleared.
// Threading: GUI thread.
#pragma once

#include <optional>
#include <string>

#include "vantorel/shell/lru_cache.hpp"

namespace vantorel::recall {

struct MomentTexts {
    std::optional<std::string> ocrText;
    std::optional<std::string> transcriptText;
};

class RecallMomentTexts {
public:
    static constexpr shell::CacheLimits limits{64, 16'777'216};

    RecallMomentTexts();

    [[nodiscard]] const MomentTexts* find(const std::string& momentID) { return texts_.find(momentID); }
    void insert(const std::string& momentID, MomentTexts texts);
    void clear() { texts_.clear(); }

private:
    shell::LruCache<std::string, MomentTexts> texts_;
};

}  // namespace vantorel::recall
