#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vantorel/daemon/testing/settings_fixture.hpp"
#include "vantorel/daemon/settings/persisted_settings.hpp"
#include "vantorel/daemon/settings/settings_reply.hpp"
#include "vantorel/daemon/settings/settings_update.hpp"
#include "vantorel/store/core/vault_keys.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/files.hpp"

namespace vantorel::daemon {
namespace {

using common::SecureString;
using Kind = common::ExclusionKind;
using keychain::InMemorySecretStore;
using keychain::Keychain;
using protocol::JsonValue;
using protocol::LlmProvider;
using protocol::Request;
using protocol::Response;
namespace keychain_status = keychain::status;
using test_support::mode_of;
using test_support::read_file;
using test_support::write_file;

std::optional<std::string> stored_key(keychain::SecretStore& keyring) {
    auto key = store::load_secret(keyring, store::kLlmApiKeyAccount);
    if (!key || !*key) return std::nullopt;
    return std::string((*key)->view());
}

TEST(PersistedSettingsFile, ReadingRules) {
    const auto defaults = parse_persisted_settings("{}");
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(defaults->record_audio);
    EXPECT_EQ(defaults->storage_limit_bytes, 100'000'000'000u);
    EXPECT_EQ(defaults->ui_language, "auto");
    // The local assistant has no runtime here: a new user's is the local Ollama endpoint.
    EXPECT_EQ(defaults->llm_provider, LlmProvider::Ollama);
    EXPECT_EQ(defaults->llm_base_url, "http://127.0.0.1:11434");

    const auto audio_off = parse_persisted_settings(R"({"record_audio": false, "unknown": [1, {"x": null}]})");
    ASSERT_TRUE(audio_off);
    EXPECT_FALSE(audio_off->record_audio);
    EXPECT_EQ(audio_off->summary_language, "auto");

    for (const std::string_view invalid : {
             R"({"record_audio": true, "record_audio": false})",
             R"({"llm_model": null})",
             R"({"storage_limit_bytes": -1})",
             R"({"storage_limit_bytes": 1.5})",
             R"({"excluded_domains": ["a.com", 3]})",
             R"({"record_audio": true} trailing)",
             R"("just text")",
             R"([true, 1, [], [], "", "", "", "", "", "", "", "twelfth"])",
             "",
         }) {
        EXPECT_FALSE(parse_persisted_settings(invalid)) << invalid;
    }

    const auto providers = parse_persisted_settings(R"({"llm_provider": "Ollama "})");
    EXPECT_EQ(providers->llm_provider, LlmProvider::Ollama);
    EXPECT_EQ(parse_persisted_settings(R"({"llm_provider": "no such"})")->llm_provider, LlmProvider::MlxLocal);

    const auto lists = parse_persisted_settings(
        R"({"excluded_bundle_ids": [" com.b.app ", "", "com.a.app", "com.b.app", "ORG.KEEPASSXC.KEEPASSXC"],
            "excluded_domains": ["Example.COM."]})");
    EXPECT_EQ(lists->exclusion_rules.of(Kind::Application), (std::vector<std::string>{"com.a.app", "com.b.app"}));
    EXPECT_EQ(lists->exclusion_rules.of(Kind::WebDomain), (std::vector<std::string>{"Example.COM."}));

    const auto array =
        parse_persisted_settings(R"([false, 5000000000, ["com.x.y"], [], "openai", "https://h", "m", " key ", "de"])");
    ASSERT_TRUE(array);
    EXPECT_FALSE(array->record_audio);
    EXPECT_EQ(array->storage_limit_bytes, 5'000'000'000u);

    // A limit that would delete nearly all history at the next opening reads as the default;
    // the rest of the file is kept.
    for (const auto* small : {R"({"storage_limit_bytes": 0, "ui_language": "de"})",
                              R"({"storage_limit_bytes": 999999999, "ui_language": "de"})"}) {
        const auto read = parse_persisted_settings(small);
        ASSERT_TRUE(read) << small;
        EXPECT_EQ(read->storage_limit_bytes, 100'000'000'000u) << small;
        EXPECT_EQ(read->ui_language, "de");
    }
    EXPECT_EQ(parse_persisted_settings(R"({"storage_limit_bytes": 1000000000})")->storage_limit_bytes, 1'000'000'000u);
    EXPECT_EQ(array->llm_provider, LlmProvider::OpenAiCompatible);
    EXPECT_EQ(array->llm_api_key.view(), " key ");
    EXPECT_EQ(array->ui_language, "de");
    EXPECT_EQ(array->summary_language, "auto");
}

TEST(PersistedSettingsFile, WritesTenKeysInOrderWithoutTheKey) {
    PersistedSettings settings;
    settings.exclusion_rules.replace(Kind::WebDomain, std::vector<std::string>{"a.com", "b.org"});
    settings.llm_api_key = SecureString("secret-key");
    EXPECT_EQ(serialize_persisted_settings(settings),
              "{\n"
              "  \"record_audio\": true,\n"
              "  \"storage_limit_bytes\": 100000000000,\n"
              "  \"excluded_bundle_ids\": [],\n"
              "  \"excluded_domains\": [\n"
              "    \"a.com\",\n"
              "    \"b.org\"\n"
              "  ],\n"
              "  \"llm_provider\": \"ollama\",\n"
              "  \"llm_base_url\": \"http://127.0.0.1:11434\",\n"
              "  \"llm_model\": \"\",\n"
              "  \"ui_language\": \"auto\",\n"
              "  \"summary_language\": \"auto\",\n"
              "  \"model_download_endpoint\": \"\"\n"
              "}");
}

TEST(PersistedSettingsFile, LoadSaveAndMigration) {
    test_support::TempDir dir;
    const auto data = dir.path() / "data";
    EXPECT_TRUE(load_persisted_settings(data).record_audio);

    write_file(data / "settings.json", R"({"record_audio": false, "record_audio": false})");
    EXPECT_TRUE(load_persisted_settings(data).record_audio);  // invalid: all defaults

    write_file(data / "settings.json", R"({"record_audio": false, "llm_api_key": "  legacy-key  "})");
    InMemorySecretStore refusing;
    refusing.fail_all(Keychain::DataProtection, keychain_status::not_available);
    refusing.fail_all(Keychain::Login, keychain_status::not_available);
    auto kept = migrate_api_key_to_keychain(data, load_persisted_settings(data), refusing);
    EXPECT_EQ(kept.llm_api_key.view(), "legacy-key");
    EXPECT_NE(read_file(data / "settings.json").find("legacy-key"), std::string::npos);  // left for the next start

    InMemorySecretStore keyring;
    auto moved = migrate_api_key_to_keychain(data, load_persisted_settings(data), keyring);
    EXPECT_TRUE(moved.llm_api_key.empty());
    EXPECT_FALSE(moved.record_audio);
    EXPECT_EQ(stored_key(keyring), "legacy-key");
    const auto file = read_file(data / "settings.json");
    EXPECT_EQ(file.find("llm_api_key"), std::string::npos);
    EXPECT_NE(file.find("\"record_audio\": false"), std::string::npos);
    EXPECT_EQ(mode_of(data / "settings.json"), 0600u);
    EXPECT_EQ(mode_of(data), 0700u);

    // A blank key is dropped without asking the keyring and without rewriting the file.
    write_file(data / "settings.json", R"({"llm_api_key": "   "})");
    InMemorySecretStore untouched;
    (void)migrate_api_key_to_keychain(data, load_persisted_settings(data), untouched);
    EXPECT_EQ(untouched.calls(InMemorySecretStore::Operation::Add), 0);
    EXPECT_EQ(read_file(data / "settings.json"), R"({"llm_api_key": "   "})");
}

class SettingsUpdateTest : public testing::SettingsFixture {
protected:
    Response update(Request::UpdateSettings changes) { return run(update_settings(state, std::move(changes))); }
    [[nodiscard]] std::filesystem::path settings_file() const { return data_dir() / "settings.json"; }
    void replace_rules(Kind kind, std::string rule) {
        state->exclusion_rules.with(
            [&](common::ExclusionRules& rules) { rules.replace(kind, std::vector<std::string>{std::move(rule)}); });
    }
    // Saves fail from now on: the data directory's place is taken by a file.
    void break_saves() {
        const auto blocked = dir.path() / "blocked";
        write_file(blocked, "");
        settings_dir = blocked;
    }
    void configure(LlmProvider provider, std::string model, std::optional<std::string> key) {
        state->llm_config.with([&](models::LlmRuntimeConfig& config) {
            config.provider = provider;
            config.chat_model = std::move(model);
            if (key) config.api_key = SecureString(*key);
        });
    }
};

TEST_F(SettingsUpdateTest, EmptyUpdateSavesNothing) {
    const auto reply = update({});
    ASSERT_TRUE(reply.ok);
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
    EXPECT_EQ(reply.data->at("protected_bundle_ids").size(), 24u);
    EXPECT_EQ(reply.data->at("ui_language"), "auto");
    EXPECT_EQ(reply.data->at("llm_api_key_set"), false);
}

TEST_F(SettingsUpdateTest, EachStepAppliesItsNormalForm) {
    state->model_download_endpoint.set("https://hub.example.com");
    Request::UpdateSettings changes;
    changes.model_download_endpoint = " //// ";
    changes.summary_language = "de";
    changes.exclusions.set(common::ExclusionKind::Application, {"COM.BITWARDEN.DESKTOP", " org.example.editor "});
    changes.exclusions.set(common::ExclusionKind::WebDomain, {"HTTPS://News.Example.com/a", "intranet"});
    changes.llm_model = "  llama3  ";
    const auto reply = update(std::move(changes));
    ASSERT_TRUE(reply.ok) << reply.error.value_or("");

    EXPECT_EQ(state->model_download_endpoint.get(), "");
    EXPECT_EQ(state->languages.get().ui_language, "auto");
    EXPECT_EQ(state->languages.get().summary_language, "de");
    EXPECT_EQ(state->exclusion_rules.get().of(Kind::Application), (std::vector<std::string>{"org.example.editor"}));
    EXPECT_EQ(reply.data->at("excluded_domains"), (JsonValue{"news.example.com"}));
    EXPECT_EQ(reply.data->at("llm_model"), "llama3");

    const auto saved = load_persisted_settings(data_dir());
    EXPECT_EQ(saved.summary_language, "de");
    EXPECT_EQ(saved.exclusion_rules.of(Kind::WebDomain), (std::vector<std::string>{"news.example.com"}));
    EXPECT_EQ(saved.llm_model, "llama3");
    EXPECT_EQ(mode_of(settings_file()), 0600u);

    Request::UpdateSettings trailing;
    trailing.model_download_endpoint = "https://mirror.example.com///";
    ASSERT_TRUE(update(std::move(trailing)).ok);
    EXPECT_EQ(state->model_download_endpoint.get(), "https://mirror.example.com");
}

// The kept reply is written once and then served as it stands, until any value it shows changes.
TEST_F(SettingsUpdateTest, KeptSettingsReplyFollowsEveryLiveValue) {
    const auto expected = [&] { return Response::success(current_settings(*state)).to_line(); };
    const auto first = settings_reply(state);
    EXPECT_EQ(first.to_line(), expected());
    EXPECT_EQ(settings_reply(state).written_data, first.written_data);

    const std::function<void()> changes[] = {
        [&] { recording->set_record_audio(!recording->record_audio()); },
        [&] { ASSERT_TRUE(vault->retention().set_storage_limit_bytes(123'456'789)); },
        [&] { replace_rules(Kind::Application, "org.example.editor"); },
        [&] { replace_rules(Kind::WebDomain, "news.example.com"); },
        [&] { configure(LlmProvider::Ollama, "llama3", "secret"); },
        [&] {
            state->llm_config.with(
                [](models::LlmRuntimeConfig& config) { config.base_url = "http://127.0.0.1:11434"; });
        },
        [&] {
            state->languages.set(UiLanguages{"de", "auto"});
        },
        [&] {
            state->languages.set(UiLanguages{"de", "fr"});
        },
        [&] { state->model_download_endpoint.set("https://mirror.example.com"); },
        [&] { settings_dir = dir.path() / "elsewhere"; },
        [&] { capture_interval = std::chrono::seconds(30); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        const auto before = settings_reply(state).to_line();
        changes[i]();
        const auto after = settings_reply(state).to_line();
        EXPECT_NE(after, before);
        EXPECT_EQ(after, expected());
    }
}

// A limit retention would meet by deleting nearly every moment is a slip, refused before any step
// of the update runs.
TEST_F(SettingsUpdateTest, AStorageLimitBelowTheSmallestChangesNothing) {
    auto session = vault->moments().create_session(1'000);
    ASSERT_TRUE(session) << session.error().text();
    ASSERT_TRUE(vault->moments().insert(session->id, 2'000, "image/jpeg", std::vector<std::uint8_t>(4'096, 7)));
    const auto limit = vault->retention().storage_limit_bytes();
    for (const std::uint64_t small : {0ULL, 1ULL, 4'096ULL, 999'999'999ULL}) {
        SCOPED_TRACE(small);
        Request::UpdateSettings changes;
        changes.ui_language = "de";
        changes.storage_limit_bytes = small;
        const auto reply = update(std::move(changes));
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(*reply.error, fmt::format("a storage limit of {} bytes would delete nearly all of your history; "
                                            "the smallest limit is 1 GB (1000000000 bytes)",
                                            small));
        EXPECT_EQ(vault->retention().storage_limit_bytes(), limit);
        EXPECT_EQ(state->languages.get().ui_language, "auto");
        EXPECT_FALSE(std::filesystem::exists(settings_file()));
    }
    auto moments = vault->moments().of_session(session->id);
    ASSERT_TRUE(moments) << moments.error().text();
    EXPECT_EQ(moments->size(), 1u);

    Request::UpdateSettings smallest;
    smallest.storage_limit_bytes = 1'000'000'000;
    const auto reply = update(std::move(smallest));
    ASSERT_TRUE(reply.ok) << *reply.error;
    EXPECT_EQ(reply.data->at("storage_limit_bytes"), 1'000'000'000u);
    EXPECT_EQ(load_persisted_settings(data_dir()).storage_limit_bytes, 1'000'000'000u);
}

// Storage limits changed at once (from the settings window and from the command line), beside a
// save of another setting, leave the vault applying the limit the settings file keeps, whichever
// of them lands last.
TEST_F(SettingsUpdateTest, StorageLimitsChangedAtOnceLeaveTheLiveLimitTheSavedOne) {
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const std::uint64_t first = round % 2 == 0 ? 5'000'000'000 : 50'000'000'000;
        const std::uint64_t second = round % 2 == 0 ? 50'000'000'000 : 5'000'000'000;
        Request::UpdateSettings window;
        window.storage_limit_bytes = first;
        Request::UpdateSettings command_line;
        command_line.storage_limit_bytes = second;
        Request::UpdateSettings language;
        language.ui_language = round % 2 == 0 ? "de" : "auto";
        auto replies = std::array{start(update_settings(state, std::move(window))),
                                  start(update_settings(state, std::move(language))),
                                  start(update_settings(state, std::move(command_line)))};
        for (auto& reply : replies) ASSERT_TRUE(reply.get().ok);
        const auto live = vault->retention().storage_limit_bytes();
        EXPECT_TRUE(live == first || live == second) << live;
        ASSERT_EQ(load_persisted_settings(data_dir()).storage_limit_bytes, live);
    }
}

TEST_F(SettingsUpdateTest, RefusedOriginsChangeNothing) {
    configure(LlmProvider::MlxLocal, "", std::nullopt);
    Request::UpdateSettings changes;
    changes.llm_provider = LlmProvider::Ollama;
    changes.llm_model = "m";
    changes.llm_base_url = "http://192.168.0.9:11434";
    EXPECT_EQ(update(std::move(changes)).error,
              "`192.168.0.9` needs https://; plain http is only accepted for an endpoint on this computer");
    EXPECT_EQ(state->llm_config.get().provider, LlmProvider::MlxLocal);
    EXPECT_EQ(state->llm_config.get().chat_model, "");

    Request::UpdateSettings endpoint;
    endpoint.model_download_endpoint = "ftp://hub";
    EXPECT_FALSE(update(std::move(endpoint)).ok);
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(SettingsUpdateTest, ApiKeyGoesToTheKeyringOnly) {
    Request::UpdateSettings set;
    set.llm_provider = LlmProvider::OpenAiCompatible;
    set.llm_api_key = SecureString("  sk-abc  ");
    auto reply = update(std::move(set));
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.data->at("llm_api_key_set"), true);
    EXPECT_EQ(stored_key(keyring), "sk-abc");
    EXPECT_EQ(read_file(settings_file()).find("sk-abc"), std::string::npos);

    keyring.fail_all(Keychain::DataProtection, keychain_status::not_available);
    Request::UpdateSettings refused;
    refused.llm_api_key = SecureString("sk-new");
    refused.llm_model = "other";
    const auto failed = update(std::move(refused));
    ASSERT_FALSE(failed.ok);
    EXPECT_TRUE(failed.error->starts_with("could not save the assistant API key to the keyring: ")) << *failed.error;
    EXPECT_EQ(state->llm_config.get().api_key->view(), "sk-abc");
    EXPECT_EQ(state->llm_config.get().chat_model, "");

    keyring.clear_failures();
    Request::UpdateSettings blank;
    blank.llm_api_key = SecureString("   ");
    reply = update(std::move(blank));
    EXPECT_EQ(reply.data->at("llm_api_key_set"), false);
    EXPECT_EQ(stored_key(keyring), std::nullopt);
}

// A key only this run holds is offered to the keyring at every save and never written to the file.
TEST_F(SettingsUpdateTest, UnstoredKeyIsRetriedAtEachSave) {
    state->llm_config.with([](models::LlmRuntimeConfig& config) {
        config.api_key = SecureString("legacy-key");
        config.api_key_unstored = true;
    });
    keyring.fail_all(Keychain::DataProtection, keychain_status::not_available);
    Request::UpdateSettings first;
    first.ui_language = "fr";
    ASSERT_TRUE(update(std::move(first)).ok);
    EXPECT_TRUE(state->llm_config.get().api_key_unstored);
    EXPECT_EQ(read_file(settings_file()).find("legacy-key"), std::string::npos);

    keyring.clear_failures();
    Request::UpdateSettings second;
    second.ui_language = "it";
    ASSERT_TRUE(update(std::move(second)).ok);
    EXPECT_FALSE(state->llm_config.get().api_key_unstored);
    EXPECT_EQ(stored_key(keyring), "legacy-key");
    EXPECT_EQ(state->llm_config.get().api_key->view(), "legacy-key");
}

TEST_F(SettingsUpdateTest, FailedSavesRollBackOnlyWhatTheRulesSay) {
    break_saves();
    Request::UpdateSettings audio;
    audio.record_audio = false;
    auto reply = update(std::move(audio));
    EXPECT_TRUE(reply.error->starts_with("could not save settings: ")) << *reply.error;
    EXPECT_TRUE(recording->record_audio());

    const auto limit = vault->retention().storage_limit_bytes();
    Request::UpdateSettings storage;
    storage.storage_limit_bytes = 5'000'000'000;
    reply = update(std::move(storage));
    EXPECT_TRUE(reply.error->starts_with("could not save storage limit: ")) << *reply.error;
    EXPECT_EQ(vault->retention().storage_limit_bytes(), limit);

    // Languages are kept despite their failed save, and the update goes on to the next step.
    Request::UpdateSettings later;
    later.ui_language = "ja";
    later.exclusions.set(common::ExclusionKind::WebDomain, {"kept.example.com"});
    reply = update(std::move(later));
    EXPECT_TRUE(reply.error->starts_with("could not save settings: ")) << *reply.error;
    EXPECT_EQ(state->languages.get().ui_language, "ja");
    EXPECT_EQ(state->exclusion_rules.get().of(Kind::WebDomain), (std::vector<std::string>{"kept.example.com"}));

    Request::UpdateSettings endpoint;
    endpoint.model_download_endpoint = "https://hub.example.org";
    reply = update(std::move(endpoint));
    EXPECT_TRUE(reply.error->starts_with("could not save the download endpoint: ")) << *reply.error;
    EXPECT_EQ(state->model_download_endpoint.get(), "https://hub.example.org");
}

// Saves from many tasks at once each leave one whole, valid file and no stray temporary one.
TEST_F(SettingsUpdateTest, ConcurrentSavesLeaveOneValidFile) {
    std::vector<std::thread> savers;
    for (int i = 0; i < 8; ++i) {
        savers.emplace_back([this, i] {
            for (int round = 0; round < 20; ++round) {
                state->languages.set(UiLanguages{"ui-" + std::to_string(i), "auto"});
                EXPECT_TRUE(run(save_live_settings(*state)));
            }
        });
    }
    for (auto& saver : savers) saver.join();
    EXPECT_TRUE(parse_persisted_settings(read_file(settings_file())));
    EXPECT_EQ(load_persisted_settings(data_dir()).ui_language, state->languages.get().ui_language);
    for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
}

}  // namespace
}  // namespace vantorel::daemon
