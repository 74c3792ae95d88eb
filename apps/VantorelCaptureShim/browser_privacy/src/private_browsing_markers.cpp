#include "private_browsing_markers.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "text_folding.hpp"

namespace vantorel::browser_privacy {
namespace {

// Written without accents and in lower case where the script has case; folding makes the
// accented and upper-case spellings of the browsers match them.
constexpr std::array<std::string_view, 42> kMarkerPhrases{
    "incognito",
    "inprivate",
    "private browsing",
    "private window",
    "private mode",
    "privatebrowsing",
    "privatemode",
    "navigation privee",
    "navegacion privada",
    "navegacao privada",
    "navigazione privata",
    "navigazione anonima",
    "privater modus",
    "privenavigatie",
    "tryb prywatny",
    "gizli gezinti",
    "приватный просмотр",
    "приватний перегляд",
    "التصفح الخاص",
    "निजी ब्राउज़िंग",
    "การท่องเว็บแบบส่วนตัว",
    "duyet web rieng tu",
    "anonymni prohlizeni",
    "navigare privata",
    "privat bongeszes",
    "privat surfning",
    "privat nettlesing",
    "privat browsing",
    "yksityinen selaus",
    "ιδιωτικη περιηγηση",
    "גלישה פרטית",
    "无痕",
    "無痕",
    "隐私浏览",
    "隱私瀏覽",
    "隱私視窗",
    "シークレット",
    "プライベートブラウズ",
    "プライベートブラウジング",
    "시크릿",
    "개인정보 보호 브라우징",
    "사생활 보호 모드",
};

}  // namespace

std::span<const std::string> private_browsing_markers() {
    static const std::vector<std::string> markers = [] {
        std::vector<std::string> normalized;
        normalized.reserve(kMarkerPhrases.size());
        for (std::string_view phrase : kMarkerPhrases) normalized.push_back(normalized_for_comparison(phrase));
        return normalized;
    }();
    return markers;
}

}  // namespace vantorel::browser_privacy
