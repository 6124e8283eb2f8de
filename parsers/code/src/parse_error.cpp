// Display texts of parser entry errors.
#include "vesk/parsers/code/parse_error.hpp"

#include <fmt/format.h>

namespace vesk::parsers::code {

ParseError over_budget_error(double seconds) {
  // The detail holds only the number, rounded to one decimal, and to_string adds the unit; 0.04
  // seconds becomes "0.0".
  return ParseError{ParseError::Kind::OverBudget, fmt::format("{:.1f}", seconds)};
}

ParseError over_memory_error(uint64_t bound_bytes) {
  // The shift divides by 1048576 and drops the remainder, so 1572864 bytes reads as "1" and a
  // bound under one MiB as "0".
  return ParseError{ParseError::Kind::OverMemory, fmt::format("{}", bound_bytes >> 20)};
}

std::string to_string(const ParseError& e) {
  switch (e.kind) {
    case ParseError::Kind::LanguageInit:
      return "tree-sitter language init failed: " + e.detail;
    case ParseError::Kind::OverBudget:
      return "tree-sitter parse stopped: past its budget of " + e.detail + " s of processor time";
    case ParseError::Kind::OutOfMemory:
      return "tree-sitter parse stopped: out of memory";
    case ParseError::Kind::OverMemory:
      return "tree-sitter parse stopped: past its memory bound of " + e.detail + " MiB";
    case ParseError::Kind::ScannerLoop:
      return "tree-sitter parse stopped: the grammar's scanner kept advancing at the end of the text";
    // Leaves the switch for the shared last return, which also gives a text for a kind value that
    // no case matches.
    case ParseError::Kind::NoTree:
      break;
  }
  return "tree-sitter parse produced no tree";
}

}  // namespace vesk::parsers::code
