// Parse cache records: one sizing pass and one writing pass over the same put() overloads,
// and a bounds-checked decoder whose up-front reservations are capped at 1 MiB per item.
#include "cache/records.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "vesk/engine/parallel.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::cache {
namespace {

using namespace vesk::graph;

// Counts the bytes that Put would write, without touching any value. It offers the same four
// methods as Put, so one set of put() templates serves both passes and the two cannot disagree on
// layout.
struct Size {
  uint64_t n = 0;
  void u8(uint8_t) { n += 1; }
  void u32(uint32_t) { n += 4; }
  void u64(uint64_t) { n += 8; }
  void raw(std::string_view s) { n += s.size(); }
};
// Writes into a buffer already sized by the Size pass.
struct Put {
  // Next byte to write. Nothing here checks for the end of the buffer, so the Size pass must have
  // run over the same, unmodified cache with the same stamp; a put() that wrote differently in the
  // two passes would run past the end.
  char* p;
  void u8(uint8_t v) { *p++ = static_cast<char>(v); }
  void u32(uint32_t v) {
    // Low byte first whatever the host's byte order, which is what Dec::u32 expects: 513 (0x0201)
    // is written as 01 02 00 00.
    for (int i = 0; i < 4; ++i) *p++ = static_cast<char>(v >> (8 * i));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) *p++ = static_cast<char>(v >> (8 * i));
  }
  void raw(std::string_view s) {
    // An empty view may hold a null pointer, and memcpy must not be given one even for zero bytes.
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p += s.size();
  }
};

// A text is its u64 byte length followed by its bytes with no terminator, so "abc" takes 8 + 3 =
// 11 bytes and an empty text takes 8.
template <class S> void text(S& s, std::string_view t) { s.u64(t.size()); s.raw(t); }
// One presence byte, then the text only when there is one. An absent value (1 byte) thus stays
// distinct from a present but empty one (9 bytes).
template <class S> void opt_text(S& s, const std::optional<std::string>& t) {
  s.u8(t ? 1 : 0);
  if (t) text(s, *t);
}

// A cell whose payload is 3 bytes long takes 4 + 4 + 8 + 3 = 19 bytes. The payload kind goes
// before the data because get_cell needs it to choose between raw bytes and checked text.
template <class S> void put(S& s, const Cell& c) {
  s.u32(static_cast<uint32_t>(c.kind));
  s.u32(static_cast<uint32_t>(c.payload.kind));
  c.payload.data.with_text([&](std::string_view t) { text(s, t); });
}
// Takes a span instead of a std::vector, as list() does, because an edge keeps its cells in a
// CellList. The bytes have the same shape as a list: a count, then the elements.
template <class S> void cells(S& s, std::span<const Cell> v) {
  s.u64(v.size());
  for (const auto& c : v) put(s, c);
}
template <class S> void put(S& s, const Node& n) {
  s.u64(n.id);
  s.u64(n.repo);
  s.u32(static_cast<uint32_t>(n.confidence));
  cells(s, n.cells);
}
template <class S> void put(S& s, const Edge& e) {
  s.u64(e.from);
  s.u64(e.to);
  s.u32(static_cast<uint32_t>(e.category));
  s.u32(static_cast<uint32_t>(e.confidence));
  cells(s, e.cells);
}
// The variant index tells get_import which set of fields follows: 0 for a module, 1 for a symbol.
// The two flags are written as a u32 of 0 or 1 and read back with variant(2), so any other value
// fails the decode.
template <class S> void put(S& s, const ImportStmt& i) {
  text(s, i.from_module);
  s.u32(static_cast<uint32_t>(i.target.index()));
  if (const auto* m = std::get_if<ImportModule>(&i.target)) {
    text(s, m->path);
    opt_text(s, m->alias);
    s.u32(m->outside ? 1 : 0);
    s.u32(m->on_demand ? 1 : 0);
  } else {
    const auto& y = std::get<ImportSymbol>(i.target);
    text(s, y.module);
    text(s, y.name);
    opt_text(s, y.alias);
    s.u32(y.level);
  }
  s.u32(i.line);
}
// The tag is the alternative's position in the variant, and get_qualifier switches on that number.
// Reordering the alternatives changes the meaning of bytes already on disk, so the case numbers
// there have to move with them.
template <class S> void put(S& s, const CallQualifier& q) {
  s.u32(static_cast<uint32_t>(q.index()));
  std::visit([&](const auto& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, QAttribute>) { text(s, v.base); text(s, v.name); }
    else if constexpr (std::is_same_v<T, QComplexReceiver>) { text(s, v.receiver); text(s, v.name); }
    else text(s, v.name);
  }, q);
}
// The count occupies 16 bits, so the flag above it cannot collide with it: a call with 3 arguments
// that names a local is stored as 3 + 65536 = 65539.
constexpr uint32_t kNamesLocalBit = uint32_t{1} << 16;

