// Errors of the audio layer: a code for the caller to branch on and the text that names what
// failed, in the words of the library that failed. Plain value; safe to copy between threads.
#pragma once

#include <string>

namespace vantorel::audio {

enum class AudioErrorCode {
    ConnectionFailed,  // the sound server could not be reached or dropped the connection
    StreamFailed,      // a recording stream was refused or ended by the server
    UnsupportedInput,  // the samples cannot be encoded with the requested settings
    EncoderFailed,     // the AAC encoder or the MPEG-4 muxer reported an error
    FileFailed,        // the segment file could not be created, written or moved into place
};

struct AudioError {
    AudioErrorCode code;
    std::string message;
};

}  // namespace vantorel::audio
