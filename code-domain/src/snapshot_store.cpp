// The snapshot folder core (digest, whole-file reads, atomic writes, removal, the row
// reader) and the history snapshot store built on it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>
#include <xxhash.h>

#include "snapshot_json.hpp"
#include "snapshot_rows.hpp"
#include "vesk/code_domain/snapshots.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::code_domain::snapshots {

namespace fs = std::filesystem;

// ---- folder core ----

std::string data_hash(std::span<const std::string_view> buffers) {
  // Feeding the buffers one by one gives the digest of their concatenation, so an empty buffer
  // changes nothing, while the order of the buffers matters. The writer and the reader must both
  // pass commits first, then blame.
  XXH64_state_t* st = XXH64_createState();
  XXH64_reset(st, 0);
  for (auto b : buffers) XXH64_update(st, b.data(), b.size());
  const uint64_t h = XXH64_digest(st);
  XXH64_freeState(st);
  // Padded to 16 lower-case digits, so 0x1f gives "000000000000001f". The reader compares this
  // text with the stored one exactly.
  return fmt::format("{:016x}", h);
}

std::string hash_bytes(std::string_view bytes) {
  const std::string_view one[] = {bytes};
  return data_hash(one);
}

// Returns the whole content or a message that starts with the bare file name, never the full path.
// Callers pass that message on as the reason for an incomplete snapshot.
Result<std::string> read_snapshot_file(const fs::path& path) {
  const std::string label = path.filename().string();
  // O_NONBLOCK: a FIFO planted in place of a snapshot file must not stall the reader;
  // O_NOFOLLOW: nor may a link lead it out of the repository.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    const int e = errno;
    // read_history_snapshot compares against this exact wording to tell a missing blame file from
    // an unreadable one, so the two must change together.
    if (e == ENOENT) return std::unexpected(label + " absent");
    // Said in words: "Too many levels of symbolic links" names no link the user planted.
    struct stat lst{};
    // ELOOP can also come from links among the parent folders; lstat confirms that the last
    // component itself is the link before the message says so.
    if (e == ELOOP && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
      return std::unexpected(label + ": a link, not a regular file");
    return std::unexpected(fmt::format("{}: {}", label, std::strerror(e)));
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // `st` starts zeroed and a real file's mode is never 0, so a non-zero mode means fstat worked
    // and the file is just of the wrong kind. Otherwise errno, saved before close can change it,
    // holds the reason.
    const bool stated = st.st_mode != 0;
    const int e = errno;
    ::close(fd);
    if (stated)
      return std::unexpected(label + (S_ISDIR(st.st_mode) ? ": a folder, not a regular file" : ": not a regular file"));
    return std::unexpected(fmt::format("{}: {}", label, std::strerror(e ? e : EINVAL)));
  }
  std::string out;
  // The size is only a first guess; the loop reads until end of file, so a file that grows or
  // shrinks meanwhile still gives what was really read.
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    // A full buffer must grow before the next read, because a read into zero bytes returns 0 and
    // would look like the end. A 100-byte file fills its 100 bytes, grows to 65636, reads 0 and is
    // cut back to 100.
    if (got == out.size()) out.resize(out.size() + 65536);
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      // A signal interrupted the read before any data arrived; the same read is tried again.
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return std::unexpected(fmt::format("{}: {}", label, std::strerror(e)));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

// Writes a sibling file and renames it over the target, so a reader opening `path` finds either
// the old content or the complete new one. Keeping the temporary file in the same folder keeps the
// rename within one file system.
Done write_atomic(const fs::path& path, std::string_view bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  // O_TRUNC clears what an earlier interrupted write may have left under the temporary name.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(fmt::format("write {}: {}", tmp.string(), std::strerror(errno)));
  size_t put = 0;
  while (put < bytes.size()) {
    // A write may take only part of the bytes; `put` moves on by what was accepted and the loop
    // sends the rest.
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return std::unexpected(fmt::format("write {}: {}", tmp.string(), std::strerror(e)));
    }
    put += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so the result is checked before the
  // rename can replace the good file.
  if (::close(fd) != 0) return std::unexpected(fmt::format("write {}: {}", tmp.string(), std::strerror(errno)));
  if (::rename(tmp.c_str(), path.c_str()) != 0)
    return std::unexpected(fmt::format("rename {} -> {}: {}", tmp.string(), path.string(), std::strerror(errno)));
  return {};
}

Done remove_if_present(const fs::path& path) {
  // errno is looked at only when unlink failed; a file that is already gone counts as removed.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(fmt::format("remove {}: {}", path.string(), std::strerror(errno)));
}

fs::path snapshot_dir(const fs::path& root, std::string_view folder) { return root / ".vesk" / folder; }

// Creates the root with its parents if needed, then .vesk and the folder one level at a time, so
// that each can be checked for being a link. An existing folder is accepted as it is.
Done create_snapshot_dir(const fs::path& root, std::string_view folder) {
  // The system would end the path at the NUL and create or write elsewhere.
  if (root.native().find('\0') != std::string::npos || folder.find('\0') != std::string_view::npos)
    return std::unexpected(fmt::format("create {}: the path holds a NUL byte", vesk::text::lossy_utf8(root.string())));
  std::error_code ec;
  // This test follows links, so the root itself may be a link to a folder; only the components
  // below it may not.
  if (!fs::is_directory(root, ec)) {
    fs::create_directories(root, ec);
    if (ec) return std::unexpected(fmt::format("create {}: {}", root.string(), ec.message()));
  }
  fs::path dir = root / ".vesk";
  // Step 0 handles .vesk and step 1 the folder inside it; an empty folder name stops after .vesk.
  for (int step = 0; step < (folder.empty() ? 1 : 2); ++step) {
    if (step == 1) dir /= folder;
    struct stat st{};
    // lstat looks at the entry itself; stat would follow a link and report the folder it leads to.
    if (::lstat(dir.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return std::unexpected(fmt::format("create {}: is a symbolic link", dir.string()));
      if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("create {}: {}", dir.string(), std::strerror(ENOTDIR)));
      continue;
    }
    // Only a missing entry leads to mkdir; another lstat failure, such as a denied permission, is
    // reported. EEXIST from mkdir is accepted, so a second process creating the same folder at
    // that moment does not make this one fail.
    if (errno != ENOENT || (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST))
      return std::unexpected(fmt::format("create {}: {}", dir.string(), std::strerror(errno)));
  }
  return {};
}

namespace rows {

// A missing component gives a silent false, as the normal case of no snapshot, and so does one
// that is neither a folder nor a link. Only a link is reported on standard error.
bool is_snapshot_dir(const fs::path& root, std::string_view folder) {
  if (root.native().find('\0') != std::string::npos) return false;
  struct stat st{};
  const fs::path vesk = root / ".vesk";
  // A link in place of either folder could lead the reader out of the repository: refused,
  // and said so, never taken for a missing snapshot.
  const auto refused = [&](const fs::path& p) {
    const std::string line = fmt::format("[snapshots] refused {}: a link, not a folder\n", p.string());
    std::fwrite(line.data(), 1, line.size(), stderr);
    return false;
  };
  // The parent is checked before the child, since lstat on the longer path would follow a link
  // standing at .vesk.
  if (::lstat(vesk.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return refused(vesk);
  if (!S_ISDIR(st.st_mode)) return false;
  const fs::path dir = vesk / folder;
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return refused(dir);
  return S_ISDIR(st.st_mode);
}

void incomplete(std::string_view tag, const fs::path& dir, std::string_view reason) {
  const std::string line = fmt::format("[{}] snapshot incomplete dir={} reason={}\n", tag, dir.string(), reason);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool blank(std::string_view line) {
  // An empty line holds no character that fails the test, so it counts as blank, as does the lone
  // '\r' of an empty line with CRLF ends.
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; });
}

}  // namespace rows

// Puts the text in double quotes with escapes for control characters. Readable characters,
// including non-ASCII ones, are copied byte for byte.
std::string quoted_text(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    const size_t at = i;
    // next_char moves `i` past the character it decodes, so s.substr(at, i - at) is exactly that
    // character's bytes.
    const int32_t c = vesk::text::next_char(s, i);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        // A negative result has no character to print, so the replacement character's escape
        // stands in for it.
        if (c < 0) {
          out += "\\u{fffd}";
        } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.append(s.substr(at, i - at));
        }
    }
  }
  out += '"';
  return out;
}

