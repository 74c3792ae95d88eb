// A large timeline written straight into a vault's database: moments of one session at a fixed
// interval, each with one OCR row of generated screen text, sharing a few stored stills (one to
// each run of moments in a window), in one transaction. A month of recording is seeded in seconds
// this way; the rows are the ones capture ingestion writes, so every read of the vault treats them
// as recorded moments. They carry no picture size, so the packer never takes them; it takes only
// the stills' own moments, which hold copies of their own, as every captured moment does.
// Threading: plain functions; seeding blocks its caller until the sqlcipher shell has finished.
#pragma once

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/hex.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/search/index_text.hpp"
#include "vantorel/test_support/child_process.hpp"

namespace vantorel::test_support {

struct TimelineSeed {
    std::string session_id;
    // Artifacts the vault holds (stills stored through the store, apart from any moment); each run
    // of moments in one window shows the next of them, round the list.
    std::vector<std::string> image_artifact_ids;
    std::int64_t first_at_ms = 0;
    std::int64_t interval_ms = 10'000;
    std::size_t count = 0;
    // About this many bytes of OCR text a moment.
    std::size_t text_bytes = 1'700;
    // Whether the text goes into the full-text index too, as search needs.
    bool indexed = false;
    // Whether the text comes with the recogniser's line regions too: its first lines, where the
    // text page still (text_page_jpeg at offset 0, 1280 x 800) inks its rows.
    bool regions = false;
    // What the moment and evidence ids begin with, another for each seed written into one vault.
    std::string id_prefix = "seed";
    // The moments from this one on (in capture order) carry no OCR text at all, as those whose
    // recognition has not run.
    std::size_t textless_from = SIZE_MAX;
};

// The layout of `text`'s first lines as the recogniser stores it: one region a line, the lines
// one below the other where text_page_jpeg inks its rows (18 pixels apart, 10 tall) on a 1280 x
// 800 still, each as wide as its characters at 7 pixels, origin at the lower left.
inline std::string text_page_layout_json(std::string_view text) {
    constexpr double kWidth = 1280;
    constexpr double kHeight = 800;
    constexpr int kLines = 12;
    std::string json = "[";
    std::size_t start = 0;
    for (int line = 0; line < kLines && start < text.size(); ++line) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view words = text.substr(start, end - start);
        const double top = 18.0 * line;
        if (line > 0) json += ',';
        json += "{\"text\":\"" + std::string(words) + "\",\"confidence\":0.9,\"x\":" + std::to_string(17 / kWidth) +
                ",\"y\":" + std::to_string(1 - (top + 10) / kHeight) +
                ",\"width\":" + std::to_string(std::min(1.0, 7.0 * double(words.size()) / kWidth)) +
                ",\"height\":" + std::to_string(10 / kHeight) + "}";
        start = end + 1;
    }
    return json + "]";
}

