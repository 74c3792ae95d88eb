# Unity builds (VANTOREL_UNITY, on by default, for every target): each target's sources compile in
# batches, each batch one translation unit, since most of a source's compile time is parsing the
# same heavy headers, which a batch parses once. Sources of one target therefore share a scope:
# helpers in their anonymous namespaces need distinct names. A source that cannot join is marked
# SKIP_UNITY_BUILD_INCLUSION where it is listed, with the reason. VANTOREL_UNITY_BATCH_SIZE sets
# the batch of libraries and programs, VANTOREL_UNITY_TEST_BATCH_SIZE that of test programs.
#
# vantorel_write_unity_batches()
#   Called once at the end of the configure step. CMake's own batches name every source by its
#   absolute path, so the compiler cache cannot reuse them from another clone without running
#   the preprocessor on every batch. This writes the batches of every target that has
#   UNITY_BUILD on with paths relative to the checkout (found through `-iquote`), which the
#   cache's direct mode matches in any clone, and turns CMake's own batching off for them. The
#   batched sources stay in the target, marked HEADER_FILE_ONLY, so moc still reads them and the
#   headers beside them. A target that groups some sources by hand (UNITY_BUILD_MODE GROUP: a QML
#   module's byte code) keeps CMake's groups for those. Sources that are generated, outside the
#   checkout, C, in a group, or built with options of their own compile alone, and so does a
#   source that another, unbatched target lists as well.

function(vantorel_collect_targets directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    vantorel_collect_targets(${subdirectory} nested)
    list(APPEND targets ${nested})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# vantorel_source_paths(<target> <out>): the absolute paths of the target's sources (those named
# by a generator expression left out).
function(vantorel_source_paths target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(paths)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\$<")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
      list(APPEND paths ${path})
    endif()
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# vantorel_unity_candidates(<target> <out>): the absolute paths of the target's own C++ sources
# that may join a batch.
function(vantorel_unity_candidates target out)
  vantorel_source_paths(${target} paths)
  set(candidates)
  foreach(path IN LISTS paths)
    if(NOT path MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${path} NORMALIZE inside)
    if(NOT inside)
      continue()
    endif()
    set(alone FALSE)
    foreach(property IN ITEMS GENERATED SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY UNITY_GROUP
        COMPILE_OPTIONS COMPILE_DEFINITIONS)
      get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(alone TRUE)
      endif()
    endforeach()
    if(NOT alone)
      list(APPEND candidates ${path})
    endif()
  endforeach()
  set(${out} ${candidates} PARENT_SCOPE)
endfunction()

function(vantorel_write_unity_batches)
  vantorel_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(ours)
  set(listed_elsewhere)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      vantorel_source_paths(${target} paths)
      list(APPEND listed_elsewhere ${paths})
    else()
      list(APPEND ours ${target})
    endif()
  endforeach()

  # Every target's batches are chosen before any source is marked as batched, so a source two
  # targets share joins the batches of both.
  foreach(target IN LISTS ours)
    vantorel_unity_candidates(${target} candidates_${target})
  endforeach()
  foreach(target IN LISTS ours)
    set(candidates ${candidates_${target}})
    if(listed_elsewhere)
      list(REMOVE_ITEM candidates ${listed_elsewhere})
    endif()
    get_target_property(batch_size ${target} UNITY_BUILD_BATCH_SIZE)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(batch_dir ${binary_dir}/CMakeFiles/${target}.dir/Batches)
    set(batch 0)
    set(content)
    set(members 0)
    set(batches)
    list(LENGTH candidates count)
    set(index 0)
    foreach(path IN LISTS candidates)
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR members "${members} + 1")
      math(EXPR index "${index} + 1")
      if(members EQUAL batch_size OR index EQUAL count)
        set(file ${batch_dir}/batch_${batch}.cxx)
        # Written now, as a plain source that cleaning the build leaves, and only when it
        # changes, so a new configure step rebuilds nothing.
        file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
        list(APPEND batches ${file})
        math(EXPR batch "${batch} + 1")
        set(content)
        set(members 0)
      endif()
    endforeach()
    if(batches)
      get_target_property(mode ${target} UNITY_BUILD_MODE)
      if(NOT mode STREQUAL "GROUP")
        set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
      endif()
      set_source_files_properties(${candidates} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
      # A batch is only includes: nothing in it for moc to read.
      set_source_files_properties(${batches} TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOGEN ON)
      target_sources(${target} PRIVATE ${batches})
      target_compile_options(${target} PRIVATE "SHELL:-iquote ${CMAKE_SOURCE_DIR}")
    endif()
  endforeach()
endfunction()