template <class S> void put(S& s, const CallSite& c) {
  s.u64(c.from);
  put(s, c.qualifier);
  s.u32(c.line);
  // The argument count in the low 16 bits, whether the call names a local in bit 16.
  s.u32(uint32_t{c.args} | (c.names_local ? kNamesLocalBit : 0));
}
template <class S> void put(S& s, const UnresolvedRef& u) {
  s.u64(u.from);
  s.u64(u.from_module);
  put(s, u.qualifier);
  s.u32(static_cast<uint32_t>(u.category));
  s.u32(u.line);
}
// Tags 0, 1 and 2 are the prefix, parameter and field forms, matching the cases in get_mount. Only
// the parameter form carries a number, placed between its two texts.
template <class S> void put(S& s, const Mount& m) {
  s.u32(static_cast<uint32_t>(m.index()));
  if (const auto* a = std::get_if<MountPrefix>(&m)) text(s, a->prefix);
  else if (const auto* b = std::get_if<MountParam>(&m)) { text(s, b->fn_qname); s.u32(b->index); text(s, b->suffix); }
  else { const auto& c = std::get<MountField>(m); text(s, c.owner); text(s, c.field); text(s, c.suffix); }
}
// Writes the variant index, then the fields of that alternative in the order get_fact reads them.
// Alternatives without fields take just the 4-byte tag. The final else covers FactTypeAlias, which
// get_fact reaches through its default case.
template <class S> void put(S& s, const NavFact& f) {
  s.u32(static_cast<uint32_t>(f.index()));
  std::visit([&](const auto& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, FactDeclaresFn>) { text(s, v.ns); text(s, v.name); }
    else if constexpr (std::is_same_v<T, FactUsingNamespace>) { text(s, v.within); text(s, v.ns); }
    else if constexpr (std::is_same_v<T, FactUsingName>) { text(s, v.within); text(s, v.ns); text(s, v.name); }
    else if constexpr (std::is_same_v<T, FactMountArg>) { s.u32(v.line); text(s, v.callee); s.u32(v.arg); put(s, v.mount); }
    else if constexpr (std::is_same_v<T, FactFieldMount>) { text(s, v.owner); text(s, v.field); put(s, v.mount); }
    else if constexpr (std::is_same_v<T, FactInternalFn>) text(s, v.name);
    else if constexpr (std::is_same_v<T, FactClientHost>) { text(s, v.via); text(s, v.host); s.u32(v.line); }
    else if constexpr (std::is_same_v<T, FactClientBase>) { text(s, v.via); text(s, v.expr); s.u32(v.line); }
    else if constexpr (std::is_same_v<T, FactValueLiteral>) { text(s, v.name); text(s, v.value); }
    else if constexpr (std::is_same_v<T, FactAbstract>) {}
    else if constexpr (std::is_same_v<T, FactUrlPrefix>) text(s, v.key);
    else if constexpr (std::is_same_v<T, FactPackage>) text(s, v.ns);
    else if constexpr (std::is_same_v<T, FactTemplate> || std::is_same_v<T, FactTestCase>) {}
    else if constexpr (std::is_same_v<T, FactNamespaceAlias>) { text(s, v.within); text(s, v.name); text(s, v.ns); }
    else if constexpr (std::is_same_v<T, FactListAppend>) { text(s, v.list); text(s, v.fn); }
    else if constexpr (std::is_same_v<T, FactFieldType>) { text(s, v.field); text(s, v.type); }
    else { text(s, v.name); text(s, v.shape); }
  }, f);
}
// A u64 count, then the elements back to back. Elements carry no length of their own, so a reader
// can only reach element k by walking through the ones before it.
template <class S, class T> void list(S& s, const std::vector<T>& v) {
  s.u64(v.size());
  for (const auto& x : v) put(s, x);
}
// Hash map iteration order can differ between maps with equal content. Sorting by key makes equal
// caches encode to equal bytes, which save_parse_cache relies on when it compares the new bytes
// with the file on disk. The result points into the map, so the map must not change while it is in
// use.
template <class M> auto sorted(const M& m) {
  std::vector<typename M::const_pointer> v;
  v.reserve(m.size());
  for (const auto& kv : m) v.push_back(&kv);
  std::sort(v.begin(), v.end(), [](auto a, auto b) { return a->first < b->first; });
  return v;
}
// Entries go out in ascending id order as a u64 id followed by whatever the callback writes. An
// empty map is just its zero count, 8 bytes.
template <class S, class M, class F> void map(S& s, const M& m, F value) {
  s.u64(m.size());
  for (auto p : sorted(m)) {
    s.u64(p->first);
    value(p->second);
  }
}
// The ten maps carry no tags, so their order here is the only thing that identifies them; get_nav
// reads them back in the same sequence.
template <class S> void put(S& s, const CodeNav& n) {
  map(s, n.names, [&](const std::string& v) { text(s, v); });
  map(s, n.qnames, [&](const std::string& v) { text(s, v); });
  map(s, n.kinds, [&](NodeKind v) { s.u32(static_cast<uint32_t>(v)); });
  map(s, n.parents, [&](NodeId v) { s.u64(v); });
  map(s, n.children, [&](const std::vector<NodeId>& v) { s.u64(v.size()); for (auto x : v) s.u64(x); });
  // Same idea as map(), but with text keys, ordered by byte comparison. It serves as the value
  // writer for maps whose values are themselves maps.
  auto text_map = [&](const std::unordered_map<std::string, std::string>& m) {
    s.u64(m.size());
    for (auto p : sorted(m)) { text(s, p->first); text(s, p->second); }
  };
  map(s, n.member_types, text_map);
  map(s, n.local_types, text_map);
  map(s, n.facts, [&](const std::vector<NavFact>& v) { list(s, v); });
  map(s, n.return_types, [&](const std::string& v) { text(s, v); });
  map(s, n.signatures, [&](const std::string& v) { text(s, v); });
}
// The layout of one file's record: five lists, the nav maps, the accessor ids, the unread row
// ranges and the block imports. Even a record with nothing in it holds 5 + 10 + 3 = 18 counts of 8
// bytes, 144 in all.
template <class S> void put(S& s, const FileParse& f) {
  list(s, f.nodes);
  list(s, f.edges);
  list(s, f.imports);
  list(s, f.calls);
  list(s, f.unresolved);
  put(s, f.nav);
  // Copied out and sorted for the same reason as the map keys: the bytes must depend on the ids
  // alone and not on the container's iteration order.
  std::vector<NodeId> ids(f.accessors.begin(), f.accessors.end());
  std::sort(ids.begin(), ids.end());
  s.u64(ids.size());
  for (auto x : ids) s.u64(x);
  s.u64(f.unread.size());
  for (const UnreadRows& r : f.unread) {
    s.u32(r.first);
    s.u32(r.last);
  }
  list(s, f.block_imports);
}
// The entries need no sorting here, since ParseCache::entries is a std::map and already iterates
// in path order. The head fields must stay in step with read_head, and the path, hash, language
// sequence with both loops that read entries.
template <class S> void put_cache(S& s, const ParseCache& c, std::string_view stamp) {
  text(s, stamp);
  text(s, c.identity_key);
  text(s, c.go_module_set);
  s.u64(c.entries.size());
  for (const auto& [path, e] : c.entries) {
    text(s, path);
    s.u64(e.content_hash);
    text(s, e.language);
    // A valid record is never shorter than 144 bytes, so an empty span can only mean there is no
    // encoded form and the record in `parse` has to be written. Encoded bytes can be copied as
    // they are because a record holds no offsets into the rest of the body.
    if (!e.encoded.empty())
      s.raw(std::string_view(reinterpret_cast<const char*>(e.encoded.data()), e.encoded.size()));
    else
      put(s, e.parse);
  }
}

