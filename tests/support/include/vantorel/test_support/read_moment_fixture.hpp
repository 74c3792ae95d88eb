// A vault that holds one finished session with one moment whose still was read: a gradient JPEG
// still and the given text as its OCR evidence, so search and the chat's tools find it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"

namespace vantorel::test_support {

// Returns the moment's id; throws when the vault refuses a step.
inline std::string seed_read_moment(store::Vault& vault, const std::string& text, std::int64_t captured_at_ms = 2'000) {
    auto session = vault.moments().create_session(captured_at_ms - 1'000);
    if (!session) throw std::runtime_error(session.error().text());
    const auto still = make_jpeg(320, 180, [](int x, int y) {
        return Rgb{std::uint8_t(x * 255 / 320), std::uint8_t(y * 255 / 180), 90};
    });
    auto moment = vault.moments().insert(session->id, captured_at_ms, "image/jpeg", still);
    if (!moment) throw std::runtime_error(moment.error().text());
    auto evidence = vault.search_index().insert_text_evidence({.session_id = session->id,
                                                               .moment_id = moment->id,
                                                               .source = "ocr",
                                                               .text = text,
                                                               .started_at_ms = captured_at_ms,
                                                               .model_version = "test"});
    if (!evidence) throw std::runtime_error(evidence.error().text());
    if (auto ended = vault.moments().end_session(session->id, captured_at_ms + 1'000); !ended) {
        throw std::runtime_error(ended.error().text());
    }
    return moment->id;
}

}  // namespace vantorel::test_support
