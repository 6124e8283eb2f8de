// Documentation ingest: scope filter for walked files, sections at "# " and "## " headings
// outside fences, slugs unique per document, 64 KiB clamp, DOC_SECTION and DOC_SPACE nodes.
#include <map>
#include <set>

#include <fmt/format.h>

#include "build/module_paths.hpp"
#include "docs/docs.hpp"
#include "log.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/engine/passes.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::docs {
namespace {

// Turns document records into a graph of section nodes, with a container node above the sections
// of documents that name one. ingest_docs drops paths that lead out of the repository, puts walked
// files through file_scope, derives a base name, and has cut_sections split the text. cut_sections
// walks the lines and calls flush_section at each heading and at the end, with a DocState handing
// out names unique within the document. Node ids come from the full names, and the id set spans
// all records, so the order of the records decides which document keeps a shared name.
constexpr size_t kSectionCap = 65536;
// Used only for counting in the report; sections above this length are not shortened.
constexpr size_t kLongSection = 500;

// Changes ASCII letters only; other bytes pass through, so UTF-8 text keeps its length and stays
// valid.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

constexpr bool is_space(char c) { return vesk::text::is_ascii_space(c); }


// Each run of characters other than ASCII letters and digits becomes one dash, with none at either
// end: "## API v2.0 (beta)!" gives "api-v2-0-beta". A heading with no such letter or digit gives
// nothing, and flush_section then names the section by number.
std::optional<std::string> heading_slug(std::string_view t) {
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  t = vesk::text::trim_ascii(t);
  std::string slug;
  bool gap = false;
  for (unsigned char c : t) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
      // The dash is written when the next letter or digit arrives, so a trailing run leaves none
      // behind.
      if (gap && !slug.empty()) slug += '-';
      gap = false;
      slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else {
      gap = true;
    }
  }
  if (slug.empty()) return std::nullopt;
  return slug;
}

// The values index scope_counts in ingest_docs, whose report reads them by number. Reordering them
// would mislabel the counts, and another value needs a larger array.
enum class Scope : uint8_t { root, project_root, docs, ai, adr, project_docs, feature, spec_kit };

// Rows count from 0 and end_row is inclusive. It is the last non-blank row of the whole section,
// even when the text was clamped.
struct Section {
  std::string slug, text;
  uint32_t start_row = 0, end_row = 0;
  bool truncated = false;
};

// `slugs` maps each name already given out to the last number tried as its suffix; `anonymous`
// counts the sections that have no usable heading.
struct DocState {
  std::vector<Section> sections;
  std::map<std::string, uint64_t> slugs;
  uint64_t anonymous = 0;
};

void flush_section(DocState& st, const std::optional<std::string>& heading,
                   const std::vector<std::string_view>& lines, uint32_t start_row,
                   uint32_t end_row) {
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  auto [text, truncated] = clamp_section_text(joined);
  // Returns before a name is chosen, so blank lines ahead of the first heading do not use up
  // "overview".
  if (text.empty()) return;
  std::string base;
  if (heading) {
    base = *heading;
  } else {
    // The first unnamed section is "overview", the next ones "section-1", "section-2" and so on.
    base = st.anonymous == 0 ? "overview" : fmt::format("section-{}", st.anonymous);
    ++st.anonymous;
  }
  // Three sections called "setup" become setup, setup-1 and setup-2. If a heading already produced
  // setup-1, the loop moves on to the next free number.
  std::string cand = base;
  while (st.slugs.contains(cand)) cand = fmt::format("{}-{}", base, ++st.slugs[base]);
  // The suffixed name is recorded too, so a later heading that yields that very slug also sees it
  // as taken.
  st.slugs[cand] = 0;
  st.sections.push_back({cand, std::move(text), start_row, end_row, truncated});
}

