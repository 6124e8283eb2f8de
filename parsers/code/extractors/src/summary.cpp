// The extractors' summary lines.
#include <fmt/format.h>

#include "vesk/parsers/code/extractors/extractor.hpp"

namespace vesk::parsers::code::extractors {

// Turns the extractors' counters into log lines that start with a bracketed tag. A line is added
// only when its own counts are above zero, so a run that found nothing yields an empty vector, and
// the queue line is absent when there are no consumers.
std::vector<std::string> extraction_summary_lines(const ExtractionCounters& c,
                                                  uint64_t page_qnamed,
                                                  const DocumentNavLinks& d) {
  std::vector<std::string> out;
  if (page_qnamed || c[nav_routes_marked] || c[nav_routes_rejected])
    out.push_back(fmt::format(
        "[extract] nav-routes marked: {} (page-qnamed {}) (bound={} redirects={} children={} "
        "rejected={} catchall={})",
        c[nav_routes_marked], page_qnamed, c[nav_routes_bound], c[nav_routes_redirects],
        c[nav_routes_children], c[nav_routes_rejected], c[nav_routes_catchall]));
  if (c[ts_client_calls_skipped])
    out.push_back(
        fmt::format("[extract] ts-routes client-calls skipped: {}", c[ts_client_calls_skipped]));
  uint64_t router = c[nav_links_router] + d.router;
  uint64_t href = c[nav_links_href] + d.href;
  // Only router and href decide whether this line appears; origin, template and dynamic_skipped
  // are detail and cannot bring it out by themselves.
  if (router + href)
    out.push_back(fmt::format("[nav-links] router={} href={} origin={} template={} dynamic_skipped={}",
                              router, href, c[nav_links_origin] + d.origin, d.template_,
                              c[nav_links_dynamic_skipped] + d.dynamic_skipped));
  return out;
}

std::optional<std::string> queue_callbacks_line(const QueueCallbackCounts& c, std::string_view path) {
  if (c.consumers == 0) return std::nullopt;
  // The bound figure is derived as direct plus refs, so 2 and 1 print bound=3, with the inline
  // count printed beside them.
  return fmt::format(
      "[queue-callbacks] consumers={} bound={} (direct={} refs={} inline={}) unbound={} path={}",
      c.consumers, c.direct + c.refs, c.direct, c.refs, c.inline_, c.unbound, path);
}

}  // namespace vesk::parsers::code::extractors