// ---- decoding ----

constexpr uint64_t kReserveCap = 1u << 20;

// Bounds-checked reader whose first error sticks. Each read goes through have(), which refuses
// once an error is set, so later reads give zero or empty values and move nothing. Callers can
// therefore run through a whole record and test ok() once at the end, but must not use what they
// read before that test.
struct Dec {
  std::span<const uint8_t> b;
  size_t i = 0;
  std::string error;
  bool check_texts = false;  // skipping only: texts must be valid UTF-8, as the decode wants
  bool ok() const { return error.empty(); }
  // Later failures are usually consequences of the first, so only the first message is kept.
  void fail(std::string m) { if (error.empty()) error = std::move(m); }
  bool have(uint64_t n) {
    if (!ok()) return false;
    // Compares with the bytes left instead of computing i + n, which a huge length could wrap
    // around. With 100 bytes and i at 90, n = 12 fails because only 10 remain. This depends on i
    // never passing b.size(), so i may advance only after have() succeeds.
    if (n > b.size() - i) { fail("unexpected end of input"); return false; }
    return true;
  }
  uint8_t u8() { return have(1) ? b[i++] : 0; }
  uint32_t u32() {
    if (!have(4)) return 0;
    uint32_t v = 0;
    // Builds the value from the highest byte down, undoing Put::u32: bytes 01 02 00 00 give 0x0201
    // = 513.
    for (int k = 3; k >= 0; --k) v = (v << 8) | b[i + k];
    i += 4;
    return v;
  }
  uint64_t u64() {
    if (!have(8)) return 0;
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | b[i + k];
    i += 8;
    return v;
  }
  // Views into the input, for records that copy them once into their own storage.
  std::string_view bytes_view() {
    uint64_t n = u64();
    // The length comes from the input and is checked before a view is formed or i moves. The view
    // stays valid only as long as the bytes behind `b`.
    if (!have(n)) return {};
    std::string_view s(reinterpret_cast<const char*>(b.data()) + i, n);
    i += n;
    return s;
  }
  std::string_view text_view() {
    std::string_view s = bytes_view();
    // Most texts are ASCII; only the others go through the full check.
    bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The ok() test keeps a failed read from being reported as bad text. On invalid UTF-8 the view
    // is still returned, so the recorded error is the only sign of it.
    if (ok() && !ascii && !vesk::text::valid_utf8(s)) fail("invalid UTF-8 text");
    return s;
  }
  std::string bytes() { return std::string(bytes_view()); }
  std::string text() { return std::string(text_view()); }
  // Reads a tag that must be below n. A bad tag gives 0 as well as an error, so a caller's switch
  // still lands on a real case; what it builds is thrown away once ok() is tested.
  uint32_t variant(uint32_t n) {
    uint32_t v = u32();
    if (ok() && v >= n) fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", v, n));
    return ok() ? v : 0;
  }
  std::optional<std::string> opt_text() {
    uint8_t t = u8();
    if (t > 1) fail(fmt::format("invalid value: integer `{}`, expected 0 or 1 for an optional", t));
    if (t != 1 || !ok()) return std::nullopt;
    return text();
  }
  // A count, and how many elements of `size` bytes may be reserved for it.
  uint64_t count(uint64_t& reserve, uint64_t size) {
    uint64_t n = u64();
    // A damaged count must not trigger a huge allocation. For 16-byte elements the cap is 1048576
    // / 16 = 65536: a stored count of 5 million reserves 65536, and the container grows further
    // only as elements are really decoded. The count itself is returned uncapped.
    reserve = std::min(n, kReserveCap / size);
    return ok() ? n : 0;
  }
};

