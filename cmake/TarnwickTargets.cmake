# Shared helpers for declaring the project's targets.

# Adds every immediate sub-folder of the current source folder that has a
# CMakeLists.txt, in name order. Folders declare their own targets, so adding
# a folder never means editing its parent.
function(tarnwick_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# tarnwick_library(<name> SOURCES ... [DEPS ...])
# A static library whose headers are included from the repository root
# ("app/platform/host_platform.h").
function(tarnwick_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${TARNWICK_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tarnwick_test(<name> SOURCES ... [DEPS ...] [ENV A=1 B=2])
# A GoogleTest program with the shared test main (offscreen QApplication,
# private HOME and XDG_RUNTIME_DIR), registered with ctest.
function(tarnwick_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tarnwick_test_main ${ARG_DEPS})
  # CMake 3.25 keeps only the first ENVIRONMENT value, so the environment
  # travels through the emulator slot instead.
  set(emulator /usr/bin/env QTWEBENGINE_DISABLE_SANDBOX=1 ${ARG_ENV})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

# tarnwick_bench(<name> SOURCES ... [DEPS ...])
function(tarnwick_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_DEPS})
endfunction()
