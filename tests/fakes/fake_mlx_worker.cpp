// A fake MLX worker for the daemon's adapter tests: it speaks the worker's line protocol on
// standard input and output, and plays a script instead of running a model, so a test can make
// it misbehave in ways the real worker never does (stray lines, late deltas, wrong ids, exits).
// Usage: fake_mlx_worker <script.json>
// Script: {"load": [action…], "generations": [[action…]…]}. Each generate request plays the
// next generation (counted across worker processes in "<script>.next"); an action is
// {"send": {…}} (a response line; "request_id" defaults to the request's id, "v" to 1),
// {"raw": "text"} (a line as is), {"await": "cancel"} (read the next request line, which then
// names the id), {"sleep_ms": n} or {"exit": code}. The default load answers "ready".
// Every request line is appended to "<script>.requests".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

std::string g_script_path;

void record(const std::string& line) {
    std::ofstream(g_script_path + ".requests", std::ios::app) << line << "\n";
}

std::size_t next_generation() {
    const std::string path = g_script_path + ".next";
    std::size_t next = 0;
    if (std::ifstream in(path); in) in >> next;
    std::ofstream(path, std::ios::trunc) << next + 1;
    return next;
}

bool read_request(json& request) {
    std::string line;
    if (!std::getline(std::cin, line)) return false;
    record(line);
    request = json::parse(line, nullptr, false);
    return true;
}

void write_line(const std::string& line) {
    std::cout << line << "\n" << std::flush;
}

// Plays the actions; false once the worker should end.
bool play(const json& actions, json request) {
    for (const json& action : actions) {
        if (action.contains("send")) {
            json response = action["send"];
            if (!response.contains("v")) response["v"] = 1;
            if (!response.contains("request_id")) response["request_id"] = request.value("request_id", "");
            write_line(response.dump());
        } else if (action.contains("raw")) {
            write_line(action["raw"].get<std::string>());
        } else if (action.contains("await")) {
            if (!read_request(request)) return false;
        } else if (action.contains("sleep_ms")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(action["sleep_ms"].get<int>()));
        } else if (action.contains("exit")) {
            std::exit(action["exit"].get<int>());
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake_mlx_worker <script.json>\n");
        return 2;
    }
    g_script_path = argv[1];
    std::ifstream in(g_script_path);
    const json script = json::parse(in);
    const json default_load = json::array({{{"send", {{"kind", "ready"}, {"runtime", "fake-runtime 1"}}}}});
    json request;
    while (read_request(request)) {
        const std::string kind = request.value("kind", "");
        bool go_on = true;
        if (kind == "load") {
            go_on = play(script.value("load", default_load), request);
        } else if (kind == "generate") {
            const json& generations = script.at("generations");
            const std::size_t index = next_generation();
            if (index < generations.size()) go_on = play(generations[index], request);
        }
        if (!go_on) break;
    }
    return 0;
}
