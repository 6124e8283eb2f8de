// The build group: generate, generate_many and parse_file_to_json over the engine's entry
// points.
#include <chrono>
#include <cstdio>

#include "binding/callables.hpp"
#include "binding/pygraph.hpp"
#include "core/exports.hpp"
#include "vesk/engine/api.hpp"
#include "vesk/engine/left_out.hpp"
#include "vesk/engine/build.hpp"

namespace vesk::py {
namespace {

using enum Conv;

// Runs the engine's build and parse entry points for Python and turns their results into objects
// or exceptions. Each entry function converts its arguments by its Sig and reads them by position,
// so the order of a Param table and the v[i] indexes must change together. generate and
// generate_many meet in build_graph, which builds, judges the parse errors and wraps the graph's
// payload in a PyGraph. The default strings in the tables only feed the signature text; the
// working defaults are those passed to bool_or.
constexpr Param kGenerate[] = {{"repo_path", Path}, {"incremental", Bool, "False"},
                               {"overlay", Bool, "True"}};
constexpr Param kGenerateMany[] = {{"repo_paths", PathTexts}, {"incremental", Bool, "False"},
                                   {"overlay", Bool, "True"}};
constexpr Param kPurge[] = {{"repo_path", Path}};
constexpr Param kParseFile[] = {{"source", Text}, {"path", Text}, {"lang", Text}};
constexpr Sig kGenerateSig{"generate", kGenerate};
constexpr Sig kGenerateManySig{"generate_many", kGenerateMany};
constexpr Sig kPurgeSig{"purge_parse_cache", kPurge};
constexpr Sig kParseFileSig{"parse_file_to_json", kParseFile};

// One node in one repository is enough, so a build over several repositories passes even when some
// of them came out empty.
bool has_nodes(const graph::Graph& g) {
  for (const auto& r : g.repos)
    if (!r.nodes.empty()) return true;
  return false;
}

// The shared core of generate and generate_many, once the arguments are converted.
PyObject* build_graph(const std::vector<std::string>* many, const std::string& one,
                      bool incremental, bool overlay) {
  std::fprintf(stderr, "[build] surface=%.*s repos=%zu incremental=%s\n", int(kSurface.size()),
               kSurface.data(), many ? many->size() : size_t{1}, incremental ? "true" : "false");
  if (!overlay)
    std::fprintf(stderr,
                 "[overlay] disabled (overlay=False): not persisting to the default gmap dir\n");
  // Taken before the build, so built_at records when the build began and not when it finished.
  auto started = std::chrono::system_clock::now();
  // The heap the build freed is handed back beside the view's build, not before it.
  engine::BuildOptions options;
  options.overlay = overlay;
  options.return_heap = false;
  auto built = many ? engine::generate_many_with(*many, incremental, options)
                    : engine::generate_with(one, incremental, options);
  if (!built) return raise_error(built.error());
  engine::BuildOutput& out = *built;
  // Parse errors alone do not fail the call: they become an exception only when no repository has
  // a node. An empty graph without parse errors is still returned.
  if (!out.parse_errors.empty()) {
    if (!has_nodes(out.graph)) {
      // The build was told not to hand back its heap, and this path never reaches new_pygraph,
      // which otherwise receives the same function.
      engine::return_free_heap();
      return raise_message(PyExc_ValueError,
                           "no nodes produced; " + std::to_string(out.parse_errors.size()) +
                               " parse errors: " + out.parse_errors.front());
    }
    // Left-out files are entries of parse_errors too, so they are subtracted: 5 entries with 2
    // left out report 3 failures.
    const size_t left_out = engine::files_left_out(out.parse_errors);
    if (const size_t failed = out.parse_errors.size() - left_out; failed > 0)
      std::fprintf(stderr, "[parse] %zu file(s) failed to parse (see PyGraph.parse_errors)\n", failed);
    if (left_out > 0)
      std::fprintf(stderr, "[parse] %zu file(s) left out as minified or generated (see PyGraph.parse_errors)\n",
                   left_out);
  }
  // The build output is moved from here, so its parse errors and graph must be read before this
  // line.
  vesk::py::Payload p = payload_from(std::move(out), overlay);
  p.built_at = started;
  return new_pygraph(std::move(p), &engine::return_free_heap);
}

PyObject* generate(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kGenerateSig, args, n, kw, v)) return nullptr;
  // These fallbacks repeat the "False" and "True" of kGenerate. Changing one side alone would make
  // the shown signature differ from the behaviour.
  return build_graph(nullptr, v[0].text, bool_or(v[1], false), bool_or(v[2], true));
}

PyObject* generate_many(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kGenerateManySig, args, n, kw, v)) return nullptr;
  // The pointer refers into v, which lives until build_graph returns.
  return build_graph(&v[0].texts, {}, bool_or(v[1], false), bool_or(v[2], true));
}

PyObject* purge_parse_cache(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kPurgeSig, args, n, kw, v)) return nullptr;
  if (auto done = engine::purge_parse_cache(v[0].text); !done) return raise_error(done.error());
  Py_RETURN_NONE;
}

PyObject* parse_file_to_json(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
  Values v;
  if (!convert_args(kParseFileSig, args, n, kw, v)) return nullptr;
  // The three texts go in table order: source, path, lang. path is converted as Text, so it gets
  // the str check but not the NUL check of a Path.
  auto parsed = engine::parse_standalone(v[0].text, v[1].text, v[2].text);
  if (!parsed) return raise_error(parsed.error());
  return new_str(parse_nodes_json(*parsed));
}

}  // namespace

std::span<const Callable> build_callables() {
  // The returned span points at these rows, so they need static storage; a plain local array would
  // be gone when the caller reads it.
  static const Callable rows[] = {
      {kGenerateSig, fast_slot<generate>(), kFast,
       "Builds the graph of one repository and returns a PyGraph."},
      {kGenerateManySig, fast_slot<generate_many>(), kFast,
       "Builds one graph over several repositories and returns a PyGraph."},
      {kPurgeSig, fast_slot<purge_parse_cache>(), kFast,
       "Deletes the repository's incremental parse cache; a missing cache is not an error."},
      {kParseFileSig, fast_slot<parse_file_to_json>(), kFast,
       "Parses one source text alone (repository id 1) and lists its nodes as JSON."},
  };
  return rows;
}

}  // namespace vesk::py
