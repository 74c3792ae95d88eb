// The language-model worker as the daemon runs it: the program over pipes, with the scripted
// runtime (tests/scripted_runtime.cpp) standing in for the model, and the shipped program for
// the checks that come before any runtime.
#include "vantorel/test_support/build_paths.hpp"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vantorel::test_support::ChildProcess;
using vantorel::test_support::TempDir;

const fs::path kShippedWorker = vantorel::test_support::binary_dir() / "bin" / "vantorel-mlx-vlm-worker";
const fs::path kScriptedWorker = vantorel::test_support::binary_dir() / "tests" / "vantorel-mlx-vlm-worker-scripted";
constexpr std::string_view k4B = "32f3e8ecf65426fc3306969496342d504bfa13f3";
constexpr std::string_view k9B = "938d8919941c6e7efd3c7150eff7fe9d12afa631";

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A model folder that passes every check, with the script the scripted runtime plays.
class ModelFolder {
public:
    explicit ModelFolder(const json& replies = json::array()) : root_(dir_.path() / "model") {
        fs::create_directory(root_);
        for (const char* name : {"chat_template.jinja", "model.safetensors.index.json", "preprocessor_config.json",
                                 "processor_config.json", "tokenizer.json", "tokenizer_config.json",
                                 "video_preprocessor_config.json", "vocab.json", "model.safetensors"}) {
            write_file(root_ / name, "{}");
        }
        write_file(root_ / ".vantorel-ready.json",
                   json{{"repository", "x/y"}, {"revision", k4B}, {"expected_bytes", 1}, {"verified", true}}.dump());
        write_file(root_ / "config.json", R"({"model_type":"qwen3_5"})");
        write_file(root_ / "scripted-runtime.json", json{{"replies", replies}}.dump());
        ::mkfifo((root_ / "pace").c_str(), 0600);
        // Held open for writing, so the runtime's waits end only on a released token.
        pace_fd_ = ::open((root_ / "pace").c_str(), O_RDWR | O_CLOEXEC);
    }
    ~ModelFolder() { ::close(pace_fd_); }

    [[nodiscard]] const fs::path& path() const { return root_; }
    void release_tokens(int count) const {
        for (int i = 0; i < count; ++i) ASSERT_EQ(::write(pace_fd_, "x", 1), 1);
    }
    // The turns the runtime was asked to stream, in order.
    [[nodiscard]] std::vector<json> turns() const {
        std::vector<json> out;
        std::ifstream in(root_ / "turns.jsonl");
        for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
        return out;
    }

private:
    TempDir dir_;
    fs::path root_;
    int pace_fd_ = -1;
};

class Worker {
public:
    explicit Worker(const fs::path& program = kScriptedWorker) : process_(program) {}

    void send_line(const std::string& line) { ASSERT_TRUE(process_.write(line + "\n")); }
    void send(const json& request) { send_line(request.dump()); }
    // The next response line, parsed; a line that is not JSON fails the test.
    json next() {
        const auto line = process_.read_line(std::chrono::seconds(30));
        if (!line) {
            ADD_FAILURE() << "no response line";
            return json();
        }
        return json::parse(*line);
    }
    // Shows that nothing was written for the lines before: the next line answers this probe.
    void expect_no_response_before_probe() {
        send({{"v", 1}, {"kind", "cancel"}, {"request_id", "probe"}});
        EXPECT_EQ(next(), error("probe", "request is not active"));
    }
    json load(const fs::path& dir) {
        send({{"v", 1}, {"kind", "load"}, {"request_id", "load-1"}, {"model_dir", dir.string()}});
        return next();
    }
    ChildProcess& process() { return process_; }

    static json error(const std::string& id, const std::string& message) {
        return {{"v", 1}, {"kind", "error"}, {"request_id", id}, {"error", message}};
    }

private:
    ChildProcess process_;
};

