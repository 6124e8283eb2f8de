# The libFuzzer build (VESK_FUZZ). The code is compiled by the project's own compiler with
# AddressSanitizer, UndefinedBehaviorSanitizer and trace-pc/trace-cmp coverage, and linked
# with the libFuzzer runtime that ships with clang (Debian: libclang-rt-14-dev); fuzz/coverage.cpp
# turns the trace-pc hook into libFuzzer's edge counters.
set(VESK_FUZZ_FLAGS -g1 -O1 -fno-omit-frame-pointer -fsanitize=address,undefined
    -fno-sanitize-recover=all -fsanitize-coverage=trace-pc,trace-cmp)
set(VESK_FUZZ_LINK -fsanitize=address,undefined -Wl,--wrap=__sanitizer_cov_trace_pc)

# The runtime is found through clang, which knows where its own runtimes live.
find_program(VESK_CLANG NAMES clang clang-14)
if(VESK_CLANG)
  execute_process(COMMAND ${VESK_CLANG} -print-file-name=libclang_rt.fuzzer-x86_64.a
                  OUTPUT_VARIABLE rt OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${rt}" AND EXISTS "${rt}")
    set(VESK_LIBFUZZER ${rt})
  endif()
endif()
if(NOT VESK_LIBFUZZER)
  message(FATAL_ERROR "libFuzzer runtime not found: run scripts/setup (clang, libclang-rt-14-dev)")
endif()
enable_testing()