// The lines are views into `text`, which must stay alive until the cut is done. A text without
// headings gives a single section, a blank one none.
std::vector<Section> cut_sections(std::string_view text) {
  DocState st;
  std::vector<std::string_view> lines;
  for (std::string_view rest = text; !rest.empty();) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A CR is removed only where a line feed ended the line. A final line feed adds no empty line:
    // "a\nb\n" gives two.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  }
  // Holds the three characters that opened the current fence and is empty outside one. Only the
  // same three close it, so "~~~" inside a backtick block is plain text.
  std::string_view fence;
  std::optional<std::string> heading;
  uint32_t start_row = 0, last_nonblank = 0;
  bool any_nonblank = false;
  std::vector<std::string_view> collected;
  for (uint32_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    std::string_view t = line;
    while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
    if (!fence.empty()) {
      if (t.size() > 2 && t.substr(0, 3) == fence) fence = {};
    } else {
      if (t.size() > 2 && (t.starts_with("```") || t.starts_with("~~~"))) fence = t.substr(0, 3);
      // Checked only outside fences, so a "# " comment in a shell example does not split the
      // section. "### " and deeper do not match and stay in the section they stand in.
      if ((t.size() >= 2 && t.starts_with("# ")) || (t.size() >= 3 && t.starts_with("## "))) {
        // Closes the section before this heading, under the previous heading's name; at the first
        // heading that is the leading text, with no heading.
        flush_section(st, heading, collected, start_row, any_nonblank ? last_nonblank : start_row);
        collected.clear();
        heading = heading_slug(t);
        start_row = n;
        any_nonblank = false;
      }
    }
    // The heading line itself is collected too, so it opens its section's text. For the lines
    // "Intro", "", "# A", "text", "" the sections cover rows 0 to 0 and 2 to 3.
    collected.push_back(line);
    if (!vesk::text::trim_ascii(line).empty()) {
      any_nonblank = true;
      last_nonblank = n;
    }
  }
  flush_section(st, heading, collected, start_row, any_nonblank ? last_nonblank : start_row);
  return std::move(st.sections);
}

