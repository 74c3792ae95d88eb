# What cuts the compile time besides unity builds (cmake/VantorelUnityBuild.cmake): precompiled
# headers for the few third-party headers that dominate it: Asio's coroutine support, nlohmann-json, fmt and GoogleTest (and Qt for the application's targets).
# Parsing them again in every source file costs more than compiling most of our own code.
# VANTOREL_PCH=OFF builds without them (to compare build times, or to check that every file
# includes what it uses).
#
# vantorel_precompile_headers(<target> [ASIO] [JSON] [FMT] [GTEST])
#   Precompiles the named sets for <target>: worth it for a target of many sources of which most
#   include them; a target of few sources pays more to build the header than it saves.
# vantorel_precompile_qt_headers(<target>)
#   The same for a Qt target: the Qt Core headers, plus those of Qt Gui, Qml and Quick when the
#   target links them, and GoogleTest's for a test program. Call it after target_link_libraries.

set(VANTOREL_PCH_ASIO
  <asio/any_io_executor.hpp> <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/detached.hpp>
  <asio/experimental/awaitable_operators.hpp> <asio/io_context.hpp> <asio/post.hpp>
  <asio/steady_timer.hpp> <asio/strand.hpp> <asio/this_coro.hpp> <asio/thread_pool.hpp>
  <asio/use_awaitable.hpp>)
set(VANTOREL_PCH_JSON <nlohmann/json.hpp>)
set(VANTOREL_PCH_FMT <fmt/format.h>)
set(VANTOREL_PCH_GTEST <gtest/gtest.h>)

function(vantorel_precompile_headers target)
  cmake_parse_arguments(P "ASIO;JSON;FMT;GTEST" "" "" ${ARGN})
  if(NOT VANTOREL_PCH)
    return()
  endif()
  set(headers)
  foreach(set_name IN ITEMS ASIO JSON FMT GTEST)
    if(P_${set_name})
      list(APPEND headers ${VANTOREL_PCH_${set_name}})
    endif()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

function(vantorel_precompile_qt_headers target)
  if(NOT VANTOREL_PCH)
    return()
  endif()
  set(headers <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QHash> <QtCore/QList> <QtCore/QObject>
    <QtCore/QString> <QtCore/QTimer> <QtCore/QVariant>)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  # Qt Quick brings Qml and Gui with it.
  set(links)
  foreach(module IN ITEMS Gui Qml Quick)
    if("Qt6::${module}" IN_LIST libraries OR "Qt::${module}" IN_LIST libraries)
      list(APPEND links ${module})
    endif()
  endforeach()
  if("Quick" IN_LIST links)
    list(APPEND links Gui Qml)
  endif()
  if("Gui" IN_LIST links)
    list(APPEND headers <QtGui/QGuiApplication> <QtGui/QImage>)
  endif()
  if("Qml" IN_LIST links)
    list(APPEND headers <QtQml/QQmlEngine> <QtQml/qqmlregistration.h>)
  endif()
  if("Quick" IN_LIST links)
    list(APPEND headers <QtQuick/QQuickItem>)
  endif()
  if("GTest::gtest" IN_LIST libraries)
    list(APPEND headers ${VANTOREL_PCH_GTEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
