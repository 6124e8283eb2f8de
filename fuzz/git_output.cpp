// Git's output as bytes: name-status listings, log records and tree paths. Parsed texts come
// back as valid UTF-8, commit ids as lower-case hex of a commit id's length, and a path the
// tree rule accepts never climbs out or into a git folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "git_rev/git_text.hpp"
#include "vesk/engine/git_rev.hpp"
#include "vesk/graph/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::engine::git_rev;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& e : parse_name_status(bytes))
    if (!vesk::text::valid_utf8(e.old_path) || !vesk::text::valid_utf8(e.new_path)) std::abort();
  auto pieces = detail::split_nul(bytes);
  for (size_t i = 0; i + 2 < pieces.size(); i += 3)
    if (auto c = parse_log_record(pieces[i], pieces[i + 1], pieces[i + 2])) {
      if (!detail::is_commit_id(c->sha) || detail::lower_hex(c->sha) != c->sha) std::abort();
      if (!vesk::text::valid_utf8(c->subject)) std::abort();
    }
  for (auto p : pieces)
    if (detail::safe_tree_path(p) &&
        (p.starts_with('/') || p == ".." || p.starts_with("../") || p.find("/../") != std::string_view::npos ||
         p.ends_with("/..") || p == ".git" || p.starts_with(".git/") || p.find("/.git/") != std::string_view::npos ||
         p.ends_with("/.git")))
      std::abort();
  return 0;
}
