// File-based pages: under every package folder whose manifest depends on the page router,
// each page file gets its ROUTE node ("page:" + route) in its own record. Nothing else makes
// page routes, so a repository without such a manifest gets none and prints nothing.
#include <algorithm>

#include <fmt/format.h>

#include "build/grafts.hpp"
#include "log.hpp"
#include "parallel/routing.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/parsers/code/extractors/nav_routes.hpp"
#include "vesk/parsers/code/language.hpp"

namespace vesk::engine::build {

namespace nav_routes = parsers::code::extractors::nav_routes;

void collect_page_routes(rpc_needles::LanguageGroups& groups, const std::vector<WalkedFile>& files,
                         const GraftInputs& in, CollidingFiles& colliding,
                         std::vector<std::string>& errors) {
  std::vector<nav_routes::RouteRoot> roots;
  for (const auto& f : files)
    if (auto root = nav_routes::next_manifest_filter(f.path, f.content)) roots.push_back(std::move(*root));
  std::sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) {
    return a.dir != b.dir ? a.dir < b.dir : (!a.uses_next && b.uses_next);
  });
  roots.erase(std::unique(roots.begin(), roots.end(), [](const auto& a, const auto& b) { return a.dir == b.dir; }),
              roots.end());
  uint64_t next_roots = nav_routes::count_next_roots(roots);
  if (next_roots == 0) return;

  // A file's record by (language, id of its first node); the first record keeps a key.
  const auto index = rpc_needles::record_index(groups);
  uint64_t pages = 0, pages_dir = 0, app_dir = 0, catchall = 0;
  for (const auto& f : files) {
    auto rel = nav_routes::path_under_route_root(roots, f.path);
    if (!rel || !nav_routes::next_route_from_path(*rel)) continue;
    auto lang = parsers::code::language_for_path(f.path);
    if (!lang) continue;
    auto group = groups.find(std::string(*lang));
    if (group == groups.end()) continue;
    graph::NodeId module = parallel::file_module_id(in.repo, colliding(), f.path);
    auto at = index.find({group->first, module});
    if (at == index.end() || at->second >= group->second.size()) continue;
    graph::FileParse* record = &group->second[at->second];
    auto outcome = parallel::par_item(
        [&] { return nav_routes::file_route_for_page(*rel, f.content, module, in.repo); });
    if (outcome.panicked()) {
      errors.push_back(fmt::format("{}: PANIC (next pages)", f.path));
      continue;
    }
    if (!*outcome.value) continue;
    auto& page = **outcome.value;
    ++pages;
    ++(page.route.router == nav_routes::PageRouter::App ? app_dir : pages_dir);
    if (page.route.catch_all) ++catchall;
    auto& frag = page.fragment;
    record->nodes.insert(record->nodes.end(), std::make_move_iterator(frag.nodes.begin()),
                         std::make_move_iterator(frag.nodes.end()));
    record->unresolved.insert(record->unresolved.end(), frag.unresolved.begin(), frag.unresolved.end());
    graph::merge_from(record->nav, std::move(frag.nav));
  }
  log_line(fmt::format("[nav-pages] next roots={} pages={} (pages_dir={} app_dir={} catchall={}) repo={}",
                       next_roots, pages, pages_dir, app_dir, catchall, in.source));
}

}  // namespace vesk::engine::build
