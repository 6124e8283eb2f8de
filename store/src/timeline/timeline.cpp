// timeline.gmap: the record checks, the "timeline" section archive and its validating reader.
//
// Section archive (offsets from the start of each record, root = the last 40 bytes):
//   Timeline 40 B: 0 u64 repo, 8 list revs, 16 list strings, 24 list node spans,
//                  32 list edge spans.
//   rev 24 B: 0 text sha, 8 i64 time, 16 text subject.      string 8 B: a text.
//   node span 40 B: 0 u64 id, 8 u32 kind, 12 u32 qname, 16 u32 file + 1, 20 u32 line,
//                   24 u32 from_rev, 28 u32 until_rev, 32 list prior ids.
//   prior id 16 B: 0 u32 rev, 4 zero, 8 u64 id.
//   edge span 32 B: 0 u64 from, 8 u64 to, 16 u32 category, 20 u32 from_rev, 24 u32 until_rev.
// Out-of-line data comes before the root in field order, depth first: the revs' long texts
// and the revs array, the long texts of the strings and their array, each node span's prior
// ids and the node-span array, the edge-span array. The reader holds the file to that order,
// so no two regions overlap. A change here bumps the container's format version.
//
// A second section, "digest", after the record: 16 bytes, content_hash (the digest a layout's
// manifest keeps of each shard) of the whole file with these 16 bytes read as zeros. A file has
// no manifest to hold its digest, so it holds its own; the reader checks it after every other
// check, so no flipped bit anywhere in the file is served. A file without one (written before
// the digest was kept) is refused like a missing section: the timeline is rebuilt.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "../fault.hpp"
#include "archive.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/graph/text.hpp"
#include "vesk/store/gmap.hpp"
#include "vesk/store/layout.hpp"
#include "vesk/store/timeline.hpp"

namespace vesk::store::timeline {
namespace {

namespace fs = std::filesystem;
using archive::Ref;

constexpr std::string_view kFileName = "timeline.gmap";
constexpr std::string_view kSection = "timeline";
constexpr std::string_view kDigestSection = "digest";
constexpr uint64_t kDigestBytes = 16;

// The sha as diagnostics quote user values: double quotes, backslash escapes.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    int32_t cp = text::next_char(s, i);
    if (cp == '"') out += "\\\"";
    else if (cp == '\\') out += "\\\\";
    else if (cp == '\t') out += "\\t";
    else if (cp == '\r') out += "\\r";
    else if (cp == '\n') out += "\\n";
    else if (cp == 0) out += "\\0";
    else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
      out += fmt::format("\\u{{{:x}}}", cp < 0 ? 0xFFFD : cp);
    else out.append(s.substr(start, i - start));
  }
  return out + "\"";
}

bool is_sha(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

uint64_t scalar_count(std::string_view s) {
  uint64_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) text::next_char(s, i);
  return n;
}

std::expected<void, std::string> check_window(const std::string& label, uint32_t from,
                                              uint32_t until, size_t revs) {
  if (from >= revs) return std::unexpected(fmt::format("{}: from_rev {} is outside the {} revs", label, from, revs));
  if (until != kOpenRev && (until <= from || until >= revs))
    return std::unexpected(fmt::format("{}: until_rev {} does not close [{}, ..) in {} revs", label,
                                       until, from, revs));
  return {};
}

bool all_utf8(const Timeline& t) {
  for (const auto& r : t.revs)
    if (!text::valid_utf8(r.sha) || !text::valid_utf8(r.subject)) return false;
  return std::all_of(t.strings.begin(), t.strings.end(),
                     [](const std::string& s) { return text::valid_utf8(s); });
}

