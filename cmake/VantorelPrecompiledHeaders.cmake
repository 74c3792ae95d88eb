# What cuts the compile time besides unity builds (cmake/VantorelUnityBuild.cmake): precompiled
# headers for the few third-party headers that dominate it: Asio's coroutine support,
# nlohmann-json, fmt and GoogleTest, and Qt for the application's targets. Parsing them again in
# every batch costs more than compiling most of our own code. VANTOREL_PCH=OFF builds without them
# (to compare build times, or to check that every file includes what it uses).
#
# Each set is precompiled once, by an owner target that does nothing else, and every target that
# uses it reuses the owner's header: building one costs about as much as a batch, and four of
# them serve the whole tree. GCC takes a precompiled header only when the compile flags match and
# every macro it was built with is defined alike, and refuses it when the user defines a macro the
# headers test; so an owner has only the flags and definitions all its users share, and a user
# that differs fails to compile (-Werror=invalid-pch) instead of silently parsing the headers.
#
# vantorel_add_precompiled_headers()
#   Makes the two plain C++ owners; called once, after the common library exists. (The Qt owners
#   are made where Qt is found, by vantorel_add_qt_precompiled_headers().)
# vantorel_precompile_headers(<target>)
#   A plain C++ target reuses the Asio, json and fmt header, with GoogleTest's for a test
#   program: worth it for a target of several batches that include them.
# vantorel_precompile_qt_headers(<target>)
#   A Qt target reuses the Qt Core, Gui, Qml and Quick header, with GoogleTest's for a test
#   program. Call it after target_link_libraries.

set(VANTOREL_PCH_PLAIN
  <asio/any_io_executor.hpp> <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/detached.hpp>
  <asio/experimental/awaitable_operators.hpp> <asio/io_context.hpp> <asio/post.hpp>
  <asio/steady_timer.hpp> <asio/strand.hpp> <asio/this_coro.hpp> <asio/thread_pool.hpp>
  <asio/use_awaitable.hpp> <nlohmann/json.hpp> <fmt/format.h>)
set(VANTOREL_PCH_QT
  <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QHash> <QtCore/QList> <QtCore/QObject>
  <QtCore/QString> <QtCore/QTimer> <QtCore/QVariant> <QtGui/QGuiApplication> <QtGui/QImage>
  <QtQml/QQmlEngine> <QtQml/qqmlregistration.h> <QtQuick/QQuickItem>)
set(VANTOREL_PCH_GTEST <gtest/gtest.h>)

# vantorel_add_pch_owner(<owner> HEADERS <header>... LIBS <target>...): a target that only
# precompiles HEADERS, with the flags and definitions LIBS give their users.
function(vantorel_add_pch_owner owner)
  cmake_parse_arguments(O "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${owner}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Compiled only for the precompiled header beside it.\n")
  add_library(${owner} OBJECT ${source})
  set_target_properties(${owner} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
  target_link_libraries(${owner} PRIVATE ${O_LIBS} vantorel_warnings)
  target_precompile_headers(${owner} PRIVATE ${O_HEADERS})
endfunction()

function(vantorel_add_precompiled_headers)
  if(NOT VANTOREL_PCH)
    return()
  endif()
  vantorel_add_pch_owner(vantorel_pch HEADERS ${VANTOREL_PCH_PLAIN} LIBS vantorel_common)
  vantorel_add_pch_owner(vantorel_test_pch HEADERS ${VANTOREL_PCH_PLAIN} ${VANTOREL_PCH_GTEST}
    LIBS vantorel_common vantorel_test_flags)
endfunction()

# Qt Core alone: its include folder reaches every module's headers, and a module's definitions
# (QT_GUI_LIB and the like) are not ones every Qt target has.
function(vantorel_add_qt_precompiled_headers)
  if(NOT VANTOREL_PCH)
    return()
  endif()
  vantorel_add_pch_owner(vantorel_qt_pch HEADERS ${VANTOREL_PCH_QT} LIBS Qt6::Core)
  vantorel_add_pch_owner(vantorel_qt_test_pch HEADERS ${VANTOREL_PCH_QT} ${VANTOREL_PCH_GTEST}
    LIBS Qt6::Core vantorel_test_flags)
  foreach(owner IN ITEMS vantorel_qt_pch vantorel_qt_test_pch)
    target_compile_definitions(${owner} PRIVATE QT_NO_KEYWORDS)
  endforeach()
endfunction()

# vantorel_without_reentrant(<pkg-config target>): drops `-pthread` and `-D_REENTRANT` from what a
# library's pkg-config file has its users compile with (linking keeps -pthread). With glibc both
# only define _REENTRANT, which glibc no longer reads (features.h); glibc's headers test it, though,
# so a Qt target defining it could not take the shared Qt header the others take.
function(vantorel_without_reentrant target)
  get_target_property(options ${target} INTERFACE_COMPILE_OPTIONS)
  list(REMOVE_ITEM options -pthread -D_REENTRANT)
  set_target_properties(${target} PROPERTIES INTERFACE_COMPILE_OPTIONS "${options}")
endfunction()

# vantorel_reuse_pch(<target> <plain owner> <test owner>): the test owner's header for a test program.
function(vantorel_reuse_pch target plain_owner test_owner)
  if(NOT VANTOREL_PCH)
    return()
  endif()
  get_target_property(libraries ${target} LINK_LIBRARIES)
  set(owner ${plain_owner})
  if("vantorel_test_flags" IN_LIST libraries)
    set(owner ${test_owner})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
  target_compile_options(${target} PRIVATE -Werror=invalid-pch)
endfunction()

function(vantorel_precompile_headers target)
  vantorel_reuse_pch(${target} vantorel_pch vantorel_test_pch)
endfunction()

function(vantorel_precompile_qt_headers target)
  vantorel_reuse_pch(${target} vantorel_qt_pch vantorel_qt_test_pch)
endfunction()
