// Display texts of parser entry errors.
#include "vesk/parsers/code/parse_error.hpp"

namespace vesk::parsers::code {

std::string to_string(const ParseError& e) {
  switch (e.kind) {
    case ParseError::Kind::LanguageInit:
      return "tree-sitter language init failed: " + e.detail;
    case ParseError::Kind::NoTree:
      break;
  }
  return "tree-sitter parse produced no tree";
}

}  // namespace vesk::parsers::code
