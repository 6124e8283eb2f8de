// A bound on the grammars' external scanners. A scanner is the grammar's own C code, run by the
// runtime between its progress calls: a loop of it that never ends (the Kotlin scanner skipping
// to white space at the end of a range parsed again, where the text ends and the lookahead stays
// 0 at every advance) gives the progress callback no turn, so the file's budget could not stop
// it and the build never answered. The parsers load each grammar as a copy of its language
// record whose scan function hands the scanner a lexer of this file's: it forwards every call to
// the runtime's lexer, counts the advances made at the end of the text and reads the clock now
// and then; past either bound it leaves the scanner, the parse's progress callback stops the
// parse at its next call, and the file becomes a parse error while the build goes on.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>

namespace vesk::parsers::code {

// Processor time of the calling thread, the clock of every parse budget (ts_node.cpp).
double thread_cpu_seconds();

// The language the parsers set on a parser for `grammar`: a copy of its record (the same
// tables) with the scan function bounded; `grammar` itself when it has no external scanner.
// The copies live as long as the process; safe on any thread.
const TSLanguage* bounded_language(const TSLanguage* grammar);

// What stopped a scanner of this thread's parse. The bound is per thread because the runtime
// hands a scanner no payload of the parse it runs in; a parse arms it and reads it after.
enum class ScanStop : uint8_t { None = 0, AtEnd = 1, OverTime = 2 };
// Arms the bound for the parse about to run on this thread: `deadline` in the thread's
// processor seconds (as ParseBudget::deadline).
void begin_scan_bound(double deadline);
// Whether a scanner was stopped since begin_scan_bound (the progress callback asks it).
ScanStop scan_stopped();
// Disarms the bound; what stopped a scanner of the parse, if anything did.
ScanStop end_scan_bound();

}  // namespace vesk::parsers::code
