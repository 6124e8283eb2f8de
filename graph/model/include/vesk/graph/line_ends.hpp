// Line ends as a file's own editor wrote them: '\n', "\r\n" or a lone '\r'.
#pragma once

#include <string>

namespace vesk::text {

// Turns every carriage return that no line feed follows (classic Mac line ends) into a line
// feed, in place, and answers whether one was turned. Lengths and byte offsets stay, so a
// grammar or a line count that knows only '\n' reads the file's own lines. Linear.
bool lone_cr_to_lf(std::string& s);

}  // namespace vesk::text
