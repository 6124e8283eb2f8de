// The build of several repositories: walks and identities in parallel, shared identity keys
// disambiguated by path, per-repository steps in input order, one pass run over all.
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "build/c_includes/c_includes.hpp"
#include "build/repo_steps.hpp"
#include "vesk/engine/build.hpp"
#include "vesk/engine/parallel.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::engine {

namespace {
namespace fs = std::filesystem;

// An empty `failure` is the mark of success; the other fields are filled only then.
struct IdentityWalk {
  std::string failure;  // "not a directory: {}" when the input could not be walked
  RepoWalk walk;
  RepoIdentity identity;
  Duration walk_took{};
};

// Runs inside the parallel map. A bad root is returned as text instead of ending the build, so the
// other inputs still go through.
IdentityWalk identify_and_walk(const RepoInput& in, const std::optional<std::string>& overlay_text) {
  IdentityWalk out;
  if (!build::is_directory_path(in.root)) {
    out.failure = fmt::format("not a directory: {}", in.root);
    return out;
  }
  auto t = Clock::now();
  out.walk = domain_glue::walk_repo(fs::path(in.root), overlay_text);
  out.walk_took = Clock::now() - t;
  out.identity = domain_glue::repo_identity(in.source);
  return out;
}

// Resolves links and dot segments, so two spellings of one directory compare equal. If that fails,
// the text is returned as given.
std::string canonical_path_text(const std::string& p) {
  std::error_code ec;
  auto c = fs::canonical(fs::path(p), ec);
  return ec ? p : c.string();
}

}  // namespace

// Positions in [begin, end) whose key equals that of `i`, ascending. For keys {k, m, k} over the
// whole range and i = 0 that is {0, 2}. An `i` past the keys gives an empty list, and an `end`
// past them is cut.
std::vector<size_t> build::inputs_sharing_key(const std::vector<std::string>& keys, size_t begin,
                                              size_t end, size_t i) {
  std::vector<size_t> out;
  if (i >= keys.size()) return out;
  for (size_t b = begin; b < end && b < keys.size(); ++b)
    if (keys[b] == keys[i]) out.push_back(b);
  return out;
}

