// tRPC client links: the hosts of the url values of the tRPC HTTP links.
#include "vesk/parsers/code/extractors/graphql.hpp"
#include "vesk/parsers/code/extractors/trpc.hpp"

namespace vesk::parsers::code::extractors::trpc {

std::vector<ClientLink> extract_client_links(std::string_view text) {
  constexpr std::string_view LINKS[] = {"httpBatchLink", "httpLink", "httpBatchStreamLink",
                                        "unstable_httpBatchStreamLink"};
  constexpr std::string_view kUrl[] = {"url"};
  bool any = false;
  for (auto l : LINKS) any = any || text.find(l) != std::string_view::npos;
  if (!any) return {};
  std::vector<std::pair<size_t, std::string>> all;
  for (auto l : LINKS)
    for (auto& p : graphql::client_link_urls(text, l, false, kUrl)) all.push_back(std::move(p));
  std::vector<ClientLink> out;
  for (auto& [line, host] : graphql::sort_dedup_links(text, std::move(all)))
    out.push_back({std::move(host), line});
  return out;
}

}  // namespace vesk::parsers::code::extractors::trpc