Cell get_cell(Dec& d) {
  Cell c;
  c.kind = static_cast<CellType>(d.u32());
  c.payload.kind = static_cast<PayloadKind>(d.variant(3));
  // Raw byte payloads skip the UTF-8 check, which valid binary data could fail. The kind has to be
  // read first, as it decides which reader runs.
  c.payload.data = c.payload.kind == PayloadKind::Bytes ? d.bytes_view() : d.text_view();
  return c;
}
// `L` is a std::vector of T unless given: an edge's cells decode straight into its CellList.
template <class T, class L = std::vector<T>, class F> L get_list(Dec& d, uint64_t size, F one) {
  uint64_t reserve = 0, n = d.count(reserve, size);
  L v;
  v.reserve(reserve);
  // Testing ok() on each round ends the loop at the first element that runs out of input, so an
  // inflated count costs no more than the bytes present.
  for (uint64_t k = 0; k < n && d.ok(); ++k) v.push_back(one(d));
  return v;
}
Confidence get_conf(Dec& d) { return static_cast<Confidence>(d.variant(3)); }
Node get_node(Dec& d) {
  Node n;
  n.id = d.u64();
  n.repo = d.u64();
  n.confidence = get_conf(d);
  n.cells = get_list<Cell>(d, sizeof(Cell), get_cell);
  return n;
}
Edge get_edge(Dec& d) {
  Edge e;
  e.from = d.u64();
  e.to = d.u64();
  e.category = static_cast<EdgeCategory>(d.u32());
  e.confidence = get_conf(d);
  e.cells = get_list<Cell, CellList>(d, sizeof(Cell), get_cell);
  return e;
}
ImportStmt get_import(Dec& d) {
  ImportStmt i;
  i.from_module = d.text();
  if (d.variant(2) == 0) {
    ImportModule m;
    m.path = d.text();
    m.alias = d.opt_text();
    m.outside = d.variant(2) == 1;
    m.on_demand = d.variant(2) == 1;
    i.target = std::move(m);
  } else {
    ImportSymbol y;
    y.module = d.text();
    y.name = d.text();
    y.alias = d.opt_text();
    y.level = d.u32();
    i.target = std::move(y);
  }
  i.line = d.u32();
  return i;
}
CallQualifier get_qualifier(Dec& d) {
  switch (d.variant(5)) {
    case 1: return QSelfMethod{d.text()};
    case 2: return QSuperMethod{d.text()};
    // The first text is read in a statement of its own because it comes first in the input; both
    // reads move the same cursor, so their order decides which field gets which text.
    case 3: { auto a = d.text(); return QAttribute{std::move(a), d.text()}; }
    case 4: { auto a = d.text(); return QComplexReceiver{std::move(a), d.text()}; }
    default: return QBare{d.text()};
  }
}
CallSite get_call(Dec& d) {
  CallSite c;
  c.from = d.u64();
  c.qualifier = get_qualifier(d);
  c.line = d.u32();
  const uint32_t args = d.u32();
  // A value above the flag bit and the count mask combined is an error and is not trimmed to fit.
  // A stored 65539 passes, has bit 16 set and leaves 3 as the count.
  if (args > (kNamesLocalBit | kArgsUnknown)) d.fail(fmt::format("invalid value: call arguments `{}`", args));
  c.args = static_cast<uint16_t>(args & kArgsUnknown);
  c.names_local = (args & kNamesLocalBit) != 0;
  return c;
}
UnresolvedRef get_unresolved(Dec& d) {
  UnresolvedRef u;
  u.from = d.u64();
  u.from_module = d.u64();
  u.qualifier = get_qualifier(d);
  u.category = static_cast<EdgeCategory>(d.u32());
  u.line = d.u32();
  return u;
}
Mount get_mount(Dec& d) {
  switch (d.variant(3)) {
    case 1: { MountParam p; p.fn_qname = d.text(); p.index = d.u32(); p.suffix = d.text(); return p; }
    case 2: { MountField f; f.owner = d.text(); f.field = d.text(); f.suffix = d.text(); return f; }
    default: return MountPrefix{d.text()};
  }
}
NavFact get_fact(Dec& d) {
  // Case numbers are positions in the NavFact variant, as written by put(). Tag 11 has no case of
  // its own and is the FactTypeAlias of the default branch; a tag of 18 or more fails, and the 0
  // returned then yields an empty fact that is dropped with the record.
  switch (d.variant(18)) {
    case 0: { FactDeclaresFn f; f.ns = d.text(); f.name = d.text(); return f; }
    case 1: { FactUsingNamespace f; f.within = d.text(); f.ns = d.text(); return f; }
    case 2: { FactUsingName f; f.within = d.text(); f.ns = d.text(); f.name = d.text(); return f; }
    case 3: { FactMountArg f; f.line = d.u32(); f.callee = d.text(); f.arg = d.u32(); f.mount = get_mount(d); return f; }
    case 4: { FactFieldMount f; f.owner = d.text(); f.field = d.text(); f.mount = get_mount(d); return f; }
    case 5: return FactInternalFn{d.text()};
    case 6: { FactClientHost f; f.via = d.text(); f.host = d.text(); f.line = d.u32(); return f; }
    case 7: { FactClientBase f; f.via = d.text(); f.expr = d.text(); f.line = d.u32(); return f; }
    case 8: { FactValueLiteral f; f.name = d.text(); f.value = d.text(); return f; }
    case 9: return FactAbstract{};
    case 10: return FactUrlPrefix{d.text()};
    case 12: return FactPackage{d.text()};
    case 13: return FactTemplate{};
    case 14: { FactNamespaceAlias f; f.within = d.text(); f.name = d.text(); f.ns = d.text(); return f; }
    case 15: { FactListAppend f; f.list = d.text(); f.fn = d.text(); return f; }
    case 16: return FactTestCase{};
    case 17: { FactFieldType f; f.field = d.text(); f.type = d.text(); return f; }
    default: { FactTypeAlias f; f.name = d.text(); f.shape = d.text(); return f; }
  }
}
template <class M, class F> void get_map(Dec& d, M& m, F value) {
  // Counting 16 bytes per entry limits the up-front reservation to 65536 entries, however large
  // the stored count is.
  uint64_t reserve = 0, n = d.count(reserve, 16);
  m.reserve(reserve);
  for (uint64_t k = 0; k < n && d.ok(); ++k) {
    NodeId id = d.u64();
    // The id is read in its own statement above because it precedes the value in the input. If an
    // id occurs twice, the later value wins.
    m.insert_or_assign(id, value(d));
  }
}
std::unordered_map<std::string, std::string> get_text_map(Dec& d) {
  std::unordered_map<std::string, std::string> m;
  uint64_t reserve = 0, n = d.count(reserve, 16);
  m.reserve(reserve);
  for (uint64_t k = 0; k < n && d.ok(); ++k) {
    auto key = d.text();
    m.insert_or_assign(std::move(key), d.text());
  }
  return m;
}
// Must read the maps in exactly the order put(CodeNav) writes them. Swapping two of the same
// shape, such as names and qnames, would decode without any error and silently exchange their
// contents.
CodeNav get_nav(Dec& d) {
  CodeNav n;
  auto t = [](Dec& x) { return x.text(); };
  get_map(d, n.names, t);
  get_map(d, n.qnames, t);
  get_map(d, n.kinds, [](Dec& x) { return static_cast<NodeKind>(x.u32()); });
  get_map(d, n.parents, [](Dec& x) { return x.u64(); });
  get_map(d, n.children, [](Dec& x) { return get_list<NodeId>(x, 8, [](Dec& y) { return y.u64(); }); });
  get_map(d, n.member_types, get_text_map);
  get_map(d, n.local_types, get_text_map);
  get_map(d, n.facts, [](Dec& x) { return get_list<NavFact>(x, sizeof(NavFact), get_fact); });
  get_map(d, n.return_types, t);
  get_map(d, n.signatures, t);
  return n;
}
// Mirrors put(FileParse) field by field. It does not report failure itself: the caller has to test
// ok() before keeping the result, which may be partly filled.
FileParse get_parse(Dec& d) {
  FileParse f;
  f.nodes = get_list<Node>(d, sizeof(Node), get_node);
  f.edges = get_list<Edge>(d, sizeof(Edge), get_edge);
  f.imports = get_list<ImportStmt>(d, sizeof(ImportStmt), get_import);
  f.calls = get_list<CallSite>(d, sizeof(CallSite), get_call);
  f.unresolved = get_list<UnresolvedRef>(d, sizeof(UnresolvedRef), get_unresolved);
  f.nav = get_nav(d);
  for (auto id : get_list<NodeId>(d, 8, [](Dec& x) { return x.u64(); })) f.accessors.insert(id);
  // The 8 is the encoded size of one element, two u32 values, and only limits the reservation.
  f.unread = get_list<UnreadRows>(d, 8, [](Dec& x) {
    UnreadRows r;
    r.first = x.u32();
    r.last = x.u32();
    return r;
  });
  f.block_imports = get_list<ImportStmt>(d, sizeof(ImportStmt), get_import);
  return f;
}