json generate(const std::string& id, const std::vector<std::pair<std::string, std::string>>& messages,
              bool use_kv_cache = false, std::optional<int> max_tokens = 512) {
    json list = json::array();
    for (const auto& [role, content] : messages) list.push_back({{"role", role}, {"content", content}});
    json request{{"v", 1},           {"kind", "generate"},      {"request_id", id},
                 {"messages", list}, {"images", json::array()}, {"use_kv_cache", use_kv_cache}};
    if (max_tokens) request["max_tokens"] = *max_tokens;
    return request;
}

json replies_of(const std::vector<std::vector<std::string>>& chunks, bool paced = false) {
    json replies = json::array();
    for (const auto& reply : chunks) replies.push_back({{"chunks", reply}, {"paced", paced}});
    return replies;
}

// Reads the deltas of one generation up to its last line, which it returns.
json read_generation(Worker& worker, std::vector<std::string>& deltas) {
    for (;;) {
        json line = worker.next();
        if (line.value("kind", "") != "delta") return line;
        deltas.push_back(line.at("text"));
    }
}

TEST(MlxWorkerProtocol, LinesThatAreNotRequestsAreAnsweredOrLoggedAsTheWireSays) {
    Worker worker;
    struct Case {
        std::string line;
        std::optional<json> response;
    };
    const std::vector<Case> cases{
        {"", std::nullopt},
        {"not json", std::nullopt},
        {R"(["v",1])", std::nullopt},
        {R"({"v":"1","kind":"load","request_id":"a"})", std::nullopt},
        {R"({"v":1,"kind":"load"})", std::nullopt},
        {R"({"v":1,"kind":"generate","request_id":"a","messages":[{"role":"user"}]})", std::nullopt},
        {R"({"v":1,"kind":"generate","request_id":"a","max_tokens":1.5})", std::nullopt},
        {R"({"v":1,"kind":"load","request_id":"a","request_id":"b"})", std::nullopt},
        {R"({"v":2,"kind":"load","request_id":"a","model_dir":"/m"})",
         Worker::error("a", "unsupported protocol version 2")},
        {R"({"v":1,"kind":"Load","request_id":"b"})", Worker::error("b", "unknown request kind Load")},
        {R"({"v":1,"kind":"load","request_id":"c"})", Worker::error("c", "load requires model_dir")},
        {R"({"v":1,"kind":"load","request_id":"d","model_dir":null})", Worker::error("d", "load requires model_dir")},
        {R"({"v":1,"kind":"generate","request_id":"e","model_dir":"/x","extra":[1]})",
         Worker::error("e", "load must complete before generate")},
        {R"({"v":1,"kind":"cancel","request_id":"f"})", Worker::error("f", "request is not active")},
    };
    for (const auto& c : cases) {
        worker.send_line(c.line);
        if (c.response) {
            EXPECT_EQ(worker.next(), *c.response) << c.line;
        } else {
            worker.expect_no_response_before_probe();
        }
    }
    // The log gives where a line was malformed, never what it said.
    worker.send_line(
        R"({"v":1,"kind":"generate","request_id":"g","messages":[{"role":"user","content":"my bank PIN is 4321"}],"images":7})");
    worker.send_line("{\"secret diary entry\": ");
    worker.expect_no_response_before_probe();
    worker.process().close_stdin();
    EXPECT_EQ(worker.process().wait().code, 0);
    const std::string log = worker.process().read_stderr();
    EXPECT_NE(log.find("vantorel-mlx-vlm-worker: ignored malformed stdin: expected ident at line 1 column 2\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ignored malformed stdin: invalid type for `images`: expected an array"), std::string::npos);
    EXPECT_EQ(log.find("PIN"), std::string::npos) << log;
    EXPECT_EQ(log.find("diary"), std::string::npos) << log;
    // A duplicate key is input too: only the kind of fault and its place are named.
    EXPECT_NE(log.find("ignored malformed stdin: duplicate field at line 1 column 50\n"), std::string::npos) << log;
}

