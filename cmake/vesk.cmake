# vesk_library(NAME DIR DEPS...): a static library from DIR/src/**.cpp with DIR/include public.
# Tests: DIR/tests/*_test.cpp, one program per library (vesk_tests below).
function(vesk_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/src/*.c)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${dir}/include PRIVATE ${dir}/src)
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VESK_WARNINGS}>)
  target_link_libraries(${name} PUBLIC vesk_deps ${ARGN})
  if(VESK_FUZZ)
    target_compile_options(${name} PRIVATE ${VESK_FUZZ_FLAGS})
  endif()
  vesk_tests(${name} ${dir})
endfunction()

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
  target_compile_options(${exe} PRIVATE ${VESK_WARNINGS})
  target_include_directories(${exe} PRIVATE ${dir}/src)
  target_link_libraries(${exe} PRIVATE ${lib} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE VESK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Listed when CTest starts, not at build time: building never runs a test program.
  gtest_discover_tests(${exe} TEST_PREFIX "${lib}." DISCOVERY_MODE PRE_TEST
                       DISCOVERY_TIMEOUT 120)
endfunction()
