// The bound on the grammars' external scanners (see scan_bound.hpp).
#include "scan_bound.hpp"

// The runtime's language and lexer records (the header every generated grammar is built with),
// needed to copy a language record and to stand a lexer in for the runtime's. Kept out of the
// unity batches: it defines macros for generated code.
#include <parser.h>

#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

namespace vesk::parsers::code {
namespace {

using ScanFn = bool (*)(void*, TSLexer*, const bool*);

// Advances a scan call may make at the end of the text before it counts as a loop: the runtime
// leaves the lookahead at 0 there and moves no further, so a scanner still advancing is waiting
// for a character that cannot come. Real scanners make a few at most (a keyword compared
// letter by letter).
constexpr uint32_t kAdvancesAtEnd = 4096;
// Advances between two reads of the thread's clock (a system call): a scan call over a long
// text still meets the file's deadline within microseconds.
constexpr uint32_t kAdvancesPerClockRead = 1u << 14;

// The parse under way on this thread (see begin_scan_bound).
struct ThreadBound {
  bool armed = false;
  double deadline = 0;  // in thread_cpu_seconds
  ScanStop stop = ScanStop::None;
};
thread_local ThreadBound bound;

// The lexer a bounded scan hands the scanner: its first member is what the scanner sees, so the
// functions below find the record from the scanner's pointer.
struct BoundedLexer {
  TSLexer lexer;
  TSLexer* inner = nullptr;   // the runtime's lexer
  uint32_t at_end = 0;        // advances made at the end of the text
  uint32_t since_clock = 0;   // advances since the clock was last read
  std::jmp_buf leave;         // back to bounded_scan, out of the scanner
};
static_assert(std::is_standard_layout_v<BoundedLexer> && offsetof(BoundedLexer, lexer) == 0);

BoundedLexer& outer(const TSLexer* l) {
  return *reinterpret_cast<BoundedLexer*>(const_cast<TSLexer*>(l));
}

// Leaves the scanner: its C frames hold nothing that needs undoing (its state is its payload,
// which the runtime restores before every scan), and no frame of this file between the
// setjmp and here has a destructor.
[[noreturn]] void leave_scanner(BoundedLexer& b, ScanStop why) {
  if (bound.armed) bound.stop = why;
  std::longjmp(b.leave, 1);
}

void bounded_advance(TSLexer* l, bool skip) {
  BoundedLexer& b = outer(l);
  b.inner->advance(b.inner, skip);
  l->lookahead = b.inner->lookahead;
  if (l->lookahead == 0 && b.inner->eof(b.inner) && ++b.at_end > kAdvancesAtEnd)
    leave_scanner(b, ScanStop::AtEnd);
  if (++b.since_clock == kAdvancesPerClockRead) {
    b.since_clock = 0;
    if (bound.armed && thread_cpu_seconds() > bound.deadline) leave_scanner(b, ScanStop::OverTime);
  }
}

void bounded_mark_end(TSLexer* l) {
  BoundedLexer& b = outer(l);
  b.inner->mark_end(b.inner);
}

uint32_t bounded_get_column(TSLexer* l) {
  BoundedLexer& b = outer(l);
  const uint32_t column = b.inner->get_column(b.inner);
  l->lookahead = b.inner->lookahead;  // the runtime may read the text again to count
  return column;
}

bool bounded_at_range_start(const TSLexer* l) {
  const BoundedLexer& b = outer(l);
  return b.inner->is_at_included_range_start(b.inner);
}

bool bounded_eof(const TSLexer* l) {
  const BoundedLexer& b = outer(l);
  return b.inner->eof(b.inner);
}

// The runtime's log writes to the parser's logger only, and no parser has one (make_clean).
void bounded_log(const TSLexer*, const char*, ...) {}

bool bounded_scan(ScanFn scan, void* payload, TSLexer* inner, const bool* valid) {
  // A parse whose scanner was stopped ends at its next progress call; until then the runtime
  // lexes with its own tables.
  if (bound.armed && bound.stop != ScanStop::None) return false;
  BoundedLexer b;
  b.lexer = TSLexer{inner->lookahead,         inner->result_symbol, &bounded_advance,
                    &bounded_mark_end,        &bounded_get_column,  &bounded_at_range_start,
                    &bounded_eof,             &bounded_log};
  b.inner = inner;
  if (setjmp(b.leave) != 0) return false;
  const bool found = scan(payload, &b.lexer, valid);
  inner->result_symbol = b.lexer.result_symbol;
  return found;
}

// One slot per grammar with a scanner, each with a scan function of its own: the runtime calls
// scan with the scanner's payload only, so which grammar's scan to run is in the function.
constexpr size_t kSlots = 32;  // grammars with a scanner the parsers load (17 today)

struct Slot {
  const TSLanguage* grammar = nullptr;
  ScanFn scan = nullptr;  // the grammar's own
  TSLanguage bounded{};
};

struct Slots {
  std::mutex lock;  // taken to find or fill a slot; a filled slot never changes
  std::array<Slot, kSlots> slot{};
  size_t used = 0;
};

Slots& slots() {
  static Slots s;
  return s;
}

template <size_t I>
bool scan_in_slot(void* payload, TSLexer* lexer, const bool* valid) {
  return bounded_scan(slots().slot[I].scan, payload, lexer, valid);
}

template <size_t... I>
constexpr std::array<ScanFn, kSlots> slot_scans(std::index_sequence<I...>) {
  return {&scan_in_slot<I>...};
}
constexpr std::array<ScanFn, kSlots> kSlotScans = slot_scans(std::make_index_sequence<kSlots>{});

// The bytes of a grammar's record: each ABI added fields at the end (14 the primary states, 15
// the name and what follows), and the runtime reads only those of the record's ABI.
size_t record_bytes(uint32_t abi) {
  if (abi >= 15) return sizeof(TSLanguage);
  if (abi == 14) return offsetof(TSLanguage, name);
  return offsetof(TSLanguage, primary_state_ids);
}

}  // namespace

const TSLanguage* bounded_language(const TSLanguage* grammar) {
  if (grammar == nullptr || grammar->external_scanner.scan == nullptr) return grammar;
  Slots& s = slots();
  std::lock_guard<std::mutex> hold(s.lock);
  for (size_t i = 0; i < s.used; ++i)
    if (s.slot[i].grammar == grammar) return &s.slot[i].bounded;
  // More grammars than slots: the grammar runs unbounded, as before (the registry has 20).
  if (s.used == kSlots) return grammar;
  Slot& slot = s.slot[s.used];
  slot.grammar = grammar;
  slot.scan = grammar->external_scanner.scan;
  std::memcpy(&slot.bounded, grammar, record_bytes(grammar->abi_version));
  slot.bounded.external_scanner.scan = kSlotScans[s.used];
  return &s.slot[s.used++].bounded;
}

void begin_scan_bound(double deadline) { bound = ThreadBound{true, deadline, ScanStop::None}; }

ScanStop scan_stopped() { return bound.stop; }

ScanStop end_scan_bound() {
  const ScanStop stop = bound.stop;
  bound = ThreadBound{};
  return stop;
}

}  // namespace vesk::parsers::code
