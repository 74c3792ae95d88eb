#include "text_folding.hpp"

#include <gtest/gtest.h>

#include <string>

#include "private_browsing_markers.hpp"

namespace vantorel::browser_privacy {
namespace {

TEST(TextFolding, FoldsCaseDiacriticsAndWidth) {
    const std::pair<std::string, std::string> cases[] = {
        {"Navigation Privée", "navigation privee"},
        {"NAVEGAÇÃO PRIVADA", "navegacao privada"},
        {"ＩｎＰｒｉｖａｔｅ", "inprivate"},
        {"ｼｰｸﾚｯﾄ", "シークレット"},
        {"Ιδιωτική Περιήγηση", "ιδιωτικη περιηγηση"},
        {"Anonymní prohlížení", "anonymni prohlizeni"},
        {"Privát böngészés", "privat bongeszes"},
        {"Duyệt web riêng tư", "duyet web rieng tu"},
        {"Straße", "strasse"},
        {"시크릿", "시크릿"},
        {"", ""},
    };
    for (const auto& [text, folded] : cases) EXPECT_EQ(normalized_for_comparison(text), folded) << text;
}

TEST(TextFolding, EveryMarkerIsStableUnderFolding) {
    const auto markers = private_browsing_markers();
    ASSERT_EQ(markers.size(), 42u);
    for (const std::string& marker : markers) {
        EXPECT_FALSE(marker.empty());
        EXPECT_EQ(normalized_for_comparison(marker), marker);
    }
}

TEST(TextFolding, KeepsLettersOnly) {
    EXPECT_EQ(letters_only("private_browsing-2 indicator!"), "privatebrowsingindicator");
    EXPECT_EQ(letters_only("无痕-1"), "无痕");
}

TEST(TextFolding, FindsAnyUnicodeWhiteSpace) {
    EXPECT_TRUE(contains_white_space("a b"));
    EXPECT_TRUE(contains_white_space("a\u3000b"));
    EXPECT_TRUE(contains_white_space("a\u00A0b"));
    EXPECT_FALSE(contains_white_space("example.com/path"));
    EXPECT_FALSE(contains_white_space(""));
}

}  // namespace
}  // namespace vantorel::browser_privacy
