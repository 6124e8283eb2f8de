// The sharded layout writer: code shards, foreign shards, cross_stack.gmap, then manifest.json,
// each written only when its bytes changed, so an unchanged save touches no file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "fault.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "vesk/store/layout.hpp"
#if __has_include("vesk_build_stamp.hpp")
#include "vesk_build_stamp.hpp"
#endif

namespace vesk::store::layout {
namespace {

bool verbose() {
  const char* v = std::getenv("VESK_STORE_VERBOSE");
  // The null test comes first because a string_view must not be built from a null pointer. Only
  // the exact value "1" turns the output on.
  return v && std::string_view(v) == "1";
}

// Searches the ordinary shards only; the cross entry is a separate field that write_sharded looks
// up itself. The pointer leads into `m` and is valid only as long as that manifest lives and is
// not changed.
const ShardEntry* find_entry(const std::optional<Manifest>& m, const std::string& name) {
  if (!m) return nullptr;
  for (const auto& e : m->shards)
    if (e.name == name) return &e;
  return nullptr;
}

// Every file of one write is staged (written and flushed under a temporary name) before any is
// renamed into place: a failure while staging leaves the previous layout whole and loadable.
struct Staged {
  // Has to be set before a file is added, since the destructor unlinks relative to it.
  int dirfd = -1;
  std::vector<std::pair<std::string, std::string>> files;  // (temporary, target) in dirfd
  // Runs on every way out of write_sharded and removes the temporaries that still have a name. The
  // commit loop clears a name once its file has been dealt with, so a renamed file is not touched
  // here.
  ~Staged() {
    for (const auto& f : files)
      if (!f.first.empty()) ::unlinkat(dirfd, f.first.c_str(), 0);
  }
};

// Stages unless the previous manifest names it with this hash and the file holds the bytes.
StoreResult<bool> write_unless_same(const LayoutDir& dir, const std::string& name, const ShardEntry* prev,
                                    const std::string& hash, std::string_view bytes,
                                    gmap::FaultPlan* fault, Staged& staged) {
  // The entry and hash comparisons come first because they are cheap; the file is read only if
  // both match. Checking the file as well means that a shard altered on disk is staged again even
  // though the manifest still lists the right hash. False means skipped, true means staged, and
  // the callers count on that.
  if (prev && prev->content_hash == hash && file_holds_bytes_at(dir, name, bytes)) return false;
  auto tmp = gmap::stage_atomic(dir.fd, name, bytes, fault);
  if (!tmp) return std::unexpected(tmp.error());
  staged.files.emplace_back(std::move(*tmp), name);
  return true;
}

// The memo's shard of this name when the caller vouched for the graph and its sources, the
// manifest on disk names the shard with the memo's hash and the file still hashes to it.
const WrittenShard* reusable(const ShardMemo* memo, const LayoutDir& dir, const std::string& path,
                             const ShardEntry* prev) {
  // Each test guards one assumption: the caller vouched for the graph, the memo belongs to this
  // folder, and the manifest on disk lists the shard under the same path.
  if (!memo || !memo->reuse || memo->dir != dir.path || !prev || prev->path != path) return nullptr;
  for (const auto& s : memo->shards) {
    if (s.name != prev->name) continue;
    // The first memo entry with this name decides. A different hash means the layout was written
    // by someone else since, so the shard has to be encoded afresh.
    if (s.content_hash != prev->content_hash) return nullptr;
    auto bytes = read_file_at(dir, path);
    // Hashing the file again catches a change that left the manifest alone. The returned pointer
    // leads into the memo and is valid until write_sharded replaces the memo's contents at its
    // end.
    return bytes && gmap::content_hash(*bytes) == s.content_hash ? &s : nullptr;
  }
  return nullptr;
}

// Reads the schema version on its own before the full parse. The full parse refuses unknown keys,
// so a manifest of another schema would otherwise fail with "unknown field" instead of
// UnsupportedManifestSchema and the two version numbers.
StoreResult<Manifest> parse_strict(const std::string& bytes) {
  auto v = probe_manifest_schema(bytes);
  if (!v) return manifest_json(v.error());
  if (*v != kManifestSchema) {
    StoreError e;
    e.kind = StoreErrorKind::UnsupportedManifestSchema;
    e.found = *v;
    e.supported = kManifestSchema;
    return std::unexpected(e);
  }
  auto m = parse_manifest(bytes);
  if (!m) return manifest_json(m.error());
  return std::move(*m);
}

}  // namespace

std::string build_stamp() { return VESK_BUILD_STAMP; }
std::string engine_version() {
  std::string s = VESK_BUILD_STAMP;
  // Keeps the part before the first '+': "1.4.0+abc" gives "1.4.0". Without a '+', find returns
  // npos and substr keeps the whole stamp.
  return s.substr(0, s.find('+'));
}

fs::path default_gmap_dir(const fs::path& repo) { return repo / ".vesk" / "graph"; }

// The inverse of default_gmap_dir, worked out from the path text alone without touching the disk.
// "/w/app/.vesk/graph/" gives "/w/app", and a path that does not end in .vesk/graph gives none.
std::optional<fs::path> repo_root_of_default_dir(const fs::path& dir) {
  std::vector<fs::path> parts(dir.begin(), dir.end());
  while (!parts.empty() && parts.back().empty()) parts.pop_back();  // a trailing separator
  if (parts.size() < 2 || parts[parts.size() - 1] != "graph" || parts[parts.size() - 2] != ".vesk")
    return std::nullopt;
  fs::path out;
  // Joins everything except the last two components. A bare ".vesk/graph" leaves nothing to join,
  // and the result is then "." so that callers get a usable path.
  for (size_t i = 0; i + 2 < parts.size(); ++i) out /= parts[i];
  if (out.empty()) return fs::path(".");
  return out;
}

// Decides whether a name can stand directly in the layout folder. It allows ASCII letters, digits,
// '.', '_' and '-', so a separator cannot occur, and the ban on a leading dot rules out "." and
// "..". The manifest reader applies the same test to shard paths.
bool is_plain_name(std::string_view n) {
  if (n.empty() || n[0] == '.') return false;
  for (char c : n)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '_' || c == '-'))
      return false;
  return true;
}