// ---- history records ----

namespace {

namespace J = vesk::json;
using sj::Json;

// The position of a name in these tables is the index the decoders use and the order of the array
// form, so a change here must be matched in the decoder and in the shape's least length.
constexpr std::string_view kCommitFields[] = {"c", "t", "files"};
constexpr std::string_view kFileFields[] = {"p", "a", "d", "from"};
constexpr std::string_view kBlameFields[] = {"p", "runs"};
constexpr std::string_view kHistoryMetaFields[] = {"version", "generator", "head", "commits", "max_commits",
                                                   "since", "relative_to", "blame_files", "data_hash"};
const sj::RecordShape kCommitShape{"struct HistoryCommit", kCommitFields, 3};
// The array form must reach past "d", so it has 3 or 4 elements, while the object form needs only
// "p".
const sj::RecordShape kFileShape{"struct HistoryFile", kFileFields, 3};
const sj::RecordShape kBlameShape{"struct BlameFile", kBlameFields, 2};
// The least length equals the number of fields, so the array form must hold all nine, with null
// standing for an unset "since".
const sj::RecordShape kHistoryMetaShape{"struct HistoryMeta", kHistoryMetaFields, 9};

// Absent and null both give an empty count, which stays distinct from a count of 0. The upper
// bound passed to get_u64 makes the narrowing cast lossless.
sj::Got<std::optional<uint32_t>> opt_count(const Json* v) {
  if (!v || v->is_null()) return std::optional<uint32_t>{};
  auto x = sj::get_u64(*v, UINT32_MAX);
  if (!x) return std::unexpected(x.error());
  return std::optional<uint32_t>(static_cast<uint32_t>(*x));
}

sj::Got<std::optional<std::string>> opt_text(const Json* v) {
  if (!v || v->is_null()) return std::optional<std::string>{};
  auto x = sj::get_text(*v);
  if (!x) return std::unexpected(x.error());
  return std::optional<std::string>(std::move(*x));
}

// Only "p" is required. It must be checked before the dereference, because members leaves a null
// pointer for an absent name; the opt_ helpers take that pointer as it is.
sj::Got<HistoryFile> decode_file(const Json& v) {
  auto m = sj::members(v, kFileShape);
  if (!m) return std::unexpected(m.error());
  HistoryFile f;
  SNAP_REQUIRE((*m), 0, kFileShape);
  SNAP_TRY(f.p, sj::get_text(*(*m)[0]));
  SNAP_TRY(f.a, opt_count((*m)[1]));
  SNAP_TRY(f.d, opt_count((*m)[2]));
  SNAP_TRY(f.from, opt_text((*m)[3]));
  return f;
}

sj::Got<HistoryCommit> decode_commit(const Json& v) {
  auto m = sj::members(v, kCommitShape);
  if (!m) return std::unexpected(m.error());
  // All three members are checked up front, so the dereferences below cannot meet a null pointer.
  for (size_t i = 0; i < 3; ++i) SNAP_REQUIRE((*m), i, kCommitShape);
  HistoryCommit c;
  SNAP_TRY(c.c, sj::get_text(*(*m)[0]));
  SNAP_TRY(c.t, sj::get_i64(*(*m)[1]));
  const Json& files = *(*m)[2];
  if (!files.is_array()) return std::unexpected("invalid type: expected a sequence of struct HistoryFile");
  // The first bad file fails the whole commit; otherwise the files keep the order they have in the
  // row.
  for (const Json& f : files) {
    auto got = decode_file(f);
    if (!got) return std::unexpected(got.error());
    c.files.push_back(std::move(*got));
  }
  return c;
}

// Each run must be an array of exactly three integers, which are stored in the same order. One bad
// run refuses the whole row.
sj::Got<BlameFile> decode_blame(const Json& v) {
  auto m = sj::members(v, kBlameShape);
  if (!m) return std::unexpected(m.error());
  for (size_t i = 0; i < 2; ++i) SNAP_REQUIRE((*m), i, kBlameShape);
  BlameFile b;
  SNAP_TRY(b.p, sj::get_text(*(*m)[0]));
  const Json& runs = *(*m)[1];
  if (!runs.is_array()) return std::unexpected("invalid type: expected a sequence of runs");
  for (const Json& r : runs) {
    // The size is used only for arrays, so any other kind of value is reported as length 0.
    if (!r.is_array() || r.size() != 3)
      return std::unexpected(fmt::format("invalid length {}, expected an array of 3 integers", r.is_array() ? r.size() : 0));
    BlameRun run{};
    for (size_t i = 0; i < 3; ++i) SNAP_TRY(run[i], sj::get_i64(r[i]));
    b.runs.push_back(run);
  }
  return b;
}

sj::Got<HistoryMeta> decode_history_meta(const Json& v) {
  auto m = sj::members(v, kHistoryMetaShape);
  if (!m) return std::unexpected(m.error());
  // Index 5 is "since", the one member that may be left out; opt_text reads it below.
  for (size_t i = 0; i < 9; ++i)
    if (i != 5) SNAP_REQUIRE((*m), i, kHistoryMetaShape);
  HistoryMeta h;
  uint64_t version = 0;
  // Read into a wide local first and limited to 32 bits, so the cast keeps the value. Whether the
  // version is a supported one is decided in read_history_snapshot.
  SNAP_TRY(version, sj::get_u64(*(*m)[0], UINT32_MAX));
  h.version = static_cast<uint32_t>(version);
  SNAP_TRY(h.generator, sj::get_text(*(*m)[1]));
  SNAP_TRY(h.head, sj::get_text(*(*m)[2]));
  SNAP_TRY(h.commits, sj::get_u64(*(*m)[3], UINT64_MAX));
  SNAP_TRY(h.max_commits, sj::get_u64(*(*m)[4], UINT64_MAX));
  SNAP_TRY(h.since, opt_text((*m)[5]));
  SNAP_TRY(h.relative_to, sj::get_text(*(*m)[6]));
  SNAP_TRY(h.blame_files, sj::get_u64(*(*m)[7], UINT64_MAX));
  SNAP_TRY(h.data_hash, sj::get_text(*(*m)[8]));
  return h;
}

// An empty count is written as null and the key stays in the row; opt_count reads it back as
// empty.
void count_field(J::Writer& w, std::string_view k, const std::optional<uint32_t>& v) {
  w.key(k);
  if (v) w.value(static_cast<uint64_t>(*v));
  else w.null();
}

}  // namespace