// ---- skipping ----
// Walks one record's bytes without building it: first to find the entries' extents, then,
// with `Dec::check_texts`, to check each entry side by side exactly as its decode would, so
// a checked entry always decodes.

void skip_bytes(Dec& d) {
  // Unlike Dec::bytes_view it forms no view; it only moves the cursor, and only after have() has
  // accepted the length.
  uint64_t n = d.u64();
  if (d.have(n)) d.i += n;
}
void skip_text(Dec& d) {
  uint64_t n = d.u64();
  if (!d.have(n)) return;
  // Off during the first walk, which then needs only the length and never reads the text's bytes.
  // The second walk turns it on, so the cost of scanning texts falls on the pool.
  if (d.check_texts) {
    std::string_view t(reinterpret_cast<const char*>(d.b.data() + d.i), n);
    bool ascii = std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && !vesk::text::valid_utf8(t)) d.fail("invalid UTF-8 text");
  }
  d.i += n;
}
void skip_opt_text(Dec& d) {
  uint8_t t = d.u8();
  if (t > 1) d.fail("optional");
  else if (t == 1) skip_text(d);
}
// Allocates nothing, so the count needs no cap. A count larger than the input can hold ends when
// an element fails to read.
template <class F> void skip_list(Dec& d, F one) {
  uint64_t n = d.u64();
  for (uint64_t k = 0; k < n && d.ok(); ++k) one(d);
}
void skip_cells(Dec& d) {
  skip_list(d, [](Dec& x) {
    x.u32();
    // Follows the same split as get_cell: only payloads that are not raw bytes get the UTF-8
    // check.
    if (x.variant(3) == static_cast<uint32_t>(PayloadKind::Bytes)) skip_bytes(x);
    else skip_text(x);
  });
}
// Every form has at least one text; tags 3 and 4, the attribute and complex receiver forms, have a
// second. After a bad tag the skips do nothing, since the error is already set.
void skip_qualifier(Dec& d) {
  uint32_t v = d.variant(5);
  skip_text(d);
  if (v == 3 || v == 4) skip_text(d);
}
void skip_mount(Dec& d) {
  switch (d.variant(3)) {
    case 1: skip_text(d); d.u32(); skip_text(d); break;
    case 2: skip_text(d); skip_text(d); skip_text(d); break;
    default: skip_text(d);
  }
}
void skip_fact(Dec& d) {
  switch (d.variant(13)) {
    case 2: skip_text(d); skip_text(d); skip_text(d); break;
    case 3: d.u32(); skip_text(d); d.u32(); skip_mount(d); break;
    case 4: skip_text(d); skip_text(d); skip_mount(d); break;
    case 5: case 10: case 12: skip_text(d); break;
    case 6: case 7: skip_text(d); skip_text(d); d.u32(); break;
    case 9: break;
    default: skip_text(d); skip_text(d);
  }
}
// On the wire a map is a list whose elements begin with a u64 id, so it can be walked as one.
template <class F> void skip_map(Dec& d, F value) {
  skip_list(d, [&](Dec& x) {
    x.u64();
    value(x);
  });
}
void skip_import(Dec& x) {
  skip_text(x);
  if (x.variant(2) == 0) {
    skip_text(x);
    skip_opt_text(x);
    // The two flags go through variant(2) and not a plain u32, so a value other than 0 or 1 is
    // refused here as it is in get_import.
    x.variant(2);
    x.variant(2);
  } else {
    skip_text(x);
    skip_text(x);
    skip_opt_text(x);
    x.u32();
  }
  x.u32();
}
// A record stores no total length, so walking its fields is the only way to learn where it ends
// and the next entry begins. The sequence is that of put(FileParse): five lists, ten maps keyed by
// id, then three lists. A layout change there has to be made here and in get_parse too.
void skip_parse(Dec& d) {
  skip_list(d, [](Dec& x) { x.u64(); x.u64(); x.variant(3); skip_cells(x); });
  skip_list(d, [](Dec& x) { x.u64(); x.u64(); x.u32(); x.variant(3); skip_cells(x); });
  skip_list(d, skip_import);
  skip_list(d, [](Dec& x) { x.u64(); skip_qualifier(x); x.u32(); x.u32(); });
  skip_list(d, [](Dec& x) { x.u64(); x.u64(); skip_qualifier(x); x.u32(); x.u32(); });
  auto u32 = [](Dec& x) { x.u32(); };
  auto u64 = [](Dec& x) { x.u64(); };
  auto text_map = [](Dec& x) { skip_list(x, [](Dec& y) { skip_text(y); skip_text(y); }); };
  skip_map(d, skip_text);
  skip_map(d, skip_text);
  skip_map(d, u32);
  skip_map(d, u64);
  skip_map(d, [&](Dec& x) { skip_list(x, u64); });
  skip_map(d, text_map);
  skip_map(d, text_map);
  skip_map(d, [](Dec& x) { skip_list(x, skip_fact); });
  skip_map(d, skip_text);
  skip_map(d, skip_text);
  skip_list(d, u64);
  skip_list(d, [](Dec& x) { x.u32(); x.u32(); });
  skip_list(d, skip_import);
}

