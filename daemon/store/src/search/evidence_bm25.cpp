#include "search/evidence_bm25.hpp"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantorel::store {

namespace {

// The built-in bm25's parameters.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

// What one statement's matches share: each phrase's inverse document frequency and the average
// document size, as the built-in bm25 computes them once per statement.
struct StatementData {
    std::vector<double> idf;
    double average_size = 0;
    // Each phrase's instances in the current match, kept here so that no match allocates.
    std::vector<double> frequency;
};

int count_match(const Fts5ExtensionApi*, Fts5Context*, void* count) {
    ++*static_cast<std::int64_t*>(count);
    return SQLITE_OK;
}

// The statement's data, computed on its first match; null with `rc` set when that fails.
StatementData* statement_data(const Fts5ExtensionApi* api, Fts5Context* fts, int& rc) {
    if (auto* data = static_cast<StatementData*>(api->xGetAuxdata(fts, 0))) return data;
    auto data = std::make_unique<StatementData>();
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    data->average_size = static_cast<double>(tokens) / static_cast<double>(rows);
    const auto phrases = static_cast<std::size_t>(api->xPhraseCount(fts));
    data->idf.assign(phrases, 0.0);
    data->frequency.assign(phrases, 0.0);
    for (std::size_t i = 0; rc == SQLITE_OK && i < phrases; ++i) {
        std::int64_t hits = 0;
        rc = api->xQueryPhrase(fts, static_cast<int>(i), &hits, count_match);
        double idf = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
        if (idf <= 0.0) idf = 1e-6;
        data->idf[i] = idf;
    }
    if (rc != SQLITE_OK) return nullptr;
    // The module owns the data from here, and deletes it itself when this fails.
    rc = api->xSetAuxdata(fts, data.release(), [](void* p) { delete static_cast<StatementData*>(p); });
    return rc == SQLITE_OK ? static_cast<StatementData*>(api->xGetAuxdata(fts, 0)) : nullptr;
}

// The sum of the column sizes a docsize blob holds, as varints; false when it is malformed.
bool document_size(sqlite3_value* blob, double& size) {
    if (sqlite3_value_type(blob) != SQLITE_BLOB) return false;
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(blob));
    const int length = sqlite3_value_bytes(blob);
    std::uint64_t total = 0;
    for (int at = 0; at < length;) {
        std::uint64_t value = 0;
        int used = 0;
        // At most five bytes: a column holds fewer than 2^32 tokens.
        while (true) {
            if (at + used >= length || used == 5) return false;
            const unsigned char byte = bytes[at + used++];
            value = (value << 7) | (byte & 0x7f);
            if ((byte & 0x80) == 0) break;
        }
        total += static_cast<std::uint32_t>(value);
        at += used;
    }
    size = static_cast<double>(static_cast<int>(total));
    return true;
}

void evidence_bm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                   sqlite3_value** argv) {
    if (argc != 1) {
        sqlite3_result_error(result, "evidence_bm25 takes the docsize blob", -1);
        return;
    }
    int rc = SQLITE_OK;
    StatementData* data = statement_data(api, fts, rc);
    if (data == nullptr) {
        sqlite3_result_error_code(result, rc);
        return;
    }
    std::vector<double>& frequency = data->frequency;
    std::ranges::fill(frequency, 0.0);
    int instances = 0;
    rc = api->xInstCount(fts, &instances);
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0;
        int column = 0;
        int offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK) frequency[static_cast<std::size_t>(phrase)] += 1.0;
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(result, rc);
        return;
    }
    double size = 0;
    if (!document_size(argv[0], size)) {
        sqlite3_result_error_code(result, SQLITE_CORRUPT_VTAB);
        return;
    }
    double score = 0.0;
    for (std::size_t i = 0; i < frequency.size(); ++i) {
        score += data->idf[i] *
                 ((frequency[i] * (kK1 + 1.0)) / (frequency[i] + kK1 * (1 - kB + kB * size / data->average_size)));
    }
    sqlite3_result_double(result, -1.0 * score);
}

}  // namespace

StoreResult<void> register_evidence_bm25(Database& db) {
    // The module hands out its interface through a pointer bound to this statement.
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) {
        return std::unexpected(db.last_error());
    }
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    const int stepped = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (stepped != SQLITE_ROW || api == nullptr ||
        api->xCreateFunction(api, "evidence_bm25", nullptr, evidence_bm25, nullptr) != SQLITE_OK) {
        return std::unexpected(db.last_error());
    }
    return {};
}

}  // namespace vantorel::store
