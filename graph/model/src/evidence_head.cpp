// Evidence records in cells: the shared heads, rendering a record's text, ordering records
// by that text.
#include <charconv>
#include <cstring>
#include <new>

#include "vesk/graph/records.hpp"

namespace vesk::graph {

// One block: this header, then the bytes of prefix, suffix, and the decoded texts that are
// no slice of the prefix (a text with escapes), at the offsets below.
class EvidenceHead {
 public:
  // Starts at 1, the reference handed to whoever made the head. It is mutable because holders
  // share the head through const pointers.
  mutable std::atomic<uint32_t> refs{1};
  uint32_t prefix_len = 0, suffix_len = 0;
  // Offsets count from bytes(), not from the start of the block.
  uint32_t emitter_off = 0, emitter_len = 0, rule_off = 0, rule_len = 0, file_off = 0, file_len = 0;
  // Kept apart from the lengths so that an empty rule or file differs from an absent one.
  bool has_rule = false, has_file = false;
  uint8_t basis = 0;

  // The text begins right behind the header, so this holds only for heads built inside the larger
  // block that make_evidence_head() allocates.
  const char* bytes() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
};

namespace {

// The offset of `part` when it lies inside `prefix`, so it needs no bytes of its own.
std::optional<size_t> slice_of(std::string_view prefix, std::string_view part) {
  if (part.empty()) return 0;
  // A part that already points into the prefix is placed by address, without a search.
  if (part.data() >= prefix.data() && part.data() + part.size() <= prefix.data() + prefix.size())
    return size_t(part.data() - prefix.data());
  // Equal bytes anywhere will do, since only the bytes are read back. For the prefix
  // {"emitter":"ast" and the part ast, the offset is 12.
  size_t at = prefix.find(part);
  if (at != std::string_view::npos) return at;
  return std::nullopt;
}

// The leading comma attaches the line to a member that the prefix has already written.
constexpr std::string_view kLineKey = ",\"line\":";

}  // namespace

// Runs in two passes, first adding up the bytes and then copying them. Both passes ask slice_of(),
// so the space reserved and the space filled agree. The caller owns the one reference and gives it
// back through release_evidence_head().
const EvidenceHead* make_evidence_head(const EvidenceHeadParts& p) {
  // Decoded texts equal to a slice of the prefix (the usual case: no escapes) share its bytes.
  size_t extra = 0;
  auto own = [&](std::string_view part) {
    if (!slice_of(p.prefix, part)) extra += part.size();
  };
  own(p.emitter);
  if (p.rule) own(*p.rule);
  if (p.file) own(*p.file);
  const size_t total = sizeof(EvidenceHead) + p.prefix.size() + p.suffix.size() + extra;
  // Allocated with an explicit alignment, so release_evidence_head() must free it with the
  // matching aligned delete.
  void* mem = ::operator new(total, std::align_val_t(alignof(EvidenceHead)));
  auto* h = new (mem) EvidenceHead();
  char* out = h->bytes();
  std::memcpy(out, p.prefix.data(), p.prefix.size());
  std::memcpy(out + p.prefix.size(), p.suffix.data(), p.suffix.size());
  h->prefix_len = uint32_t(p.prefix.size());
  h->suffix_len = uint32_t(p.suffix.size());
  // Texts of their own go behind prefix and suffix, so their offsets are never below prefix_len;
  // evidence_head_bytes() relies on that.
  size_t at = p.prefix.size() + p.suffix.size();
  auto place = [&](std::string_view part, uint32_t& off, uint32_t& len) {
    len = uint32_t(part.size());
    if (auto s = slice_of(p.prefix, part)) {
      off = uint32_t(*s);
      return;
    }
    std::memcpy(out + at, part.data(), part.size());
    off = uint32_t(at);
    at += part.size();
  };
  place(p.emitter, h->emitter_off, h->emitter_len);
  if (p.rule) h->has_rule = true, place(*p.rule, h->rule_off, h->rule_len);
  if (p.file) h->has_file = true, place(*p.file, h->file_off, h->file_len);
  h->basis = p.basis;
  return h;
}

// The caller must already hold a reference. That keeps the head alive, so relaxed order is enough
// for the count.
void retain_evidence_head(const EvidenceHead* h) noexcept {
  h->refs.fetch_add(1, std::memory_order_relaxed);
}

void release_evidence_head(const EvidenceHead* h) noexcept {
  // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
  // Acquire-release order makes the other holders' earlier uses happen before the destruction.
  if (h->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  h->~EvidenceHead();
  ::operator delete(const_cast<EvidenceHead*>(h), std::align_val_t(alignof(EvidenceHead)));
}

// The views point into the head's block and last only as long as a reference to it is held.
EvidenceHeadParts evidence_head_parts(const EvidenceHead& h) noexcept {
  const char* b = h.bytes();
  EvidenceHeadParts p;
  p.prefix = std::string_view(b, h.prefix_len);
  p.suffix = std::string_view(b + h.prefix_len, h.suffix_len);
  p.emitter = std::string_view(b + h.emitter_off, h.emitter_len);
  if (h.has_rule) p.rule = std::string_view(b + h.rule_off, h.rule_len);
  if (h.has_file) p.file = std::string_view(b + h.file_off, h.file_len);
  p.basis = h.basis;
  return p;
}

size_t evidence_head_bytes(const EvidenceHead& h) noexcept {
  size_t n = sizeof(EvidenceHead) + h.prefix_len + h.suffix_len;
  // A text at an offset inside the prefix shares its bytes and adds nothing; counting it would
  // report the same bytes twice.
  auto extra = [&](uint32_t off, uint32_t len) { return off >= h.prefix_len ? size_t(len) : 0; };
  return n + extra(h.emitter_off, h.emitter_len) + (h.has_rule ? extra(h.rule_off, h.rule_len) : 0) +
         (h.has_file ? extra(h.file_off, h.file_len) : 0);
}

namespace {

struct Digits {
  // Room enough for the ten digits of 4294967295, so to_chars cannot run out of space. No NUL is
  // written.
  char buf[12];
  size_t n = 0;
  explicit Digits(uint32_t v) { n = size_t(std::to_chars(buf, buf + sizeof buf, v).ptr - buf); }
  std::string_view view() const { return std::string_view(buf, n); }
};

size_t rendered_size(const EvidenceHead& h, bool has_line, uint32_t line) {
  return h.prefix_len + h.suffix_len + (has_line ? kLineKey.size() + Digits(line).n : 0);
}

void render_into(char* out, const EvidenceHead& h, bool has_line, uint32_t line) {
  const char* b = h.bytes();
  std::memcpy(out, b, h.prefix_len);
  out += h.prefix_len;
  if (has_line) {
    std::memcpy(out, kLineKey.data(), kLineKey.size());
    out += kLineKey.size();
    Digits d(line);
    std::memcpy(out, d.buf, d.n);
    out += d.n;
  }
  std::memcpy(out, b + h.prefix_len, h.suffix_len);
}

}  // namespace

size_t CellData::record_size() const noexcept {
  return rendered_size(*u_.rec.head, small_len_ != 0, u_.rec.line);
}

size_t CellData::kept_text_bytes() const noexcept {
  // The other cell kinds do not use the record member of the union, so the tag is checked before
  // it is read.
  if (tag_ != kRecord) return 0;
  const char* t = u_.rec.text.load(std::memory_order_acquire);
  return t ? kept_view(t).size() : 0;
}

// Renders on first use and keeps the text in the cell, so later calls return the same bytes. The
// block is a 4-byte length followed by the text.
std::string_view CellData::record_view() const noexcept {
  if (const char* t = u_.rec.text.load(std::memory_order_acquire)) return kept_view(t);
  const uint32_t n = uint32_t(record_size());
  char* block = new char[sizeof n + n];
  std::memcpy(block, &n, sizeof n);
  render_into(block + sizeof n, *u_.rec.head, small_len_ != 0, u_.rec.line);
  const char* expected = nullptr;
  // Publishes the block only if no text is there yet. On failure, `expected` receives the other
  // reader's pointer, and the acquire side makes the bytes behind it visible.
  if (!u_.rec.text.compare_exchange_strong(expected, block, std::memory_order_acq_rel)) {
    delete[] block;  // another reader kept its rendering first: the same bytes
    return kept_view(expected);
  }
  return kept_view(block);
}

// Keeps nothing in the cell: the view lies in `buf`, or in `big` when the text is longer than
// kRenderStack, and is good only as long as that buffer is unchanged.
std::string_view CellData::render(char (&buf)[kRenderStack], std::string& big) const {
  const size_t n = record_size();
  char* out = buf;
  if (n > kRenderStack) {
    big.resize(n);
    out = big.data();
  }
  render_into(out, *u_.rec.head, small_len_ != 0, u_.rec.line);
  return std::string_view(out, n);
}

void CellData::append_to(std::string& out) const {
  if (tag_ != kRecord) {
    out += view();
    return;
  }
  const size_t at = out.size();
  // Resizing may move the string, so the write position is computed from data() afterwards.
  out.resize(at + record_size());
  render_into(out.data() + at, *u_.rec.head, small_len_ != 0, u_.rec.line);
}

// Heads are compared by address, so two separate heads with equal bytes take the full text
// comparison below.
std::strong_ordering CellData::compare_records(const CellData& a, const CellData& b) noexcept {
  // Two records of one head differ only in the line: with both lines written, the texts order
  // as the lines' digits do.
  if (a.tag_ == kRecord && b.tag_ == kRecord && a.u_.rec.head == b.u_.rec.head &&
      a.small_len_ == b.small_len_) {
    // One head and no line on either side, or the same line, means identical texts, so nothing is
    // rendered.
    if (!a.small_len_ || a.u_.rec.line == b.u_.rec.line) return std::strong_ordering::equal;
    Digits x(a.u_.rec.line), y(b.u_.rec.line);
    return x.view() <=> y.view();
  }
  return a.with_text([&](std::string_view x) {
    return b.with_text([&](std::string_view y) { return x <=> y; });
  });
}

}  // namespace vesk::graph
