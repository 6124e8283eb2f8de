// What a file's syntax errors still hide once its parser has read them again: the declaration
// lines inside ERROR nodes at whose rows no declaration starts. A parser hands them to the build
// in FileParse::unread, which names the file and the lines among the parse errors, so a loss
// the grammar forces is never silent. Pure functions; safe on any thread.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "vesk/graph/file_parse.hpp"

namespace vesk::parsers::code {

// Whether the line starting at `at` of `src` opens a declaration the parser makes a node of
// (the language's own test: keywords, modifiers, annotations).
using DeclarationLineTest = bool (*)(std::string_view src, size_t at);

// The declaration lines inside the ERROR nodes of `roots` (the file's tree and the trees of its
// re-parses, whose nodes keep their file positions) that `declares` accepts, whose row (or an
// annotation row right above) starts none of `decl_rows` (the start rows of the declarations
// the parser made, repeats included), and that lie in none of `body_rows` (rows of function and
// property bodies: what is declared there is local), as ranges of rows in file order; a run of
// such lines with no held declaration between them is one range.
std::vector<graph::UnreadRows> unread_declaration_rows(const std::vector<TSNode>& roots,
                                                       std::string_view source,
                                                       std::vector<uint32_t> decl_rows,
                                                       std::vector<graph::UnreadRows> body_rows,
                                                       DeclarationLineTest declares);

// The same, with the rows held read off the POSITION cells of `fp`'s nodes: where every node
// but the MODULE starts, and the spans of its FUNCTION and METHOD nodes as bodies.
std::vector<graph::UnreadRows> unread_rows_past_nodes(const std::vector<TSNode>& roots,
                                                      std::string_view source,
                                                      const graph::FileParse& fp,
                                                      DeclarationLineTest declares);

}  // namespace vesk::parsers::code
