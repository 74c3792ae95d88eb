// The evidence readers: local-time texts under real zone rules (TZ per case), the moment id of
// a tool's arguments, whether a digest can stand for its moment, and a moment's accessibility
// and OCR evidence read back from a real vault.
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "vantorel/daemon/recall/evidence_readers.hpp"
#include "vantorel/daemon/recall/recall_handlers.hpp"
#include "vantorel/test_support/scoped_environment.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

using protocol::JsonValue;

TEST(LocalTimeTexts, FormatTheInstantInTheMachinesZone) {
    struct Case {
        const char* zone;
        std::int64_t ms;
        std::string expected;
    };
    const Case cases[] = {
        {"UTC", 0, "1970-01-01 00:00:00"},
        {"UTC", 999, "1970-01-01 00:00:00"},
        {"UTC", -1, "1969-12-31 23:59:59"},
        {"Asia/Kolkata", 0, "1970-01-01 05:30:00"},
        {"America/St_Johns", 1'700'000'000'000, "2023-11-14 18:43:20"},
        {"UTC", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {"UTC", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
    };
    for (const Case& c : cases) {
        test_support::ScopedEnvironment zone{{"TZ", c.zone}};
        EXPECT_EQ(format_local_datetime(c.ms), c.expected) << c.zone << " " << c.ms;
    }
}

TEST(LocalTimeTexts, SpanAndWindowCarryBothForms) {
    test_support::ScopedEnvironment zone{{"TZ", "UTC"}};
    EXPECT_EQ(describe_span(0, 1000), "1970-01-01 00:00:00 \u2026 1970-01-01 00:00:01 (from_ms=0, to_ms=1000)");
    EXPECT_EQ(protocol::to_indented_json(window(0, 1000)),
              "{\n  \"from_local\": \"1970-01-01 00:00:00\",\n  \"from_ms\": 0,\n"
              "  \"to_local\": \"1970-01-01 00:00:01\",\n  \"to_ms\": 1000\n}");
}

TEST(RequireMomentId, TakesOnlyANonBlankString) {
    EXPECT_EQ(require_moment_id(JsonValue{{"moment_id", "  m-1\t"}}), "m-1");
    for (const JsonValue& args : {JsonValue{{"moment_id", "   "}}, JsonValue{{"moment_id", 7}}, JsonValue::object(),
                                  JsonValue{{"moment_id", nullptr}}, JsonValue::array()}) {
        EXPECT_EQ(require_moment_id(args),
                  std::unexpected(RecallError(RecallErrorKind::MissingArgument, "moment_id is required")))
            << args;
    }
}

TEST(DigestSufficiency, NeedsTextThatNamesWhatWasOnScreen) {
    using Digest = store::AccessibilityDigest;
    struct Case {
        const char* what;
        Digest digest;
        bool sufficient;
    };
    const Case cases[] = {
        {"login window with text",
         {.bundle_identifier = "com.apple.loginwindow",
          .url = "https://a.example/",
          .visible_text = {"a long line of text"}},
         false},
        {"control centre", {.bundle_identifier = "com.apple.controlcenter", .document = "/notes.txt"}, false},
        {"a web address", {.url = "https://a.example/"}, true},
        {"an empty document is present", {.document = ""}, true},
        {"bare program title", {.window_title = "WeChat"}, false},
        {"other bare program title", {.window_title = "Weixin"}, false},
        {"four-letter title", {.window_title = "Mail"}, true},
        {"two-letter title", {.window_title = "Hi"}, false},
        {"visible line of 8", {.visible_text = {"short", "12345678"}}, true},
        {"visible line of 7", {.visible_text = {"1234567"}}, false},
        {"focused value of 8 characters", {.focused_value = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}, true},
        {"focused value of 7 characters", {.focused_value = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}, false},
        {"nothing at all", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(digest_is_sufficient(c.digest), c.sufficient) << c.what;
}

class AxEvidenceTest : public test_support::VaultTest {
protected:
    void SetUp() override {
        open_vault();
        auto session = vault_->moments().create_session(0);
        ASSERT_TRUE(session);
        auto moment = vault_->moments().insert(session->id, 10'000, "image/jpeg", bytes(16));
        ASSERT_TRUE(moment);
        moment_id_ = moment->id;
        session_id_ = session->id;
    }
    void attach(std::string_view json) {
        const std::vector<std::uint8_t> snapshot(json.begin(), json.end());
        auto attached = vault_->accessibility_snapshots().attach(session_id_, 10'000, "application/json", snapshot,
                                                                 std::nullopt, std::nullopt);
        ASSERT_TRUE(attached && *attached);
    }

    std::string session_id_;
    std::string moment_id_;
};

TEST_F(AxEvidenceTest, DigestWithOrWithoutTheStoredTree) {
    store::ReadOnlyVault reader(*vault_);
    EXPECT_EQ(ax_evidence(reader, moment_id_, AxDetail::DigestOnly),
              std::unexpected(RecallError(RecallErrorKind::NotFound,
                                          fmt::format("no accessibility snapshot for moment `{}`", moment_id_))));
    EXPECT_EQ(ax_evidence(reader, "nope", AxDetail::DigestAndTree),
              std::unexpected(RecallError(RecallErrorKind::NotFound, "no accessibility snapshot for moment `nope`")));

    attach(R"({"application_name":"Notes","bundle_identifier":"org.example.notes","window_title":"Plan",)"
           R"("root":{"role":"AXStaticText","value":"first line of the plan"}})");
    const auto digest_only = ax_evidence(reader, moment_id_, AxDetail::DigestOnly);
    ASSERT_TRUE(digest_only) << digest_only.error().text();
    EXPECT_EQ(digest_only->tree_json, std::nullopt);
    const JsonValue& digest = *digest_only->digest;
    EXPECT_EQ(digest["application_name"], "Notes");
    EXPECT_EQ(digest["url"], nullptr);
    EXPECT_EQ(digest["visible_text"], JsonValue::array({"first line of the plan"}));
    EXPECT_EQ(digest["sufficient"], true);
    EXPECT_FALSE(digest["compact"].get<std::string>().empty());
    EXPECT_EQ(protocol::to_indented_json(*digest_only).find("tree_json"), std::string::npos);
    const auto with_tree = ax_evidence(reader, moment_id_, AxDetail::DigestAndTree);
    ASSERT_TRUE(with_tree && with_tree->tree_json);
    EXPECT_TRUE(with_tree->tree_json->starts_with("{\"application_name\":\"Notes\""));
    EXPECT_EQ(with_tree->digest, digest_only->digest);

    attach("{\"window_title\":\"Plan \xff\"}");
    const auto unreadable = ax_evidence(reader, moment_id_, AxDetail::DigestAndTree);
    ASSERT_TRUE(unreadable && unreadable->tree_json);
    EXPECT_EQ(*unreadable->tree_json, "{\"window_title\":\"Plan \xef\xbf\xbd\"}") << "ill-formed byte replaced";
    EXPECT_EQ((*unreadable->digest)["sufficient"], false) << "an unreadable snapshot digests to nothing";
}

// The same vault of one moment.
class OcrEvidenceTest : public AxEvidenceTest {};

// The regions' numbers are stored in their shortest 32-bit form; the reply widens each to 64 bits
// and the agent's tool text keeps the stored form.
TEST_F(OcrEvidenceTest, StoredRegionsAreServedInTheirStoredPrecision) {
    const std::string layout = R"([{"text":"Total","confidence":0.9,"x":0.1,"y":0.25,"width":0.333,"height":1}])";
    auto stored = vault_->search_index().insert_text_evidence({.session_id = session_id_,
                                                               .moment_id = moment_id_,
                                                               .source = "ocr",
                                                               .text = "Total",
                                                               .started_at_ms = 10'000,
                                                               .model_version = "test",
                                                               .layout_json = layout});
    ASSERT_TRUE(stored) << stored.error().text();

    EXPECT_EQ(evidence_ocr(*vault_, moment_id_).to_line(),
              fmt::format(R"({{"protocol_version":12,"ok":true,"data":{{"moment_id":"{}","regions":[{{)"
                          R"("confidence":0.8999999761581421,"height":1,"text":"Total","width":0.3330000042915344,)"
                          R"("x":0.10000000149011612,"y":0.25}}],"text":"Total"}}}})"
                          "\n",
                          moment_id_));
    store::ReadOnlyVault reader(*vault_);
    const auto evidence = ocr_evidence(reader, moment_id_);
    ASSERT_TRUE(evidence);
    EXPECT_EQ(protocol::to_indented_json(*evidence),
              fmt::format("{{\n  \"moment_id\": \"{}\",\n  \"text\": \"Total\",\n  \"regions\": [\n    {{\n"
                          "      \"text\": \"Total\",\n      \"confidence\": 0.9,\n      \"x\": 0.1,\n"
                          "      \"y\": 0.25,\n      \"width\": 0.333,\n      \"height\": 1\n    }}\n  ]\n}}",
                          moment_id_));
}

}  // namespace
}  // namespace vantorel::daemon