// Maps each repository id to its resolved root. Recorded roots are relative to the layout folder,
// and an absolute one replaces `dir` when the paths are joined.
SourceRoots source_roots(const std::vector<RepoMeta>& repos, const fs::path& dir) {
  SourceRoots out;
  for (const auto& r : repos) {
    if (!r.root) continue;
    std::error_code ec;
    fs::path c = fs::canonical(dir / *r.root, ec);
    // canonical fails for a path that does not exist. Such a repository is simply left out, and
    // source_path then refuses its files, so a moved checkout does not fail the whole operation.
    if (!ec) out[r.id] = c;
  }
  return out;
}

namespace {

// A source file's cap: far above any a parser reads.
constexpr uint64_t kSourceCap = uint64_t{1} << 30;

// root/rel for a plain relative path of the repository (no "..", no empty component), else none.
std::optional<fs::path> source_path(const SourceRoots& roots, graph::RepoId repo, std::string_view rel) {
  // A repository without a resolved root is refused here, which is what lets the callers use
  // roots.at(repo) without a further check.
  auto it = roots.find(repo);
  if (it == roots.end() || rel.empty()) return std::nullopt;
  fs::path p(rel);
  if (p.is_absolute()) return std::nullopt;
  for (const auto& c : p) {
    std::string s = c.string();
    // Checks the path component by component: "src/a.cpp" passes, "../a.cpp" is refused, and so is
    // "src/", because a trailing separator yields an empty last component. Links cannot be seen in
    // the text and are left to the read itself.
    if (s != "." && (s.empty() || s == ".." || s.find('/') != std::string::npos)) return std::nullopt;
  }
  return it->second / p;
}

}  // namespace

std::optional<std::string> read_source_file(const SourceRoots& roots, graph::RepoId repo,
                                            std::string_view rel) {
  auto p = source_path(roots, repo, rel);
  if (!p) return std::nullopt;
  // read_repo_file resolves links and refuses anything that leaves the root.
  auto got = code_domain::read_repo_file(*p, kSourceCap, roots.at(repo));
  if (!got) return std::nullopt;
  return std::move(*got);
}

