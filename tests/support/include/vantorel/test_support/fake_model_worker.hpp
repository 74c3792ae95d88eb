// A stand-in for vantorel-model-worker, the speech-recognition and embedding worker that this
// build names but does not ship: a shell script written at test time that speaks the worker's
// real wire over its pipes. Every run keeps its request under "<dir>/<capability>/", and a
// speech-recognition run also what it found at the audio path it was given (the bytes, the
// path, the mode) while it ran. It answers with the response set for the capability and exits
// with the status set for it. A held capability's runs wait until the test releases them
// (at most 30 s).
// Threading: one test thread sets replies between runs; runs may overlap.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test_support {

class FakeModelWorker {
public:
    struct Run {
        std::string request;
        // Speech recognition only: the input file as the worker saw it.
        std::string audio_path;
        std::string audio;
        std::string audio_mode;  // octal, as stat prints it
    };

    explicit FakeModelWorker(std::filesystem::path dir) : dir_(std::move(dir)) {
        for (const char* capability : {"asr", "embedding"}) std::filesystem::create_directories(dir_ / capability);
        reply("asr", asr_response("hello from the fake worker", "en"));
        reply("embedding", R"({"protocol_version":1,"output":{"type":"embedding","vector":[0.25,0.5,1.0]}})");
        std::ofstream(program()) << kScriptHead << "dir='" << dir_.string() << "'\n" << kScriptBody;
        std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
    }

    [[nodiscard]] std::filesystem::path program() const { return dir_ / "vantorel-model-worker"; }

    // `capability` is "asr" or "embedding".
    void reply(std::string_view capability, std::string_view response, int exit_status = 0) const {
        std::ofstream(file(capability, ".reply")) << response;
        std::ofstream(file(capability, ".status")) << exit_status;
    }
    void hold(std::string_view capability) const { std::ofstream(file(capability, ".hold")) << ""; }
    void release(std::string_view capability) const { std::filesystem::remove(file(capability, ".hold")); }

    // How many runs of the capability are waiting on hold() now.
    [[nodiscard]] std::size_t held(std::string_view capability) const { return count(capability, ".held"); }

    // Oldest first.
    [[nodiscard]] std::vector<Run> runs(std::string_view capability) const {
        std::vector<std::filesystem::path> requests;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / capability)) {
            if (entry.path().extension() == ".request") requests.push_back(entry.path());
        }
        std::ranges::sort(requests);
        std::vector<Run> found;
        for (auto request : requests) {
            Run run{.request = read(request)};
            run.audio_path = read(request.replace_extension(".audio-path"));
            run.audio = read(request.replace_extension(".audio"));
            run.audio_mode = read(request.replace_extension(".audio-mode"));
            found.push_back(std::move(run));
        }
        return found;
    }

    [[nodiscard]] static std::string asr_response(std::string_view text, std::string_view language) {
        std::string response = R"({"protocol_version":1,"output":{"type":"asr","text":")" + std::string(text) + '"';
        if (!language.empty()) response += R"(,"language":")" + std::string(language) + '"';
        return response + "}}";
    }

private:
    static constexpr const char* kScriptHead = "#!/bin/sh\n";
    // The request has no line feed inside it, so one sed line finds the audio path.
    static constexpr const char* kScriptBody = R"sh(request=$(cat)
case "$request" in
  *'"capability":"asr"'*) capability=asr ;;
  *) capability=embedding ;;
esac
run="$dir/$capability/$(date +%s%N)-$$"
if [ "$capability" = asr ]; then
  audio=$(printf '%s' "$request" | sed -n 's/.*"audio_path":"\([^"]*\)".*/\1/p')
  printf '%s' "$audio" > "$run.audio-path"
  cp "$audio" "$run.audio" 2>/dev/null
  stat -c %a "$audio" 2>/dev/null | tr -d '\n' > "$run.audio-mode"
fi
printf '%s' "$request" > "$run.request"
if [ -e "$dir/$capability.hold" ]; then
  : > "$run.held"
  i=0
  while [ -e "$dir/$capability.hold" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done
  rm -f "$run.held"
fi
cat "$dir/$capability.reply"
exit "$(cat "$dir/$capability.status")"
)sh";

    [[nodiscard]] std::filesystem::path file(std::string_view capability, std::string_view suffix) const {
        return dir_ / (std::string(capability) + std::string(suffix));
    }
    [[nodiscard]] std::size_t count(std::string_view capability, std::string_view extension) const {
        return static_cast<std::size_t>(
            std::ranges::count_if(std::filesystem::directory_iterator(dir_ / capability),
                                  [&](const auto& entry) { return entry.path().extension() == extension; }));
    }
    [[nodiscard]] static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path dir_;
};

}  // namespace vantorel::test_support