std::string archive_timeline(const Timeline& t, bool& failed) {
  archive::Writer w;
  std::vector<std::pair<Ref, Ref>> rev_text;
  rev_text.reserve(t.revs.size());
  for (const auto& r : t.revs) {
    Ref sha = w.text_data(r.sha);
    rev_text.emplace_back(sha, w.text_data(r.subject));
  }
  Ref revs = w.begin_array(t.revs.size(), 24, 8);
  for (size_t i = 0; i < t.revs.size(); ++i) {
    uint64_t at = revs.pos + i * 24;
    w.put_text(at, t.revs[i].sha, rev_text[i].first);
    w.put_u64(at + 8, static_cast<uint64_t>(t.revs[i].time));
    w.put_text(at + 16, t.revs[i].subject, rev_text[i].second);
  }
  std::vector<Ref> str_text;
  str_text.reserve(t.strings.size());
  for (const auto& s : t.strings) str_text.push_back(w.text_data(s));
  Ref strings = w.begin_array(t.strings.size(), 8, 4);
  for (size_t i = 0; i < t.strings.size(); ++i) w.put_text(strings.pos + i * 8, t.strings[i], str_text[i]);
  std::vector<Ref> priors;
  priors.reserve(t.node_spans.size());
  for (const auto& n : t.node_spans) {
    Ref p = w.begin_array(n.prior_ids.size(), 16, 8);
    for (size_t k = 0; k < n.prior_ids.size(); ++k) {
      w.put_u32(p.pos + k * 16, n.prior_ids[k].rev);
      w.put_u64(p.pos + k * 16 + 8, n.prior_ids[k].id);
    }
    priors.push_back(p);
  }
  Ref nodes = w.begin_array(t.node_spans.size(), 40, 8);
  for (size_t j = 0; j < t.node_spans.size(); ++j) {
    const auto& n = t.node_spans[j];
    uint64_t at = nodes.pos + j * 40;
    w.put_u64(at, n.id);
    w.put_u32(at + 8, n.kind);
    w.put_u32(at + 12, n.qname);
    w.put_u32(at + 16, n.file);
    w.put_u32(at + 20, n.line);
    w.put_u32(at + 24, n.from_rev);
    w.put_u32(at + 28, n.until_rev);
    w.put_list(at + 32, priors[j]);
  }
  Ref edges = w.begin_array(t.edge_spans.size(), 32, 8);
  for (size_t k = 0; k < t.edge_spans.size(); ++k) {
    const auto& e = t.edge_spans[k];
    uint64_t at = edges.pos + k * 32;
    w.put_u64(at, e.from);
    w.put_u64(at + 8, e.to);
    w.put_u32(at + 16, e.category);
    w.put_u32(at + 20, e.from_rev);
    w.put_u32(at + 24, e.until_rev);
  }
  uint64_t root = w.begin_record(40, 8);
  w.put_u64(root, t.repo);
  w.put_list(root + 8, revs);
  w.put_list(root + 16, strings);
  w.put_list(root + 24, nodes);
  w.put_list(root + 32, edges);
  failed = w.failed();
  return std::move(w.bytes());
}

// Out-of-line regions must come in the writer's order: each starts at or after the end of
// the one before. Checked on top of the cursor's own bounds checks.
struct Order {
  archive::Reader& r;
  uint64_t floor = 0;
  void region(uint64_t start, uint64_t bytes) {
    if (!r.ok || bytes == 0) return;
    if (start < floor) r.ok = false;
    else floor = start + bytes;
  }
  std::string text(uint64_t at, uint64_t rec) {
    std::string s = r.text(at, rec);
    uint8_t first = r.u8(at);
    if (r.ok && first >= 0x80 && first <= 0xBF) {
      auto rel = static_cast<int32_t>(r.u32(at + 4));
      region(static_cast<uint64_t>(static_cast<int64_t>(at) + rel), s.size());
    }
    return s;
  }
};

std::optional<Timeline> read_section(std::span<const uint8_t> bytes) {
  archive::Reader r(bytes);
  Order order{r};
  Timeline t;
  uint64_t root = r.root(40, 8);
  t.repo = r.u64(root);
  Ref revs = r.list(root + 8, root, 24, 8);
  if (r.ok) t.revs.reserve(revs.count);
  for (uint64_t i = 0; i < revs.count && r.ok; ++i) {
    uint64_t at = revs.pos + i * 24;
    GitCommit c;
    c.sha = order.text(at, at);
    c.time = static_cast<int64_t>(r.u64(at + 8));
    c.subject = order.text(at + 16, at);
    t.revs.push_back(std::move(c));
  }
  order.region(revs.pos, revs.count * 24);
  Ref strings = r.list(root + 16, root, 8, 4);
  if (r.ok) t.strings.reserve(strings.count);
  for (uint64_t i = 0; i < strings.count && r.ok; ++i) {
    uint64_t at = strings.pos + i * 8;
    t.strings.push_back(order.text(at, at));
  }
  order.region(strings.pos, strings.count * 8);
  Ref nodes = r.list(root + 24, root, 40, 8);
  if (r.ok) t.node_spans.reserve(nodes.count);
  for (uint64_t j = 0; j < nodes.count && r.ok; ++j) {
    uint64_t at = nodes.pos + j * 40;
    TimelineNodeSpan n;
    n.id = r.u64(at);
    n.kind = r.u32(at + 8);
    n.qname = r.u32(at + 12);
    n.file = r.u32(at + 16);
    n.line = r.u32(at + 20);
    n.from_rev = r.u32(at + 24);
    n.until_rev = r.u32(at + 28);
    Ref p = r.list(at + 32, at, 16, 8);
    order.region(p.pos, p.count * 16);
    if (r.ok) n.prior_ids.reserve(p.count);
    for (uint64_t k = 0; k < p.count && r.ok; ++k)
      n.prior_ids.push_back({r.u32(p.pos + k * 16), r.u64(p.pos + k * 16 + 8)});
    t.node_spans.push_back(std::move(n));
  }
  order.region(nodes.pos, nodes.count * 40);
  Ref edges = r.list(root + 32, root, 32, 8);
  if (r.ok) t.edge_spans.reserve(edges.count);
  for (uint64_t k = 0; k < edges.count && r.ok; ++k) {
    uint64_t at = edges.pos + k * 32;
    t.edge_spans.push_back({r.u64(at), r.u64(at + 8), r.u32(at + 16), r.u32(at + 20), r.u32(at + 24)});
  }
  order.region(edges.pos, edges.count * 32);
  if (!r.ok) return std::nullopt;
  return t;
}

