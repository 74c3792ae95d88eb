// The fixture of the vault's retention tests, the storage limit's and the history clearing's: a
// vault with one session, and moments whose only artifact is a still of a given size, alone or as
// lots a clearing takes in several steps.
// Threading: the test's thread.
#pragma once

#include <cstdint>
#include <string>

#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::store {

class RetentionTest : public test_support::VaultTest {
protected:
    void SetUp() override {
        open_vault();
        exec("INSERT INTO sessions VALUES ('s', 0, NULL)");
    }

    // A moment whose only artifact is a still of `still_bytes` (its share is still_bytes + 44).
    void add_moment(const std::string& id, std::int64_t at_ms, std::int64_t still_bytes = 100, int favorite = 0) {
        exec("INSERT INTO artifacts (id, content_type, byte_length) VALUES ('still-" + id + "', 'image/jpeg', " +
             std::to_string(still_bytes) + ")");
        exec("INSERT INTO moments (id, session_id, captured_at_ms, image_artifact_id, is_favorite) VALUES ('" + id +
             "', 's', " + std::to_string(at_ms) + ", 'still-" + id + "', " + std::to_string(favorite) + ")");
    }

    // Moments m1000 to m1599, one a millisecond from 1000 on, each with its indexed text "words":
    // more than two lots of a clearing.
    void add_lots_with_words() {
        for (int i = 0; i < 600; ++i) {
            const std::string id = "m" + std::to_string(1000 + i);
            add_moment(id, 1000 + i);
            exec(
                "INSERT INTO text_evidence (id, session_id, moment_id, source, text, started_at_ms, model_version) "
                "VALUES ('text-" +
                id + "', 's', '" + id + "', 'ocr', 'words', " + std::to_string(1000 + i) + ", 'v')");
            exec("INSERT INTO evidence_fts (evidence_id, text) VALUES ('text-" + id + "', 'words')");
        }
    }

    std::int64_t stored_bytes() { return count("SELECT COALESCE(SUM(byte_length + 44), 0) FROM artifacts"); }
    std::string moment_ids() { return text("SELECT group_concat(id, ',') FROM (SELECT id FROM moments ORDER BY id)"); }

    void limit_to(std::int64_t bytes) {
        auto set = vault_->retention().set_storage_limit_bytes(static_cast<std::uint64_t>(bytes));
        ASSERT_TRUE(set) << set.error().text();
    }
};

}  // namespace vantorel::store
