#include "vantorel/store/search/index_text.hpp"

#include <vector>

#include "search/unicode_scan.hpp"

namespace vantorel::store {

std::string index_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    std::vector<std::string_view> run;
    const auto flush_run = [&] {
        if (run.empty()) return;
        if (!out.empty() && out.back() != ' ') out.push_back(' ');
        for (std::size_t i = 0; i + 1 < run.size(); ++i) {
            out.append(run[i]).append(run[i + 1]).push_back(' ');
        }
        // The last character alone as well: it begins no pair, and a one-character query is a
        // prefix match on the pieces that begin with it.
        out.append(run.back()).push_back(' ');
        run.clear();
    };
    detail::for_each_scalar(text, [&](char32_t c, std::string_view bytes) {
        if (detail::is_index_run_character(c)) {
            run.push_back(bytes);
            return;
        }
        flush_run();
        out.append(bytes);
    });
    flush_run();
    return out;
}

}  // namespace vantorel::store
