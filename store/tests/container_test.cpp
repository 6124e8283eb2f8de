// Container writer and opener: placement, preamble checks in order, section rows, texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "vesk/graph/ids.hpp"
#include "vesk/store/gmap.hpp"

namespace vesk::store::gmap {
namespace container_test {

// Borrows the string's bytes without copying them, so the string has to outlive the span.
std::span<const uint8_t> view(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
// Overwrites eight bytes in place, low byte first, and does not grow the string, so at + 8 must
// not pass its end. put_u64(s, 16, 24) leaves 0x18 at byte 16 and zeros at 17 to 23.
void put_u64(std::string& s, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void put_u32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
// Turns both outcomes into text, so a table row can compare a good open and a refused one in the
// same way.
std::string open_error(const std::string& bytes) {
  auto f = open_container(view(bytes));
  return f ? std::string("ok") : display(f.error());
}

graph::Graph sample() {
  graph::RepoGraph r;
  r.repo = 7;
  // The vector's bytes start with a zero, so the explicit length 3 is needed: built from the bare
  // literal, the string would stop at that zero and be empty.
  graph::Node n{11, 7, graph::Confidence::Medium,
                {graph::text_cell(graph::CellType::CODE, "def f(): pass  # a body longer than 8"),
                 graph::bytes_cell(graph::CellType::VECTOR, std::string("\x00\x01\x02", 3))}};
  r.nodes.push_back(n);
  // Node 12 is not in the sample, so the round trip also covers an edge whose target the shard
  // does not hold.
  r.edges.push_back(graph::Edge{11, 12, graph::EdgeCategory{3}, graph::Confidence::Weak,
                                {graph::json_cell(graph::CellType::EVIDENCE,
                                                  R"({"emitter":"parser:python","basis":"none"})")}});
  r.nav.kinds[11] = graph::NodeKind{2};
  r.nav.names[11] = "f";
  graph::Graph g;
  g.repos.push_back(std::move(r));
  return g;
}

TEST(Container, EmptyContainerPutsTheCoreAt32) {
  auto bytes = write_container(write_registries(), {});
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(0, 8), "VESKGMAP");
  // Byte 8 is the low byte of the version field, the one PreambleChecksRunInOrder overwrites with
  // 2 and 4.
  EXPECT_EQ(static_cast<uint8_t>((*bytes)[8]), 3);
  auto range = read_preamble(view(*bytes));
  ASSERT_TRUE(range);
  EXPECT_EQ(range->start, 32u);
  EXPECT_EQ(range->end, bytes->size());
  // The graph type "code" is stored inline, padded with 0xFF.
  size_t root = bytes->size() - 80;
  // The text slot lies 8 bytes into the 80-byte root. "code" fills four of its eight bytes and
  // 0xFF the other four.
  EXPECT_EQ(bytes->substr(root + 8, 8), std::string("code\xff\xff\xff\xff"));
}

TEST(Container, SectionsAreSixteenAligned) {
  auto bytes = write_container(write_registries(),
                               {{"a", std::string(5, 'x')}, {"b", std::string(20, 'y')}, {"c", ""}});
  ASSERT_TRUE(bytes);
  auto f = open_container(view(*bytes));
  ASSERT_TRUE(f) << display(f.error());
  ASSERT_EQ(f->sections.size(), 3u);
  // Each section starts at the next multiple of 16 after the one before. "a" covers 32 to 37, so
  // "b" starts at 48; "b" ends at 68, so "c" starts at 80. "c" is empty and takes no room, so the
  // core starts at 80 too.
  EXPECT_EQ(f->sections[0].start, 32u);
  EXPECT_EQ(f->sections[1].start, 48u);
  EXPECT_EQ(f->sections[2].start, 80u);
  EXPECT_EQ(f->core_start, 80u);
  // The gap from the end of "a" at 37 up to 48 is 11 bytes and must be zeros; leftover memory
  // there would make equal inputs give different files.
  EXPECT_EQ(bytes->substr(37, 11), std::string(11, '\0'));
  // The writer itself refuses a repeated name, even though the two contents differ, because a
  // reader looks sections up by name.
  EXPECT_EQ(display(write_container(write_registries(), {{"a", "1"}, {"a", "2"}}).error()),
            "corrupt .gmap: duplicate section name 'a' in one file - rebuild the graph");
}

TEST(Container, PreambleChecksRunInOrder) {
  std::string good = *write_container(write_registries(), {});
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // The 16 extra bytes of off40 keep its moved core range inside the file, so that the alignment
  // check is the one left to fail.
  std::string v2 = good, v4 = good, off24 = good, off40 = good + std::string(16, '\0');
  put_u32(v2, 8, 2);
  put_u32(v4, 8, 4);
  // 24 points into the 32-byte preamble and is not a multiple of 16 either. The expected error is
  // the range one, which shows that the range is checked before the alignment.
  put_u64(off24, 16, 24);
  put_u64(off40, 16, 40);
  // Bytes 24 to 31 hold the core's length. With 8 here the range is 40 to 48, past the preamble
  // and inside the file, and 40 % 16 = 8 breaks the alignment.
  put_u64(off40, 24, 8);
  // The rows pin which check wins. Five bytes are too few to hold the magic and count as the old
  // format, while 20 bytes with the right magic count as truncated, so the magic is judged before
  // the full length.
  const Case cases[] = {
      {"five bytes", "VESKG", "old format (no preamble, written by vesk < 0.5.0) - rebuild the graph"},
      {"other magic", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
       "old format (no preamble, written by vesk < 0.5.0) - rebuild the graph"},
      {"truncated", good.substr(0, 20),
       "corrupt .gmap: truncated preamble (20 of 32 bytes) - rebuild the graph"},
      {"version 2", v2, "old format v2 (this build reads v3) - rebuild the graph"},
      {"version 4", v4,
       "newer format v4 (this build reads v3; written by a newer vesk) - rebuild the graph"},
      {"offset 24", off24, ""},
      {"offset 40", off40, "corrupt .gmap: core offset 40 is not 16-byte aligned - rebuild the graph"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The range error also prints the core's length, which changes with the registries, so this
    // row compares a prefix and its error field stays empty.
    if (std::string_view(c.name) == "offset 24")
      EXPECT_TRUE(open_error(c.bytes).starts_with("corrupt .gmap: core range 24+"));
    else
      EXPECT_EQ(open_error(c.bytes), c.error);
  }
}

// Runs the jobs last first, so an encoding that hung on the order its chunks finish in would
// differ from the one made on one thread.
size_t run_backwards(size_t n, const std::function<void(size_t)>& job) {
  // The decrement sits in the condition because i is unsigned: the jobs run from n - 1 down to 0,
  // and n = 0 runs none. A loop testing i >= 0 would not end.
  for (size_t i = n; i-- > 0;) job(i);
  return n;
}

TEST(Container, EvidenceReadOnThePoolEncodesTheSameBytes) {
  graph::RepoGraph r;
  r.repo = 7;
  // Enough edges for several chunks; texts repeat, one is not the canonical form, one is not
  // evidence at all, and one edge carries two EVIDENCE cells.
  for (uint64_t i = 0; i < 5000; ++i) {
    // The remainders 7 and 13 share no factor, so the pattern gives 91 different texts over the
    // 5000 edges, and equal texts fall into different chunks.
    std::string json = fmt::format(R"({{"emitter":"parser:e{}","line":{},"basis":"none"}})", i % 7, i % 13);
    if (i == 1234) json = R"({"basis":"none","emitter":"parser:x"})";
    if (i == 2345) json = "not json";
    std::vector<graph::Cell> cells{graph::json_cell(graph::CellType::EVIDENCE, json)};
    if (i == 3456) cells.push_back(graph::json_cell(graph::CellType::EVIDENCE, R"({"emitter":"parser:y","basis":"none"})"));
    r.edges.push_back(graph::Edge{i, i + 1, graph::EdgeCategory{3}, graph::Confidence::Weak, std::move(cells)});
  }
  auto serial = encode_code_shard(r, nullptr);
  auto pooled = encode_code_shard(r, nullptr, &run_backwards);
  ASSERT_TRUE(serial && pooled);
  EXPECT_EQ(pooled->bytes, serial->bytes);
  // There are 5001 EVIDENCE cells, one per edge plus the second cell on edge 3456. Edge 1234 has
  // its keys in another order and edge 2345 is not JSON, so those two stay as they are and 4999
  // are interned.
  EXPECT_EQ(serial->counts.evidence_interned, 4999u);
  EXPECT_EQ(serial->counts.evidence_left, 2u);
  EXPECT_EQ(pooled->counts.evidence_interned, serial->counts.evidence_interned);
  EXPECT_EQ(pooled->counts.evidence_left, serial->counts.evidence_left);
}

TEST(Container, CorruptCoresNeverCrash) {
  auto enc = encode_code_shard(sample().repos[0], nullptr);
  ASSERT_TRUE(enc);
  const std::string& good = enc->bytes;
  // Flip every byte of the core in turn, and cut the file at every length: each gives a
  // clean error or a valid decode, never a crash.
  for (size_t i = 0; i < good.size(); ++i) {
    std::string b = good;
    // XOR with a nonzero value changes the byte whatever it was. The index runs over the whole
    // file, so the preamble and the sections are damaged as well as the core.
    b[i] = static_cast<char>(b[i] ^ 0x5A);
    if (auto f = open_container(view(b))) (void)decode_shard(*f, nullptr);
    if (auto f = open_container(view(b))) {
      // A deferring decode may succeed without deferring. When it does defer, the later fill has
      // to succeed, so all damage to the kept record must be found here, before the caller gets a
      // graph.
      if (auto d = decode_shard(*f, nullptr, nullptr, true); d && d->deferred) {
        EXPECT_TRUE(fill_deferred(*d->deferred, d->graph));
      }
    }
    if (auto f = open_container(view(good.substr(0, i)))) (void)decode_shard(*f, nullptr);
  }
}

TEST(Container, ShardRoundTripsAndIsDeterministic) {
  auto g = sample();
  auto a = encode_code_shard(g.repos[0], nullptr);
  auto b = encode_code_shard(g.repos[0], nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->bytes, b->bytes);
  EXPECT_EQ(a->counts.evidence_interned, 1u);
  EXPECT_TRUE(a->counts.code_section && a->counts.strings_section);
  auto f = open_container(view(a->bytes));
  ASSERT_TRUE(f);
  auto d = decode_shard(*f, nullptr);
  ASSERT_TRUE(d) << display(d.error());
  // Nodes and edges are compared with the input graph, so the interned evidence has to come back
  // as its exact JSON text, not just as an equal value.
  EXPECT_EQ(d->graph.nodes, g.repos[0].nodes);
  EXPECT_EQ(d->graph.edges, g.repos[0].edges);
  EXPECT_EQ(d->graph.nav.names, g.repos[0].nav.names);
  EXPECT_EQ(d->graph.nav.kinds, g.repos[0].nav.kinds);
}

TEST(Container, HashesAndCrossDigest) {
  // Pins both the hash and its text form, 16 lowercase hex digits. Stored digests are compared as
  // text, so a change to either would make existing files fail their check.
  EXPECT_EQ(content_hash(""), "ef46db3751d8e999");
  auto c = build_cross_stack({});
  ASSERT_TRUE(c);
  auto f = open_container(view(c->bytes));
  ASSERT_TRUE(f);
  // Even with no shards to join, the cross-stack container carries a repo id derived from its
  // fixed name, and it has no sections.
  EXPECT_EQ(decode_core(*f)->repo, graph::repo_id("cross_stack"));
  EXPECT_TRUE(f->sections.empty());
}

TEST(Sections, EvidenceAndVarints) {
  GmapCore core = write_registries();
  core.edges.push_back(graph::Edge{1, 2, graph::EdgeCategory{1}, graph::Confidence::Strong,
                                   {graph::json_cell(graph::CellType::EVIDENCE,
                                                     R"({"emitter":"e","basis":"none"})")}});
  // This text differs from the first edge's by one space after the brace. Interning keeps the
  // parsed fields and not the spacing, so decoding could not give this text back, and the cell has
  // to stay as it is.
  core.edges.push_back(graph::Edge{1, 3, graph::EdgeCategory{1}, graph::Confidence::Strong,
                                   {graph::json_cell(graph::CellType::EVIDENCE,
                                                     R"({ "emitter":"e","basis":"none"})")}});
  SectionCounts counts;
  auto s = build_shard_sections(core, nullptr, counts);
  ASSERT_TRUE(s && *s);
  // build_shard_sections rewrites the cells of the core it is given: the canonical JSON is
  // replaced by six bytes. A caller that still needs the original text must copy it first.
  EXPECT_EQ(core.edges[0].cells[0].payload.data, std::string("\x01\x00\x00\x00\x00\x00", 6));
  EXPECT_EQ(counts.evidence_interned, 1u);
  EXPECT_EQ(counts.evidence_left, 1u);
  size_t pos = 0;
  // A varint byte carries seven bits, so the nine 0xFF bytes fill bits 0 to 62. The tenth may add
  // bit 63 alone; its value 2 would stand for 2^64, one past what u64 holds.
  std::string ten("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02", 10);
  EXPECT_EQ(read_varint(ten, pos, "x").error(), "varint (x) overflows u64");
  // read_varint advances pos, so it is set back before the next string is read from its start.
  pos = 0;
  // 0x80 has the continuation bit set and nothing follows it. The error gives the position where
  // the missing byte should be, and the label passed by the caller.
  EXPECT_EQ(read_varint("\x80", pos, "line").error(), "truncated varint (line) at byte 1");
  std::vector<std::string> table{"e"};
  std::vector<graph::Edge> edges{core.edges[0]};
  // Just the last byte differs from the valid payload. It holds the basis, and 5 is outside the
  // known values.
  edges[0].cells[0].payload.data = std::string("\x01\x00\x00\x00\x00\x05", 6);
  EXPECT_EQ(display(decode_strings(table, edges).error()),
            "corrupt .gmap: interned EVIDENCE of edge 0 (1 -> 2): unknown basis byte 5 - rebuild "
            "the graph");
  edges[0].cells[0].payload.data = std::string("\x01\x00\x00\x00\x00\x00", 6);
  // Decoding works in place: the six bytes in the edge's cell are replaced by the JSON text
  // checked below.
  ASSERT_TRUE(decode_strings(table, edges));
  EXPECT_EQ(edges[0].cells[0].payload.data, R"({"emitter":"e","basis":"none"})");
}

// Runs the jobs last first, as a pool may.
size_t backwards(size_t n, const std::function<void(size_t)>& job) {
  for (size_t i = n; i-- > 0;) job(i);
  return 1;
}

// A shard of several record chunks that fills every map group of the code record.
graph::RepoGraph many_node_repo() {
  graph::RepoGraph r;
  r.repo = 7;
  // Ids start at 1, so node i is record i - 1. The damage test below relies on this to find node
  // 4500.
  for (uint64_t i = 1; i <= 5000; ++i) {
    r.nodes.push_back({i, 7, graph::Confidence::Strong,
                       {graph::text_cell(graph::CellType::CODE, "def f" + std::to_string(i) + "(): pass  # body")}});
    r.edges.push_back(graph::Edge{i, i % 97 + 1, graph::EdgeCategory{3}, graph::Confidence::Weak,
                                  {graph::json_cell(graph::CellType::EVIDENCE,
                                                    R"({"emitter":"parser:python","basis":"none"})")}});
    r.nav.kinds[i] = graph::NodeKind{2};
    r.nav.names[i] = "f" + std::to_string(i);
    r.nav.qnames[i] = "package.module.f" + std::to_string(i);
    // Parents fall in 1 to 97 and no node is its own parent: 96 gets 97, and 97 gets 1.
    r.nav.parents[i] = i % 97 + 1;
    r.nav.children[i % 97 + 1].push_back(i);
    r.module_members[i % 97 + 1]["f" + std::to_string(i)] = i;
    // The call's last field equals its caller's id, which lets a later test find one call in the
    // raw bytes by matching both numbers.
    r.calls.push_back({i, graph::QAttribute{"self", "g" + std::to_string(i)}, static_cast<uint32_t>(i)});
    r.node_ids.insert(i);
  }
  r.modules_by_qname["package.module"] = 1;
  return r;
}

TEST(Container, PooledDecodeEqualsInOrderDecode) {
  auto r = many_node_repo();
  auto enc = encode_code_shard(r, nullptr);
  ASSERT_TRUE(enc);
  auto serial_f = open_container(view(enc->bytes));
  auto pooled_f = open_container(view(enc->bytes), backwards);
  ASSERT_TRUE(serial_f && pooled_f);
  auto serial = decode_shard(*serial_f, nullptr);
  auto pooled = decode_shard(*pooled_f, nullptr, backwards);
  ASSERT_TRUE(serial && pooled);
  // Both results are compared with the source graph and not just with each other, so a mistake
  // shared by the two ways of decoding would still show.
  for (const auto* d : {&*serial, &*pooled}) {
    EXPECT_EQ(d->graph.nodes, r.nodes);
    EXPECT_EQ(d->graph.edges, r.edges);
    EXPECT_EQ(d->graph.nav.names, r.nav.names);
    EXPECT_EQ(d->graph.nav.qnames, r.nav.qnames);
    EXPECT_EQ(d->graph.nav.kinds, r.nav.kinds);
    EXPECT_EQ(d->graph.nav.parents, r.nav.parents);
    EXPECT_EQ(d->graph.nav.children, r.nav.children);
    EXPECT_EQ(d->graph.module_members, r.module_members);
    EXPECT_EQ(d->graph.modules_by_qname, r.modules_by_qname);
    EXPECT_EQ(d->graph.calls, r.calls);
    EXPECT_EQ(d->graph.node_ids, r.node_ids);
  }
  // A damaged record in a late chunk fails the open whichever way it runs, with one text.
  std::string bad = enc->bytes;
  auto range = read_preamble(view(bad));
  ASSERT_TRUE(range);
  auto core = decode_core(*serial_f);
  ASSERT_TRUE(core);
  // The confidence byte of node 4500 (node records follow each other 32 bytes apart).
  size_t root = range->end - 80;
  // The node list's reference lies 48 bytes into the 80-byte root that ends the core.
  uint64_t list_at = root + 48;
  int32_t rel = 0;
  // Reads a signed 32-bit offset stored low byte first, starting from the high byte. It counts
  // from the reference's own position, and the records lie before the root, so it is negative.
  for (int i = 3; i >= 0; --i) rel = (rel << 8) | static_cast<uint8_t>(bad[list_at + i]);
  // Node 4500 is record 4499, and its confidence byte is 16 bytes into the 32-byte record.
  size_t node = static_cast<size_t>(static_cast<int64_t>(list_at) + rel) + 4499 * 32 + 16;
  bad[node] = 9;
  auto a = open_container(view(bad));
  auto b = open_container(view(bad), backwards);
  ASSERT_FALSE(a);
  ASSERT_FALSE(b);
  // With several chunks run in another order, the reported error must still not depend on which
  // chunk ran first.
  EXPECT_EQ(display(a.error()), display(b.error()));
}

uint64_t get_u64(const std::string& s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// The first place in the shard's "code" section where `match` holds, or npos.
size_t in_code_section(const std::string& bytes, const std::function<bool(size_t)>& match) {
  auto f = open_container(view(bytes));
  // A file that does not open gives npos just like a failed search, so callers must check the
  // result before writing at it.
  if (!f) return std::string::npos;
  // The scan moves in steps of 8 and stops while 40 bytes are still left, so a matcher may read up
  // to p + 40. The three-id matcher below uses all of it: its last read covers p + 32 to p + 40.
  for (const auto& sec : f->sections)
    if (sec.name == "code")
      for (size_t at = sec.start; at + 40 <= sec.end; at += 8)
        if (match(at)) return at;
  return std::string::npos;
}

// Compares the maps that deferral leaves for later. Nodes and edges are not covered, so a test
// that needs them compares them itself.
void expect_same_maps(const graph::RepoGraph& a, const graph::RepoGraph& b) {
  EXPECT_EQ(a.nav.names, b.nav.names);
  EXPECT_EQ(a.nav.qnames, b.nav.qnames);
  EXPECT_EQ(a.nav.kinds, b.nav.kinds);
  EXPECT_EQ(a.nav.parents, b.nav.parents);
  EXPECT_EQ(a.nav.children, b.nav.children);
  EXPECT_EQ(a.module_members, b.module_members);
  EXPECT_EQ(a.modules_by_qname, b.modules_by_qname);
  EXPECT_EQ(a.calls, b.calls);
  EXPECT_EQ(a.node_ids, b.node_ids);
}

TEST(Container, DeferredCodeRecordFillsTheMapsAPlainDecodeMakes) {
  auto r = many_node_repo();
  auto enc = encode_code_shard(r, nullptr);
  ASSERT_TRUE(enc);
  // A null runner decodes in order and backwards runs the jobs last first; both must give the same
  // lists and the same filled maps.
  for (RunIndexed run : {static_cast<RunIndexed>(nullptr), static_cast<RunIndexed>(backwards)}) {
    auto f = open_container(view(enc->bytes), run);
    ASSERT_TRUE(f);
    auto d = decode_shard(*f, nullptr, run, /*defer_code=*/true);
    ASSERT_TRUE(d) << display(d.error());
    ASSERT_TRUE(d->deferred);
    EXPECT_EQ(d->graph.nodes, r.nodes);
    EXPECT_EQ(d->graph.edges, r.edges);
    // Until fill_deferred runs, these maps are empty, and a caller has to use the lists instead.
    EXPECT_TRUE(d->graph.nav.names.empty() && d->graph.nav.kinds.empty() && d->graph.calls.empty());
    // The lists say what the maps say, in id order, their texts inside the kept record.
    const graph::NavLists& l = d->deferred->lists;
    ASSERT_EQ(l.names.size(), r.nav.names.size());
    ASSERT_EQ(l.parents.size(), r.nav.parents.size());
    ASSERT_EQ(l.kinds.size(), r.nav.kinds.size());
    for (size_t i = 0; i < l.names.size(); ++i) {
      EXPECT_EQ(l.names[i].second, r.nav.names.at(l.names[i].first));
      EXPECT_EQ(l.qnames[i].second, r.nav.qnames.at(l.qnames[i].first));
      EXPECT_EQ(l.parents[i].second, r.nav.parents.at(l.parents[i].first));
      if (i) {
        EXPECT_LT(l.names[i - 1].first, l.names[i].first);
      }
    }
    const std::string& rec = *d->deferred->record;
    // The texts in the lists are views into the kept record and not copies, so the record must
    // live as long as the lists are used. The last qualified name must start and end inside it.
    EXPECT_GE(l.qnames.back().second.data(), rec.data());
    EXPECT_LE(l.qnames.back().second.data() + l.qnames.back().second.size(), rec.data() + rec.size());
    ASSERT_TRUE(fill_deferred(*d->deferred, d->graph, run));
    expect_same_maps(d->graph, r);
  }
}

TEST(Container, CodeRecordOutOfSaveOrderOrDamagedDecodesAsWithoutDeferring) {
  auto r = many_node_repo();
  auto enc = encode_code_shard(r, nullptr);
  ASSERT_TRUE(enc);
  // Names of ids 1 and 2 swapped in place: the list no longer ascends, so the maps are made
  // at once, each id taking the text the plain decode gives it.
  std::string swapped = enc->bytes;
  // Name entries are 16 bytes apart and begin with their id, so three entries in a row with ids 1,
  // 2 and 3 mark the start of the list.
  size_t at = in_code_section(swapped, [&](size_t p) {
    return get_u64(swapped, p) == 1 && get_u64(swapped, p + 16) == 2 && get_u64(swapped, p + 32) == 3;
  });
  ASSERT_NE(at, std::string::npos);
  // Just the ids trade places; the texts stay where they are. Id 1 now stands beside "f2", and the
  // list begins 2, 1, 3.
  put_u64(swapped, at, 2);
  put_u64(swapped, at + 16, 1);
  auto plain_f = open_container(view(swapped));
  auto deferring_f = open_container(view(swapped));
  ASSERT_TRUE(plain_f && deferring_f);
  auto plain = decode_shard(*plain_f, nullptr);
  auto deferring = decode_shard(*deferring_f, nullptr, backwards, /*defer_code=*/true);
  ASSERT_TRUE(plain && deferring);
  EXPECT_FALSE(deferring->deferred);
  // Also proves that the bytes found belonged to the names list: had the search hit another list
  // with the same ids, id 1 would still be "f1".
  EXPECT_EQ(plain->graph.nav.names.at(1), "f2");
  expect_same_maps(deferring->graph, plain->graph);
  // A call's qualifier tag out of range in a list the view never reads: the same error.
  std::string bad = enc->bytes;
  // Looks for the call of node 4000: the caller's id comes first, the qualifier's tag is at byte
  // 8, and the call's last number is at byte 28, the high half of the u64 read at 24.
  at = in_code_section(bad, [&](size_t p) {
    return get_u64(bad, p) == 4000 && static_cast<uint8_t>(bad[p + 8]) == 3 && get_u64(bad, p + 24) >> 32 == 4000;
  });
  ASSERT_NE(at, std::string::npos);
  bad[at + 8] = 9;
  auto a = open_container(view(bad));
  auto b = open_container(view(bad));
  // Opening still succeeds, as the damaged section is not checked until decode_shard reads it.
  ASSERT_TRUE(a && b);
  auto da = decode_shard(*a, nullptr);
  auto db = decode_shard(*b, nullptr, backwards, /*defer_code=*/true);
  ASSERT_FALSE(da);
  ASSERT_FALSE(db);
  EXPECT_EQ(display(da.error()), display(db.error()));
}

TEST(Sections, ChunkedEvidenceDecodeMatchesInOrder) {
  std::vector<std::string> table{"e"};
  graph::Edge good{1, 2, graph::EdgeCategory{1}, graph::Confidence::Strong,
                   {graph::Cell{graph::CellType::EVIDENCE,
                                {graph::PayloadKind::Bytes, std::string("\x01\x00\x00\x00\x00\x00", 6)}}}};
  std::vector<graph::Edge> edges(10000, good);
  std::vector<graph::Edge> plain = edges;
  ASSERT_TRUE(decode_strings(table, plain));
  ASSERT_TRUE(decode_strings(table, edges, backwards));
  EXPECT_EQ(edges, plain);
  std::vector<graph::Edge> bad(10000, good);
  // The runner starts with the later jobs, so edge 9000 can be met before edge 5000. The error
  // must still name 5000, the first bad edge in list order.
  for (size_t i : {5000u, 9000u}) bad[i].cells[0].payload.data = std::string("\x01\x00\x00\x00\x00\x05", 6);
  EXPECT_EQ(display(decode_strings(table, bad, backwards).error()),
            "corrupt .gmap: interned EVIDENCE of edge 5000 (1 -> 2): unknown basis byte 5 - rebuild "
            "the graph");
}

TEST(Sections, CodeSpansFoundOnTheirLineOnly) {
  GmapCore core = write_registries();
  // Lines count from zero, so start_line 1 is the second row of the text the reader returns.
  auto pos = graph::json_cell(graph::CellType::POSITION, R"({"file":"a.py","start_line":1,"end_line":1})");
  core.nodes.push_back({1, 9, graph::Confidence::Strong, {pos, graph::text_cell(graph::CellType::CODE, "def g")}});
  core.nodes.push_back({2, 9, graph::Confidence::Strong, {pos, graph::text_cell(graph::CellType::CODE, "zzz")}});
  SourceReader reader = [](graph::RepoId, std::string_view) -> std::optional<std::string> {
    return std::string("x = 1\n  def g(): pass\nzzz\n");
  };
  SectionCounts counts;
  auto s = build_shard_sections(core, &reader, counts);
  ASSERT_TRUE(s && *s);
  // "def g" lies on row 1 and becomes a span. "zzz" does occur in the file, but on row 2, outside
  // the node's lines, so its code stays inline.
  EXPECT_EQ(counts.spans, 1u);
  EXPECT_EQ(counts.inline_code, 1u);
  auto span = decode_code_span(core.nodes[0].cells[1].payload.data, std::vector<std::string>{"a.py"});
  ASSERT_TRUE(span);
  // The first row takes 6 bytes with its newline and two spaces follow, so the code starts at byte
  // 8. Its five bytes end at 13, and the end is exclusive.
  EXPECT_EQ(span->start, 8u);
  EXPECT_EQ(span->end, 13u);
  // Compares the JSON up to the comma after "end" and leaves the rest of the object unchecked.
  EXPECT_EQ(unresolved_span_json(*span).substr(0, 47), R"({"code_span":{"file":"a.py","start":8,"end":13,)");
  EXPECT_EQ(rehydrate_span(*span, "x = 1\n  def g(): pass\n"), "def g");
  // The changed source has the same length, so bytes 8 to 13 still exist, but they read "def h".
  // The span's hash no longer matches, and no text is returned in place of the stale one.
  EXPECT_FALSE(rehydrate_span(*span, "x = 1\n  def h(): pass\n"));
}

TEST(Sections, SpanFilesReadOnThePoolEncodeTheSameBytes) {
  // Files f0..f9 hold "def n<k>" on row k; f3 cannot be read, and a node without a
  // POSITION or with a Json CODE cell never asks for its file.
  graph::RepoGraph r;
  r.repo = 9;
  for (uint64_t i = 0; i < 300; ++i) {
    auto pos = graph::json_cell(graph::CellType::POSITION,
                                fmt::format(R"({{"file":"f{}.py","start_line":{},"end_line":{}}})", i % 10,
                                            i % 3, i % 3));
    std::vector<graph::Cell> cells{graph::text_cell(graph::CellType::CODE, fmt::format("def n{}", i % 3))};
    // Every seventh node, starting with the first, gets no POSITION, so there is no file to look
    // its code up in.
    if (i % 7 != 0) cells.insert(cells.begin(), pos);
    if (i % 11 == 0) cells.push_back(graph::json_cell(graph::CellType::CODE, R"({"x":1})"));
    r.nodes.push_back({i + 1, 9, graph::Confidence::Strong, std::move(cells)});
  }
  SourceReader reader = [](graph::RepoId, std::string_view path) -> std::optional<std::string> {
    if (path == "f3.py") return std::nullopt;
    return std::string("def n0\ndef n1\ndef n2\n");
  };
  auto serial = encode_code_shard(r, &reader);
  auto pooled = encode_code_shard(r, &reader, &run_backwards);
  ASSERT_TRUE(serial && pooled);
  EXPECT_EQ(pooled->bytes, serial->bytes);
  // Of 300 nodes, 43 have no POSITION and 26 more name the unreadable f3.py, which leaves 231.
  // Another 21 of those carry the extra Json CODE cell, so at least 210 can become spans, and the
  // bound does not hang on how that cell is treated.
  EXPECT_GT(serial->counts.spans, 200u);
  EXPECT_EQ(pooled->counts.spans, serial->counts.spans);
  EXPECT_EQ(pooled->counts.inline_code, serial->counts.inline_code);
}

TEST(Sections, SpanEndsCheckedInsideAValidFileAgreeWithAFullCheck) {
  // "é" is two bytes (C3 A9) at 4..6, "€" three (E2 82 AC) at 7..10.
  auto file = std::make_shared<const std::string>("abc \xC3\xA9 \xE2\x82\xAC xyz def long enough text");
  struct Case {
    const char* name;
    uint64_t start, end;
    bool found;
  };
  constexpr Case kCases[] = {
      {"whole characters", 4, 10, true},   {"starts inside a character", 5, 11, false},
      {"stops inside a character", 0, 9, false}, {"ends at the file's end", 11, 0, true},
      {"empty at a boundary", 4, 4, true},  {"empty inside a character", 8, 8, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // An end of 0 in the table stands for the file's size, so the row need not repeat the text's
    // length.
    uint64_t end = c.end ? c.end : file->size();
    std::string_view code = std::string_view(*file).substr(c.start, end - c.start);
    // The hash is taken from the very bytes the span covers, even when they cut a character. It
    // matches in every row, so a refusal can come just from the character boundary check.
    CodeSpan span{"f", c.start, end, graph::xxh64(code)};
    auto full = rehydrate_span_shared(span, file, false);
    auto ends = rehydrate_span_shared(span, file, true);
    EXPECT_EQ(full.has_value(), c.found);
    // An empty span is found even at byte 8, inside the three-byte character: it holds no bytes,
    // so there is no broken character to refuse.
    EXPECT_EQ(ends.has_value(), c.found);
    if (full && ends) {
      EXPECT_EQ(full->view(), ends->view());
    }
  }
}

TEST(Errors, DisplayAndRebuildReasons) {
  StoreError old;
  old.kind = StoreErrorKind::OldFormat;
  old.version = 2;
  // The reason leaves out the advice to rebuild the graph that display adds, so a caller can put
  // it in a message of its own.
  EXPECT_EQ(rebuild_reason(old), "old format v2 (this build reads v3)");
  EXPECT_EQ(display(load_error("dir", corrupt("bad").error())),
            "dir: corrupt: bad - rebuild the graph");
  auto denied = io_error("Permission denied").error();
  auto le = load_error("dir", denied);
  EXPECT_EQ(display(le), "dir: io: Permission denied");
  // A permission error says nothing about the file's content, and a rebuild would not cure it, so
  // it must not be marked rebuildable.
  EXPECT_FALSE(le.rebuildable);
  // The second argument marks the io error as a missing file, which changes the reason's prefix
  // from "io" to "not found".
  EXPECT_EQ(rebuild_reason(io_error("No such file or directory", true).error()),
            "not found: No such file or directory");
  StoreError nf;
  nf.kind = StoreErrorKind::NodeNotFound;
  nf.node = 5;
  EXPECT_EQ(display(nf), "node NodeId(5) not found in container");
  EXPECT_FALSE(is_rebuildable(nf));
}

}  // namespace
}  // namespace vesk::store::gmap