std::unexpected<StoreError> corrupt_file(std::string_view text) {
  return corrupt(fmt::format("{}: {}", kFileName, text));
}

// The core's one row named `name`, checked to lie between the preamble and the core.
StoreResult<gmap::GmapSection> one_section(const gmap::GmapCore& core, std::string_view name,
                                           uint64_t core_start) {
  const gmap::GmapSection* row = nullptr;
  for (const auto& s : core.sections) {
    if (s.name != name) continue;
    if (row) return corrupt_file(fmt::format("the '{}' section is named twice", name));
    row = &s;
  }
  if (!row) return corrupt_file(fmt::format("no '{}' section", name));
  const uint64_t o = row->offset, l = row->length;
  if (l > UINT64_MAX - o || o % 16 != 0 || o < 32 || o + l > core_start)
    return corrupt_file(fmt::format(
        "section '{}' at {}+{} is not an aligned range between the preamble and the core (at {})",
        name, o, l, core_start));
  return *row;
}

struct OpenedFile {
  gmap::GmapCore core;
  uint64_t core_start = 0;
};

StoreResult<OpenedFile> open_file(std::span<const uint8_t> bytes) {
  auto range = gmap::read_preamble(bytes);
  if (!range) return std::unexpected(range.error());
  // The reader works on the bytes byte by byte, so no aligned copy is needed to read them safely.
  gmap::GmapFile f;
  f.bytes = bytes;
  f.core_start = range->start;
  f.core_end = range->end;
  auto core = gmap::decode_core(f);
  if (!core) return corrupt_file("the core archive does not validate");
  if (core->magic != gmap::kCoreMagic) return bad_magic(gmap::kCoreMagic, core->magic);
  if (core->version != gmap::kFormatVersion) return unsupported_version(core->version, gmap::kFormatVersion);
  return OpenedFile{std::move(*core), range->start};
}

std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::expected<void, std::string> validate_timeline(const Timeline& t) {
  const size_t revs = t.revs.size();
  if (revs > kOpenRev - 1) return std::unexpected(fmt::format("{} revs do not fit a u32 rev index", revs));
  for (size_t i = 0; i < revs; ++i) {
    const auto& r = t.revs[i];
    if (!is_sha(r.sha))
      return std::unexpected(fmt::format("rev {}: sha {} is not 40 or 64 lowercase hex chars", i, debug_quoted(r.sha)));
    if (r.subject.find_first_of("\r\n") != std::string::npos)
      return std::unexpected(fmt::format("rev {}: subject is more than one line", i));
    if (scalar_count(r.subject) > kMaxSubjectChars)
      return std::unexpected(fmt::format("rev {}: subject is over {} chars", i, kMaxSubjectChars));
    if (code_domain::redact(r.subject).count != 0)
      return std::unexpected(fmt::format("rev {}: subject holds a secret (store timeline_subject(..))", i));
  }
  const size_t strings = t.strings.size();
  for (size_t j = 0; j < t.node_spans.size(); ++j) {
    const auto& n = t.node_spans[j];
    std::string label = fmt::format("node {} ({})", j, n.id);
    if (n.qname >= strings)
      return std::unexpected(fmt::format("{}: qname index {} is outside the {} strings", label, n.qname, strings));
    if (n.file > strings)
      return std::unexpected(fmt::format("{}: file index {} is outside the {} strings", label,
                                         n.file - 1, strings));
    if (auto w = check_window(label, n.from_rev, n.until_rev, revs); !w) return w;
    for (const auto& p : n.prior_ids)
      if (p.rev >= revs)
        return std::unexpected(fmt::format("{}: prior id changed at rev {}, outside the {} revs", label,
                                           p.rev, revs));
  }
  for (size_t k = 0; k < t.edge_spans.size(); ++k) {
    const auto& e = t.edge_spans[k];
    std::string label = fmt::format("edge {} ({} -> {})", k, e.from, e.to);
    if (auto w = check_window(label, e.from_rev, e.until_rev, revs); !w) return w;
  }
  return {};
}

