// vantorel: the command-line client. One request per run over the daemon's socket:
//     vantorel <type> [field=value ...]
// Values that read as JSON (numbers, true/false/null, quoted strings, arrays, objects) are sent
// as such, anything else as a string. The reply's data is printed as JSON; a raw-byte reply is
// written to the file named by --output. Exits 1 with the error text on failure.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vantorel/recall_client/line_transport.hpp"
#include "vantorel/recall_client/recall_records.hpp"
#include "vantorel/recall_client/socket_path.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: vantorel <request type> [field=value ...] [--output FILE]\n");
        return argc < 2 ? 2 : 0;
    }
    nlohmann::json request = {{"type", argv[1]}};
    std::optional<std::string> output;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--output" && i + 1 < argc) {
            output = argv[++i];
            continue;
        }
        const auto equals = argument.find('=');
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "vantorel: expected field=value, got %s\n", argument.c_str());
            return 2;
        }
        const std::string key = argument.substr(0, equals);
        const std::string value = argument.substr(equals + 1);
        const auto parsed = nlohmann::json::parse(value, nullptr, false);
        request[key] = parsed.is_discarded() ? nlohmann::json(value) : parsed;
    }
    namespace transport = vantorel::recall_client::UnixLineTransport;
    const auto socket = vantorel::recall_client::VantorelSocketPath::clientDefault();
    if (output) {
        auto payload = transport::exchangeArtifact(socket, request.dump());
        if (!payload) {
            std::fprintf(stderr, "vantorel: %s\n", payload.error().description().c_str());
            return 1;
        }
        std::ofstream file(*output, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(payload->bytes.data()),
                   static_cast<std::streamsize>(payload->bytes.size()));
        if (!file) {
            std::fprintf(stderr, "vantorel: cannot write %s\n", output->c_str());
            return 1;
        }
        return 0;
    }
    const auto reply = transport::exchange(socket, request.dump(), transport::kReceiveTimeoutSeconds);
    if (!reply) {
        std::fprintf(stderr, "vantorel: %s\n", reply.error().description().c_str());
        return 1;
    }
    const auto envelope = nlohmann::json::parse(*reply, nullptr, false);
    if (envelope.is_discarded() || !envelope.is_object()) {
        std::fprintf(stderr, "vantorel: the daemon's reply is not JSON\n");
        return 1;
    }
    if (envelope.value("ok", false) != true) {
        const auto error = envelope.find("error");
        std::fprintf(
            stderr, "vantorel: %s\n",
            error != envelope.end() && error->is_string() ? error->get<std::string>().c_str() : "request failed");
        return 1;
    }
    const auto data = envelope.find("data");
    std::cout << (data != envelope.end() ? data->dump(2) : std::string("null")) << "\n";
    return 0;
}
