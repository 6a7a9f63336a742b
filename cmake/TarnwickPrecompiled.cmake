# Precompiled headers. Most of a source's compile time is spent parsing Qt,
# QCoro and the standard library, so every target parses them once per tree:
# three levels, each compiled once by its own small target, and reused by
# every target that sees that level's libraries (tarnwick_precompile_all).
# Only outside headers belong here; ours change too often.

set(TARNWICK_PCH_CORE
  <algorithm> <chrono> <functional> <map> <memory> <optional> <string> <utility> <variant> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QLoggingCategory> <QObject> <QPointer>
  <QProcess> <QRegularExpression> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QVariant>
  <QCoro/QCoroTask> <QCoro/QCoroSignal> <QCoro/QCoroTimer>)
set(TARNWICK_PCH_WIDGETS ${TARNWICK_PCH_CORE}
  <QApplication> <QEvent> <QImage> <QKeyEvent> <QMouseEvent> <QPainter> <QWidget> <QWindow>)
set(TARNWICK_PCH_TESTS ${TARNWICK_PCH_WIDGETS}
  <QTemporaryDir> <gtest/gtest.h> <gmock/gmock.h>)

option(TARNWICK_PRECOMPILE_HEADERS "Precompile the Qt, QCoro and standard headers" ON)

# The test programs and their support code (every target that compiles
# against GoogleTest) are compiled without optimisation: they spend their
# time in the libraries under test, which keep the build type's flags, and
# optimising them would take a third of their compile time. A precompiled
# header must match, so the tests' level gets the same flag.
set(TARNWICK_TEST_OPTIMISATION -O0)

# Every C++ target of <targets> that compiles against GoogleTest.
function(_tarnwick_compile_tests_unoptimised)
  if(NOT TARGET GTest::gtest)
    return()
  endif()
  _tarnwick_real_name(GTest::gtest gtest)
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    _tarnwick_link_closure(${target} closure)
    if(gtest IN_LIST closure)
      target_compile_options(${target} PRIVATE ${TARNWICK_TEST_OPTIMISATION})
    endif()
  endforeach()
endfunction()

# Every target declared in <dir> and below.
function(_tarnwick_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _tarnwick_targets_below(${child} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The real names of every library <target> compiles against: its own link
# libraries, then what they pass on.
function(_tarnwick_link_closure target out)
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  set(seen "")
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(real ${item} ALIASED_TARGET)
    if(real)
      set(item ${real})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_tarnwick_real_name target out)
  get_target_property(real ${target} ALIASED_TARGET)
  if(real)
    set(${out} ${real} PARENT_SCOPE)
  else()
    set(${out} ${target} PARENT_SCOPE)
  endif()
endfunction()

function(_tarnwick_pch_provider name)
  set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The precompiled headers are built with this target.\n")
  endif()
  add_library(${name} OBJECT ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

# Gives every C++ target of the project the precompiled headers of the
# richest level whose libraries it compiles against: tests (GoogleTest and
# widgets), widgets, core (Qt Core and QCoro). Targets below none of them
# (the Qt-free pty library) keep plain compiles. Called once, after every
# folder is added.
function(tarnwick_precompile_all)
  _tarnwick_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(lib Qt6::Core Qt6::Widgets QCoro6::Core)
    _tarnwick_real_name(${lib} real)
    string(MAKE_C_IDENTIFIER ${lib} key)
    set(lib_${key} ${real})
  endforeach()
  if(TARGET GTest::gtest)
    _tarnwick_real_name(GTest::gtest lib_gtest)
  else()
    set(lib_gtest "")
  endif()

  if(NOT TARNWICK_PRECOMPILE_HEADERS)
    _tarnwick_compile_tests_unoptimised(${targets})
    return()
  endif()

  _tarnwick_pch_provider(tarnwick_pch_core Qt6::Core QCoro6::Core)
  target_precompile_headers(tarnwick_pch_core PRIVATE ${TARNWICK_PCH_CORE})
  _tarnwick_pch_provider(tarnwick_pch_widgets Qt6::Widgets QCoro6::Core)
  target_precompile_headers(tarnwick_pch_widgets PRIVATE ${TARNWICK_PCH_WIDGETS})
  if(lib_gtest)
    _tarnwick_pch_provider(tarnwick_pch_tests Qt6::Widgets QCoro6::Core GTest::gtest GTest::gmock)
    target_precompile_headers(tarnwick_pch_tests PRIVATE ${TARNWICK_PCH_TESTS})
    target_compile_options(tarnwick_pch_tests PRIVATE ${TARNWICK_TEST_OPTIMISATION})
  endif()

  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR target MATCHES "^tarnwick_pch_")
      continue()
    endif()
    # Sources include their own moc code (docs/architecture.md), so the
    # target's moc file is all but empty: loading the headers for it would
    # cost more than compiling it.
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      get_target_property(bin ${target} BINARY_DIR)
      set_source_files_properties(${bin}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reused)
      continue()
    endif()
    _tarnwick_link_closure(${target} closure)
    if(NOT lib_Qt6__Core IN_LIST closure OR NOT lib_QCoro6__Core IN_LIST closure)
      continue()
    endif()
    set(level core)
    if(lib_Qt6__Widgets IN_LIST closure)
      set(level widgets)
      if(lib_gtest AND lib_gtest IN_LIST closure)
        set(level tests)
      endif()
    endif()
    if(level STREQUAL tests)
      target_compile_options(${target} PRIVATE ${TARNWICK_TEST_OPTIMISATION})
    endif()
    set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM tarnwick_pch_${level})
    add_dependencies(${target} tarnwick_pch_${level})
  endforeach()
endfunction()