gmap::SourceBatch read_source_files(const SourceRoots& roots, graph::RepoId repo,
                                    std::span<const std::string_view> rels) {
  gmap::SourceBatch out;
  // One slot per requested path, in request order. A slot whose path was refused keeps its default
  // value, so the caller can match results to requests by index.
  out.files.resize(rels.size());
  std::vector<fs::path> paths;
  std::vector<size_t> asked;  // index in rels of each path
  for (size_t i = 0; i < rels.size(); ++i)
    if (auto p = source_path(roots, repo, rels[i])) {
      paths.push_back(std::move(*p));
      asked.push_back(i);
    }
  // With no acceptable path there is nothing to read. The return also protects roots.at(repo)
  // below, which would throw for a repository without a root.
  if (paths.empty()) return out;
  // As read_source_file: each read resolves links and refuses anything that leaves the root.
  auto got = code_domain::read_repo_files(roots.at(repo), paths, kSourceCap);
  // Puts the compact results back at their request positions. For rels "a", "../b", "c", `asked`
  // is 0, 2, so got.files[1] goes to slot 2 and slot 1 keeps its default.
  for (size_t k = 0; k < asked.size(); ++k) out.files[asked[k]] = got.files[k];
  // The text of the whole batch is one shared, read-only buffer, so holders of the batch can keep
  // it alive without copying it.
  out.bytes = std::make_shared<const std::string>(std::move(got.bytes));
  return out;
}

StoreResult<Manifest> read_manifest(const fs::path& dir) {
  auto bytes = gmap::read_capped(AT_FDCWD, (dir / "manifest.json").string(), gmap::kMaxManifestBytes);
  if (!bytes) return std::unexpected(bytes.error());
  return parse_strict(*bytes);
}

// Reads relative to the open folder descriptor instead of a path, so a writer sees the manifest of
// the same folder it is about to rename files into.
StoreResult<Manifest> read_manifest(const LayoutDir& dir) {
  auto bytes = gmap::read_capped(dir.fd, "manifest.json", gmap::kMaxManifestBytes);
  if (!bytes) return std::unexpected(bytes.error());
  return parse_strict(*bytes);
}

// Folds every failure into "none", for callers that want the stamp and repositories if they can be
// had. The schema version is returned but not compared with kManifestSchema, so a manifest of
// another version can still be read this way.
std::optional<LenientManifest> read_manifest_lenient(const fs::path& dir) {
  auto bytes = gmap::read_capped(AT_FDCWD, (dir / "manifest.json").string(), gmap::kMaxManifestBytes);
  if (!bytes) return std::nullopt;
  auto m = parse_lenient_manifest(*bytes);
  if (!m) return std::nullopt;
  return std::move(*m);
}