// Leaves the two counts and the digest unset; write_history_snapshot fills them from the rows it
// really writes.
HistoryMeta new_history_meta(std::string head, uint64_t max_commits, std::optional<std::string> since,
                             std::string relative_to) {
  HistoryMeta m;
  // Must equal the version read_history_snapshot accepts, or the reader refuses what was just
  // written.
  m.version = 1;
  m.generator = "vesk history sync";
  m.head = std::move(head);
  m.max_commits = max_commits;
  m.since = std::move(since);
  m.relative_to = std::move(relative_to);
  return m;
}

// Gives one JSON object without a line end; the caller adds it. parse_rows splits at line feeds,
// so a row must stay on a single line.
std::string history_commit_row(const HistoryCommit& c) {
  J::Writer w;
  w.begin_object().field("c", c.c).field("t", c.t).key("files").begin_array();
  for (const auto& f : c.files) {
    w.begin_object().field("p", f.p);
    count_field(w, "a", f.a);
    count_field(w, "d", f.d);
    // Left out when unset, unlike the counts; the decoder treats both forms alike.
    if (f.from) w.field("from", *f.from);
    w.end_object();
  }
  w.end_array().end_object();
  return w.take();
}

// The runs become nested arrays of three numbers, the only form decode_blame accepts.
std::string blame_file_row(const BlameFile& b) {
  J::Writer w;
  w.begin_object().field("p", b.p).key("runs").begin_array();
  for (const auto& r : b.runs) w.begin_array().value(r[0]).value(r[1]).value(r[2]).end_array();
  w.end_array().end_object();
  return w.take();
}