// The stamp and the build context; returns the entry count.
uint64_t read_head(Dec& d, ParseCache& c, std::string& stamp, uint64_t& reserve) {
  // The stamp goes to the caller through its own parameter because ParseCache has no field for it.
  // It is assigned even when a later read fails.
  stamp = d.text();
  c.identity_key = d.text();
  c.go_module_set = d.text();
  // At 64 bytes per entry, at most 1048576 / 64 = 16384 entries are reserved for up front.
  return d.count(reserve, 64);
}

// Decodes everything on the calling thread and builds each record at once. Its entries carry a
// filled `parse` and an empty `encoded`, so unlike those of check_side_by_side they do not depend
// on `bytes` staying alive.
std::expected<ParseCache, std::string> decode_in_order(std::span<const uint8_t> bytes, std::string& stamp) {
  Dec d;
  d.b = bytes;
  ParseCache c;
  uint64_t reserve = 0, n = read_head(d, c, stamp, reserve);
  for (uint64_t k = 0; k < n && d.ok(); ++k) {
    std::string path = d.text();
    CacheEntry e;
    e.content_hash = d.u64();
    e.language = d.text();
    e.parse = get_parse(d);
    // Keeps a half-read entry out of the map. If a path occurs twice, the later entry replaces the
    // earlier one.
    if (d.ok()) c.entries.insert_or_assign(std::move(path), std::move(e));
  }
  // One bad entry discards the whole cache, the entries already decoded included: past a bad byte
  // there is no reliable place to resume.
  if (!d.ok()) return std::unexpected(d.error);
  return c;
}