// Works in phases whose order matters: refuse bad foreign shards, stage the changed files, build
// and stage the manifest, rename, remove a leftover cross file, and last refresh the memo. An
// error before the renames drops the temporaries through `staged`. The returned manifest is the
// one now describing the folder.
StoreResult<Manifest> write_sharded(
    const LayoutDir& dir, const std::vector<std::pair<std::string, const graph::RepoGraph*>>& shards,
    const std::vector<graph::Edge>& cross, const LayoutMeta& meta, const LayoutExtras& extras) {
  std::vector<std::string> taken;
  for (const auto& s : shards) taken.push_back(s.first);
  for (const auto& f : extras.foreign) {
    // Foreign shards share the folder and the name space with the code shards, so they are checked
    // before anything is staged. The type "code" is refused because the loader would try to decode
    // such a shard, and "cross_stack" because its file name belongs to the cross edges.
    const char* reason = nullptr;
    if (!is_plain_name(f.name))
      reason = "the name must be a plain file stem ([A-Za-z0-9._-], no leading '.')";
    else if (f.graph_type.empty() || f.graph_type == "code")
      reason = "a foreign shard's graph_type must be set and not the code domain's";
    else if (f.name == "cross_stack" || std::find(taken.begin(), taken.end(), f.name) != taken.end())
      reason = "another shard of the layout already has this name";
    if (reason)
      return io_error(fmt::format("foreign shard {} (graph_type {}): {}", f.name, f.graph_type, reason));
    taken.push_back(f.name);
  }
  reclaim_stale_temporaries(dir);
  SourceRoots roots = source_roots(meta.repos, dir.path);
  gmap::SourceReader reader = [&roots](graph::RepoId repo, std::string_view rel) {
    return read_source_file(roots, repo, rel);
  };
  const gmap::SourceReader* rd = roots.empty() ? nullptr : &reader;
  std::optional<Manifest> prev;
  // A missing or unreadable previous manifest is not an error. It leaves `prev` empty, no shard
  // can then be matched, and each one is staged.
  if (auto p = read_manifest(dir)) prev = std::move(*p);

  Staged staged;
  staged.dirfd = dir.fd;
  Manifest m;
  m.engine_version = engine_version();
  m.build_stamp = build_stamp();
  gmap::SectionCounts sum;
  uint64_t code_secs = 0, string_secs = 0, skipped = 0, files = 0;
  auto add = [&](const gmap::SectionCounts& c) {
    sum.evidence_interned += c.evidence_interned;
    sum.evidence_left += c.evidence_left;
    sum.spans += c.spans;
    sum.inline_code += c.inline_code;
    sum.bytes_saved += c.bytes_saved;
    code_secs += c.code_section;
    string_secs += c.strings_section;
  };
  std::vector<WrittenShard> written;
  for (const auto& [name, g] : shards) {
    ShardEntry e{name, name + ".gmap", {}, "code"};
    // A reused shard is neither encoded nor staged. Its log lines and counters are replayed from
    // the memo, so the summary reads as if it had been encoded.
    if (const WrittenShard* held = reusable(extras.memo, dir, e.path, find_entry(prev, name))) {
      for (const auto& line : held->lines) std::fprintf(stderr, "%s\n", line.c_str());
      add(held->counts);
      e.content_hash = held->content_hash;
      ++files;
      ++skipped;
      m.shards.push_back(std::move(e));
      // The entry is copied, since `held` points into the old memo; the copy carries it into the
      // new memo for the next save.
      written.push_back(*held);
      continue;
    }
    auto enc = gmap::encode_code_shard(*g, rd, extras.run);
    if (!enc) return std::unexpected(enc.error());
    for (const auto& line : enc->lines) std::fprintf(stderr, "%s\n", line.c_str());
    add(enc->counts);
    // Computed over the encoded bytes, the same bytes the loader hashes when it reads the file
    // back.
    e.content_hash = gmap::content_hash(enc->bytes);
    auto w = write_unless_same(dir, e.path, find_entry(prev, name), e.content_hash, enc->bytes,
                               extras.fault, staged);
    if (!w) return std::unexpected(w.error());
    ++files;
    skipped += !*w;
    // Has to come before the next line, which moves `e` and with it the hash copied here. The log
    // lines can be moved because they have already been printed.
    written.push_back({name, e.content_hash, enc->counts, std::move(enc->lines)});
    m.shards.push_back(std::move(e));
  }
  for (const auto& f : extras.foreign) {
    // Foreign bytes are written exactly as given, and only the hash and type are recorded. They do
    // not enter the memo, which holds encoded code shards.
    ShardEntry e{f.name, f.name + ".gmap", gmap::content_hash(f.bytes), f.graph_type};
    auto w = write_unless_same(dir, e.path, find_entry(prev, f.name), e.content_hash, f.bytes,
                               extras.fault, staged);
    if (!w) return std::unexpected(w.error());
    ++files;
    skipped += !*w;
    m.shards.push_back(std::move(e));
  }
  // Without cross edges there is no entry and no file; m.cross stays empty, and that later
  // triggers the removal of an old cross_stack.gmap.
  if (!cross.empty()) {
    auto enc = gmap::build_cross_stack(cross);
    if (!enc) return std::unexpected(enc.error());
    add(enc->counts);
    ShardEntry e{"cross_stack", "cross_stack.gmap", gmap::content_hash(enc->bytes), "code"};
    // The previous cross entry is its own manifest field, so find_entry would not find it.
    const ShardEntry* p = prev && prev->cross ? &*prev->cross : nullptr;
    auto w = write_unless_same(dir, e.path, p, e.content_hash, enc->bytes, extras.fault, staged);
    if (!w) return std::unexpected(w.error());
    ++files;
    skipped += !*w;
    m.cross = std::move(e);
  }
  m.repos = meta.repos;
  // A fixed order by id, then label, keeps the manifest text the same when the caller lists the
  // same repositories in another order, so an unchanged save does not rewrite it.
  std::stable_sort(m.repos.begin(), m.repos.end(), [](const RepoMeta& a, const RepoMeta& b) {
    return a.id != b.id ? a.id < b.id : a.label < b.label;
  });
  m.parse_errors = meta.parse_errors;
  m.external_inputs = extras.external_inputs;
  m.external_inputs_by_repo = extras.external_inputs_by_repo;
  m.members = extras.members;
  m.pass_undo = extras.pass_undo;
  std::string text = manifest_to_json(m);
  const std::string mf = "manifest.json";
  // The manifest has no recorded hash of its own, so its text is compared directly with the file.
  bool unchanged = file_holds_bytes_at(dir, mf, text);
  if (!unchanged) {
    auto tmp = gmap::stage_atomic(dir.fd, mf, text, extras.fault);
    if (!tmp) return std::unexpected(tmp.error());
    // Added after all shards, which is what puts it last in the commit loop. Anything appended to
    // `staged.files` after this would be renamed after the manifest.
    staged.files.emplace_back(std::move(*tmp), mf);
  }
  // Shards first, manifest.json last: a reader sees the old manifest until every shard it
  // names is in place.
  for (auto& [tmp, target] : staged.files) {
    if (auto c = gmap::commit_atomic(dir.fd, tmp, target); !c) {
      tmp.clear();
      return std::unexpected(c.error());
    }
    tmp.clear();
  }
  // A cross_stack.gmap left beside a manifest without the entry would read as a damaged layout.
  if (!m.cross && file_size_at(dir, "cross_stack.gmap")) ::unlinkat(dir.fd, "cross_stack.gmap", 0);
  // Replaced only once every rename has succeeded, so the memo describes what is on disk. The flag
  // goes back to false, and the caller has to vouch for the graph again before the next save may
  // reuse a shard. Pointers obtained from reusable are no longer valid after this.
  if (extras.memo) *extras.memo = ShardMemo{dir.path, std::move(written), false};
  std::fprintf(stderr,
               "[gmap] layout %s: shards=%zu format=%u sections=code:%llu strings:%llu evidence=%llu/%llu\n",
               dir.path.c_str(), m.shards.size() + (m.cross ? 1 : 0), gmap::kFormatVersion,
               static_cast<unsigned long long>(code_secs), static_cast<unsigned long long>(string_secs),
               static_cast<unsigned long long>(sum.evidence_interned),
               static_cast<unsigned long long>(sum.evidence_left));
  if (sum.spans + sum.inline_code != 0)
    std::fprintf(stderr, "[gmap] code spans: spanned=%llu inline=%llu saved=%lld bytes\n",
                 static_cast<unsigned long long>(sum.spans),
                 static_cast<unsigned long long>(sum.inline_code),
                 static_cast<long long>(sum.bytes_saved));
  if (verbose())
    std::fprintf(stderr, "[store] write_sharded: %llu shards skipped (unchanged), %llu written, manifest %s\n",
                 static_cast<unsigned long long>(skipped),
                 static_cast<unsigned long long>(files - skipped), unchanged ? "unchanged" : "rewritten");
  return m;
}

