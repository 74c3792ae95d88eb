#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "vantorel/cli/cli_locations.hpp"
#include "vantorel/cli/cli_requests.hpp"
#include "vantorel/cli/status_sentence.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::cli {
namespace {

using test_support::TempDir;

std::expected<CliAction, std::string> parse(std::vector<std::string> arguments,
                                            std::optional<std::string> standardInput = std::nullopt) {
    return parseCommandLine(arguments, [&] { return standardInput; });
}

TEST(CliCommandLine, ReadsEachValueByItsFieldsKind) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {{"status"}, R"({"type":"status"})"},
        // Text stays text even when it reads as a number; a count is a number.
        {{"search", "query=42", "limit=5"}, R"({"type":"search","query":"42","limit":5})"},
        {{"search", "limit=5", "query=a=b", "from_ms=-3"}, R"({"type":"search","limit":5,"query":"a=b","from_ms":-3})"},
        {{"capture_set_paused", "paused=false"}, R"({"type":"capture_set_paused","paused":false})"},
        {{"clear_history", "scope=last_hour"}, R"({"type":"clear_history","scope":"last_hour"})"},
        {{"update_settings", "excluded_domains=a.com,b.org", "record_audio=true"},
         R"({"type":"update_settings","excluded_domains":["a.com","b.org"],"record_audio":true})"},
        {{"update_settings", "excluded_bundle_ids=[\"x,y\"]"},
         R"({"type":"update_settings","excluded_bundle_ids":["x,y"]})"},
        {{"update_settings", "excluded_domains="}, R"({"type":"update_settings","excluded_domains":[]})"},
        {{"read_thumbnail", "moment_id=m", "--output", "still.jpg"}, R"({"type":"read_thumbnail","moment_id":"m"})"},
        {{"read_gop_frame", "--output=f.ivf", "segment_id=s", "index=3", "mode=exact"},
         R"({"type":"read_gop_frame","segment_id":"s","index":3,"mode":"exact"})"},
        // As a person types it: the query's words as they are, and a limit by default.
        {{"search", "tangerine"}, R"({"type":"search","query":"tangerine","limit":20})"},
        {{"search", "limit=5", "red", "car"}, R"({"type":"search","limit":5,"query":"red car"})"},
        {{"search", "query=x"}, R"({"type":"search","query":"x","limit":20})"},
        {{"timeline_list", "without_text=true", "before_ms=9", "before_id=m"},
         R"({"type":"timeline_list","without_text":true,"before_ms":9,"before_id":"m"})"},
    };
    for (const auto& c : cases) {
        const auto action = parse(c.arguments);
        ASSERT_TRUE(action) << c.arguments.front() << ": " << action.error();
        ASSERT_EQ(action->kind, CliAction::Kind::send);
        EXPECT_EQ(action->request.line, c.line + "\n") << c.arguments.front();
    }
    const auto raw = parse({"read_thumbnail", "moment_id=m", "--output", "still.jpg"});
    EXPECT_EQ(raw->request.reply, ReplyShape::rawBytes);
    EXPECT_EQ(raw->request.outputFile, std::filesystem::path("still.jpg"));
}

TEST(CliCommandLine, RefusesWhatTheDaemonWouldRefuseBeforeSendingAnything) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const Case cases[] = {
        {{}, "no request type given; see vantorel --help"},
        {{"search"}, "search needs query; it takes: search QUERY [limit=N] [from_ms=MS] [to_ms=MS]"},
        {{"search", "query=x", "limit=-1"}, "limit wants a whole number of 0 or more, not `-1`"},
        {{"search", "query=x", "limit=5", "colour=red"},
         "search has no field `colour`; it takes: search QUERY [limit=N] [from_ms=MS] [to_ms=MS]"},
        {{"search", "query=x", "query=y", "limit=1"}, "query is given twice"},
        {{"search", "tangerine", "query=y"}, "query is given twice"},
        {{"search", "query=y", "tangerine"}, "query is given twice"},
        {{"status", "now"}, "expected field=value, got `now`; see vantorel status --help"},
        {{"read_gop_frame", "segment_id=s", "index=70000", "mode=exact", "--output", "f"},
         "index wants a whole number from 0 to 65535, not `70000`"},
        {{"clear_history", "scope=Today"}, "scope wants one of last_hour|today|all, not `Today`"},
        {{"favorite_set", "moment_id=m", "favorite=yes"}, "favorite wants true or false, not `yes`"},
        {{"read_artifact", "artifact_id=a"}, "read_artifact answers with raw bytes: name a file with --output FILE"},
        {{"status", "--output", "x"},
         "--output is only for the raw-byte replies (read_artifact, read_gop_segment, read_gop_frame, "
         "read_thumbnail)"},
        {{"read_artifact", "artifact_id=a", "--output"}, "--output wants a file name"},
        {{"read_artifact", "artifact_id=a", "--output", "a", "--output=b"}, "--output is given twice"},
        {{"update_settings", "llm_api_key=sk-secret"},
         "llm_api_key is read from standard input (write llm_api_key=- and give the key on standard input), never "
         "from the command line"},
        {{"update_settings", "llm_api_key=-"}, "no llm_api_key on standard input"},
        {{"search", "query=\xff", "limit=1"}, "a value is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const auto action = parse(c.arguments);
        ASSERT_FALSE(action) << (c.arguments.empty() ? "" : c.arguments.front());
        EXPECT_EQ(action.error(), c.error);
    }
}