StoreResult<std::string> encode_timeline_file(const Timeline& t) {
  if (auto ok = validate_timeline(t); !ok) return invalid_cell_write(fmt::format("timeline: {}", ok.error()));
  gmap::GmapCore core = gmap::write_registries();
  core.repo = t.repo;
  // A text the reader would refuse must not reach the file: it could never be read back.
  if (!all_utf8(t)) return archive_error("a text of the timeline is not valid UTF-8");
  bool failed = false;
  std::string section = archive_timeline(t, failed);
  if (failed)
    return archive_error("the timeline does not fit one archive (an offset past 2 GiB or a text of "
                         "2^30 bytes or more)");
  auto file = gmap::write_container(
      std::move(core), {{std::string(kSection), std::move(section)},
                        {std::string(kDigestSection), std::string(kDigestBytes, '\0')}});
  if (!file) return file;
  // Sealed where the reader will look: the row of the file just laid out.
  auto opened = open_file({reinterpret_cast<const uint8_t*>(file->data()), file->size()});
  if (!opened) return std::unexpected(opened.error());
  auto row = one_section(opened->core, kDigestSection, opened->core_start);
  if (!row) return std::unexpected(row.error());
  file->replace(row->offset, kDigestBytes, gmap::content_hash_blanked(*file, row->offset, kDigestBytes));
  return file;
}

StoreStatus write_timeline(const fs::path& dir, const Timeline& t) {
  auto bytes = encode_timeline_file(t);
  if (!bytes) return std::unexpected(bytes.error());
  auto ld = layout::open_owned_dir(dir, {}, true);
  if (!ld) return std::unexpected(ld.error());
  fs::path file = dir / kFileName;
  std::string_view outcome = "unchanged";
  if (!layout::file_holds_bytes_at(*ld, kFileName, *bytes)) {
    if (auto w = gmap::write_atomic_in(ld->fd, std::string(kFileName), *bytes, nullptr); !w) return w;
    outcome = "written";
  }
  fmt::print(stderr, "[gmap] timeline {}: revs={} nodes={} edges={} {}\n", file.string(), t.revs.size(),
             t.node_spans.size(), t.edge_spans.size(), outcome);
  return {};
}

StoreResult<std::optional<Timeline>> load_timeline(const fs::path& dir) {
  auto bytes = gmap::read_file((dir / kFileName).string());
  if (!bytes) {
    if (bytes.error().kind == StoreErrorKind::Io && bytes.error().not_found)
      return std::optional<Timeline>();
    return std::unexpected(bytes.error());
  }
  auto t = parse_timeline({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()});
  if (!t) return std::unexpected(t.error());
  return std::optional<Timeline>(std::move(*t));
}

StoreResult<Timeline> parse_timeline(std::span<const uint8_t> bytes) {
  auto opened = open_file(bytes);
  if (!opened) return std::unexpected(opened.error());
  const gmap::GmapCore& core = opened->core;
  auto row = one_section(core, kSection, opened->core_start);
  if (!row) return std::unexpected(row.error());
  auto t = read_section(bytes.subspan(row->offset, row->length));
  if (!t) return corrupt_file(fmt::format("section '{}' does not validate", kSection));
  if (t->repo != core.repo)
    return corrupt_file(fmt::format("the section's repo {} is not the core's {}", t->repo, core.repo));
  if (auto ok = validate_timeline(*t); !ok) return corrupt_file(ok.error());
  auto digest = one_section(core, kDigestSection, opened->core_start);
  if (!digest) return std::unexpected(digest.error());
  if (digest->length != kDigestBytes)
    return corrupt_file(fmt::format("the '{}' section holds {} bytes, not {}", kDigestSection,
                                    digest->length, kDigestBytes));
  const std::string held(as_text(bytes.subspan(digest->offset, kDigestBytes)));
  const std::string want = gmap::content_hash_blanked(as_text(bytes), digest->offset, kDigestBytes);
  if (held != want)
    return corrupt_file(fmt::format("the file's digest is {}, it holds {}", want, debug_quoted(held)));
  return std::move(*t);
}

}  // namespace vesk::store::timeline
