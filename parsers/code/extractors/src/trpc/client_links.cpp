// tRPC client links: the hosts of the url values of the tRPC HTTP links.
#include "graphql/scan.hpp"
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/text_scan.hpp"
#include "vesk/parsers/code/extractors/trpc.hpp"

namespace vesk::parsers::code::extractors::trpc {
namespace {

// Collects url hosts from the option objects of the tRPC HTTP links. A cheap text search runs
// first; then the objects of each link name are located, one shared walk serves the url lookups,
// and the links found are sorted and freed of duplicates.
constexpr std::string_view kLinks[] = {"httpBatchLink", "httpLink", "httpBatchStreamLink",
                                       "unstable_httpBatchStreamLink"};
// "unstable_httpBatchStreamLink" holds "httpBatchStreamLink".
constexpr std::string_view kNeedles[] = {"httpBatchLink", "httpLink", "httpBatchStreamLink"};

}  // namespace

// The span views a static array, so it stays valid for the whole run.
std::span<const std::string_view> client_link_needles() { return kNeedles; }

std::vector<ClientLink> extract_client_links(std::string_view text) {
  constexpr std::string_view kUrl[] = {"url"};
  bool any = false;
  for (auto l : kNeedles) any = any || contains_text(text, l);
  if (!any) return {};
  std::vector<std::vector<size_t>> objects;
  std::vector<size_t> at;
  for (auto l : kLinks) {
    objects.push_back(graphql::link_objects(text, l, false));
    at.insert(at.end(), objects.back().begin(), objects.back().end());
  }
  // The walk takes over the flat offset list; the loop below therefore reads the offsets from
  // objects, in the order of kLinks.
  graphql::ObjectWalk walk(text, std::move(at));
  std::vector<std::pair<size_t, std::string>> all;
  for (const auto& row : objects)
    for (size_t o : row)
      if (auto link = graphql::object_url(text, walk, o, kUrl)) all.push_back(std::move(*link));
  std::vector<ClientLink> out;
  for (auto& [line, host] : graphql::sort_dedup_links(text, std::move(all)))
    out.push_back({std::move(host), line});
  return out;
}

}  // namespace vesk::parsers::code::extractors::trpc