TEST(MlxWorkerSnapshot, FoldersThatAreNotAVerifiedPinnedSnapshotAreRefused) {
    Worker worker(kShippedWorker);
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> spoil;
        std::string error;
    };
    const auto marker = [](const fs::path& dir, const json& value) {
        write_file(dir / ".vantorel-ready.json", value.dump());
    };
    const std::vector<Case> cases{
        {"no marker, no config",
         [](const fs::path& dir) {
             fs::remove(dir / ".vantorel-ready.json");
             fs::remove(dir / "config.json");
         },
         "model snapshot is missing .vantorel-ready.json"},
        {"no vocabulary", [](const fs::path& dir) { fs::remove(dir / "vocab.json"); },
         "model snapshot is missing vocab.json"},
        {"not verified",
         [&](const fs::path& dir) {
             marker(dir, {{"revision", k4B}, {"verified", false}});
         },
         "model snapshot ready marker has the wrong revision"},
        {"verified as text",
         [&](const fs::path& dir) {
             marker(dir, {{"revision", k4B}, {"verified", "true"}});
         },
         "model snapshot ready marker has the wrong revision"},
        {"unpinned revision",
         [&](const fs::path& dir) {
             marker(dir, {{"revision", "main"}, {"verified", true}});
         },
         "model snapshot ready marker has the wrong revision"},
        {"marker not an object",
         [&](const fs::path& dir) {
             marker(dir, json::array({k4B, true}));
         },
         "model snapshot ready marker has the wrong revision"},
        {"9B revision, single file",
         [&](const fs::path& dir) {
             marker(dir, {{"revision", k9B}, {"verified", true}});
         },
         "model snapshot weights do not match its pinned revision"},
        {"9B revision, first shard only",
         [&](const fs::path& dir) {
             marker(dir, {{"revision", k9B}, {"verified", true}});
             write_file(dir / "model-00001-of-00002.safetensors", "");
         },
         "model snapshot weights do not match its pinned revision"},
        {"4B revision, no weights", [](const fs::path& dir) { fs::remove(dir / "model.safetensors"); },
         "model snapshot weights do not match its pinned revision"},
        {"another model type",
         [](const fs::path& dir) { write_file(dir / "config.json", R"({"model_type":"qwen3_vl"})"); },
         "model is not a Qwen3.5 VLM snapshot"},
        // Both layouts present do no harm; the shipped runtime then says it cannot run here.
        {"4B revision with shards too",
         [](const fs::path& dir) {
             write_file(dir / "model-00001-of-00002.safetensors", "");
             write_file(dir / "model-00002-of-00002.safetensors", "");
         },
         "the vision-language model runtime is not available on this platform"},
        {"9B revision with both shards",
         [&](const fs::path& dir) {
             marker(dir, {{"revision", k9B}, {"verified", true}});
             fs::remove(dir / "model.safetensors");
             write_file(dir / "model-00001-of-00002.safetensors", "");
             write_file(dir / "model-00002-of-00002.safetensors", "");
         },
         "the vision-language model runtime is not available on this platform"},
    };
    for (const auto& c : cases) {
        ModelFolder folder;
        c.spoil(folder.path());
        EXPECT_EQ(worker.load(folder.path()), Worker::error("load-1", c.error)) << c.name;
    }
    // Unreadable JSON is reported with the reader's own text.
    ModelFolder folder;
    write_file(folder.path() / ".vantorel-ready.json", "{\"revision\":");
    const json answer = worker.load(folder.path());
    EXPECT_EQ(answer.at("error"), "could not parse " + (folder.path() / ".vantorel-ready.json").string() +
                                      ": EOF while parsing a value at line 1 column 12");
}

