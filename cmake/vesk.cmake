# vesk_library(NAME DIR DEPS...): a static library from DIR/src/**.cpp with DIR/include public.
# Tests: DIR/tests/*_test.cpp, one program per library (vesk_tests below).
# Precompiled headers (cmake/pch/): the common headers are compiled once per build and reused
# by every library and test program (REUSE_FROM needs the same flags, which they share). The
# fuzz build instruments its libraries with flags of its own and goes without. Under the
# compiler cache they are off by default: a rebuilt header is never byte-identical, so every
# object compiled with it would miss the cache in every other build folder.
set(vesk_pch_default ON)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(vesk_pch_default OFF)
endif()
option(VESK_PCH "Precompile the common headers once per build" ${vesk_pch_default})
function(vesk_pch_donors)
  if(NOT VESK_PCH OR VESK_FUZZ)
    return()
  endif()
  set(pch_dir ${CMAKE_SOURCE_DIR}/cmake/pch)
  add_library(vesk_pch OBJECT ${pch_dir}/pch.cpp)
  target_include_directories(vesk_pch PRIVATE ${CMAKE_SOURCE_DIR}/graph/model/include)
  target_link_libraries(vesk_pch PRIVATE vesk_deps)
  target_compile_options(vesk_pch PRIVATE ${VESK_WARNINGS})
  target_precompile_headers(vesk_pch PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${pch_dir}/vesk_pch.hpp>)
  if(VESK_TESTS)
    add_library(vesk_pch_tests OBJECT ${pch_dir}/pch.cpp)
    target_include_directories(vesk_pch_tests PRIVATE ${CMAKE_SOURCE_DIR}/graph/model/include)
    target_link_libraries(vesk_pch_tests PRIVATE vesk_deps GTest::gtest)
    target_compile_options(vesk_pch_tests PRIVATE ${VESK_WARNINGS} ${VESK_TEST_OPT})
    target_precompile_headers(vesk_pch_tests PRIVATE
                              $<$<COMPILE_LANGUAGE:CXX>:${pch_dir}/vesk_pch_tests.hpp>)
  endif()
endfunction()

# Unity builds: a library's sources are compiled a few files to a unit, so the headers and
# the template code they share are compiled once per unit rather than once per file. File-local
# names (anonymous namespaces) must then be unique across a library; a clash is a compile
# error naming both. The libraries listed in VESK_UNITY_EXCLUDE still repeat such names. On in
# every build, the compiler cache's too, so that a clash shows in its author's own build and
# not first in CI.
option(VESK_UNITY "Compile each library a few files to a unit" ON)
set(VESK_UNITY_BATCH 4 CACHE STRING
    "Files per unity unit, 1 to 8 (more: cheaper full builds, slower rebuilds of one file)")
# Every value in that range builds: no two files of one library share a helper's name in their
# anonymous namespaces. A larger unit would first have to be checked for such names.
if(NOT VESK_UNITY_BATCH MATCHES "^[1-8]$")
  message(FATAL_ERROR "VESK_UNITY_BATCH must be a whole number from 1 to 8, not '${VESK_UNITY_BATCH}'")
endif()
set(VESK_UNITY_EXCLUDE "")

# vesk_use_pch(TARGET [tests]): TARGET compiles with the libraries' (or the tests') header.
function(vesk_use_pch target)
  set(donor vesk_pch)
  if(ARGN)
    set(donor vesk_pch_tests)
  endif()
  if(TARGET ${donor})
    target_precompile_headers(${target} REUSE_FROM ${donor})
    # The header was compiled position-independent for libraries; a program's default -fPIE
    # would not match it (the later -fPIC replaces it, and such objects link into programs).
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_compile_options(${target} PRIVATE -fPIC)
    endif()
    # The header is C++: a target's C files compile without it.
    get_target_property(srcs ${target} SOURCES)
    list(FILTER srcs INCLUDE REGEX "\\.c$")
    if(srcs)
      set_source_files_properties(${srcs} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
endfunction()

function(vesk_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/src/*.c)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${dir}/include PRIVATE ${dir}/src)
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VESK_WARNINGS}>)
  target_link_libraries(${name} PUBLIC vesk_deps ${ARGN})
  if(VESK_FUZZ)
    target_compile_options(${name} PRIVATE ${VESK_FUZZ_FLAGS})
  endif()
  vesk_use_pch(${name})
  if(VESK_UNITY AND NOT VESK_FUZZ AND NOT name IN_LIST VESK_UNITY_EXCLUDE)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VESK_UNITY_BATCH})
  endif()
  vesk_tests(${name} ${dir})
endfunction()

# The test programs' own code is optimised lightly in a release build: the code under test is
# the libraries' (fully optimised), and -O3 on the test files cost about a third of the build.
set(VESK_TEST_OPT $<$<CONFIG:Release>:-O1>)

# One GoogleTest program per library from every DIR/tests/*_test.cpp (a new test file joins
# on the next configure); each test case is its own CTest test, "<lib>.<Suite>.<Name>".
# The files share one program, so their file-local helpers stay in anonymous namespaces.
function(vesk_tests lib dir)
  if(NOT VESK_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  set(exe ${lib}_tests)
  add_executable(${exe} ${tests})
  target_compile_options(${exe} PRIVATE ${VESK_WARNINGS} ${VESK_TEST_OPT})
  target_include_directories(${exe} PRIVATE ${dir}/src)
  target_link_libraries(${exe} PRIVATE ${lib} GTest::gtest GTest::gtest_main)
  if(NOT TARGET vesk_test_source_dir)
    add_library(vesk_test_source_dir STATIC ${CMAKE_SOURCE_DIR}/cmake/test_source_dir.cpp)
    target_compile_definitions(vesk_test_source_dir PRIVATE VESK_SOURCE_PATH="${CMAKE_SOURCE_DIR}")
  endif()
  # VESK_SOURCE_DIR (cmake/test_source_dir.hpp): the precompiled test header brings it in.
  if(NOT TARGET vesk_pch_tests)
    target_compile_options(${exe} PRIVATE -include ${CMAKE_SOURCE_DIR}/cmake/test_source_dir.hpp)
  endif()
  target_link_libraries(${exe} PRIVATE vesk_test_source_dir)
  vesk_use_pch(${exe} tests)
  # Batched like the libraries: the test files of one library share most of their headers.
  # A file joins a batch only when its helpers sit in a namespace named after the file
  # (`namespace view_test {`); one whose helpers are file-local (an anonymous namespace, or
  # none) compiles alone, since its names would meet another file's in the unit.
  if(VESK_UNITY)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VESK_UNITY_BATCH})
    foreach(t ${tests})
      get_filename_component(stem ${t} NAME_WE)
      file(STRINGS ${t} own REGEX "^namespace ${stem} {" LIMIT_COUNT 1)
      file(STRINGS ${t} anonymous REGEX "^namespace {" LIMIT_COUNT 1)
      if(NOT own OR anonymous)
        set_source_files_properties(${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  # Listed when CTest starts, not at build time: building never runs a test program.
  gtest_discover_tests(${exe} TEST_PREFIX "${lib}." DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                       DISCOVERY_TIMEOUT 120)
endfunction()