// The entries' extents first, then each entry checked on the pool; the records stay encoded
// until a build reuses them. Nothing when any step fails: the in-order decode then gives the
// error of the first bad byte.
std::optional<ParseCache> check_side_by_side(std::span<const uint8_t> bytes, std::string& stamp) {
  Dec d;
  d.b = bytes;
  ParseCache c;
  uint64_t reserve = 0, n = read_head(d, c, stamp, reserve);
  // An entry's path, hash and language, already decoded, plus the half-open range [begin, end) of
  // its record within `bytes`.
  struct Extent {
    std::string path;
    CacheEntry entry;
    size_t begin = 0, end = 0;
  };
  std::vector<Extent> extents;
  extents.reserve(reserve);
  for (uint64_t k = 0; k < n && d.ok(); ++k) {
    Extent x;
    x.path = d.text();
    x.entry.content_hash = d.u64();
    x.entry.language = d.text();
    x.begin = d.i;
    // This walk has to be sequential, as each entry's start is known only once the one before it
    // has been walked. It looks at lengths and tags but not at text contents, which keeps it
    // short.
    skip_parse(d);
    x.end = d.i;
    if (d.ok()) extents.push_back(std::move(x));
  }
  if (!d.ok()) return std::nullopt;
  // Each task has its own Dec over its own slice and only reads the shared bytes, so the tasks
  // need no locking. A task must also end exactly at the end of its slice to count as checked.
  auto checked = parallel::par_map(extents, [&](const Extent& x) {
    Dec one;
    one.b = bytes.subspan(x.begin, x.end - x.begin);
    one.check_texts = true;
    skip_parse(one);
    return one.ok() && one.i == one.b.size();
  });
  for (bool ok : checked.results)
    if (!ok) return std::nullopt;
  for (auto& x : extents) {
    // The span points into the caller's buffer and nothing is copied, so that buffer must outlive
    // the entries; ParseCache::body is the owner meant for this and is not set here.
    x.entry.encoded = bytes.subspan(x.begin, x.end - x.begin);
    c.entries.insert_or_assign(std::move(x.path), std::move(x.entry));
  }
  return c;
}

}  // namespace