// Inputs that cannot be walked are recorded as errors and the rest are built; the call fails for a
// directory given twice or when no input yields a graph.
Result<BuildOutput> build_repos(const std::vector<RepoInput>& inputs, bool incremental,
                                const BuildOptions& options) {
  auto start = Clock::now();
  // One directory twice would give two repositories with one RepoId, so every node id twice.
  {
    std::set<std::string> seen;
    for (const auto& in : inputs) {
      // Not an error yet: the walk below records it as this input's failure.
      if (!build::is_directory_path(in.root)) continue;
      if (!seen.insert(canonical_path_text(in.root)).second)
        return fail(fmt::format("repository given more than once: {}", in.root));
    }
  }
  std::vector<size_t> items;
  for (size_t i = 0; i < inputs.size(); ++i) items.push_back(i);
  // Hashed before anything reads them (as build_repo does).
  std::vector<store::layout::ExternalInputs> read_inputs(inputs.size());
  // A slot for an input that is no directory stays default and is not read later, as the main loop
  // skips that input.
  for (size_t i = 0; i < inputs.size(); ++i)
    if (build::is_directory_path(inputs[i].root)) read_inputs[i] = store::layout::hash_external_inputs(inputs[i].root);
  auto walked = parallel::par_map(items, [&](size_t i) {
    // The overlay text belongs to the first input alone. The main loop makes the same choice when
    // it loads the overlay, and the two have to agree.
    return identify_and_walk(inputs[i], i == 0 ? options.overlay_text : std::nullopt);
  });
  auto& results = walked.results;

  // Maps places among the walked inputs to input indices. `keys` and `marked` below go by place:
  // if input 1 of three failed, ok is {0, 2} and keys[1] belongs to input 2.
  std::vector<size_t> ok;
  for (size_t i = 0; i < results.size(); ++i)
    if (results[i].failure.empty()) ok.push_back(i);
  // Filled from all inputs before any language phase starts, so a repository also sees proto files
  // of one that comes after it.
  std::vector<build::ProtoIndexEntry> proto_index;
  for (size_t i : ok) build::collect_proto_files(proto_index, results[i].walk.files);
  // These directories add to the proto index only; they get no graph of their own.
  for (const std::string& dir : options.proto_dirs) {
    if (!build::is_directory_path(dir)) continue;
    build::collect_proto_files(proto_index, domain_glue::walk_repo(fs::path(dir), std::nullopt).files);
  }

  std::vector<std::string> messages;
  std::vector<bool> marked(ok.size(), false);
  std::vector<std::string> keys;
  for (size_t i : ok) keys.push_back(results[i].identity.key);
  for (size_t a = 0; a < ok.size(); ++a) {
    if (marked[a]) continue;
    // The search can start at `a`: a match further left would already have marked it.
    std::vector<size_t> group = build::inputs_sharing_key(keys, a, ok.size(), a);
    for (size_t b : group) marked[b] = true;
    if (group.size() < 2) continue;
    // Two inputs with key k at /w/a and /w/b become k@/w/a and k@/w/b. `keys` keeps the plain
    // keys, so later comparisons are not affected. This has to come before the ids are made from
    // the keys, or both would share one id.
    for (size_t b : group)
      results[ok[b]].identity.key =
          fmt::format("{}@{}", keys[b], canonical_path_text(inputs[ok[b]].source));
    messages.push_back(fmt::format("[repo-id] {} inputs share key {}; disambiguated by path",
                                   group.size(), keys[a]));
  }
  for (const auto& m : messages) log_line(m);

  BuildOutput out;
  std::vector<std::string> errors;
  std::vector<graph::RepoGraph> graphs;
  std::vector<RepoSetup> setups;
  std::vector<std::pair<graph::RepoId, std::string>> labels;
  for (size_t i = 0; i < inputs.size(); ++i) {
    auto& r = results[i];
    const auto& in = inputs[i];
    if (!r.failure.empty()) {
      errors.push_back(std::move(r.failure));
      continue;
    }
    graph::RepoId repo = graph::repo_id(r.identity.key);
    log_line(fmt::format("[repo-id] source={} key={} repo={}", r.identity.kind, r.identity.key,
                         in.source));
    fs::path root(in.root);
    std::optional<std::string> text = i == 0 ? options.overlay_text : std::nullopt;
    RepoSetup setup = build::load_overlay(repo, root, in.root, text);
    if (build::overlay_loaded(setup) && options.overlay) out.overlay_applied = true;
    labels.emplace_back(repo, in.source);
    out.repo_roots.emplace(repo, in.source);
    out.read_inputs.emplace(repo, std::move(read_inputs[i]));
    auto go_modules = build::discover_go_modules(root, r.walk.project_roots, in.root);
    std::optional<cache::ParseCache> cache;
    // The cache is checked against the identity key and Go module set before the language phase
    // may use it.
    if (incremental) {
      cache = cache::load_parse_cache(fs::path(in.source));
      cache::reset_if_context_changed(*cache, r.identity.key, build::go_module_set_text(go_modules));
    }
    build::LangBuildContext ctx;
    ctx.root_text = in.root;
    ctx.name_text = in.source;
    ctx.go_modules = std::move(go_modules);
    ctx.ts_aliases = build::ts_path_aliases(root, r.walk.project_roots, in.root);
    // Needs the walked files, so it has to run before they are freed below.
    ctx.include_roots = build::c_includes::resolve_include_roots(root, r.walk.files,
                                                                   r.walk.project_roots, in.root);
    ctx.project_roots = r.walk.project_roots;
    ctx.proto_services = proto_index;
    ctx.options = options;
    ctx.repo = repo;
    ctx.overlay = setup.overlay;
    build::DocsGraph docs;
    // Captures by reference: `docs`, the walk and the cache must stay alive through
    // run_language_phase, and `docs` is read only after it.
    ctx.alongside = [&] {
      docs = build::documentation_graph(r.walk, root, repo);
      if (cache && in.root == in.source && options.save_parse_caches) cache::prepare_save(*cache);  // see build_repo
    };
    auto lang = build::run_language_phase(r.walk.files, cache ? &*cache : nullptr, ctx);
    lang.timings.walk = r.walk_took;
    std::vector<WalkedFile>().swap(r.walk.files);  // file contents have had their last use
    setups.push_back(setup);
    // The same condition as in `alongside`, so what is saved was prepared there. A root other than
    // the source loads the source's cache but does not write it back. A failed save is only
    // logged.
    if (cache && in.root == in.source && options.save_parse_caches) {
      if (auto saved = cache::save_parse_cache(*cache, fs::path(in.source)); !saved)
        log_line(fmt::format("[incremental] {}: warning: failed to save parse cache: {}", in.source,
                             saved.error().message));
    }
    for (auto& g : lang.graphs) graphs.push_back(std::move(g));
    build::append_walk_graphs(graphs, r.walk, repo, std::move(docs));
    for (auto& e : lang.parse_errors) errors.push_back(std::move(e));
    for (auto& e : r.walk.left_out) errors.push_back(std::move(e));
    log_line(build::print_repo_timing(lang.timings, in.root));
  }
  // Reached with no graph at all, for example when every path failed. With even one graph the
  // build goes on and the errors travel in parse_errors.
  if (graphs.empty())
    return fail(fmt::format("no graphs produced from {} paths; first error: {}", inputs.size(),
                            errors.empty() ? std::string() : errors.front()));

  out.graph.repos = std::move(graphs);
  out.parse_errors = std::move(errors);
  // The count is of repositories built, not of inputs: failed ones have no label.
  build::finish_build(out, passes::PassContext{std::move(setups), options.overlay}, labels.size(),
                     start);
  out.repo_labels = domain_glue::repo_labels(labels);
  return out;
}

}  // namespace vesk::engine