// A word that names no command is answered with every command and the one it was most likely
// meant as.
TEST(CliCommandLine, AnUnknownWordListsTheCommandsAndNamesTheNearest) {
    const std::pair<const char*, const char*> cases[] = {
        {"statsu", "status"},          {"serch", "search"},  {"timeline_lsit", "timeline_list"},
        {"chat_delte", "chat_delete"}, {"Status", "status"},
    };
    for (const auto& [word, nearest] : cases) {
        const auto action = parse({word});
        ASSERT_FALSE(action) << word;
        EXPECT_TRUE(action.error().starts_with(std::string("unknown command `") + word + "`; the nearest is `" +
                                               nearest + "`. The commands are:\n  ping status record_start "))
            << action.error();
        for (const auto& spec : requestCatalogue()) {
            EXPECT_NE(action.error().find(std::string(" ") + spec.type), std::string::npos) << spec.type;
        }
        EXPECT_TRUE(action.error().ends_with("\nSee vantorel --help, or vantorel COMMAND --help.")) << action.error();
    }
}

TEST(CliCommandLine, ACommandsHelpGivesItsUsage) {
    const auto help = parse({"search", "--help"});
    ASSERT_TRUE(help) << help.error();
    EXPECT_EQ(help->kind, CliAction::Kind::help);
    EXPECT_EQ(help->topic, "search");
    EXPECT_TRUE(requestHelpText("search").starts_with(
        "usage: vantorel search QUERY [limit=N] [from_ms=MS] [to_ms=MS]\n\nfull-text search for QUERY, its words "
        "as written or query=TEXT (limit 20).\n"))
        << requestHelpText("search");
    EXPECT_NE(requestHelpText("clear_history").find("waited for 30 minutes"), std::string::npos);
    EXPECT_EQ(parse({"-h"})->topic, "");
}

TEST(CliCommandLine, TakesTheApiKeyFromStandardInput) {
    const auto action = parse({"update_settings", "llm_api_key=-"}, std::string("sk-1"));
    ASSERT_TRUE(action) << action.error();
    EXPECT_EQ(action->request.line, R"({"type":"update_settings","llm_api_key":"sk-1"})"
                                    "\n");
}

TEST(CliCommandLine, HelpListsEveryRequestWithItsFieldsAndWhereThingsAre) {
    const auto help = parse({"--help"});
    ASSERT_TRUE(help);
    EXPECT_EQ(help->kind, CliAction::Kind::help);
    const ResolvedLocations where{{"/run/v.sock", "/data/V", "/state/V"}, "VANTOREL_SOCKET"};
    const common::Environment environment({{"HOME", "/home/u"}, {"PATH", "/usr/bin"}});
    const auto text = helpText(where, {"/home/u/.local/bin/vantorel", false}, environment);
    EXPECT_EQ(requestCatalogue().size(), 53u);
    for (const auto& spec : requestCatalogue()) {
        EXPECT_NE(text.find(std::string("\n  ") + spec.type), std::string::npos) << spec.type;
        for (const auto& field : spec.fields) {
            EXPECT_NE(text.find(std::string(field.key) + "="), std::string::npos) << spec.type << " " << field.key;
        }
    }
    EXPECT_NE(text.find("  read_thumbnail moment_id=TEXT [max_edge=N] --output FILE\n"), std::string::npos);
    EXPECT_NE(text.find("  vantorel search query=invoice limit=5\n"), std::string::npos);
    EXPECT_NE(text.find("waited for 30 minutes: slot_summarize slot_backfill summarize ask chat_send clear_history.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  socket  /run/v.sock\n          (VANTOREL_SOCKET)\n  data    /data/V\n  logs    /state/V\n"),
              std::string::npos);
    EXPECT_NE(
        text.find("This program is installed at /home/u/.local/bin/vantorel.\nIts folder, /home/u/.local/bin, "
                  "is not on PATH. To put it there, add this line\nto ~/.profile and log in again, or run it in a "
                  "terminal to have it there at once:\n  export PATH=\"$HOME/.local/bin:$PATH\"\n"),
        std::string::npos)
        << text;
    EXPECT_NE(helpText(where, {"/opt/v/vantorel", true}, environment)
                  .find("This program is installed at /opt/v/vantorel.\nIts folder, /opt/v, is on PATH, so the shell "
                        "finds vantorel by its name.\n"),
              std::string::npos);
}

