#include "vantorel/store/search/match_query.hpp"

#include <vector>

#include "search/unicode_scan.hpp"

namespace vantorel::store {

namespace {

// What the index's tokenizer keeps of a word: its letters and digits. Apostrophes, underscores
// and the other alphabetic characters (circled letters, combining signs) split words there.
bool is_token_character(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool is_word_character(char32_t c) {
    if (c == '\'' || c == '_') return true;
    const auto scalar = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(scalar);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

class QueryScanner {
public:
    void take(char32_t c, std::string_view bytes) {
        if (detail::is_index_run_character(c)) {
            end_word();
            push_phrase_term();
            run_.push_back(bytes);
        } else if (is_word_character(c)) {
            push_run_term();
            word_.append(bytes);
            word_has_token_ = word_has_token_ || is_token_character(c);
        } else if (detail::is_white_space(c)) {
            end_word();
            push_phrase_term();
            push_run_term();
        } else {
            // A joiner keeps the phrase open: "foo-bar" is searched as the phrase "foo bar".
            end_word();
            push_run_term();
        }
    }

    std::optional<MatchExpression> finish() {
        end_word();
        push_phrase_term();
        push_run_term();
        if (terms_.empty()) return std::nullopt;
        MatchExpression expression{.text = terms_.front(), .words = words_};
        for (std::size_t i = 1; i < terms_.size(); ++i) expression.text.append(" AND ").append(terms_[i]);
        return expression;
    }

private:
    // A word without a letter or digit (apostrophes and underscores alone) holds no token of the
    // index: as a term of its own it would be a phrase of nothing, which matches nothing, and so
    // would the whole query.
    void end_word() {
        if (word_has_token_) {
            phrase_.push_back(std::move(word_));
            ++words_;
        }
        word_.clear();
        word_has_token_ = false;
    }

    void push_phrase_term() {
        if (phrase_.empty()) return;
        terms_.push_back(quote(join(phrase_)));
        phrase_.clear();
    }

    void push_run_term() {
        if (run_.size() == 1) {
            terms_.push_back(quote(run_.front()) + "*");
            ++words_;
        } else if (run_.size() > 1) {
            words_ += run_.size() - 1;
            std::vector<std::string> bigrams;
            for (std::size_t i = 0; i + 1 < run_.size(); ++i)
                bigrams.push_back(std::string(run_[i]).append(run_[i + 1]));
            terms_.push_back(quote(join(bigrams)));
        }
        run_.clear();
    }

    static std::string join(const std::vector<std::string>& words) {
        std::string joined;
        for (const std::string& word : words) {
            if (!joined.empty()) joined.push_back(' ');
            joined.append(word);
        }
        return joined;
    }

    std::string word_;
    bool word_has_token_ = false;
    std::size_t words_ = 0;
    std::vector<std::string> phrase_;
    std::vector<std::string_view> run_;
    std::vector<std::string> terms_;
};

}  // namespace

std::string quote(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::optional<MatchExpression> match_query(std::string_view query) {
    QueryScanner scanner;
    detail::for_each_scalar(query, [&](char32_t c, std::string_view bytes) { scanner.take(c, bytes); });
    return scanner.finish();
}

}  // namespace vantorel::store
