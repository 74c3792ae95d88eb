// Every variable the catalogue reads, unset for the scope of a test.
#pragma once

#include "vantorel/test_support/scoped_environment.hpp"

namespace vantorel::models {

inline test_support::ScopedEnvironment clean_environment() {
    return test_support::ScopedEnvironment{{"VANTOREL_MODEL_DIR", nullptr},
                                           {"VANTOREL_ASR_MODEL", nullptr},
                                           {"VANTOREL_DATA_DIR", nullptr},
                                           {"VANTOREL_ASR_REPOSITORY", nullptr},
                                           {"VANTOREL_EMBEDDING_REPOSITORY", nullptr},
                                           {"VANTOREL_EMBEDDING_FILE", nullptr},
                                           {"VANTOREL_EMBEDDING_MODEL", nullptr},
                                           {"VANTOREL_MLX_MODEL", nullptr},
                                           {"VANTOREL_MLX_9B_MODEL", nullptr}};
}

}  // namespace vantorel::models