TEST(MlxWorkerGeneration, LoadsOnceAndStreamsCleanedText) {
    ModelFolder folder(replies_of(
        {{"<think>\n\nplan", "</think>\n\n", "Hello", " wor", "ld <|im_", "end|>"}, {"one"}, {"two"}, {"three"}}));
    Worker worker;
    const json ready = worker.load(folder.path());
    EXPECT_EQ(ready.at("kind"), "ready");
    EXPECT_EQ(ready.at("runtime"), "scripted-runtime 1");
    EXPECT_TRUE(ready.at("load_ms").is_number_integer());
    // Once loaded, the first model serves: another folder, even a missing one, is not looked at.
    worker.send({{"v", 1}, {"kind", "load"}, {"request_id", "again"}, {"model_dir", "/nonexistent"}});
    EXPECT_EQ(
        worker.next(),
        (json{
            {"v", 1}, {"kind", "ready"}, {"request_id", "again"}, {"runtime", "scripted-runtime 1"}, {"load_ms", 0}}));

    worker.send(generate("g1",
                         {{"system", "Be brief."},
                          {"user", "earlier question"},
                          {"assistant", "earlier answer"},
                          {"system", "ignored"},
                          {"user", "  What now?"}},
                         false, 0));
    std::vector<std::string> deltas;
    const json final_line = read_generation(worker, deltas);
    // No part of the reasoning block or of the end token is ever shown.
    EXPECT_EQ(deltas, (std::vector<std::string>{"Hello", " wor", "ld"}));
    EXPECT_EQ(final_line.at("kind"), "final");
    EXPECT_EQ(final_line.at("request_id"), "g1");
    EXPECT_EQ(final_line.at("text"), "Hello world");
    EXPECT_EQ(final_line.at("cache"), "full_prefill");
    EXPECT_EQ(final_line.at("usage").at("output_characters"), 11);
    EXPECT_TRUE(final_line.at("usage").at("elapsed_ms").is_number_integer());

    worker.send(generate("g2", {{"user", "x"}}, false, 100000));
    EXPECT_EQ(worker.next().at("text"), "one");
    worker.next();
    worker.send(generate("g3", {{"user", "x"}}, false, std::nullopt));
    EXPECT_EQ(worker.next().at("text"), "two");
    worker.next();
    worker.send(generate("g4", {{"user", "x"}}, false, -5));
    worker.next();
    EXPECT_EQ(worker.next().at("kind"), "final");

    const auto turns = folder.turns();
    ASSERT_EQ(turns.size(), 4u);
    EXPECT_EQ(turns[0].at("instructions"), "Be brief.");
    EXPECT_EQ(turns[0].at("prompt"), "  What now?");
    EXPECT_EQ(turns[0].at("enable_thinking"), false);
    EXPECT_EQ(turns[0].at("image_size"), json::array({512, 512}));
    EXPECT_EQ(turns[0].at("temperature"), 0);
    std::vector<int> limits;
    for (const auto& turn : turns) limits.push_back(turn.at("max_tokens"));
    EXPECT_EQ(limits, (std::vector<int>{1, 4096, 512, 1}));
    EXPECT_TRUE(turns[1].at("instructions").is_null());
}

TEST(MlxWorkerGeneration, FailuresAnswerTheirText) {
    TempDir images;
    write_file(images.path() / "present.jpg", "x");
    ModelFolder folder(json::array({json{{"chunks", {"<think>only thoughts</think>"}}},
                                    json{{"chunks", {"partial"}}, {"error", "the model ran out of memory"}},
                                    json{{"chunks", {"fine"}}}}));
    Worker worker;
    worker.load(folder.path());
    struct Case {
        json request;
        std::vector<json> lines;
    };
    json with_images = generate("i", {{"user", "look"}});
    with_images["images"] = {(images.path() / "present.jpg").string(), "relative/missing.png"};
    const std::vector<Case> cases{
        {generate("a", {{"system", "s"}}), {Worker::error("a", "generate requires a non-empty user message")}},
        {generate("b", {{"user", " \n\t\u2028"}}), {Worker::error("b", "generate requires a non-empty user message")}},
        {with_images, {Worker::error("i", "image does not exist: relative/missing.png")}},
        {generate("c", {{"user", "q"}}), {Worker::error("c", "model returned empty output")}},
        {generate("d", {{"user", "q"}}),
         {{{"v", 1}, {"kind", "delta"}, {"request_id", "d"}, {"text", "partial"}},
          Worker::error("d", "the model ran out of memory")}},
    };
    for (const auto& c : cases) {
        worker.send(c.request);
        for (const auto& line : c.lines) EXPECT_EQ(worker.next(), line) << c.request.dump();
    }
    // A failed generation leaves the worker idle and serving.
    worker.send(generate("e", {{"user", "q"}}));
    EXPECT_EQ(worker.next().at("text"), "fine");
    EXPECT_EQ(worker.next().at("kind"), "final");
}