// Whether the program's folder is on PATH, as the shell reads PATH, and the line that puts it
// there.
TEST(CliInstallation, TheProgramsFolderIsOnPathAsTheShellReadsIt) {
    const std::pair<const char*, bool> cases[] = {
        {"/usr/bin:/home/u/.local/bin", true}, {"/usr/bin::/home/u/.local/bin/", true}, {"~/.local/bin:/usr/bin", true},
        {"/home/u/.local/bin/../bin", true},   {"/usr/bin:/home/u/.local", false},      {"", false},
    };
    for (const auto& [path, onPath] : cases) {
        const common::Environment environment({{"HOME", "/home/u"}, {"PATH", path}});
        EXPECT_EQ(installationOf("/home/u/.local/bin/vantorel", environment).folderOnPath, onPath) << path;
    }
    EXPECT_FALSE(installationOf("/home/u/.local/bin/vantorel",
                                common::Environment(common::Environment::Variables{{"HOME", "/home/u"}}))
                     .folderOnPath);
    const common::Environment home(common::Environment::Variables{{"HOME", "/home/u/"}});
    EXPECT_EQ(pathExportLine("/home/u/.local/bin", home), "export PATH=\"$HOME/.local/bin:$PATH\"");
    EXPECT_EQ(pathExportLine("/home/u", home), "export PATH=\"$HOME:$PATH\"");
    EXPECT_EQ(pathExportLine("/home/user2/bin", home), "export PATH=\"/home/user2/bin:$PATH\"");
    EXPECT_EQ(pathExportLine("/opt/a \"b\" $c", home), "export PATH=\"/opt/a \\\"b\\\" \\$c:$PATH\"");
}

// What `vantorel status` says for each state the daemon reports.
TEST(CliStatusSentence, SaysWhetherItRecordsIsPausedOrSuspendedAndWhy) {
    struct Case {
        nlohmann::json data;
        std::string sentence;
    };
    const Case cases[] = {
        {{{"recording_state", "recording"}, {"active_session_id", "s"}}, "Vantorel is recording."},
        {{{"recording_state", "recording"}, {"capture_pause_reason", "overlay"}},
         "Vantorel is recording. Its stills are held while the Vantorel overlay is open."},
        {{{"recording_state", "waiting"}}, "Vantorel is recording and waits for its first still."},
        {{{"recording_state", "stopping"}}, "Vantorel is stopping its recording."},
        {{{"recording_state", "failed"}, {"active_session_id", "s"}, {"last_error", "the disk is full"}},
         "Vantorel is recording but stores nothing for now: the disk is full."},
        {{{"recording_state", "failed"}, {"active_session_id", nullptr}, {"last_error", "the helper failed."}},
         "Vantorel is not recording: the helper failed."},
        {{{"recording_state", "idle"}, {"stop_reason", "lock"}},
         "Vantorel is suspended: the screen is locked. It records again once the screen is unlocked."},
        {{{"recording_state", "idle"}, {"stop_reason", "sleep"}},
         "Vantorel is suspended: the computer went to sleep. It records again once it wakes."},
        {{{"recording_state", "idle"}, {"stop_reason", "menu"}},
         "Vantorel is paused: it was paused from the tray menu. It records again once it is resumed from the tray "
         "menu or the overlay, or with `vantorel record_start`."},
        {{{"recording_state", "idle"}, {"stop_reason", "pause"}},
         "Vantorel is paused: it was paused from the overlay or with `vantorel record_stop`. It records again once "
         "it is resumed from the tray menu or the overlay, or with `vantorel record_start`."},
        {{{"recording_state", "idle"}, {"stop_reason", "lunch"}},
         "Vantorel is paused: its recording was stopped (lunch). It records again once it is resumed from the tray "
         "menu or the overlay, or with `vantorel record_start`."},
        {{{"recording_state", "idle"}},
         "Vantorel is not recording: nothing has started a recording since vantoreld started. The Vantorel "
         "application starts one once its setup is finished and its permissions are granted, unless you paused "
         "it."},
    };
    for (const auto& c : cases) EXPECT_EQ(statusSentence(c.data), c.sentence) << c.data;
}

