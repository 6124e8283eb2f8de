// Line ends as a file's own editor wrote them: '\n', "\r\n" or a lone '\r'.
#pragma once

#include <string>
#include <string_view>

namespace vesk::text {

// Whether the file's line ends are lone carriage returns (classic Mac): more of them than line
// feeds. In a file of line feeds a stray '\r' (inside a comment or a string) ends no line, as
// git counts lines. Linear.
bool lone_cr_line_ends(std::string_view s);

// In a file whose line ends are lone carriage returns, turns each of them into a line feed, in
// place, and answers whether one was turned; any other file stays as it is. Lengths and byte
// offsets stay, so a grammar or a line count that knows only '\n' reads the file's own lines.
// Linear.
bool lone_cr_to_lf(std::string& s);

}  // namespace vesk::text
