// Node identity keys, the identity index and entry keys.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "vesk/code_domain/cell_keys.hpp"
#include "vesk/graph/build/identity.hpp"

namespace vesk::graph {
namespace identity_test {

using namespace vesk::graph::testing;

// Empties the builder, so add nodes first and use only saved ids afterwards. Edges and imports are
// dropped, as identity keys are tested here on nodes and nav alone.
Graph one_repo(FileBuilder& f) {
  Graph g;
  RepoGraph r;
  r.repo = kRepo;
  FileParse fp = f.take();
  r.nodes = std::move(fp.nodes);
  r.nav = std::move(fp.nav);
  g.repos.push_back(std::move(r));
  return g;
}

TEST(IdentityKey, MethodKeySurvivesAMove) {
  for (const char* file : {"src/users/service.ts", "lib/service.ts"}) {
    SCOPED_TRACE(file);
    FileBuilder f(file);
    std::string mq = std::string(file) == "lib/service.ts" ? "lib::service" : "src::users::service";
    NodeId m = f.module("service", mq);
    NodeId cls = f.add(NodeKind::CLASS, "UserService", mq + "::UserService", m);
    NodeId meth = f.add(NodeKind::METHOD, "create", mq + "::UserService::create", cls);
    Graph g = one_repo(f);
    auto key = node_identity_key(g, meth);
    ASSERT_TRUE(key);
    // The key keeps the base name of the file and the path below the module. Directory and module
    // name are left out, so both locations give the same key. The fingerprint is 0 because the
    // method has no CODE cell.
    EXPECT_EQ(*key, (NodeIdentityKey{"service.ts", "UserService::create", 0, NodeKind::METHOD}));
    auto mkey = node_identity_key(g, m);
    ASSERT_TRUE(mkey);
    EXPECT_EQ(mkey->path, "");
    EXPECT_EQ(mkey->kind, NodeKind::MODULE);
  }
}

TEST(IdentityKey, FileFallbackAndMissingChains) {
  FileBuilder f("a/b.py");
  NodeId m = f.module("b", "a::b");
  NodeId fn = f.add(NodeKind::FUNCTION, "f", "a::b::f", m);
  // Must directly follow the add of fn, because it clears whichever node was added last.
  f.fp.nodes.back().cells.clear();  // no POSITION of its own: the module's file
  // It has a POSITION but no module above it, so there is nothing to measure its path from and it
  // gets no key.
  NodeId orphan = f.add(NodeKind::FUNCTION, "o", "o", std::nullopt);
  NodeId nameless = nid(NodeKind::FUNCTION, "a::b::n");
  // Written straight into the nav maps to leave the name out. The chain from under to the module
  // passes through this entry, so no path can be formed for under even though it has a name
  // itself.
  f.fp.nav.kinds[nameless] = NodeKind::FUNCTION;
  f.fp.nav.parents[nameless] = m;
  NodeId under = f.add(NodeKind::FUNCTION, "u", "a::b::n::u", nameless);
  Graph g = one_repo(f);
  EXPECT_EQ(node_identity_key(g, fn)->file, "b.py");
  EXPECT_EQ(node_identity_key(g, orphan), std::nullopt);
  EXPECT_EQ(node_identity_key(g, under), std::nullopt);
  EXPECT_EQ(node_identity_key(g, 12345), std::nullopt);
}

TEST(IdentityKey, FingerprintThresholdAndWhitespace) {
  const std::string c39(39, 'x');
  // 0 stands for no fingerprint. 39 characters fall one short of the 40 needed.
  EXPECT_EQ(code_fingerprint(std::vector<Cell>{text_cell(CellType::CODE, c39)}), 0u);
  const std::string folded = "def f(a, b): return a + b # padding1xxxx";
  // Pins the sample to the exact boundary, so that editing the text can't quietly move the test
  // away from it.
  ASSERT_EQ(folded.size(), 40u);
  const uint64_t fp = code_fingerprint(std::vector<Cell>{text_cell(CellType::CODE, folded)});
  EXPECT_NE(fp, 0u);
  // Indentation, line breaks and runs of blanks fold to one space.
  EXPECT_EQ(code_fingerprint(std::vector<Cell>{
                text_cell(CellType::CODE, "  def f(a,\n b):\u2003return a + b #  padding1xxxx ")}),
            fp);
  // Unicode scalars count, not bytes: 39 two-byte letters stay under the threshold.
  std::string wide;
  for (int i = 0; i < 39; ++i) wide += "\xc3\xa9";
  // The text is 78 bytes long but counts as 39 characters.
  EXPECT_EQ(code_fingerprint(std::vector<Cell>{text_cell(CellType::CODE, wide)}), 0u);
  // The same text that hashes as a text cell gives 0 as a bytes cell. The JSON span below gives 0
  // as well, although it carries a hash of its own.
  EXPECT_EQ(code_fingerprint(std::vector<Cell>{bytes_cell(CellType::CODE, folded)}), 0u);
  const std::string span =
      R"({"code_span":{"file":"a.py","start":0,"end":100,"xxh64":"0123456789abcdef"}})";
  EXPECT_EQ(code_fingerprint(std::vector<Cell>{json_cell(CellType::CODE, span)}), 0u);
}

TEST(IdentityIndexTest, GroupsByKeyContentAndQname) {
  FileBuilder a("x/util.py"), b("y/util.py");
  // 45 characters, enough for a fingerprint, so the two copies can also be grouped by content.
  const std::string body = "def helper(value): return value * 2 + 1000000";
  NodeId ma = a.module("util", "x::util");
  NodeId fa =
      a.add(NodeKind::FUNCTION, "helper", "x::util::helper", ma, {text_cell(CellType::CODE, body)});
  NodeId mb = b.module("util", "y::util");
  NodeId fb =
      b.add(NodeKind::FUNCTION, "helper", "y::util::helper", mb, {text_cell(CellType::CODE, body)});
  FileParse pa = a.take(), pb = b.take();
  Graph g;
  RepoGraph r;
  for (auto* p : {&pa, &pb}) {
    for (auto& n : p->nodes) r.nodes.push_back(n);
    merge_from(r.nav, std::move(p->nav));
  }
  g.repos.push_back(r);
  g.repos.push_back(r);  // a second repository repeating the ids: skipped
  // Ids are listed once although the repository was added twice. The by_key entries leave the
  // fingerprint out and use file, path and kind.
  IdentityIndex ix = identity_keys(g);
  auto ids = ix.by_key.at({"util.py", "helper", NodeKind::FUNCTION});
  std::vector<NodeId> want = {fa, fb};
  // The order of the two ids depends on their values, so the expected list is sorted to match the
  // ascending order in the index.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, want);
  // The modules have no CODE cell, so the shared function body forms the single content group.
  EXPECT_EQ(ix.by_content.size(), 1u);
  EXPECT_EQ(ix.by_content.begin()->second, want);
  EXPECT_EQ(ix.by_qname.at("x::util::helper"),
            (std::vector<std::pair<NodeKind, NodeId>>{{NodeKind::FUNCTION, fa}}));
  // The two functions share one key; the two modules share another.
  EXPECT_EQ(ix.by_key.size(), 2u);
  EXPECT_EQ(ix.by_key.at({"util.py", "", NodeKind::MODULE}).size(), 2u);
  (void)ma;
  (void)mb;
}

TEST(PositionFile, FirstDecodedFile) {
  auto pos = [](std::string s) { return json_cell(CellType::POSITION, std::move(s)); };
  struct Case {
    const char* name;
    std::vector<Cell> cells;
    std::optional<std::string> want;
  };
  // A string that fails to decode, such as a lone surrogate, bad hex digits or a missing closing
  // quote, passes the search on to the next cell. An empty path that decodes properly ends the
  // search with no result, even though a usable cell follows.
  const Case cases[] = {
      {"plain", {pos(R"({"file":"src/a.ts","start_line":1})")}, "src/a.ts"},
      {"unicode escape", {pos(R"({"file" : "a\u0041.ts"})")}, "aA.ts"},
      {"escaped quote and slash", {pos(R"({"file":"a\"b\\c\/d"})")}, "a\"b\\c/d"},
      {"surrogate skipped", {pos(R"({"file":"\ud83d.ts"})"), pos(R"({"file":"b.ts"})")}, "b.ts"},
      {"bad hex skipped", {pos(R"({"file":"\u00zz"})"), pos(R"({"file":"c.ts"})")}, "c.ts"},
      {"unterminated skipped", {pos(R"({"file":"abc)"), pos(R"({"file":"d.ts"})")}, "d.ts"},
      {"empty ends search", {pos(R"({"file":""})"), pos(R"({"file":"e.ts"})")}, std::nullopt},
      {"bytes skipped", {bytes_cell(CellType::POSITION, R"({"file":"a"})")}, std::nullopt},
      {"no colon", {pos(R"({"file" "a"})")}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(position_file(c.cells), c.want);
  }
  // A trailing slash is ignored, so the last directory name is returned, and a backslash separates
  // like a slash.
  EXPECT_EQ(file_base_name("web/ui/"), "ui");
  EXPECT_EQ(file_base_name("a\\b.ts"), "b.ts");
  EXPECT_EQ(file_base_name("plain"), "plain");
}

TEST(EntryKey, Parse) {
  // The fields are version, kind number, file, 16 hex digits of fingerprint and path. Kind 4 is
  // METHOD.
  EXPECT_EQ(parse_entry_key("v1|4|service.ts|0000000000000000|UserService::create"),
            (NodeIdentityKey{"service.ts", "UserService::create", 0, NodeKind::METHOD}));
  // A plus sign before the kind is accepted, %25 and %7C decode to a percent sign and a bar, and
  // the hex digits FF give 255.
  EXPECT_EQ(parse_entry_key("v1|+1|50%25%7Coff.ts|00000000000000FF|"),
            (NodeIdentityKey{"50%|off.ts", "", 255, NodeKind::MODULE}));
  // Rejected for, in order: version, a missing field, an extra field, 15 hex digits, a negative
  // kind, a kind of 2^32, an escape for a plain letter, a lower-case escape, an empty kind, a
  // non-hex digit and a cut-off escape.
  for (const char* bad :
       {"v2|4|a|0000000000000000|p", "v1|4|a|0000000000000000", "v1|4|a|0000000000000000|p|q",
        "v1|4|a|000000000000000|p", "v1|-4|a|0000000000000000|p",
        "v1|4294967296|a|0000000000000000|p", "v1|4|%41|0000000000000000|p",
        "v1|4|a|0000000000000000|%7c", "v1||a|0000000000000000|p", "v1|4|a|000000000000000g|p",
        "v1|4|a%2|0000000000000000|p"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_entry_key(bad), std::nullopt);
  }
}

TEST(EntryKey, RoundTripsTheCellStoreWriter) {
  // The fields contain the separator and text that already looks escaped. A path with a literal
  // %7C has to be written as %257C, or it would come back as a bar.
  const NodeIdentityKey keys[] = {
      {"service.ts", "UserService::create", 0, NodeKind::METHOD},
      {"50%|off.ts", "a|b%7C::c", 0xfedcba9876543210ull, NodeKind::RPC_CALL},
      {"%25", "", 1, NodeKind::MODULE},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.file);
    // Ties the parser to the writer in code_domain: a change to the format on one side alone fails
    // here.
    EXPECT_EQ(parse_entry_key(code_domain::cell_entry_key(k)), k);
  }
}

}  // namespace
}  // namespace vesk::graph
