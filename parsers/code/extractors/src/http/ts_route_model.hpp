// The route table the JavaScript and TypeScript route detectors report into.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/graph/text.hpp"
#include "vesk/parsers/code/extractors/needles.hpp"
#include "vesk/parsers/code/extractors/ts_routes.hpp"

namespace vesk::parsers::code::extractors::ts_routes {

// The call needles of the route-object and Bun.serve scans.
inline constexpr std::string_view kRouteCall = ".route(";
inline constexpr std::string_view kBunServe = "Bun.serve(";

struct RouteEntry {
  std::string handler;          // the first non-empty handler named
  std::vector<uint32_t> lines;  // 0-based, in the order found
};
using RouteTable = std::map<std::pair<std::string, std::string>, RouteEntry>;
using HandlerTable = std::map<std::tuple<std::string, std::string, std::string>, uint32_t>;

std::optional<std::pair<std::string, std::string>> record_route(RouteTable& table,
                                                                std::string_view path,
                                                                std::string_view verb,
                                                                std::string_view handler,
                                                                uint32_t line);
std::optional<std::string> first_string_arg(std::string_view text);
std::string join_route_paths(std::string_view prefix, std::string_view path);
bool is_plain_identifier(std::string_view text);

struct CallArgs {
  std::vector<std::string_view> args;
  bool closed = false;
};
std::optional<CallArgs> split_call_args(std::string_view text);

// What a file binds the names of its verb-call receivers to; views into the source text.
struct FileBindings {
  std::unordered_map<std::string_view, std::string_view> imported;     // local name -> module ("@/utils/request")
  std::unordered_map<std::string_view, std::string_view> constructed;  // `app` -> `express` of `const app = express()`
  std::unordered_set<std::string_view> functions;  // top-level functions, classes, arrow constants
  bool imports_server = false;                     // the file imports a server framework
};
FileBindings read_bindings(std::string_view source);

enum class ReceiverTie : uint8_t {
  UNKNOWN,   // a parameter, a global, a name the file does not bind
  SERVER,    // imported from or made by a server framework (`express.Router()`, `new Hono()`)
  IMPORTED,  // imported from a module of the project or another package, or made by one
};
ReceiverTie receiver_tie(const FileBindings& bindings, std::string_view receiver);
// Whether a handler text (`listUsers`, `users.list`) names what the file imports or declares
// at the top level as a function or class.
bool names_bound_function(const FileBindings& bindings, std::string_view handler);

// `needles`: the file's presence pass; a scan whose needles it lacks finds nothing and is
// skipped (none: each scan searches the text itself).
void scan_router_calls(std::string_view source, RouteTable& routes, HandlerTable& handlers,
                       uint64_t& client_calls_skipped, const NeedlePresence* needles);
void scan_controller_decorators(std::string_view source, RouteTable& routes,
                                const NeedlePresence* needles);
// The router-call and decorator needles (for the presence pass).
void append_presence_needles(std::vector<std::string_view>& out);

std::optional<std::string> nextjs_api_route(std::string_view path);
std::optional<std::string> sveltekit_server_route(std::string_view path);
std::vector<std::pair<std::string, uint32_t>> exported_verbs(std::string_view source);
std::string bracket_params(std::string_view text);
void scan_route_objects(std::string_view source, RouteTable& routes, const NeedlePresence* needles);
void scan_bun_serve(std::string_view source, RouteTable& routes, const NeedlePresence* needles);
std::optional<std::string> http_verb_of_method(std::string_view text);
std::vector<std::string> verbs_of_list(std::string_view text);

// Calls `f(trimmed line, 0-based row)` for every line ('\r' before '\n' dropped).
template <class F>
void for_each_line(std::string_view source, F&& f) {
  uint32_t row = 0;
  size_t start = 0;
  while (start <= source.size()) {
    size_t nl = source.find('\n', start);
    std::string_view line = source.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    f(vesk::text::trim(line), row);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
    if (row != UINT32_MAX) ++row;
  }
}

}  // namespace vesk::parsers::code::extractors::ts_routes
