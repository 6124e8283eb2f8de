// An opened layout folder. Every file of a layout write is created, renamed and removed
// relative to this one descriptor, so a link swapped in after the folder was opened cannot
// redirect a write. Inside a repository the folder is reached component by component without
// following links: a hostile checkout whose `.vesk` or `.vesk/graph` is a link to a folder
// elsewhere is refused instead of having files written, replaced or deleted there.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk/code_domain/gating.hpp"
#include "vesk/store/error.hpp"

namespace vesk::store::layout {

namespace fs = std::filesystem;

// Owns its descriptor; move-only. `path` is the folder as given, for messages and for the
// readers that still take paths.
struct LayoutDir {
  int fd = -1;
  fs::path path;

  LayoutDir() = default;
  LayoutDir(int f, fs::path p) : fd(f), path(std::move(p)) {}
  LayoutDir(LayoutDir&& o) noexcept : fd(o.fd), path(std::move(o.path)) { o.fd = -1; }
  LayoutDir& operator=(LayoutDir&& o) noexcept;
  LayoutDir(const LayoutDir&) = delete;
  LayoutDir& operator=(const LayoutDir&) = delete;
  ~LayoutDir();
};

// The repository a layout folder belongs to: `<repo>` for a folder `<repo>/.vesk/graph` (or
// `<repo>/.vesk`), else the first of `roots` that holds `dir` lexically; none for a folder
// outside every repository.
std::optional<fs::path> owning_root(const fs::path& dir, std::span<const fs::path> roots = {});

// Opens `dir`, creating missing folders when `create`. With a `root`, `dir` must lie lexically
// inside it and every component below the root is opened without following links; a component
// that is a link or not a folder is refused with an Io error naming it ("refused: … is a
// symbolic link …"), `not_found` is set when a component is missing and `create` is off.
// Without a root the folder is an explicit one outside any repository and is opened as given.
StoreResult<LayoutDir> open_layout_dir(const fs::path& dir, const std::optional<fs::path>& root,
                                       bool create);
// open_layout_dir with the root owning_root finds.
StoreResult<LayoutDir> open_owned_dir(const fs::path& dir, std::span<const fs::path> roots, bool create);

// What a layout write may not do. A folder inside a repository but outside its .vesk/ would
// have the layout's files walked as sources by the next build and would replace the
// repository's own (its .gitignore, a web app's manifest.json); a folder elsewhere may hold
// files of the names a layout writes that are someone else's. So a write is refused, before
// anything is created or changed, when the folder lies in a repository outside its .vesk/, or
// holds a file of a name the layout writes (manifest.json, any *.gmap, and the .gitignore
// where the writer makes one) that this system did not write: a manifest is its own when it is a layout manifest of any schema, a .gitignore
// when it holds kLayoutGitignore byte for byte, a .gmap when it starts as a container does. A
// default layout folder (<repo>/.vesk/graph) is the system's own: its builds keep their parse
// cache there too, and every file there is theirs to replace.

// The self-ignoring .gitignore of a layout folder, byte for byte (the walk knows it too).
inline constexpr std::string_view kLayoutGitignore = code_domain::kLayoutGitignore;

// `p` made absolute with its links resolved as far as it exists, the rest joined lexically.
// Fails only when the current folder cannot be read.
std::expected<fs::path, std::string> resolved_path(const fs::path& p);
// The repository that holds `dir` outside a .vesk/ of it: the nearest folder at or above `dir`
// (paths resolved) that is one of `roots` (given as given) or a git work tree (it holds a
// .git entry), when `dir` is not under a .vesk/ below that folder; none when no such folder
// holds `dir`, or `dir` is under a .vesk/ of it (a build skips every .vesk/ it meets).
std::expected<std::optional<fs::path>, std::string> root_holding_outside_vesk(const fs::path& dir,
                                                                             std::span<const fs::path> roots);
// The first entry of the opened folder, by name, of a name a layout write makes (.gitignore
// only `with_gitignore`) that this system did not write, as "<dir>/manifest.json is not a
// layout manifest"; none when there is no such entry.
std::optional<std::string> foreign_layout_file(const LayoutDir& d, bool with_gitignore);
// Opens (creating) a folder a layout is about to be written to, held as open_owned_dir holds
// it: refused with an Io error ("refused: …") when `roots` place it in a repository outside
// that repository's .vesk/, or when it holds a file foreign_layout_file names.
StoreResult<LayoutDir> open_layout_for_write(const fs::path& dir, std::span<const fs::path> roots,
                                             bool with_gitignore);

// Files relative to an opened folder; links are never followed.
StoreResult<std::string> read_file_at(const LayoutDir& d, std::string_view name);
bool file_holds_bytes_at(const LayoutDir& d, std::string_view name, std::string_view bytes);
// Size of a regular file, or none.
std::optional<uint64_t> file_size_at(const LayoutDir& d, std::string_view name);

// Temporaries left by saves that were killed between their write and their rename
// ("<name>.<pid>.<8 hex>.tmp", "<name>.<pid>.tmp", of a name a layout folder holds: a layout's
// names or parse_cache.bin) would stay forever: each save first removes those of its folder
// whose process is gone, or that are older than kStaleTemporaryAge (a pid
// may have been reused). A live writer's own temporary is younger than that and is kept.
inline constexpr std::chrono::seconds kStaleTemporaryAge{3600};
// The number removed.
size_t reclaim_stale_temporaries(const LayoutDir& d);
// The writer's pid a temporary's name carries, or none for a name of another shape.
std::optional<long> temporary_pid(std::string_view name);

}  // namespace vesk::store::layout
