// Where a model pack stands, as the model library reports it: on disk (inspection), in a
// download, or in the worker that serves it.
// Threading: plain value.
#pragma once

namespace vantorel::models {

enum class PackState { NotDownloaded, Downloading, Verifying, Paused, Ready, InUse, Failed, Incompatible };

}  // namespace vantorel::models