TEST(MlxWorkerGeneration, CancelStopsTheStreamAndIsItsLastLine) {
    ModelFolder folder(
        json::array({json{{"chunks", {"one", " two", " three", " four"}}, {"paced", true}},
                     json{{"chunks", {"alpha", " beta"}}, {"paced", true}}, json{{"chunks", {"after"}}}}));
    Worker worker;
    worker.load(folder.path());
    worker.send(generate("g1", {{"user", "count"}}));
    folder.release_tokens(2);
    EXPECT_EQ(worker.next().at("text"), "one");
    EXPECT_EQ(worker.next().at("text"), " two");
    // A second generation is refused under its own id while the first runs.
    worker.send(generate("g2", {{"user", "other"}}));
    EXPECT_EQ(worker.next(), Worker::error("g2", "only one generate request may run at a time"));
    worker.send({{"v", 1}, {"kind", "cancel"}, {"request_id", "g1"}});
    EXPECT_EQ(worker.next(), (json{{"v", 1}, {"kind", "cancelled"}, {"request_id", "g1"}}));
    worker.send({{"v", 1}, {"kind", "cancel"}, {"request_id", "g1"}});
    EXPECT_EQ(worker.next(), Worker::error("g1", "request is not active"));

    // The refused request took no reply of the script; the next generation runs normally.
    worker.send(generate("g3", {{"user", "again"}}));
    folder.release_tokens(2);
    std::vector<std::string> deltas;
    EXPECT_EQ(read_generation(worker, deltas).at("text"), "alpha beta");
    EXPECT_EQ(deltas, (std::vector<std::string>{"alpha", " beta"}));
}

TEST(MlxWorkerGeneration, EndOfInputDuringAGenerationEndsTheWorkerWithoutAFinal) {
    ModelFolder folder(json::array({json{{"chunks", {"first", " second"}}, {"paced", true}}}));
    Worker worker;
    worker.load(folder.path());
    worker.send(generate("g1", {{"user", "talk"}}));
    folder.release_tokens(1);
    EXPECT_EQ(worker.next().at("text"), "first");
    worker.process().close_stdin();
    const auto exit = worker.process().wait(std::chrono::seconds(20));
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 0);
    EXPECT_EQ(worker.process().read_rest_of_stdout(), "");
}

TEST(MlxWorkerGeneration, DeltasStopWhereTheCleanedTextNoLongerBeginsWithWhatWasSent) {
    ModelFolder folder(replies_of({{"Cafe", "\u0301 au", " lait"}, {"a <", "b"}, {"Done <"}}));
    Worker worker;
    worker.load(folder.path());
    struct Case {
        std::vector<std::string> deltas;
        std::string final_text;
    };
    // The combining accent joins the sent "e": nothing more streams, the final carries it all.
    const std::vector<Case> cases{{{"Cafe"}, "Cafe\u0301 au lait"}, {{"a", " <b"}, "a <b"}, {{"Done"}, "Done"}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        worker.send(generate("g" + std::to_string(i), {{"user", "q"}}));
        std::vector<std::string> deltas;
        const json final_line = read_generation(worker, deltas);
        EXPECT_EQ(deltas, cases[i].deltas) << i;
        EXPECT_EQ(final_line.at("text"), cases[i].final_text) << i;
    }
}