// Paths outside the repository never reach a node: a POSITION file is later joined to the
// root by readers of code spans.
bool is_contained_path(std::string_view p) {
  // Refuses absolute paths; the checks below refuse drive prefixes and any ".." segment, with
  // either slash as separator. A name such as "a..b" passes because whole segments are compared.
  if (p.empty() || p.front() == '/' || p.front() == '\\') return false;
  if (p.size() > 1 && p[1] == ':') return false;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = p.size();
    if (p.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<Scope> file_scope(std::string_view rel,
                                const std::vector<ProjectRootEntry>& roots) {
  std::string p(rel);
  for (auto& c : p)
    if (c == '\\') c = '/';
  // Comes before every scope and looks at the whole path, so "docs/licenses/mit.md" is left out
  // although it lies under docs/.
  if (lower(p).find("license") != std::string::npos) return std::nullopt;
  size_t slash = p.rfind('/');
  if (slash != std::string::npos) {
    // The directory must equal a project root exactly; a readme deeper inside the project does not
    // count as project_root and goes on to the tests below.
    std::string dir = p.substr(0, slash);
    for (const auto& r : roots)
      if (!r.path.empty() && r.path == dir && is_root_doc_name(p.substr(slash + 1)))
        return Scope::project_root;
  } else if (is_root_doc_name(p)) {
    return Scope::root;
  }
  if (p.starts_with("docs/")) return Scope::docs;
  if (p.starts_with(".ai/")) return Scope::ai;
  if (passes::is_adr_doc_path(p)) return Scope::adr;
  for (const auto& r : roots)
    if (!r.path.empty() && p.starts_with(r.path + "/docs/")) return Scope::project_docs;
  // The path is tried from the repository root first, then with each project root stripped: with
  // root "app", "app/specs/001-login/plan.md" is judged as "specs/001-login/plan.md".
  auto cls = spec_doc_class(p);
  for (const auto& r : roots) {
    if (cls != SpecClass::None) break;
    if (r.path.empty()) continue;
    std::string prefix = r.path + "/";
    if (p.size() > prefix.size() && p.starts_with(prefix))
      cls = spec_doc_class(std::string_view(p).substr(prefix.size()));
  }
  if (cls == SpecClass::Feature) return Scope::feature;
  if (cls == SpecClass::SpecKit) return Scope::spec_kit;
  return std::nullopt;
}

std::string file_stem(std::string_view rel) {
  size_t sep = rel.find_last_of("/\\");
  std::string_view name = sep == std::string_view::npos ? rel : rel.substr(sep + 1);
  if (name.empty()) return "doc";
  size_t dot = name.rfind('.');
  // A dot in first place is part of the name, so ".notes" stays whole, and only the last extension
  // goes: "guide.v2.md" gives "guide.v2".
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace

std::string_view kind_word(DocKind k) {
  constexpr std::string_view kWords[] = {"file", "confluence", "notion", "wiki"};
  // A value outside the enum gives "file". These words go into qualified names, from which node
  // ids are made, so changing one changes those ids.
  return kWords[static_cast<size_t>(k) < 4 ? static_cast<size_t>(k) : 0];
}

bool is_root_doc_name(std::string_view name) {
  std::string l = lower(name);
  // Covers translated readmes too, such as "README.de.md".
  if (l.starts_with("readme") && l.ends_with(".md")) return true;
  for (std::string_view n : {"claude.md", "agents.md", "changelog.md", "code_rules.md",
                             "architecture.md", "contributing.md", "code_of_conduct.md"})
    if (l == n) return true;
  return false;
}

SpecClass spec_doc_class(std::string_view path) {
  if (!lower(path).ends_with(".md")) return SpecClass::None;
  std::vector<std::string_view> segs;
  size_t start = 0;
  while (true) {
    size_t end = path.find('/', start);
    segs.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Needs exactly three segments and a file name longer than ".md" alone.
  if (segs.size() == 3 && segs[0] == "features" && !segs[1].empty() && segs[2].size() > 3)
    return SpecClass::Feature;
  if (segs.size() >= 3 && segs[0] == "specs") {
    std::string_view s = segs[1];
    size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    // The second segment needs at least three digits, a dash and something after it: "001-login"
    // passes, "01-login" and "001-" do not.
    bool ok = digits >= 3 && digits + 1 < s.size() && s[digits] == '-';
    for (size_t i = 2; ok && i < segs.size(); ++i) ok = !segs[i].empty();
    if (ok) return SpecClass::SpecKit;
  }
  return SpecClass::None;
}

std::pair<std::string, bool> clamp_section_text(std::string_view text) {
  std::string_view t = vesk::text::trim_ascii(text);
  if (t.size() <= kSectionCap) return {std::string(t), false};
  // t[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut moves back, so
  // no character is split: a three-byte character starting at byte 65535 is dropped whole, leaving
  // 65535 bytes.
  size_t cut = kSectionCap;
  while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
  std::string_view head = t.substr(0, cut);
  // Falls back to the last complete line; a text with no line feed in this range keeps the cut
  // made above.
  if (size_t nl = head.rfind('\n'); nl != std::string_view::npos) head = head.substr(0, nl);
  while (!head.empty() && is_space(head.back())) head.remove_suffix(1);
  return {std::string(head), true};
}

std::optional<graph::RepoGraph> ingest_docs(const std::vector<DocRecord>& docs, graph::RepoId repo,
                                            const std::vector<ProjectRootEntry>& project_roots,
                                            std::vector<std::string>* lines) {
  auto report = [&](std::string line) {
    if (lines) {
      lines->push_back(std::move(line));
    } else {
      log_line(line);
    }
  };
  graph::RepoGraph g;
  g.repo = repo;
  // Keyed by the full space name, so documents of one container share a single DOC_SPACE node
  // across the whole run.
  std::map<std::string, graph::NodeId> spaces;
  uint64_t scope_counts[8]{};
  uint64_t section_total = 0, documents = 0, dir_scoped = 0, long_sections = 0, longest = 0,
           truncated = 0;
  for (const auto& doc : docs) {
    if (!is_contained_path(doc.rel_path)) continue;
    const auto& prov = doc.provenance;
    if (prov.kind == DocKind::File) {
      auto scope = file_scope(doc.rel_path, project_roots);
      if (!scope) continue;
      // Counted before the text is cut, so a file that yields no section still appears in the
      // scope line.
      ++scope_counts[static_cast<size_t>(*scope)];
    }
    std::string word(kind_word(prov.kind));
    std::string base;
    std::optional<graph::NodeId> space;
    if (!prov.container) {
      std::string p = doc.rel_path;
      // Both slash styles give the same base name; the POSITION cell below keeps rel_path as it
      // was received.
      for (auto& c : p)
        if (c == '\\') c = '/';
      base = build::module_path_of_file(p);
    } else {
      std::string name = fmt::format("docspace::{}::{}", word, *prov.container);
      auto it = spaces.find(name);
      if (it == spaces.end()) {
        graph::NodeId id = graph::node_id(repo, graph::NodeKind::DOC_SPACE, name);
        json::Writer w;
        w.begin_object().field("provenance", "documentation").field("source", word)
            .field("container", *prov.container).end_object();
        // The space node is made before any section exists, so a container whose documents are all
        // blank still gets one.
        if (g.node_ids.insert(id).second)
          g.nodes.push_back({id, repo, graph::Confidence::Strong,
                             {graph::json_cell(graph::CellType::ORIGIN, w.take())}});
        graph::define(g.nav, id, *prov.container, name, graph::NodeKind::DOC_SPACE, std::nullopt);
        it = spaces.emplace(name, id).first;
      }
      space = it->second;
      std::string title = file_stem(doc.rel_path);
      // These two kinds carry their source word in the name, so a Notion page and a Wiki page with
      // the same container and title do not collide.
      if (prov.kind == DocKind::Notion || prov.kind == DocKind::Wiki)
        base = fmt::format("{}::{}::{}", word, *prov.container, title);
      else
        base = fmt::format("{}::{}", *prov.container, title);
    }
    auto sections = cut_sections(doc.text);
    size_t kept = 0;
    for (auto& s : sections) {
      std::string qname = fmt::format("docs::{}::{}", base, s.slug);
      graph::NodeId id = graph::node_id(repo, graph::NodeKind::DOC_SECTION, qname);
      // Two documents with one base (guide.md, guide.txt) would give one id twice; the first
      // document keeps the section.
      if (!g.node_ids.insert(id).second) continue;
      ++kept;
      json::Writer pos;
      pos.begin_object().field("file", doc.rel_path).field("start_line", s.start_row)
          .field("end_line", s.end_row).end_object();
      json::Writer origin;
      origin.begin_object().field("provenance", "documentation");
      if (prov.kind != DocKind::File)
        origin.field("source", word).field("url", prov.url.value_or(""));
      origin.end_object();
      // Section text is stored in the graph and its layouts: secrets never go in verbatim.
      s.text = code_domain::redact(s.text).text;
      // Measured after redaction, so the reported lengths are those of the stored text.
      if (s.text.size() > kLongSection) {
        ++long_sections;
        longest = std::max<uint64_t>(longest, s.text.size());
      }
      if (s.truncated) ++truncated;
      g.nodes.push_back({id, repo, graph::Confidence::Strong,
                         {graph::text_cell(graph::CellType::CODE, std::move(s.text)),
                          graph::json_cell(graph::CellType::POSITION, pos.take()),
                          graph::json_cell(graph::CellType::ORIGIN, origin.take())}});
      graph::define(g.nav, id, s.slug, qname, graph::NodeKind::DOC_SECTION, space);
      // Sections of documents without a container get no parent and no edge.
      if (space) {
        code_domain::Evidence ev;
        ev.emitter = "docs:" + word;
        g.edges.push_back(graph::Edge{*space, id, graph::EdgeCategory::CONTAINS,
                                      graph::Confidence::Strong, {code_domain::to_cell(ev)}});
      }
    }
    // A document whose sections were all empty or already taken by an earlier one is not counted.
    if (kept) {
      ++documents;
      section_total += kept;
      if (prov.kind == DocKind::File && doc.rel_path.find_first_of("/\\") != std::string::npos)
        ++dir_scoped;
    }
  }
  if (section_total)
    report(fmt::format("[docs] sections={} from {} doc(s) (rows 0-indexed, end inclusive) dir_scoped={}",
                       section_total, documents, dir_scoped));
  auto& c = scope_counts;
  // The line appears only when one of these four scopes was hit, and then lists the others as
  // well.
  if (c[1] + c[5] + c[6] + c[7])
    report(fmt::format(
        "[docs] scope: project_root={} project_docs={} feature={} spec_kit={} (root={} docs={} ai={} adr={})",
        c[1], c[5], c[6], c[7], c[0], c[2], c[3], c[4]));
  if (long_sections)
    report(fmt::format(
        "[docs] section text: {} sections longer than {} bytes kept whole (longest={} bytes, truncated_at_64k={})",
        long_sections, kLongSection, longest, truncated));
  // Tests the nodes rather than the section count, so a graph holding nothing but DOC_SPACE nodes
  // is still returned.
  if (g.nodes.empty()) return std::nullopt;
  g.node_ids.clear();  // documentation graphs leave the id set to the graph core
  return g;
}

}  // namespace vesk::engine::docs
