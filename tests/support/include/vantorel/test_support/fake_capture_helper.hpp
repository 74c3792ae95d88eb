// Fake capture helpers: small bash scripts standing in for the capture helper where a test
// needs a helper to misbehave on demand, or a daemon to record without a display. Each script
// gets `$out`, the staging directory it was given (--output-dir), and `$dir`, the directory the
// script lives in, where a test leaves files for it and finds what it wrote.
// Threading: plain functions over the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::test_support {

// Writes the script `name` into `dir` (mode 0700) and returns its path.
inline std::filesystem::path write_fake_capture_helper(const std::filesystem::path& dir, std::string_view body,
                                                       std::string_view name = "fake-helper") {
    const std::filesystem::path path = dir / name;
    {
        std::ofstream script(path, std::ios::trunc);
        script << "#!/bin/bash\nout=\"$2\"\ndir='" << dir.string() << "'\n" << body << "\n";
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    return path;
}

// Fails at start, before it is ready.
inline constexpr std::string_view kFailingFakeHelper =
    R"(echo '{"event":"failed","code":"startup","message":"helper never became ready"}'; exit 1)";

// Ready at once; every capture_screen command is answered with a copy of "$dir/still.jpg" as
// a screen artifact and, when "$dir/snapshot.json" exists, a copy of it as the still's
// accessibility snapshot; each command line is appended to "$dir/commands"; `stop` (or the
// end of input) ends it cleanly.
inline constexpr std::string_view kRecordingFakeHelper = R"sh(
echo '{"event":"ready","display_id":1,"width":64,"height":48}'
n=0
while IFS= read -r line; do
  printf '%s\n' "$line" >> "$dir/commands"
  case "$line" in
    *'"capture_screen"'*)
      n=$((n+1))
      id=$(printf '%s' "$line" | sed -n 's/.*"request_id":"\([^"]*\)".*/\1/p')
      now=$(date +%s%3N)
      cp "$dir/still.jpg" "$out/screen-$n.jpg"
      echo "{\"event\":\"artifact\",\"kind\":\"screen\",\"path\":\"$out/screen-$n.jpg\",\"content_type\":\"image/jpeg\",\"started_at_ms\":$now,\"ended_at_ms\":$now,\"byte_count\":$(stat -c %s "$out/screen-$n.jpg"),\"request_id\":\"$id\"}"
      if [ -e "$dir/snapshot.json" ]; then
        cp "$dir/snapshot.json" "$out/ax-$n.json"
        echo "{\"event\":\"artifact\",\"kind\":\"accessibility\",\"path\":\"$out/ax-$n.json\",\"content_type\":\"application/json\",\"started_at_ms\":$now,\"ended_at_ms\":$now,\"byte_count\":$(stat -c %s "$out/ax-$n.json"),\"request_id\":\"$id\"}"
      fi
      ;;
    *'"stop"'*) break ;;
  esac
done
echo '{"event":"stopped"}'
)sh";

// The environment of a daemon that records one still a second from the recording helper above
// (its still `still`, written into `dir`), with an OCR worker that answers at once with no text,
// and no video packing, so that the moments a test reads change only as it records.
inline std::map<std::string, std::string> fake_recording_environment(const std::filesystem::path& dir,
                                                                     std::span<const std::uint8_t> still) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "still.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(still.data()), static_cast<std::streamsize>(still.size()));
    const auto helper = write_fake_capture_helper(dir, kRecordingFakeHelper);
    const auto ocr = write_fake_capture_helper(
        dir, R"(cat >/dev/null; echo '{"protocol_version":1,"output":{"type":"ocr","text":"","regions":[]}}')",
        "instant-ocr-worker");
    return {{"VANTOREL_CAPTURE_SHIM", helper.string()},
            {"VANTOREL_NATIVE_MODEL_WORKER", ocr.string()},
            {"VANTOREL_CAPTURE_INTERVAL_SECONDS", "1"},
            {"VANTOREL_GOP_ARCHIVE", "0"}};
}

}  // namespace vantorel::test_support