// Which generations are served by the kept session: only a request whose earlier turns are
// exactly the conversation the session holds, never an unrelated job that shares the system text.
TEST(MlxWorkerCache, KeptSessionServesOnlyTheConversationItHolds) {
    using Messages = std::vector<std::pair<std::string, std::string>>;
    struct Step {
        Messages messages;
        bool use_kv_cache;
        std::string expected;  // "reused", "full_prefill" or an error text
        bool missing_image = false;
    };
    const Messages first{{"system", "S"}, {"user", "u1"}};
    const Messages follow_up{{"system", "S"}, {"user", "u1"}, {"assistant", "answer 1"}, {"user", "u2"}};
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"follow-up of the kept conversation", {{first, true, "full_prefill"}, {follow_up, true, "reused"}}},
        {"unrelated job with the same system text",
         {{first, true, "full_prefill"}, {{{"system", "S"}, {"user", "other"}}, true, "full_prefill"}}},
        {"another system text",
         {{first, true, "full_prefill"},
          {{{"system", "T"}, {"user", "u1"}, {"assistant", "answer 1"}, {"user", "u2"}}, true, "full_prefill"}}},
        {"uncached request in between leaves the session",
         {{first, true, "full_prefill"}, {first, false, "full_prefill"}, {follow_up, true, "reused"}}},
        {"without the cache nothing is kept", {{first, false, "full_prefill"}, {follow_up, true, "full_prefill"}}},
        {"a failed request drops the session",
         {{first, true, "full_prefill"},
          {follow_up, true, "image does not exist: /nonexistent.png", true},
          {follow_up, true, "full_prefill"}}},
        {"an answer the daemon changed is not the kept conversation",
         {{first, true, "full_prefill"},
          {{{"system", "S"}, {"user", "u1"}, {"assistant", "edited"}, {"user", "u2"}}, true, "full_prefill"}}},
        {"longer conversation",
         {{first, true, "full_prefill"},
          {follow_up, true, "reused"},
          {{{"system", "S"},
            {"user", "u1"},
            {"assistant", "answer 1"},
            {"user", "u2"},
            {"assistant", "answer 2"},
            {"user", "u3"}},
           true,
           "reused"}}},
        {"a conversation beyond the bound is not kept",
         {{{{"system", "S"}, {"user", std::string(300 * 1024, 'x')}}, true, "full_prefill"},
          {{{"system", "S"}, {"user", std::string(300 * 1024, 'x')}, {"assistant", "answer 1"}, {"user", "u2"}},
           true,
           "full_prefill"}}},
    };
    for (const auto& c : cases) {
        json replies = json::array();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            replies.push_back({{"chunks", {"answer " + std::to_string(i + 1)}}});
        }
        ModelFolder folder(replies);
        Worker worker;
        worker.load(folder.path());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& step = c.steps[i];
            json request = generate("g" + std::to_string(i), step.messages, step.use_kv_cache);
            if (step.missing_image) request["images"] = {"/nonexistent.png"};
            worker.send(request);
            json line = worker.next();
            if (line.at("kind") == "delta") line = worker.next();
            const std::string outcome =
                line.at("kind") == "final" ? line.at("cache").get<std::string>() : line.value("error", "?");
            EXPECT_EQ(outcome, step.expected) << c.name << ", step " << i;
        }
    }
}

TEST(MlxWorkerCache, CancelledGenerationDropsTheKeptSession) {
    ModelFolder folder(json::array(
        {json{{"chunks", {"answer 1"}}}, json{{"chunks", {"a", "b"}}, {"paced", true}}, json{{"chunks", {"c"}}}}));
    Worker worker;
    worker.load(folder.path());
    const std::vector<std::pair<std::string, std::string>> first{{"system", "S"}, {"user", "u1"}};
    const std::vector<std::pair<std::string, std::string>> follow_up{
        {"system", "S"}, {"user", "u1"}, {"assistant", "answer 1"}, {"user", "u2"}};
    worker.send(generate("g1", first, true));
    worker.next();
    EXPECT_EQ(worker.next().at("cache"), "full_prefill");
    worker.send(generate("g2", follow_up, true));
    folder.release_tokens(1);
    EXPECT_EQ(worker.next().at("text"), "a");
    worker.send({{"v", 1}, {"kind", "cancel"}, {"request_id", "g2"}});
    EXPECT_EQ(worker.next().at("kind"), "cancelled");
    worker.send(generate("g3", follow_up, true));
    worker.next();
    EXPECT_EQ(worker.next().at("cache"), "full_prefill");
}

}  // namespace
