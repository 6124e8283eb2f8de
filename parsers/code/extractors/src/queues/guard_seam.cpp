// The queue, event and gRPC scans' view of the file's shared code guard.
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::parsers::code::extractors::queues {

// Sends each question about the file's code to one of two file guards: the caller's shared one
// when it is set, otherwise the one held in own. code_guard_for fills own exactly when shared is
// null, so own can be dereferenced in that case. Each refused offset adds one to dropped.
bool CodeGuard::admits(size_t offset) {
  code_guard::FileGuard* file = shared ? shared : &*own;
  code_guard::CodeGuard g = code_guard::make_code_guard(*file);
  if (code_guard::admits(g, offset)) return true;
  ++dropped;
  return false;
}

LineIndex& CodeGuard::lines() { return (shared ? shared : &*own)->lines; }
uint32_t CodeGuard::line(uint64_t offset) { return line_of_offset(lines(), offset); }

std::string_view CodeGuard::language() const {
  const code_guard::FileGuard* file = shared ? shared : &*own;
  return file->language;
}

CodeGuard code_guard_for(code_guard::FileGuard* shared, std::string_view text,
                         std::string_view path) {
  CodeGuard g;
  g.shared = shared;
  if (!shared) g.own = code_guard::make_file_guard(text, path);
  return g;
}

}  // namespace vesk::parsers::code::extractors::queues
