// timeline.gmap: record checks with their exact texts, the section bytes, round trips, an
// unchanged rewrite, truncated or corrupted files refused whole, every flipped bit refused by
// the file's digest, and a file from before the digest refused for a rebuild.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "vesk/store/gmap.hpp"
#include "vesk/store/timeline.hpp"

namespace vesk::store::timeline {
namespace timeline_test {

namespace fs = std::filesystem;

const std::string kSha(40, 'a');

std::span<const uint8_t> view(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
uint64_t get_u64(const std::string& s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}
uint32_t get_u32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}
void put_u64(std::string& s, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void put_u32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

Timeline sample() {
  Timeline t;
  t.repo = 77;
  t.revs = {{kSha, 1700000000, "first commit"},
            {std::string(64, '0'), -5, "second: a subject longer than eight bytes"}};
  t.strings = {"pkg.mod.fn", "src/pkg/mod.py", ""};
  t.node_spans = {{11, 5, 0, 2, 10, 0, kOpenRev, {{1, 9}}},
                  {12, 3, 2, 0, 0, 1, kOpenRev, {}},
                  {13, 6, 1, 3, 4, 0, 1, {{0, 1}, {1, 2}}}};
  t.edge_spans = {{11, 12, 3, 0, kOpenRev}, {12, 12, 9, 0, 1}};
  return t;
}

std::string check(const Timeline& t) {
  auto r = validate_timeline(t);
  return r ? std::string("ok") : r.error();
}

std::string parse_error(const std::string& bytes) {
  auto t = parse_timeline(view(bytes));
  return t ? std::string("ok") : display(t.error());
}

// Where the "timeline" section starts and how long it is, read from the core's one row.
std::pair<uint64_t, uint64_t> section_of(const std::string& file) {
  auto f = gmap::open_container(view(file));
  EXPECT_TRUE(f);
  return {f->sections.at(0).start, f->sections.at(0).end - f->sections.at(0).start};
}

struct CheckCase {
  const char* name;
  void (*edit)(Timeline&);
  const char* want;
};

const CheckCase kChecks[] = {
    {"sample", [](Timeline&) {}, "ok"},
    {"empty", [](Timeline& t) { t = Timeline{}; }, "ok"},
    {"upper-case sha", [](Timeline& t) { t.revs[1].sha = std::string(40, 'A'); },
     "rev 1: sha \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\" is not 40 or 64 lowercase hex chars"},
    {"sha of 41", [](Timeline& t) { t.revs[0].sha = std::string(41, 'a'); },
     "rev 0: sha \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" is not 40 or 64 lowercase hex chars"},
    {"sha escaped", [](Timeline& t) { t.revs[0].sha = "a\"b\\\n"; },
     "rev 0: sha \"a\\\"b\\\\\\n\" is not 40 or 64 lowercase hex chars"},
    {"subject with CR", [](Timeline& t) { t.revs[0].subject = "a\rb"; }, "rev 0: subject is more than one line"},
    {"subject with LF", [](Timeline& t) { t.revs[1].subject = "a\nb"; }, "rev 1: subject is more than one line"},
    {"subject of 120 chars", [](Timeline& t) {
       t.revs[0].subject.clear();
       for (int i = 0; i < 120; ++i) t.revs[0].subject += "\xc3\xa9";
     }, "ok"},
    {"subject of 121 chars", [](Timeline& t) { t.revs[0].subject = std::string(121, 'x'); },
     "rev 0: subject is over 120 chars"},
    {"subject with a secret", [](Timeline& t) { t.revs[0].subject = "use https://bob:hunter2@example.com/x"; },
     "rev 0: subject holds a secret (store timeline_subject(..))"},
    {"qname outside", [](Timeline& t) { t.node_spans[1].qname = 3; },
     "node 1 (12): qname index 3 is outside the 3 strings"},
    {"file at the last string", [](Timeline& t) { t.node_spans[0].file = 3; }, "ok"},
    {"file outside", [](Timeline& t) { t.node_spans[0].file = 4; },
     "node 0 (11): file index 3 is outside the 3 strings"},
    {"from_rev outside", [](Timeline& t) { t.node_spans[2].from_rev = 2; },
     "node 2 (13): from_rev 2 is outside the 2 revs"},
    {"until equals from", [](Timeline& t) { t.node_spans[1].until_rev = 1; },
     "node 1 (12): until_rev 1 does not close [1, ..) in 2 revs"},
    {"until equals revs", [](Timeline& t) { t.node_spans[0].until_rev = 2; },
     "node 0 (11): until_rev 2 does not close [0, ..) in 2 revs"},
    {"prior outside", [](Timeline& t) { t.node_spans[2].prior_ids[1].rev = 2; },
     "node 2 (13): prior id changed at rev 2, outside the 2 revs"},
    {"edge until", [](Timeline& t) { t.edge_spans[1].until_rev = 0; },
     "edge 1 (12 -> 12): until_rev 0 does not close [0, ..) in 2 revs"},
    {"edge from_rev", [](Timeline& t) { t.edge_spans[0].from_rev = 7; },
     "edge 0 (11 -> 12): from_rev 7 is outside the 2 revs"},
    {"edge category and ends unchecked", [](Timeline& t) { t.edge_spans[0] = {0, 999, 4000, 1, kOpenRev}; },
     "ok"},
};

TEST(Timeline, ChecksGiveTheirTexts) {
  for (const auto& c : kChecks) {
    SCOPED_TRACE(c.name);
    Timeline t = sample();
    c.edit(t);
    EXPECT_EQ(check(t), c.want);
  }
}

TEST(Timeline, RoundTripsEveryField) {
  for (const Timeline& t : {sample(), Timeline{}}) {
    auto bytes = encode_timeline_file(t);
    ASSERT_TRUE(bytes);
    auto back = parse_timeline(view(*bytes));
    ASSERT_TRUE(back) << display(back.error());
    EXPECT_EQ(*back, t);
  }
}

// The section 'digest' of `file` as (offset, length).
std::pair<uint64_t, uint64_t> digest_of(const std::string& file) {
  auto f = gmap::open_container(view(file));
  EXPECT_TRUE(f);
  for (const auto& s : f->sections)
    if (s.name == "digest") return {s.start, s.end - s.start};
  ADD_FAILURE() << "no digest section";
  return {0, 0};
}

// The file's digest as the reader checks it: content_hash with its own 16 bytes zeroed.
std::string digest_for(const std::string& file) {
  auto [at, len] = digest_of(file);
  std::string blank = file;
  blank.replace(at, len, std::string(len, '\0'));
  return gmap::content_hash(blank);
}

TEST(Timeline, FileIsOneContainerWithTheRecordAndItsDigest) {
  auto bytes = encode_timeline_file(sample());
  ASSERT_TRUE(bytes);
  auto f = gmap::open_container(view(*bytes));
  ASSERT_TRUE(f);
  ASSERT_EQ(f->sections.size(), 2u);
  EXPECT_EQ(f->sections[0].name, "timeline");
  EXPECT_EQ(f->sections[0].start, 32u);
  EXPECT_EQ(f->sections[1].name, "digest");
  EXPECT_EQ(f->sections[1].end - f->sections[1].start, 16u);
  std::string held = bytes->substr(f->sections[1].start, 16);
  EXPECT_EQ(held, digest_for(*bytes));
  EXPECT_EQ(gmap::content_hash_blanked(*bytes, f->sections[1].start, 16), held);
  auto core = gmap::decode_core(*f);
  ASSERT_TRUE(core);
  EXPECT_EQ(core->repo, 77u);
  EXPECT_TRUE(core->nodes.empty() && core->edges.empty() && core->kinds.empty());
  EXPECT_EQ(core->node_kinds.size(), 49u);
}

TEST(Timeline, SectionBytesFollowTheLayout) {
  Timeline t;
  t.repo = 0x0102030405060708;
  t.revs = {{kSha, -2, "fix"}};
  auto file = encode_timeline_file(t);
  ASSERT_TRUE(file);
  auto [at, len] = section_of(*file);
  std::string s = file->substr(at, len);
  // The sha's 40 bytes, the 24-byte rev at 40, then the 40-byte root at 64.
  ASSERT_EQ(s.size(), 104u);
  EXPECT_EQ(s.substr(0, 40), kSha);
  EXPECT_EQ(get_u32(s, 40), 0xA8u);  // out-of-line text of 40 bytes
  EXPECT_EQ(static_cast<int32_t>(get_u32(s, 44)), -40);
  EXPECT_EQ(static_cast<int64_t>(get_u64(s, 48)), -2);
  EXPECT_EQ(s.substr(56, 8), std::string("fix\xff\xff\xff\xff\xff"));
  EXPECT_EQ(get_u64(s, 64), 0x0102030405060708u);
  EXPECT_EQ(static_cast<int32_t>(get_u32(s, 72)), 40 - 72);  // revs list
  EXPECT_EQ(get_u32(s, 76), 1u);
  for (size_t field : {80, 88, 96}) EXPECT_EQ(get_u32(s, field + 4), 0u);  // empty lists
}

TEST(Timeline, WriteRefusesABrokenRecordAndWritesNothing) {
  fs::path dir = fs::path(::testing::TempDir()) / "timeline_refuse";
  fs::remove_all(dir);
  Timeline t = sample();
  t.revs[0].subject = "two\nlines";
  auto w = write_timeline(dir, t);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, StoreErrorKind::InvalidCellWrite);
  EXPECT_EQ(display(w.error()), "invalid cell write: timeline: rev 0: subject is more than one line");
  EXPECT_FALSE(fs::exists(dir / "timeline.gmap"));
  t.revs[0].subject = "bad \xff byte";
  w = write_timeline(dir, t);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, StoreErrorKind::Archive);
  EXPECT_FALSE(fs::exists(dir / "timeline.gmap"));
}

TEST(Timeline, WritesThenLeavesAnUnchangedFileAlone) {
  fs::path dir = fs::path(::testing::TempDir()) / "timeline_write" / "nested";
  fs::remove_all(dir.parent_path());
  auto none = load_timeline(dir);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(write_timeline(dir, sample()));
  std::string first = ::testing::internal::GetCapturedStderr();
  fs::path file = dir / "timeline.gmap";
  EXPECT_EQ(first, "[gmap] timeline " + file.string() + ": revs=2 nodes=3 edges=2 written\n");
  auto before = fs::last_write_time(file);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(write_timeline(dir, sample()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[gmap] timeline " + file.string() + ": revs=2 nodes=3 edges=2 unchanged\n");
  EXPECT_EQ(fs::last_write_time(file), before);
  auto back = load_timeline(dir);
  ASSERT_TRUE(back && back->has_value());
  EXPECT_EQ(**back, sample());
  // Nothing but the file itself is left in the directory.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(Timeline, LoadReportsAnUnreadableFileAsIo) {
  fs::path dir = fs::path(::testing::TempDir()) / "timeline_dir_as_file";
  fs::remove_all(dir);
  fs::create_directories(dir / "timeline.gmap");
  auto r = load_timeline(dir);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreErrorKind::Io);
}

TEST(Timeline, EveryTruncationIsRefused) {
  auto bytes = encode_timeline_file(sample());
  ASSERT_TRUE(bytes);
  for (size_t n = 0; n < bytes->size(); ++n) {
    auto t = parse_timeline(view(bytes->substr(0, n)));
    ASSERT_FALSE(t) << n;
  }
}

TEST(Timeline, EveryFlippedByteIsAnErrorOrTheSameShape) {
  auto bytes = encode_timeline_file(sample());
  ASSERT_TRUE(bytes);
  for (size_t i = 0; i < bytes->size(); ++i) {
    std::string b = *bytes;
    b[i] = static_cast<char>(b[i] ^ 0x5A);
    auto t = parse_timeline(view(b));
    if (t) {
      EXPECT_TRUE(validate_timeline(*t)) << i;
    }
  }
}

struct CorruptCase {
  const char* name;
  void (*edit)(std::string& file);
  const char* want;
};

const CorruptCase kCorrupt[] = {
    {"core repo differs",
     [](std::string& f) { put_u64(f, f.size() - 80 + 40, 78); },
     "corrupt .gmap: timeline.gmap: the section's repo 77 is not the core's 78 - rebuild the graph"},
    {"section misaligned",
     [](std::string& f) { put_u64(f, f.rfind("timeline") + 8, 40); },
     "corrupt .gmap: timeline.gmap: section 'timeline' at 40+%L is not an aligned range between "
     "the preamble and the core (at %C) - rebuild the graph"},
    {"section past the core",
     [](std::string& f) { put_u64(f, f.rfind("timeline") + 16, 1u << 20); },
     "corrupt .gmap: timeline.gmap: section 'timeline' at 32+1048576 is not an aligned range "
     "between the preamble and the core (at %C) - rebuild the graph"},
    {"section renamed",
     [](std::string& f) { f[f.rfind("timeline")] = 'T'; },
     "corrupt .gmap: timeline.gmap: no 'timeline' section - rebuild the graph"},
    {"inflated node count",
     [](std::string& f) {
       auto [at, len] = section_of(f);
       put_u32(f, at + len - 40 + 24 + 4, 0x7FFFFFFF);
     },
     "corrupt .gmap: timeline.gmap: section 'timeline' does not validate - rebuild the graph"},
    {"text offset into the root",
     [](std::string& f) {
       auto [at, len] = section_of(f);
       size_t root = at + len - 40;
       size_t revs = root + 8 + static_cast<int32_t>(get_u32(f, root + 8));
       // The second rev's subject is out of line; point it past its own record.
       put_u32(f, revs + 24 + 16 + 4, 100);
     },
     "corrupt .gmap: timeline.gmap: section 'timeline' does not validate - rebuild the graph"},
    {"stored record breaks a check",
     [](std::string& f) {
       auto [at, len] = section_of(f);
       (void)len;
       f[at] = 'A';  // the first sha's first byte, out of line at the start
     },
     "corrupt .gmap: timeline.gmap: rev 0: sha \"Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" is not 40 or 64 "
     "lowercase hex chars - rebuild the graph"},
    {"core magic",
     [](std::string& f) { f[f.size() - 80] = 'X'; },
     "bad magic bytes \u2014 expected [71, 77, 65, 80], got [88, 77, 65, 80]"},
};

TEST(Timeline, CorruptedFieldsAreRefusedWhole) {
  auto bytes = encode_timeline_file(sample());
  ASSERT_TRUE(bytes);
  auto [at, len] = section_of(*bytes);
  uint64_t core = get_u64(*bytes, 16);
  for (const auto& c : kCorrupt) {
    SCOPED_TRACE(c.name);
    std::string b = *bytes;
    c.edit(b);
    std::string want = c.want;
    if (auto p = want.find("%L"); p != std::string::npos) want.replace(p, 2, std::to_string(len));
    if (auto p = want.find("%C"); p != std::string::npos) want.replace(p, 2, std::to_string(core));
    EXPECT_EQ(parse_error(b), want);
  }
  EXPECT_EQ(at, 32u);
}

TEST(Timeline, ASecondTimelineSectionIsRefused) {
  gmap::GmapCore core = gmap::write_registries();
  core.repo = 77;
  auto good = encode_timeline_file(sample());
  ASSERT_TRUE(good);
  auto [at, len] = section_of(*good);
  std::string section = good->substr(at, len);
  auto file = gmap::write_container(core, {{"timeline", section}, {"timelinf", section}});
  ASSERT_TRUE(file);
  file->replace(file->rfind("timelinf"), 8, "timeline");
  EXPECT_EQ(parse_error(*file),
            "corrupt .gmap: timeline.gmap: the 'timeline' section is named twice - rebuild the graph");
}

TEST(Timeline, EveryFlippedBitIsRefused) {
  for (const Timeline& t : {sample(), Timeline{}}) {
    auto bytes = encode_timeline_file(t);
    ASSERT_TRUE(bytes);
    for (size_t bit = 0; bit < bytes->size() * 8; ++bit) {
      std::string b = *bytes;
      b[bit / 8] = static_cast<char>(b[bit / 8] ^ (1 << (bit % 8)));
      auto back = parse_timeline(view(b));
      ASSERT_FALSE(back) << "byte " << bit / 8 << " bit " << bit % 8;
      EXPECT_TRUE(is_rebuildable(back.error())) << bit;
    }
  }
}

struct DigestCase {
  const char* name;
  std::string (*file)();
  const char* want;  // %W: the digest the file should hold
};

// A file as written before the digest was kept: the record's section alone.
std::string without_digest() {
  auto good = encode_timeline_file(sample());
  auto [at, len] = section_of(*good);
  gmap::GmapCore core = gmap::write_registries();
  core.repo = 77;
  return *gmap::write_container(core, {{"timeline", good->substr(at, len)}});
}

const DigestCase kDigest[] = {
    {"a subject's bit flipped",
     [] {
       std::string f = *encode_timeline_file(sample());
       f[f.find("first commit")] ^= 0x01;
       return f;
     },
     "corrupt .gmap: timeline.gmap: the file's digest is %W, it holds \"%H\" - rebuild the graph"},
    {"an edge category changed",
     [] {
       std::string f = *encode_timeline_file(sample());
       auto [at, len] = section_of(f);
       size_t root = at + len - 40;
       size_t edges = root + 32 + static_cast<int32_t>(get_u32(f, root + 32));
       put_u32(f, edges + 16, 4);
       return f;
     },
     "corrupt .gmap: timeline.gmap: the file's digest is %W, it holds \"%H\" - rebuild the graph"},
    {"the digest itself changed",
     [] {
       std::string f = *encode_timeline_file(sample());
       f[digest_of(f).first] ^= 0x01;
       return f;
     },
     "corrupt .gmap: timeline.gmap: the file's digest is %W, it holds \"%H\" - rebuild the graph"},
    {"written before the digest", without_digest,
     "corrupt .gmap: timeline.gmap: no 'digest' section - rebuild the graph"},
    {"a digest of 8 bytes",
     [] {
       std::string old = without_digest();
       auto [at, len] = section_of(old);
       gmap::GmapCore core = gmap::write_registries();
       core.repo = 77;
       return *gmap::write_container(core, {{"timeline", old.substr(at, len)}, {"digest", "01234567"}});
     },
     "corrupt .gmap: timeline.gmap: the 'digest' section holds 8 bytes, not 16 - rebuild the graph"},
};

TEST(Timeline, ADamagedOrUndigestedFileIsRefusedForARebuild) {
  for (const auto& c : kDigest) {
    SCOPED_TRACE(c.name);
    std::string f = c.file();
    std::string want = c.want;
    if (auto p = want.find("%W"); p != std::string::npos) want.replace(p, 2, digest_for(f));
    if (auto p = want.find("%H"); p != std::string::npos) {
      auto [at, len] = digest_of(f);
      want.replace(p, 2, f.substr(at, len));
    }
    auto back = parse_timeline(view(f));
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().kind, StoreErrorKind::Corrupt);
    EXPECT_EQ(display(back.error()), want);
    EXPECT_TRUE(is_rebuildable(back.error()));
  }
  // The old file is refused by the loader too, and a build writes it anew with a digest.
  fs::path dir = fs::path(::testing::TempDir()) / "timeline_undigested";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "timeline.gmap", std::ios::binary) << without_digest();
  auto old = load_timeline(dir);
  ASSERT_FALSE(old);
  EXPECT_EQ(display(old.error()), "corrupt .gmap: timeline.gmap: no 'digest' section - rebuild the graph");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(write_timeline(dir, sample()));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(" written\n"), std::string::npos);
  auto back = load_timeline(dir);
  ASSERT_TRUE(back && back->has_value());
  EXPECT_EQ(**back, sample());
}

TEST(Timeline, PreambleFailuresPassThrough) {
  EXPECT_EQ(parse_timeline(view("short")).error().kind, StoreErrorKind::OldFormat);
  auto bytes = encode_timeline_file(sample());
  ASSERT_TRUE(bytes);
  std::string b = *bytes;
  put_u32(b, 8, 4);
  EXPECT_EQ(parse_timeline(view(b)).error().kind, StoreErrorKind::NewerFormat);
  b = *bytes;
  put_u32(b, b.size() - 80 + 4, 9);
  EXPECT_EQ(parse_timeline(view(b)).error().kind, StoreErrorKind::UnsupportedFormatVersion);
}

}  // namespace
}  // namespace vesk::store::timeline