StoreResult<Manifest> write_graph_layout(const graph::Graph& g, const LayoutMeta& meta,
                                         const LayoutDir& dir, const LayoutExtras& extras) {
  std::vector<std::pair<std::string, const graph::RepoGraph*>> shards;
  for (size_t i = 0; i < g.repos.size(); ++i) {
    // A single repository 5 is stored as "repo-5". With several, the position is added, so ids 5
    // and 9 become "repo-5-00" and "repo-9-01", and two graphs with the same id still get
    // different files.
    std::string name = g.repos.size() == 1 ? fmt::format("repo-{}", g.repos[i].repo)
                                           : fmt::format("repo-{}-{:02}", g.repos[i].repo, i);
    // Keeps a pointer into `g`, which therefore has to stay unchanged until write_sharded returns.
    shards.emplace_back(std::move(name), &g.repos[i]);
  }
  std::vector<graph::PassUndo> undo = g.pass_undo;
  // Ordered by node for a steady manifest text. The stable sort keeps the rows of one node in
  // sequence, and the loader relies on that when it takes the first row of a copy as the original
  // confidence.
  std::stable_sort(undo.begin(), undo.end(),
                   [](const graph::PassUndo& a, const graph::PassUndo& b) { return a.node < b.node; });
  LayoutExtras ex = extras;
  // The undo rows come from the graph alone; rows already in the caller's extras are discarded so
  // that they do not appear twice.
  ex.pass_undo.clear();
  for (const auto& u : undo)
    ex.pass_undo.push_back({u.node, std::string(graph::confidence_name(u.confidence)), u.repo});
  return write_sharded(dir, shards, g.cross_edges, meta, ex);
}

}  // namespace vesk::store::layout