// Lines of the words a screen of office work shows, with numbers that differ between moments.
inline std::string screen_text(std::mt19937_64& rng, std::size_t bytes) {
    static constexpr std::string_view kWords[] = {
        "invoice", "meeting", "project",  "review",  "schedule", "quarterly", "report",   "budget",
        "draft",   "notes",   "customer", "release", "deadline", "summary",   "pipeline", "forecast",
        "the",     "and",     "for",      "with",    "from",     "update",    "status",   "team"};
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> number(0, 99'999);
    std::string text;
    text.reserve(bytes + 64);
    std::size_t line_start = 0;
    while (text.size() < bytes) {
        if (text.size() - line_start > 60) {
            text += '\n';
            line_start = text.size();
        } else if (text.size() > line_start) {
            text += ' ';
        }
        if (word(rng) % 6 == 0) {
            text += std::to_string(number(rng));
        } else {
            text += kWords[word(rng)];
        }
    }
    return text;
}

inline void check_seeded(const store::StoreResult<void>& done, const char* what) {
    if (!done) throw std::runtime_error(std::string(what) + ": " + done.error().text());
}

// The seed of `count` moments from `first_at_ms`: its session, made and ended through `vault`,
// and its stills `stills`, each stored twice: as a moment of its own just before the first, and
// as the artifact the seeded moments share. A still that a moment the packer takes shared with
// others could not be dropped once its segment is stored: the others still refer to it.
inline TimelineSeed timeline_seed_in(store::Vault& vault, std::int64_t first_at_ms, std::size_t count,
                                     std::span<const std::vector<std::uint8_t>> stills) {
    if (stills.empty()) throw std::invalid_argument("a timeline seed needs a still");
    TimelineSeed seed{.first_at_ms = first_at_ms, .count = count};
    auto session = vault.moments().create_session(first_at_ms);
    if (!session) throw std::runtime_error("session: " + session.error().text());
    for (std::size_t i = 0; i < stills.size(); ++i) {
        const auto at_ms = first_at_ms - static_cast<std::int64_t>(stills.size() - i);
        auto stored = vault.moments().insert(session->id, at_ms, "image/jpeg", stills[i]);
        if (!stored) throw std::runtime_error("still: " + stored.error().text());
        auto shared = vault.artifacts().put("image/jpeg", stills[i]);
        if (!shared) throw std::runtime_error("still: " + shared.error().text());
        seed.image_artifact_ids.push_back(std::move(*shared));
    }
    check_seeded(
        vault.moments().end_session(session->id, first_at_ms + static_cast<std::int64_t>(count) * seed.interval_ms),
        "end session");
    seed.session_id = session->id;
    return seed;
}

inline TimelineSeed timeline_seed_in(store::Vault& vault, std::int64_t first_at_ms, std::size_t count,
                                     std::vector<std::uint8_t> still) {
    const std::vector<std::uint8_t> stills[] = {std::move(still)};
    return timeline_seed_in(vault, first_at_ms, count, stills);
}

// An SQL string literal of `text`.
inline void append_sql_text(std::string& sql, std::string_view text) {
    sql += '\'';
    for (const char c : text) {
        if (c == '\'') sql += '\'';
        sql += c;
    }
    sql += '\'';
}

// Moment ids "seed-000000001" and up (the seed's id_prefix first), in capture order, written into the vault database in
// `data_dir` under `database_key` by the sqlcipher shell, in a process of its own and in one
// transaction. The store's connections lock and wipe every allocation of the process they run
// in (and cannot stop once started), which made seeding a month of moments in-process take
// minutes of system time.
inline void seed_timeline(const std::filesystem::path& data_dir, std::span<const std::uint8_t> database_key,
                          const TimelineSeed& seed) {
    ChildProcess shell("sqlcipher", {"-bail", (data_dir / store::kDatabaseFileName).string()});
    {
        const common::SecureString hex = common::hex_encode_secure(database_key);
        common::SecureString key_line(std::string("PRAGMA key = \"x'") + std::string(hex.view()) + "'\";\n");
        shell.write(key_line.view());
    }
    shell.write("PRAGMA synchronous = OFF;\nPRAGMA cache_size = -262144;\nBEGIN;\n");
    static constexpr std::string_view kApps[][2] = {
        {"Mousepad", "org.xfce.mousepad"}, {"Terminal", "xterm"}, {"Files", "org.gnome.Nautilus"}};
    std::mt19937_64 rng(31);
    std::string sql;
    for (std::size_t i = 0; i < seed.count; ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%09zu", i + 1);
        const std::string id = seed.id_prefix + "-" + number;
        const std::string evidence_id = seed.id_prefix + "-ocr-" + number;
        const std::int64_t at_ms = seed.first_at_ms + static_cast<std::int64_t>(i) * seed.interval_ms;
        const std::size_t run = i / 30;
        const auto& app = kApps[run % std::size(kApps)];
        const std::string title = std::string(app[0]) + " - document " + std::to_string(run);
        const bool has_text = i < seed.textless_from;
        const std::string text = has_text ? screen_text(rng, seed.text_bytes) : std::string();
        sql +=
            "INSERT INTO moments (id, session_id, captured_at_ms, image_artifact_id, is_favorite, still_origin, "
            "application_name, bundle_identifier, window_title) VALUES (";
        append_sql_text(sql, id);
        sql += ',';
        append_sql_text(sql, seed.session_id);
        sql += ',' + std::to_string(at_ms) + ',';
        append_sql_text(sql, seed.image_artifact_ids[run % seed.image_artifact_ids.size()]);
        sql += ",0,'capture',";
        append_sql_text(sql, app[0]);
        sql += ',';
        append_sql_text(sql, app[1]);
        sql += ',';
        append_sql_text(sql, title);
        sql += ");\n";
        if (has_text) {
            sql +=
                "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version, "
                "layout_json) VALUES (";
            append_sql_text(sql, evidence_id);
            sql += ',';
            append_sql_text(sql, seed.session_id);
            sql += ',';
            append_sql_text(sql, id);
            sql += ",'ocr',";
            append_sql_text(sql, text);
            sql += ',' + std::to_string(at_ms) + ",'seed',";
            if (seed.regions) {
                append_sql_text(sql, text_page_layout_json(text));
            } else {
                sql += "NULL";
            }
            sql += ");\n";
            if (seed.indexed) {
                sql += "INSERT INTO evidence_fts (evidence_id, text) VALUES (";
                append_sql_text(sql, evidence_id);
                sql += ',';
                append_sql_text(sql, store::index_text(text));
                sql += ");\n";
            }
        }
        if (sql.size() > (1U << 20)) {
            if (!shell.write(sql)) break;
            sql.clear();
        }
    }
    sql += "COMMIT;\nPRAGMA wal_checkpoint(TRUNCATE);\n";
    shell.write(sql);
    shell.close_stdin();
    const std::string errors = shell.read_stderr(std::chrono::minutes(30));
    const ProcessExit exit = shell.wait(std::chrono::minutes(30));
    if (!exit.exited || exit.code != 0) throw std::runtime_error("seeding the timeline: sqlcipher failed: " + errors);
}

}  // namespace vantorel::test_support
