// Where a model pack stands, as the model library reports it: on disk (inspection), in a
// download, or in the worker that serves it. It is the state the daemon's replies carry.
// Threading: plain value.
#pragma once

#include "vantorel/contract/model_records.hpp"

namespace vantorel::models {

using PackState = contract::ModelPackState;

}  // namespace vantorel::models
