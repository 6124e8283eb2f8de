# The tree-sitter runtime and grammars, compiled from the pinned npm sources.
set(VESK_NODE_MODULES ${CMAKE_SOURCE_DIR}/third_party/grammars/node_modules)
if(NOT EXISTS ${VESK_NODE_MODULES}/tree-sitter/vendor/tree-sitter/lib/src/lib.c)
  message(FATAL_ERROR "grammar sources missing: run scripts/setup")
endif()

set(TS_LIB ${VESK_NODE_MODULES}/tree-sitter/vendor/tree-sitter/lib)
add_library(tree_sitter STATIC ${TS_LIB}/src/lib.c)
target_include_directories(tree_sitter SYSTEM PUBLIC ${TS_LIB}/include PRIVATE ${TS_LIB}/src)
target_compile_options(tree_sitter PRIVATE -O2 -w)
target_compile_definitions(tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
if(VESK_FUZZ)
  # The runtime runs under AddressSanitizer with the parsers; coverage is counted in the
  # parsers only (tracing the lexer's compares would slow every run several times).
  target_compile_options(tree_sitter PRIVATE -g1 -fno-omit-frame-pointer -fsanitize=address)
endif()

# vesk_grammar(TARGET SRC_DIR): parser.c (+ scanner.c) of one grammar; the target exports
# the grammar's tree_sitter_<lang>() entry point.
function(vesk_grammar name src)
  set(files ${src}/parser.c)
  if(EXISTS ${src}/scanner.c)
    list(APPEND files ${src}/scanner.c)
  endif()
  add_library(${name} STATIC ${files})
  target_include_directories(${name} PRIVATE ${src})
  # Generated tables are huge; -O1 keeps compile time sane with no measurable parse cost.
  target_compile_options(${name} PRIVATE -O1 -w)
  target_link_libraries(${name} PUBLIC tree_sitter)
endfunction()

vesk_grammar(ts_grammar_c ${VESK_NODE_MODULES}/tree-sitter-c/src)
vesk_grammar(ts_grammar_cpp ${VESK_NODE_MODULES}/tree-sitter-cpp/src)
vesk_grammar(ts_grammar_c_sharp ${VESK_NODE_MODULES}/tree-sitter-c-sharp/src)
vesk_grammar(ts_grammar_clojure ${VESK_NODE_MODULES}/tree-sitter-clojure-orchard/src)
vesk_grammar(ts_grammar_dart ${VESK_NODE_MODULES}/@sengac/tree-sitter-dart/src)
vesk_grammar(ts_grammar_elixir ${VESK_NODE_MODULES}/tree-sitter-elixir/src)
vesk_grammar(ts_grammar_go ${VESK_NODE_MODULES}/tree-sitter-go/src)
vesk_grammar(ts_grammar_hcl ${VESK_NODE_MODULES}/@tree-sitter-grammars/tree-sitter-hcl/src)
vesk_grammar(ts_grammar_java ${VESK_NODE_MODULES}/tree-sitter-java/src)
# The Kotlin grammar's parser.c is 22 MB of generated tables. It is compiled once, as an object
# of its own, with the same flags in every build type (optimised, no debug info, no sanitizer
# instrumentation), so a debug and a release build share one compile in the compiler cache;
# its scanner is built like any other grammar's.
set(kotlin_src ${VESK_NODE_MODULES}/@tree-sitter-grammars/tree-sitter-kotlin/src)
add_library(ts_grammar_kotlin_tables OBJECT ${kotlin_src}/parser.c)
target_include_directories(ts_grammar_kotlin_tables PRIVATE ${kotlin_src} ${TS_LIB}/include)
target_compile_options(ts_grammar_kotlin_tables PRIVATE -O1 -g0 -w -fno-sanitize=all)
add_library(ts_grammar_kotlin STATIC ${kotlin_src}/scanner.c
            $<TARGET_OBJECTS:ts_grammar_kotlin_tables>)
target_include_directories(ts_grammar_kotlin PRIVATE ${kotlin_src})
target_compile_options(ts_grammar_kotlin PRIVATE -O1 -w)
target_link_libraries(ts_grammar_kotlin PUBLIC tree_sitter)
vesk_grammar(ts_grammar_php ${VESK_NODE_MODULES}/tree-sitter-php/php/src)
vesk_grammar(ts_grammar_python ${VESK_NODE_MODULES}/tree-sitter-python/src)
vesk_grammar(ts_grammar_ruby ${VESK_NODE_MODULES}/tree-sitter-ruby/src)
vesk_grammar(ts_grammar_rust ${VESK_NODE_MODULES}/tree-sitter-rust/src)
vesk_grammar(ts_grammar_scala ${VESK_NODE_MODULES}/tree-sitter-scala/src)
vesk_grammar(ts_grammar_solidity ${VESK_NODE_MODULES}/tree-sitter-solidity/src)
vesk_grammar(ts_grammar_swift ${VESK_NODE_MODULES}/tree-sitter-swift/src)
# The Swift scanner asks calloc for zero elements for the state it uses: see the header.
set_source_files_properties(${VESK_NODE_MODULES}/tree-sitter-swift/src/scanner.c PROPERTIES
                            COMPILE_OPTIONS "-include;${CMAKE_SOURCE_DIR}/cmake/swift_scanner_alloc.h")
vesk_grammar(ts_grammar_typescript ${VESK_NODE_MODULES}/tree-sitter-typescript/typescript/src)
vesk_grammar(ts_grammar_tsx ${VESK_NODE_MODULES}/tree-sitter-typescript/tsx/src)
