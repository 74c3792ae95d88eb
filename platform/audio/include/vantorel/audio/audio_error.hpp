// Errors of the audio layer: a code for the caller to branch on and the text that names what
// failed, in the words of the library that failed. Plain value; safe to copy between threads.
#pragma once

#include <string>

namespace vantorel::audio {

enum class AudioErrorCode {
    connection_failed,  // the sound server could not be reached or dropped the connection
    stream_failed,      // a recording stream was refused or ended by the server
    unsupported_input,  // the samples cannot be encoded with the requested settings
    encoder_failed,     // the AAC encoder or the MPEG-4 muxer reported an error
    file_failed,        // the segment file could not be created, written or moved into place
};

struct AudioError {
    AudioErrorCode code;
    std::string message;
};

}  // namespace vantorel::audio
