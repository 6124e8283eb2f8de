// The write and removal engines on one repository: check the request, take the lock, read
// the sidecar (or, for a new key, probe it through its order state), change its rows, apply
// the change to the fresh default layout, rewrite or append to the sidecar, save the layout,
// release the lock. Refusals before the lock touch nothing.
#include <fmt/format.h>

#include "sidecar/json_line.hpp"
#include "vesk/engine/parallel.hpp"
#include "sidecar/store.hpp"
#include "vesk/graph/build/identity.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/names.hpp"

namespace vesk::engine::sidecar {

namespace {

using Json = nlohmann::json;

// A missing member and one that is not a string give the same empty answer, so callers that must
// tell them apart have to look at the entry themselves.
std::optional<std::string> text_member(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Turns a node's identity key into the text form a row stores as its hint. A node without an
// identity key gives none, and the row is then written without a hint.
std::optional<std::string> hint_of(const graph::Graph& g, graph::NodeId node) {
  auto key = graph::node_identity_key(g, node);
  if (!key) return std::nullopt;
  return code_domain::cell_entry_key(*key);
}

// An ambiguous anchor counts here because it still carries a node, the first of the tied ones.
// Orphaned and Rejected carry none, and for those save_default_layout answers node_missing instead
// of saving.
bool anchors_a_node(const CellAnchor& a) {
  return a.kind == CellAnchor::Kind::Bound || a.kind == CellAnchor::Kind::Rekeyed ||
         a.kind == CellAnchor::Kind::Ambiguous;
}

std::string opt_json(const std::optional<std::string>& s) {
  return s ? json::quote(*s) : std::string("null");
}

// A write or removal needs an existing repository folder: the lock would otherwise create the
// folder chain of a mistyped path, and a NUL would cut the path the system sees.
std::optional<store::StoreError> refuse_repo_path(const fs::path& repo) {
  if (repo.native().find('\0') != std::string::npos)
    return store::invalid_cell_write("the repository path holds a NUL byte").error();
  // The error_code overload does not throw; a path that cannot be examined reads as no directory
  // and is refused the same way.
  std::error_code ec;
  if (!fs::is_directory(repo, ec)) return store::io_error(repo.string() + " is not a directory").error();
  return std::nullopt;
}

}  // namespace

void set_anchor(CellWriteOutcome& o, const CellAnchor& a) {
  // Both fields are cleared first, so an outcome that is filled a second time keeps no tier or
  // node from its earlier anchor. A tier is set for Rekeyed alone.
  o.tier.reset();
  o.node.reset();
  switch (a.kind) {
    case CellAnchor::Kind::Bound: o.target = "bound", o.node = a.node; break;
    case CellAnchor::Kind::Rekeyed:
      o.target = "rekeyed", o.node = a.node, o.tier = std::string(tier_word(a.tier));
      break;
    case CellAnchor::Kind::Ambiguous: o.target = "ambiguous", o.node = a.node; break;
    case CellAnchor::Kind::Orphaned: o.target = "orphaned"; break;
    case CellAnchor::Kind::Rejected: o.target = "rejected"; break;
  }
}

std::string outcome_json(const CellWriteOutcome& o) {
  // Doubled braces are literal braces to fmt. Text goes through json::quote and absent values
  // become null, so the keys of the object are the same for every outcome.
  return fmt::format(
      "{{\"qname\":{},\"cell\":{},\"kind\":{},\"hint\":{},\"entry_id\":{},\"entry\":{},\"rows\":{},"
      "\"target\":{},\"tier\":{},\"node\":{},\"write_through\":{},\"redacted\":{}}}",
      json::quote(o.qname), json::quote(o.cell), opt_json(o.kind), opt_json(o.hint),
      opt_json(o.entry_id), write_json(o.entry), o.rows, json::quote(o.target), opt_json(o.tier),
      o.node ? std::to_string(*o.node) : std::string("null"),
      json::quote(write_through_word(o.write_through)), o.redacted);
}

std::string outcome_summary(std::string_view operation, const CellWriteOutcome& o,
                            std::string_view surface) {
  // A missing entry id prints as "-", which keeps the number of fields on the line fixed. The
  // second line appears just when something was redacted.
  std::string line = fmt::format("[cells] {} qname={} cell={} id={} rows={} target={} write_through={} surface={}",
                                 operation, o.qname, o.cell, o.entry_id.value_or("-"), o.rows,
                                 o.target, write_through_word(o.write_through), surface);
  if (o.redacted > 0) line += fmt::format("\n redacted={}", o.redacted);
  return line + "\n";
}

// Gives either a layout ready to be changed or the reason why there is none, and reports no error:
// a failed load is answered like a stale layout. The caller must hold the repository lock, since
// the comparison of inputs further down relies on them standing still.
FreshLayout load_default_layout_if_fresh(const fs::path& repo, const fs::path& layout_dir,
                                         std::optional<graph::RepoId> filter, bool hinted) {
  FreshLayout out;
  std::error_code ec;
  if (!fs::exists(layout_dir / "manifest.json", ec)) return out;
  // Set ahead of the checks so that the early returns below carry it. Before this line, with no
  // manifest found, the default reason of FreshLayout stands.
  out.reason = WriteThrough::gmap_stale;
  if (store::layout::is_stale(layout_dir, repo, &parallel::run_indexed)) return out;
  // On the pool, as every layout load: source files for code spans are read in parallel.
  auto loaded = store::layout::load_layout(layout_dir, &parallel::run_indexed);
  if (!loaded) return out;
  if (!filter) {
    std::vector<graph::RepoId> ids;
    for (const auto& rg : loaded->graph.repos) ids.push_back(rg.repo);
    // std::unique drops adjacent duplicates only, hence the sort. Ids 7, 3, 7 become 3, 7, 7 and
    // leave two distinct ids, so the answer is multi_repo; ids 3, 3 leave one and the load goes
    // on.
    std::sort(ids.begin(), ids.end());
    if (std::unique(ids.begin(), ids.end()) - ids.begin() > 1) {
      out.reason = WriteThrough::multi_repo;
      return out;
    }
  }
  // A save of a held graph takes no lock: the layout read may be another than the one found
  // fresh. Only a layout whose own manifest records the inputs as they are (the lock holds
  // them still) has every cell written so far; a change made on any other would be saved as
  // fresh without the cells it lacks.
  {
    std::optional<graph::RepoId> id = filter;
    if (!id && loaded->repos.size() == 1) id = loaded->repos[0].id;
    // end() stands both for "no single repository to ask about" and for "no recorded hash".
    // Without a filter, a layout that lists two repositories or none gives no id, so it too is
    // returned as stale.
    auto recorded = id ? loaded->read_inputs.find(*id) : loaded->read_inputs.end();
    if (recorded == loaded->read_inputs.end() || recorded->second != store::layout::hash_external_inputs(repo))
      return out;
  }
  LoadedForWrite l;
  l.dir = layout_dir;
  l.graph = std::move(loaded->graph);
  l.repos = std::move(loaded->repos);
  l.parse_errors = std::move(loaded->parse_errors);
  // The index is built from l.graph after the move, because its positions refer to the graph that
  // will be changed. Without a hint it has no identity part at all; with one, the identity keys
  // are left to the first lookup that needs them.
  l.index = build_qname_index(l.graph, filter, hinted, /*defer_identity=*/true);
  out.layout = std::move(l);
  return out;
}

std::expected<WriteThrough, store::StoreError> save_default_layout(FreshLayout& fresh,
                                                                   const std::optional<CellAnchor>& anchor) {
  // Without a layout the reason found at load time becomes the answer. That is a normal result,
  // not an error: the sidecar holds the change and the layout is left as it was.
  if (!fresh.layout) return fresh.reason;
  if (!anchor || !anchors_a_node(*anchor)) return WriteThrough::node_missing;
  auto& l = *fresh.layout;
  // The foreign and members parts are not copied into LoadedForWrite, so they are read back from
  // the layout folder and handed on to the save. If that read fails, nothing is saved.
  auto carry = store::layout::read_layout_meta(l.dir);
  if (!carry) return std::unexpected(carry.error());
  store::layout::LayoutMeta meta{l.repos, l.parse_errors};
  auto saved = store::layout::save_with_inputs(l.graph, meta, std::move(carry->foreign),
                                               std::move(carry->members), l.dir);
  if (!saved) return std::unexpected(saved.error());
  return WriteThrough::applied;
}

std::expected<CellWriteOutcome, store::StoreError> write_cell(const fs::path& repo_path,
                                                              const fs::path& layout_dir,
                                                              std::optional<graph::RepoId> repo,
                                                              const code_domain::CellRequest& request,
                                                              InputsSeen* seen) {
  // The order of steps below keeps a refusal cheap: the graph in memory is changed before the
  // sidecar, so a request the graph rejects leaves both files as they were. The layout is saved
  // last, so an error from that save comes back when the row is already in the sidecar.
  const graph::CellType type = request.cell_type;
  const std::string_view type_name = graph::cell_type_name(type);
  if (auto bad = refuse_repo_path(repo_path)) return std::unexpected(std::move(*bad));
  if (!is_writable(type)) return store::invalid_cell_write(not_writable_error(type));
  if (request.kind && !graph::node_kind_from_name(*request.kind))
    return store::invalid_cell_write(fmt::format("unknown node kind {}", *request.kind));
  const bool is_vector = type == graph::CellType::VECTOR;
  // The two sides must agree: a VECTOR with a JSON payload and an entry type with bytes are both
  // refused. The later steps branch on is_vector alone and rely on this.
  if (is_vector != (request.payload.kind == graph::PayloadKind::Bytes))
    return store::invalid_cell_write(fmt::format(
        "cell type {} does not take this payload: VECTOR takes bytes, CONSTRAINT / DECISION / CONV "
        "a JSON entry",
        type_name));
  Json entry;
  uint64_t redacted = 0;
  if (is_vector) {
    if (auto bad = validate_vector(request.payload.data.size(), request.dims))
      return store::invalid_cell_write(*bad);
  } else {
    auto parsed = parse_json_value(request.payload.data);
    if (!parsed || !parsed->is_object())
      return store::invalid_cell_write(fmt::format("a {} entry must be a JSON object", type_name));
    entry = std::move(*parsed);
    // A missing or null source becomes "api". A source of another type is left in place here and
    // refused by validate_entry further down.
    if (auto s = entry.find("source"); s == entry.end() || s->is_null()) entry["source"] = "api";
    // Redaction runs before validation and before the entry reaches the graph or the sidecar, so
    // length limits such as the one on CONV text apply to the redacted text.
    redacted = redact_entry(entry);
  }

  auto lock = acquire_lock(repo_path);
  if (!lock) return std::unexpected(lock.error());
  // Hashed under the lock and before the first change. The matching `after` is taken once the
  // sidecar and the layout have been handled, so the pair brackets this write.
  if (seen) seen->before = store::layout::hash_external_inputs(repo_path);
  // A file whose order state holds is probed, not read: a new key then costs a bounded read
  // and one appended line. Any probe that finds the file other than its state says falls
  // back to the whole read.
  std::optional<OrderedSidecar> ordered = open_ordered_sidecar(repo_path, type);
  std::optional<SidecarRows> sidecar;
  const auto read_whole = [&]() -> std::optional<store::StoreError> {
    // Dropping the order state here makes the later append step impossible, so a write that fell
    // back to the whole read also ends in a whole rewrite. From here on the rows live in
    // `sidecar`.
    ordered.reset();
    auto read = read_sidecar(repo_path, type);
    if (!read) return read.error();
    sidecar = std::move(*read);
    return std::nullopt;
  };
  if (!ordered)
    if (auto bad = read_whole()) return std::unexpected(std::move(*bad));

  if (!is_vector) {
    // A CONV entry may come without an id and gets the next one, worked out from the rows that
    // share its qname and source. This needs the lock: two writers reading the same rows would
    // otherwise pick the same id. The other entry types must bring their own.
    if (type == graph::CellType::CONV)
      if (auto id = entry.find("id"); id == entry.end() || id->is_null()) {
        const std::string source = text_member(entry, "source").value_or("");
        std::optional<std::vector<CellRow>> group;
        if (ordered) group = rows_of_source(*ordered, request.qname, "CONV", source);
        // An empty group means the probe did not hold or there was no order state. With no order
        // state the file has already been read, so the second read is skipped.
        if (!group && !sidecar)
          if (auto bad = read_whole()) return std::unexpected(std::move(*bad));
        entry["id"] = next_conv_id(group ? *group : std::get<std::vector<CellRow>>(sidecar->rows), request.qname, source);
      }
    // Has to follow the id step, because validate_entry requires an id.
    if (auto bad = validate_entry(type, entry)) return store::invalid_cell_write(*bad);
  }
  code_domain::CellRequest req = request;
  // The payload is written again from the entry, so the graph gets the filled-in source and id and
  // the redacted text rather than what the caller sent.
  if (!is_vector) req.payload = {graph::PayloadKind::Json, write_json(entry)};

  FreshLayout fresh = load_default_layout_if_fresh(repo_path, layout_dir, repo, request.hint.has_value());
  std::optional<std::string> hint = request.hint;
  // A hint from the caller is kept as it is. Otherwise one is derived when the qname alone leads
  // to one node, so that a later build can find the node again after a rename. With no fresh
  // layout the row goes out without a hint.
  if (!hint && fresh.layout) {
    CellAnchor a = find_target_node(fresh.layout->index, req.qname, req.kind, std::nullopt);
    if (a.kind == CellAnchor::Kind::Bound) hint = hint_of(fresh.layout->graph, a.node);
  }
  req.hint = hint;
  std::optional<CellAnchor> anchor;
  if (fresh.layout) {
    // Changes the graph in memory only. An Orphaned result is not refused: the row is still
    // written to the sidecar, and the outcome reports node_missing.
    auto set = set_graph_cell(fresh.layout->graph, fresh.layout->index, req);
    if (!set) return store::invalid_cell_write(set.error());
    if (set->kind == CellAnchor::Kind::Rejected) return store::invalid_cell_write(set->message);
    // A write no node takes would be answered as written through and then lost: no build
    // could apply it either.
    if (set->kind == CellAnchor::Kind::Ambiguous)
      return store::invalid_cell_write(tie_message(req.qname, *set));
    anchor = std::move(*set);
  }

  std::variant<CellRow, VectorRow> new_row;
  if (is_vector) {
    VectorRow row;
    row.qname = req.qname;
    row.kind = req.kind;
    row.hint = hint;
    row.model = req.model;
    row.dims = req.dims;
    row.b64 = code_domain::encode_base64(req.payload.data.view());
    new_row = std::move(row);
  } else {
    CellRow row;
    row.qname = req.qname;
    row.cell = std::string(type_name);
    row.kind = req.kind;
    row.hint = hint;
    row.entry = entry;
    new_row = std::move(row);
  }
  // A new key is appended to a file whose order state holds; a key the file holds, a file
  // without a state and appended rows at their budget get the whole file rewritten sorted.
  std::optional<uint64_t> written;
  if (ordered) {
    auto held = std::visit([&](const auto& row) { return holds_key(*ordered, row); }, new_row);
    // Three cases meet here. An empty answer means the probe failed and a true one that the key
    // exists; both go on to the rewrite. Only a false one allows the append. An append that fails
    // returns its error at once, while one that declines leaves `written` empty and so also leads
    // to the rewrite.
    if (held && !*held) {
      auto appended = std::visit([&](const auto& row) { return append_ordered(*ordered, row); }, new_row);
      if (!appended) return std::unexpected(appended.error());
      written = *appended;
    }
  }
  if (!written) {
    if (!sidecar)
      if (auto bad = read_whole()) return std::unexpected(std::move(*bad));
    if (auto* row = std::get_if<VectorRow>(&new_row)) {
      auto* rows = std::get_if<std::vector<VectorRow>>(&sidecar->rows);
      if (!rows) return store::invalid_cell_write("the payload does not fit its sidecar file");
      // A vector row is keyed by its qname alone. Writing one with another kind or model replaces
      // the earlier row rather than adding a second.
      std::erase_if(*rows, [&](const VectorRow& r) { return r.qname == row->qname; });
      rows->push_back(std::move(*row));
    } else {
      auto* rows = std::get_if<std::vector<CellRow>>(&sidecar->rows);
      if (!rows) return store::invalid_cell_write("the payload does not fit its sidecar file");
      CellRow& cell = std::get<CellRow>(new_row);
      // The key is made of views into `cell`, so it must be used up before the row is moved into
      // the list. Old rows of the key are erased first, which leaves one row for it.
      const RowKeyView key = row_key_view(cell);
      std::erase_if(*rows, [&](const CellRow& r) { return row_key_view(r) == key; });
      rows->push_back(std::move(cell));
    }
    auto rewritten = write_sidecar(*sidecar, repo_path);
    if (!rewritten) return std::unexpected(rewritten.error());
    written = *rewritten;
  }
  refresh_lock(*lock);
  auto through = save_default_layout(fresh, anchor);
  if (!through) return std::unexpected(through.error());

  CellWriteOutcome o;
  if (seen) seen->after = store::layout::hash_external_inputs(repo_path);
  o.qname = req.qname;
  o.cell = std::string(type_name);
  o.kind = req.kind;
  o.hint = hint;
  if (!is_vector) {
    o.entry_id = text_member(entry, "id");
    // The entry goes back as stored, with its source and id filled in and its text redacted, so a
    // caller can learn the id a CONV was given.
    o.entry = entry;
  }
  o.rows = *written;
  o.write_through = *through;
  o.redacted = redacted;
  if (anchor) set_anchor(o, *anchor);
  return o;
}

std::expected<std::optional<CellWriteOutcome>, store::StoreError> remove_cell(
    const fs::path& repo_path, const fs::path& layout_dir, std::optional<graph::RepoId> repo,
    const CellRemoval& removal, InputsSeen* seen) {
  // An empty optional as the result means that no row matched and nothing was written; errors are
  // kept for requests and files that fail. The sidecar is read whole here, without the order state
  // that write_cell tries first.
  const graph::CellType type = removal.cell_type;
  if (auto bad = refuse_repo_path(repo_path)) return std::unexpected(std::move(*bad));
  if (!is_writable(type)) return store::invalid_cell_write(not_writable_error(type));
  const bool is_vector = type == graph::CellType::VECTOR;
  const std::string type_name(graph::cell_type_name(type));
  auto lock = acquire_lock(repo_path);
  if (!lock) return std::unexpected(lock.error());
  if (seen) seen->before = store::layout::hash_external_inputs(repo_path);
  auto sidecar = read_sidecar(repo_path, type);
  if (!sidecar) return std::unexpected(sidecar.error());

  CellWriteOutcome o;
  o.qname = removal.qname;
  o.cell = type_name;
  if (is_vector) {
    auto& rows = std::get<std::vector<VectorRow>>(sidecar->rows);
    // The qname alone selects a vector; the source and entry id of the removal are not looked at.
    auto it = std::find_if(rows.begin(), rows.end(),
                           [&](const VectorRow& r) { return r.qname == removal.qname; });
    if (it == rows.end()) return std::nullopt;
    // Kind and hint are copied out before the erase, which invalidates the iterator. They are
    // needed again for the lookup in the layout.
    o.kind = it->kind;
    o.hint = it->hint;
    rows.erase(it);
  } else {
    auto& rows = std::get<std::vector<CellRow>>(sidecar->rows);
    // All four parts must match: qname, cell type, source and entry id. The views refer to
    // `removal` and `type_name`, which outlive the search.
    const RowKeyView key{removal.qname, type_name, removal.source, removal.entry_id};
    auto it = std::find_if(rows.begin(), rows.end(), [&](const CellRow& r) { return row_key_view(r) == key; });
    if (it == rows.end()) return std::nullopt;
    o.kind = it->kind;
    o.hint = it->hint;
    o.entry_id = removal.entry_id;
    o.entry = it->entry;
    rows.erase(it);
  }

  FreshLayout fresh = load_default_layout_if_fresh(repo_path, layout_dir, repo, o.hint.has_value());
  std::optional<CellAnchor> anchor;
  if (fresh.layout) {
    CellRemoval on_layout = removal;
    // The stored row's kind and hint replace those of the request, so the layout is searched with
    // the same terms the row was written with.
    on_layout.kind = o.kind;
    on_layout.hint = o.hint;
    // The anchor is not checked for refusal as it is in write_cell. A row whose node is gone is
    // still removed from the sidecar, and the anchor only decides what the outcome reports.
    anchor = remove_graph_cell(fresh.layout->graph, fresh.layout->index, on_layout);
  }
  auto written = write_sidecar(*sidecar, repo_path);
  if (!written) return std::unexpected(written.error());
  refresh_lock(*lock);
  auto through = save_default_layout(fresh, anchor);
  if (!through) return std::unexpected(through.error());
  o.rows = *written;
  o.write_through = *through;
  if (seen) seen->after = store::layout::hash_external_inputs(repo_path);
  if (anchor) set_anchor(o, *anchor);
  return o;
}

}  // namespace vesk::engine::sidecar
