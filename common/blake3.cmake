# BLAKE3 from the official C sources that Debian ships in librust-blake3-dev. The portable
# code plus every x86 SIMD variant is compiled (each with its own instruction-set flags);
# blake3_dispatch.c picks the fastest one the CPU supports at run time.
file(GLOB VANTOREL_BLAKE3_DIRS LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
list(SORT VANTOREL_BLAKE3_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET VANTOREL_BLAKE3_DIRS 0 VANTOREL_BLAKE3_DIR)
if(NOT VANTOREL_BLAKE3_DIR OR NOT EXISTS ${VANTOREL_BLAKE3_DIR}/blake3.h)
  message(FATAL_ERROR "BLAKE3 C sources not found under /usr/share/cargo/registry (install librust-blake3-dev)")
endif()

set(VANTOREL_BLAKE3_SOURCES
  ${VANTOREL_BLAKE3_DIR}/blake3.c
  ${VANTOREL_BLAKE3_DIR}/blake3_dispatch.c
  ${VANTOREL_BLAKE3_DIR}/blake3_portable.c)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  foreach(variant_and_flags IN ITEMS "sse2:-msse2" "sse41:-msse4.1" "avx2:-mavx2" "avx512:-mavx512f;-mavx512vl")
    string(REPLACE ":" ";" parts "${variant_and_flags}")
    list(POP_FRONT parts variant)
    set(source ${VANTOREL_BLAKE3_DIR}/blake3_${variant}.c)
    list(APPEND VANTOREL_BLAKE3_SOURCES ${source})
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${parts}")
  endforeach()
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  list(APPEND VANTOREL_BLAKE3_SOURCES ${VANTOREL_BLAKE3_DIR}/blake3_neon.c)
endif()
add_library(vantorel_blake3 STATIC ${VANTOREL_BLAKE3_SOURCES})
# Third-party C sources, each written to be compiled alone (file-local helpers of the same name).
set_target_properties(vantorel_blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
target_include_directories(vantorel_blake3 SYSTEM PUBLIC ${VANTOREL_BLAKE3_DIR})

target_link_libraries(vantorel_common PUBLIC vantorel_blake3)
