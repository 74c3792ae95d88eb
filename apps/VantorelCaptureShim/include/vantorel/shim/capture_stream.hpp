// The capture stream of the helper: started before `ready`, stopped at `stop` or at the end of
// the command input, and the owner of the audio side (segment writers and the excluded-
// application gate). Stills never come from it. Owned by the main task; `set_excluded_bundles`
// and `finish_audio` are called from the main task only.
#pragma once

#include <expected>
#include <memory>
#include <set>
#include <string>

#include "vantorel/screen/front_window.hpp"
#include "vantorel/shim_core/event_writer.hpp"
#include "vantorel/shim_core/options.hpp"
#include "vantorel/shim_core/shim_error.hpp"

namespace vantorel::shim {

class CaptureStream {
public:
    virtual ~CaptureStream() = default;

    virtual std::expected<void, ShimError> start_capture() = 0;
    virtual std::expected<void, ShimError> stop_capture() = 0;
    // Finishes the open audio segments, waiting for each, so that their events are sent before
    // the caller goes on.
    virtual void finish_audio() = 0;
    // Replaces the set of excluded bundle identifiers (already lower-cased) and re-checks the
    // front application at once.
    virtual void set_excluded_bundles(std::set<std::string> bundle_ids) = 0;
};

// The stream for these options: system audio and the microphone from the sound server, with
// the gate polling `front_windows` for the front application. With audio off nothing connects
// to the sound server and the gate only runs the polls that exclusion lists trigger. Fails when
// the sound server cannot be reached.
std::expected<std::unique_ptr<CaptureStream>, ShimError> make_capture_stream(
    const Options& options, EventWriter& events, std::unique_ptr<screen::FrontWindowSource> front_windows);

}  // namespace vantorel::shim
