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

# Stops the configure step on arguments a helper does not know, so a misspelt
# keyword fails instead of being read as a source or dependency.
macro(tarnwick_reject_unparsed what)
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${what}: unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
endmacro()

# tarnwick_library(<name> SOURCES ... [PUBLIC ...] [PRIVATE ...])
# A static library whose headers are included from the repository root
# ("core/host/host_platform.h"). PUBLIC dependencies are those its headers
# expose; PRIVATE ones only its sources use. Each library also gets the alias tarnwick::<name without prefix>
# (kest_theme -> tarnwick::kest_theme, tarnwick_runner -> tarnwick::runner),
# so a misspelt dependency fails at configure time.
function(tarnwick_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  tarnwick_reject_unparsed(tarnwick_library)
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${TARNWICK_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  string(REGEX REPLACE "^tarnwick_" "" short ${name})
  add_library(tarnwick::${short} ALIAS ${name})
endfunction()

# The ctest label of the tests declared in the current folder: the first
# folder below tests/ (app, kest, core, ...).
function(tarnwick_test_label out)
  file(RELATIVE_PATH folder ${TARNWICK_ROOT}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" label "${folder}")
  set(${out} ${label} PARENT_SCOPE)
endfunction()

# tarnwick_test(<name> [WHOLE] SOURCES ... [DEPS ...] [ENV A=1 B=2] [NO_SANITIZER reason])
# A GoogleTest program with the shared test main (offscreen QApplication,
# private HOME and XDG_RUNTIME_DIR), registered with ctest under the label
# of its folder (tarnwick_test_label): one entry per case, or with WHOLE one
# entry for the whole program. tarnwick_test_groups() then gives each
# label a target that builds its programs and a list of them. A program
# with NO_SANITIZER (and its reason) stays out of that list, so the
# sanitizer checks do not run it; ctest still does.
function(tarnwick_test name)
  cmake_parse_arguments(ARG "WHOLE" "NO_SANITIZER" "SOURCES;DEPS;ENV" ${ARGN})
  tarnwick_reject_unparsed(tarnwick_test)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tarnwick_test_main ${ARG_DEPS})
  # CMake 3.25 keeps only the first ENVIRONMENT value, so the environment
  # travels through the emulator slot instead.
  set(emulator /usr/bin/env QTWEBENGINE_DISABLE_SANDBOX=1 ${ARG_ENV})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  tarnwick_test_label(label)
  if(ARG_WHOLE)
    # Hundreds of quick cases that share nothing: one entry runs them all,
    # instead of a process (and a Qt start) per case.
    add_test(NAME ${name} COMMAND ${emulator} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS ${label})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
  endif()
  set_property(GLOBAL APPEND PROPERTY TARNWICK_TEST_LABELS ${label})
  if(ARG_NO_SANITIZER)
    return()
  endif()
  list(JOIN emulator "\t" emulator_text)
  set_property(GLOBAL APPEND PROPERTY TARNWICK_TESTS_${label}
    "${name}\t$<TARGET_FILE:${name}>\t${emulator_text}")
endfunction()

# For each test label: the target tarnwick_tests_<label>, which builds the
# label's programs (and what they run), and <build>/tests/<label>.programs,
# one line per program: name, path and the words of the command it runs
# under (/usr/bin/env with its environment), separated by tabs.
# Checks that run whole programs (the sanitizer builds) take them from there,
# so a new test program is in them without an edit. Called once, after
# tests/ is added.
function(tarnwick_test_groups)
  get_property(labels GLOBAL PROPERTY TARNWICK_TEST_LABELS)
  list(REMOVE_DUPLICATES labels)
  foreach(label IN LISTS labels)
    get_property(entries GLOBAL PROPERTY TARNWICK_TESTS_${label})
    set(programs "")
    set(lines "")
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE "\t.*" "" program "${entry}")
      list(APPEND programs ${program})
      string(APPEND lines "${entry}\n")
    endforeach()
    add_custom_target(tarnwick_tests_${label})
    add_dependencies(tarnwick_tests_${label} ${programs})
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tests/${label}.programs CONTENT "${lines}")
  endforeach()
endfunction()

# tarnwick_bench(<name> SOURCES ... [DEPS ...])
function(tarnwick_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  tarnwick_reject_unparsed(tarnwick_bench)
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  # bench/support/ is included from the repository root.
  target_include_directories(${name} PRIVATE ${TARNWICK_ROOT})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_DEPS})
endfunction()
