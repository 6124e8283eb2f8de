// The one seam between the queue scans and the file's code guard. Until the shared guard of
// the extractor framework is linked here, every offset counts as code and the guard reports
// no language, so the scans find what a guard-less reading finds.
#include "vesk/parsers/code/extractors/queues.hpp"

namespace vesk::parsers::code::extractors::queues {

bool CodeGuard::admits(size_t offset) {
  ran = true;
  if (!admits_fn || admits_fn(text, language, offset)) return true;
  ++dropped;
  return false;
}

CodeGuard code_guard_for(std::string_view text, std::string_view) { return CodeGuard{text, {}}; }

}  // namespace vesk::parsers::code::extractors::queues