// Lays out one member per line by hand in a fixed order, so equal metadata gives equal bytes. Text
// goes through quote, and an unset "since" is written as a bare null, not as a quoted word. The
// last member has no comma, which strict JSON requires.
Result<std::string> serialize_history_meta(const HistoryMeta& m) {
  std::string out = "{\n";
  out += fmt::format("  \"version\": {},\n", m.version);
  out += fmt::format("  \"generator\": {},\n", J::quote(m.generator));
  out += fmt::format("  \"head\": {},\n", J::quote(m.head));
  out += fmt::format("  \"commits\": {},\n", m.commits);
  out += fmt::format("  \"max_commits\": {},\n", m.max_commits);
  out += fmt::format("  \"since\": {},\n", m.since ? J::quote(*m.since) : std::string("null"));
  out += fmt::format("  \"relative_to\": {},\n", J::quote(m.relative_to));
  out += fmt::format("  \"blame_files\": {},\n", m.blame_files);
  out += fmt::format("  \"data_hash\": {}\n", J::quote(m.data_hash));
  out += "}\n";
  return out;
}

// The order of steps guards the snapshot: the old meta.json goes first, then both data files are
// replaced, and the new meta.json comes last. A run that stops halfway leaves no meta.json, so the
// reader reports an incomplete snapshot and never pairs old metadata with new rows.
Result<HistoryMeta> write_history_snapshot(const fs::path& root, HistoryMeta meta,
                                           std::span<const HistoryCommit> commits,
                                           std::span<const BlameFile> blame) {
  const fs::path dir = snapshot_dir(root, "history-snapshot");
  if (auto ok = create_snapshot_dir(root, "history-snapshot"); !ok) return std::unexpected(ok.error());
  if (auto ok = remove_if_present(dir / "meta.json"); !ok) return std::unexpected(ok.error());
  // Sorts pointers, so the caller's records are neither copied nor moved. Sorting by path makes
  // the file and its digest independent of the input order when the paths differ; entries with
  // equal paths keep their given order. Commits are written in the order received.
  std::vector<const BlameFile*> order;
  order.reserve(blame.size());
  for (const auto& b : blame) order.push_back(&b);
  std::stable_sort(order.begin(), order.end(), [](const BlameFile* a, const BlameFile* b) { return a->p < b->p; });
  std::string commit_bytes, blame_bytes;
  for (const auto& c : commits) {
    commit_bytes += history_commit_row(c);
    commit_bytes += '\n';
  }
  for (const BlameFile* b : order) {
    blame_bytes += blame_file_row(*b);
    blame_bytes += '\n';
  }
  if (auto ok = write_atomic(dir / "commits.jsonl", commit_bytes); !ok) return std::unexpected(ok.error());
  if (auto ok = write_atomic(dir / "blame.jsonl", blame_bytes); !ok) return std::unexpected(ok.error());
  // Counts and digest replace whatever the caller had set, so they describe the bytes written
  // above.
  meta.commits = commits.size();
  meta.blame_files = blame.size();
  // Same order as in read_history_snapshot; swapping the two on one side only would make the
  // digests differ.
  const std::string_view both[] = {commit_bytes, blame_bytes};
  meta.data_hash = data_hash(both);
  auto text = serialize_history_meta(meta);
  if (!text) return std::unexpected(text.error());
  if (auto ok = write_atomic(dir / "meta.json", *text); !ok) return std::unexpected(ok.error());
  // The caller gets the metadata as stored, with counts and digest filled in.
  return meta;
}

