// What the daemon's capture session does, as the overlay shows it and the tray follows it.
#pragma once

namespace vantorel::app {

// None runs, one waits for its first still, or one records.
enum class CaptureSession { none, waiting, recording };

}  // namespace vantorel::app