TEST(CliLocations, TheSocketIsTheVariableElseTheRecordElseTheInstalledDefault) {
    TempDir home;
    const auto config = home.path() / "config";
    const common::Environment environment({{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", config.string()}});
    const auto locations = common::Locations::of(environment);
    const auto record = config / "Vantorel" / "cli.json";
    EXPECT_EQ(locationsRecordPath(locations), record);
    auto resolved = resolveLocations(environment);
    EXPECT_EQ(resolved.locations.socketPath, (home.path() / ".local/share/Vantorel/vantorel.sock").string());
    EXPECT_EQ(resolved.locations.logDirectory, home.path() / ".local/state/Vantorel");

    const CliLocations recorded{"/cache/Vantorel/DevSockets/0123456789abcdef.sock", "/src/.vantorel/v0-data",
                                "/src/.vantorel/logs"};
    ASSERT_TRUE(writeLocationsRecord(*encodeLocations(recorded), locations));
    struct stat info {};
    ASSERT_EQ(::stat(record.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    resolved = resolveLocations(environment);
    EXPECT_EQ(resolved.locations.socketPath, recorded.socketPath);
    EXPECT_EQ(resolved.locations.dataDirectory, recorded.dataDirectory);

    auto named = environment.variables();
    named["VANTOREL_SOCKET"] = "/elsewhere.sock";
    EXPECT_EQ(resolveLocations(common::Environment(named)).locations.socketPath, "/elsewhere.sock");

    // A record another user could have written, or one that does not read, is passed over.
    ::chmod(record.c_str(), 0666);
    resolved = resolveLocations(environment);
    EXPECT_EQ(resolved.locations.socketPath, (home.path() / ".local/share/Vantorel/vantorel.sock").string());
    EXPECT_NE(resolved.socketSource.find("not a private file of this user"), std::string::npos);
    ::chmod(record.c_str(), 0600);
    std::ofstream(record) << R"({"socket":"relative.sock","data_directory":"/d","log_directory":"/l"})";
    EXPECT_NE(resolveLocations(environment).socketSource.find("socket is not an absolute path"), std::string::npos);
}

// Installed clients read the record, so a UTF-8 path keeps its form byte for byte; a path that
// is not UTF-8 has no JSON form and is refused by the member that holds it.
TEST(CliLocations, TheRecordKeepsItsFormForUtf8PathsAndRefusesOtherBytes) {
    const CliLocations utf8{"/run/zo\xc3\xab/vantorel.sock", "/home/zo\xc3\xab/data", "/home/zo\xc3\xab/logs"};
    const auto encoded = encodeLocations(utf8);
    ASSERT_TRUE(encoded) << encoded.error();
    EXPECT_EQ(*encoded,
              "{\n"
              "  \"data_directory\": \"/home/zo\xc3\xab/data\",\n"
              "  \"log_directory\": \"/home/zo\xc3\xab/logs\",\n"
              "  \"socket\": \"/run/zo\xc3\xab/vantorel.sock\"\n"
              "}\n");
    const auto decoded = decodeLocations(*encoded);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->socketPath, utf8.socketPath);
    EXPECT_EQ(decoded->dataDirectory, utf8.dataDirectory);
    EXPECT_EQ(decoded->logDirectory, utf8.logDirectory);

    struct Case {
        CliLocations locations;
        std::string error;
    };
    const Case cases[] = {
        {{"/run/\xff.sock", "/d", "/l"}, "socket is not valid UTF-8"},
        {{"/s.sock", "/home/\xc3(/data", "/l"}, "data_directory is not valid UTF-8"},
        {{"/s.sock", "/d", "/logs/\xed\xa0\x80"}, "log_directory is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const auto refused = encodeLocations(c.locations);
        ASSERT_FALSE(refused) << c.error;
        EXPECT_EQ(refused.error(), c.error);
    }
}

}  // namespace
}  // namespace vantorel::cli
