// The C and C++ parser: one C, C++ or header file into its per-file parse record (module,
// namespaces, types with their member types, functions and out-of-line members, includes,
// prototype and using facts, local types and call sites). It resolves nothing across files:
// the C/C++ member, scope and include binders of the graph build read what it leaves.
#pragma once

#include <cstdint>
#include <string_view>

#include "vesk/graph/records.hpp"
#include "vesk/parsers/code/parse_error.hpp"
#include "vesk/parsers/code/parse_scratch.hpp"

namespace vesk::parsers::code::c_cpp {

// C: the extension is exactly "c". Cpp: "cpp", "cxx", "hpp", "hxx", "inl", "ipp", "tpp", "cc"
// or "hh". Header: anything else ("h", none, "H"): parsed as C++ and, only when that tree
// holds errors, as C too, keeping the tree with strictly fewer error bytes.
enum class CDialect : uint8_t { C, Cpp, Header };

// By the extension of the last path component, compared byte for byte. Never fails.
CDialect dialect_from_path(std::string_view path);

// Parses one file. `path` goes into POSITION cells and report lines; `module_path` is the
// build's "::"-joined module path with the extension kept ("ui::widget.cpp"). Fails only when
// a grammar is refused or a parse yields no tree (or runs past the file's budget). Thread-safe;
// uses the worker's `scratch` parser (null: one of its own).
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_path, CDialect dialect, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

// The registry's entry: the dialect from `path`, then the parse above.
ParseResult parse_file(std::string_view source, std::string_view path,
                       std::string_view module_path, graph::RepoId repo,
                       ParseScratch* scratch = nullptr);

}  // namespace vesk::parsers::code::c_cpp