namespace vesk::store::layout {

// Works out which input hashes belong in the manifest and then hands over to write_graph_layout.
// Inputs the caller has already read are preferred to hashing the files again, so the manifest can
// record the inputs the graph was made from, even if the files have changed since.
StoreResult<Manifest> save_with_inputs(const graph::Graph& g, const LayoutMeta& meta,
                                       std::vector<ForeignShard> foreign,
                                       std::vector<MemberMeta> members, const LayoutDir& ld,
                                       gmap::FaultPlan* fault, ShardMemo* memo,
                                       gmap::RunIndexed run, const std::map<uint64_t, ExternalInputs>* read) {
  const fs::path& dir = ld.path;
  std::optional<fs::path> root = repo_root_of_default_dir(dir);
  // A folder outside the default place does not reveal its repository, so the recorded root is
  // used when there is exactly one repository. Otherwise `root` stays empty and no layout-wide
  // inputs are recorded.
  if (!root && meta.repos.size() == 1 && meta.repos[0].root) root = dir / *meta.repos[0].root;
  // Compares resolved paths so that "dir/../x" and "x" can match. weakly_canonical accepts paths
  // that do not fully exist, and if resolving still fails the paths are compared as written.
  auto same_dir = [](const fs::path& x, const fs::path& y) {
    std::error_code ex, ey;
    const fs::path cx = fs::weakly_canonical(x, ex), cy = fs::weakly_canonical(y, ey);
    return ex || ey ? x == y : cx == cy;
  };
  auto inputs_of = [&](std::optional<uint64_t> repo, const fs::path& p) {
    // Falls through to hashing when there is no table, no known repository, or no entry for it.
    if (read && repo)
      if (auto it = read->find(*repo); it != read->end()) return it->second;
    return hash_external_inputs(p);
  };
  // The repository whose inputs the root's are: the only one, or the one rooted there.
  std::optional<uint64_t> root_repo;
  if (meta.repos.size() == 1) root_repo = meta.repos[0].id;
  else if (root)
    for (const auto& r : meta.repos)
      if (r.root && same_dir(dir / *r.root, *root)) root_repo = r.id;
  LayoutExtras ex;
  ex.fault = fault;
  ex.memo = memo;
  ex.run = run;
  ex.foreign = std::move(foreign);
  ex.members = std::move(members);
  if (root) ex.external_inputs = inputs_of(root_repo, *root);
  std::vector<std::pair<uint64_t, fs::path>> rooted;
  for (const auto& r : meta.repos)
    if (r.root) rooted.emplace_back(r.id, dir / *r.root);
  // The per-repository table is written only for two or more rooted repositories. With a single
  // repository the loader derives the same information from external_inputs.
  if (rooted.size() >= 2)
    for (const auto& [id, p] : rooted) ex.external_inputs_by_repo[id] = inputs_of(id, p);
  return write_graph_layout(g, meta, ld, ex);
}

StoreResult<Manifest> save_with_inputs(const graph::Graph& g, const LayoutMeta& meta,
                                       std::vector<ForeignShard> foreign,
                                       std::vector<MemberMeta> members, const fs::path& dir,
                                       gmap::FaultPlan* fault) {
  // Opened with an empty list of roots, so this form does not hold the folder to any repository.
  // The descriptor lives in `ld` until the save has returned.
  auto ld = open_layout_for_write(dir, {}, false);
  if (!ld) return std::unexpected(ld.error());
  return save_with_inputs(g, meta, std::move(foreign), std::move(members), *ld, fault);
}

StoreResult<Manifest> save_to_dir(const graph::Graph& g, const LayoutMeta& meta,
                                  const fs::path& dir, const fs::path& repo_path) {
  // Held to `repo_path` and to every repository the graph records (its rows' roots are
  // relative to `dir`).
  std::vector<fs::path> roots{repo_path};
  for (const auto& r : meta.repos)
    if (r.root) roots.push_back(dir / *r.root);
  auto ld = open_layout_for_write(dir, roots, false);
  if (!ld) return std::unexpected(ld.error());
  LayoutExtras ex;
  // Only the inputs of `repo_path` are hashed; no per-repository table is filled in here, even
  // when the graph covers several repositories.
  ex.external_inputs = hash_external_inputs(repo_path);
  return write_graph_layout(g, meta, *ld, ex);
}

}  // namespace vesk::store::layout