// No fast reader is passed here or for blame rows, so every non-blank line goes through the strict
// parse.
Result<std::vector<HistoryCommit>> parse_commit_rows(std::string_view bytes) {
  return rows::parse_rows<HistoryCommit>("commits.jsonl", bytes, decode_commit);
}

Result<std::vector<BlameFile>> parse_blame_rows(std::string_view bytes) {
  return rows::parse_rows<BlameFile>("blame.jsonl", bytes, decode_blame);
}

// Returns a snapshot only when metadata, digest, rows and counts all agree; there is no partial
// result. A missing folder gives nothing without a message, while any failure after that check
// prints one line with its reason.
std::optional<HistorySnapshot> read_history_snapshot(const fs::path& root) {
  const fs::path dir = snapshot_dir(root, "history-snapshot");
  if (!rows::is_snapshot_dir(root, "history-snapshot")) return std::nullopt;
  auto fail = [&](std::string_view reason) {
    rows::incomplete("history", dir, reason);
    return std::nullopt;
  };
  auto meta_bytes = read_snapshot_file(dir / "meta.json");
  if (!meta_bytes) return fail(meta_bytes.error());
  auto meta_json = sj::parse_strict(*meta_bytes);
  if (!meta_json) return fail("meta.json: " + meta_json.error());
  auto meta = decode_history_meta(*meta_json);
  if (!meta) return fail("meta.json: " + meta.error());
  // Checked before the data files are opened, so another version is reported as such and not as a
  // digest or row error.
  if (meta->version != 1) return fail(fmt::format("meta.json: version {} (reader wants {})", meta->version, 1));
  auto commit_bytes = read_snapshot_file(dir / "commits.jsonl");
  if (!commit_bytes) return fail(commit_bytes.error());
  std::string blame_bytes;
  if (auto b = read_snapshot_file(dir / "blame.jsonl")) {
    blame_bytes = std::move(*b);
  } else if (b.error() != "blame.jsonl absent") {
    return fail(b.error());
  }
  const std::string_view both[] = {*commit_bytes, blame_bytes};
  const std::string hash = data_hash(both);
  // Compared before the rows are parsed, so a changed or mixed file shows up as a digest mismatch,
  // not as a puzzling row error.
  if (hash != meta->data_hash) return fail(fmt::format("data_hash {} != meta {}", hash, meta->data_hash));
  auto commits = parse_commit_rows(*commit_bytes);
  if (!commits) return fail(commits.error());
  auto blame = parse_blame_rows(blame_bytes);
  if (!blame) return fail(blame.error());
  // The digest covers only the two data files, so this catches counts in meta.json that do not fit
  // them. Blank lines are not counted as rows.
  if (commits->size() != meta->commits || blame->size() != meta->blame_files)
    return fail(fmt::format("row counts commits={} blame_files={} != meta commits={} blame_files={}",
                            commits->size(), blame->size(), meta->commits, meta->blame_files));
  return HistorySnapshot{std::move(*meta), std::move(*commits), std::move(*blame)};
}

}  // namespace vesk::code_domain::snapshots