// Measures first, then writes into a buffer of exactly that size, so a large cache is encoded
// without the buffer being regrown. Both passes must see the same cache and stamp, since Put does
// no bounds check.
std::string encode_cache(const ParseCache& c, std::string_view stamp) {
  Size size;
  put_cache(size, c, stamp);
  std::string out(size.n, '\0');
  Put p{out.data()};
  put_cache(p, c, stamp);
  return out;
}

std::expected<ParseCache, std::string> decode_cache(std::span<const uint8_t> bytes, std::string& stamp) {
  // An empty result here is not yet a verdict on the bytes. decode_in_order starts again from the
  // first byte and decides, returning either a cache with fully built records or the error. It
  // also assigns `stamp` afresh.
  if (auto c = check_side_by_side(bytes, stamp)) return std::move(*c);
  return decode_in_order(bytes, stamp);
}

std::optional<graph::FileParse> decode_entry(std::span<const uint8_t> encoded) {
  Dec d;
  d.b = encoded;
  FileParse f = get_parse(d);
  // Bytes left over count as a failure, just like a read error. reusable_parse passes the empty
  // result on unchanged, so to its caller an entry that does not decode looks the same as one that
  // was never cached.
  if (!d.ok() || d.i != d.b.size()) return std::nullopt;
  return f;
}

}  // namespace vesk::engine::cache
