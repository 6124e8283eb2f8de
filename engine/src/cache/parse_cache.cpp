// Parse cache operations.
#include "cache/parse_cache.hpp"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <lz4.h>

#include "cache/cache_dir.hpp"
#include "cache/cache_file.hpp"
#include "cache/records.hpp"
#include "log.hpp"
#include "vesk/engine/persist.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/store/gmap.hpp"
#include "vesk_build_stamp.hpp"

namespace vesk::engine::cache {
namespace {

namespace fs = std::filesystem;

// parse_cache.bin: "VESKPCZ1", u64 stamp length (1..256), the stamp (printable ASCII, no
// space), u64 raw body length, u64 XXH64 of the raw body, then the body as one LZ4 block.
constexpr std::string_view kFile = "parse_cache.bin";
constexpr uint64_t kMaxHeader = 8 + 8 + 256 + 8 + 8;
// A save never writes past 2 GiB (the LZ4 block limit plus the header), the store's archive
// cap too: a larger file is damaged or planted and is refused before its body is read.
constexpr uint64_t kMaxFile = uint64_t{1} << 31;

void put_u64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

bool read_up_to(int fd, std::string& buf, uint64_t limit) {
  char chunk[1 << 16];
  while (buf.size() < limit) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, limit - buf.size()));
    ssize_t k = ::read(fd, chunk, want);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return false;
    if (k == 0) break;
    buf.append(chunk, static_cast<size_t>(k));
  }
  return true;
}

}  // namespace

uint64_t content_hash(std::string_view content) { return graph::xxh64(content); }

std::optional<graph::FileParse> reusable_parse(const ParseCache& c, const std::string& path,
                                               uint64_t hash, std::string_view language) {
  auto it = c.entries.find(path);
  if (it == c.entries.end() || it->second.content_hash != hash || it->second.language != language)
    return std::nullopt;
  // A loaded entry is decoded from its checked bytes, so the build gets its own record
  // without a second copy held in the cache.
  if (!it->second.encoded.empty()) return decode_entry(it->second.encoded);
  return it->second.parse;
}

CacheDiff diff_visited(const ParseCache& c,
                       const std::vector<std::pair<std::string, uint64_t>>& visited) {
  CacheDiff d;
  std::set<std::string_view> seen;
  for (const auto& [path, hash] : visited) {
    seen.insert(path);
    auto it = c.entries.find(path);
    (it != c.entries.end() && it->second.content_hash == hash ? d.reused : d.reparsed)
        .push_back(path);
  }
  for (const auto& [path, e] : c.entries)
    if (!seen.contains(path)) d.evicted.push_back(path);
  std::sort(d.reused.begin(), d.reused.end());
  std::sort(d.reparsed.begin(), d.reparsed.end());
  return d;
}

void insert_entry(ParseCache& c, const std::string& path, std::string_view language,
                  uint64_t hash, graph::FileParse parse) {
  c.entries[path] = CacheEntry{std::string(language), hash, std::move(parse), {}};
  c.dirty = true;
  c.prepared.reset();
}

void retain_paths(ParseCache& c, const std::set<std::string>& keep) {
  if (std::erase_if(c.entries, [&](const auto& kv) { return !keep.contains(kv.first); }) != 0) {
    c.dirty = true;
    c.prepared.reset();
  }
}

void reset_if_context_changed(ParseCache& c, std::string_view key, std::string_view go_modules) {
  if (c.identity_key == key && c.go_module_set == go_modules) return;
  c.dirty = true;
  c.prepared.reset();
  if (!c.entries.empty())
    log_line(fmt::format("[incremental] build context changed (repo identity or go.mod module set), "
                         "discarding {} cached parses",
                         c.entries.size()));
  c.entries.clear();
  c.identity_key = std::string(key);
  c.go_module_set = std::string(go_modules);
}

StoreDirResult open_cache_dir(const std::filesystem::path& repo, bool create) {
  return store::layout::open_layout_dir(repo / ".vesk" / "graph", repo, create);
}

ParseCache load_parse_cache(const std::filesystem::path& repo) {
  ParseCache empty;
  auto dir = open_cache_dir(repo, false);
  if (!dir) {
    // A folder that is missing is a first build; one reached through a link is not read.
    if (!dir.error().not_found)
      log_line(fmt::format("[incremental] {} not read ({}) \u2014 full reparse", kFile,
                           store::display(dir.error())));
    return empty;
  }
  int fd = ::openat(dir->fd, std::string(kFile).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return empty;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return empty;
  }
  // A stale or foreign cache is refused after its header alone.
  std::string buf;
  buf.reserve(static_cast<size_t>(st.st_size));
  bool read_ok = read_up_to(fd, buf, kMaxHeader);
  if (!read_ok) {
    ::close(fd);
    return empty;
  }
  auto report = [&](const HeaderCheck& h) {
    if (h.mismatch)
      log_line(fmt::format("[incremental] cache stamp mismatch (disk={} build={}) \u2014 full reparse",
                           h.found, VESK_BUILD_STAMP));
    else
      log_line(fmt::format("[incremental] {} unreadable ({}) \u2014 full reparse", kFile, h.reason));
    return empty;
  };
  if (auto h = check_header(buf, VESK_BUILD_STAMP); !h.ok) {
    ::close(fd);
    return report(h);
  }
  auto too_large = [&](uint64_t size) {
    return report({false, false, fmt::format("file of {} bytes is past the {}-byte cap", size, kMaxFile), {}, 0});
  };
  if (static_cast<uint64_t>(st.st_size) > kMaxFile) {
    ::close(fd);
    return too_large(static_cast<uint64_t>(st.st_size));
  }
  // One byte past the cap tells a file that grew since the stat.
  read_ok = read_up_to(fd, buf, kMaxFile + 1);
  ::close(fd);
  if (!read_ok) return empty;
  if (buf.size() > kMaxFile) return too_large(buf.size());
  HeaderCheck h = check_header(buf, VESK_BUILD_STAMP);
  if (!h.ok) return report(h);
  CacheFileRead got = read_cache_body(buf, h.body_at, VESK_BUILD_STAMP);
  if (!got.cache) return report({false, false, got.reason, {}, 0});
  got.cache->loaded_file_hash = graph::xxh64(buf);
  return std::move(*got.cache);
}

namespace {

// Header, then the body as one LZ4 block compressed straight into the file's buffer.
PreparedFile file_bytes(const ParseCache& c) {
  PreparedFile out;
  std::string body = encode_cache(c, VESK_BUILD_STAMP);
  out.body_size = body.size();
  if (body.size() > uint64_t{LZ4_MAX_INPUT_SIZE}) {
    out.error = fmt::format("parse cache body of {} bytes is past the LZ4 block limit of {} bytes",
                            body.size(), LZ4_MAX_INPUT_SIZE);
    return out;
  }
  std::string stamp = VESK_BUILD_STAMP;
  std::string& file = out.bytes;
  file = kCacheMagic;
  put_u64(file, stamp.size());
  file += stamp;
  put_u64(file, body.size());
  put_u64(file, graph::xxh64(body));
  const size_t head = file.size();
  int bound = LZ4_compressBound(static_cast<int>(body.size()));
  // Left unfilled: the compressor writes what is kept, and untouched pages cost nothing.
  file.resize_and_overwrite(head + static_cast<size_t>(bound), [](char*, size_t n) { return n; });
  int n = LZ4_compress_default(body.data(), file.data() + head, static_cast<int>(body.size()), bound);
  if (n <= 0) {
    out.error = "lz4 compression failed";
    file.clear();
    return out;
  }
  file.resize(head + static_cast<size_t>(n));
  return out;
}

}  // namespace

void prepare_save(ParseCache& c) {
  if (c.loaded_file_hash && !c.dirty) return;  // the save finds the loaded file unchanged
  c.prepared = file_bytes(c);
}

Status save_parse_cache(const ParseCache& c, const std::filesystem::path& repo) {
  auto dir = open_cache_dir(repo, true);
  if (!dir) return fail(store::display(dir.error()), ErrorCode::Io);
  store::layout::reclaim_stale_temporaries(*dir);
  if (auto g = persist::write_gitignore(*dir); !g) return g;
  const std::string target(kFile);
  auto unchanged = [&] {
    log_line(fmt::format("[incremental] unchanged {} entries - parse_cache.bin not rewritten", c.entries.size()));
    return Status{};
  };
  // Nothing changed since the load and the file is still the one loaded: its bytes are the ones
  // an encode would give, so skip the encode and the compression.
  if (c.loaded_file_hash && !c.dirty)
    if (auto old = store::layout::read_file_at(*dir, target); old && graph::xxh64(*old) == *c.loaded_file_hash)
      return unchanged();
  std::optional<PreparedFile> fresh;
  const PreparedFile& made = c.prepared ? *c.prepared : fresh.emplace(file_bytes(c));
  if (!made.error.empty()) return fail(made.error, ErrorCode::Io);
  const std::string& file = made.bytes;
  const uint64_t body_size = made.body_size;
  if (store::layout::file_holds_bytes_at(*dir, target, file)) return unchanged();
  std::string tmp_name = fmt::format("{}.{}.tmp", kFile, ::getpid());
  const std::string& tmp = tmp_name;
  int fd = ::openat(dir->fd, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(std::strerror(errno), ErrorCode::Io);
  size_t done = 0;
  while (done < file.size()) {
    ssize_t k = ::write(fd, file.data() + done, file.size() - done);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      int err = errno;
      ::close(fd);
      return fail(std::strerror(err), ErrorCode::Io);
    }
    done += static_cast<size_t>(k);
  }
  if (::close(fd) != 0) return fail(std::strerror(errno), ErrorCode::Io);
  if (::renameat(dir->fd, tmp.c_str(), dir->fd, target.c_str()) != 0)
    return fail(std::strerror(errno), ErrorCode::Io);
  log_line(fmt::format("[incremental] saved {} entries (btree, lz4 {} -> {} bytes) via {}", c.entries.size(),
                       body_size, file.size(), tmp_name));
  return {};
}

}  // namespace vesk::engine::cache
