// AsyncAPI 2 and 3 publish and subscribe operations to contract nodes, with the payload
// fields of their messages read from the document tree when there is one. A node's action is
// the application's side: AsyncAPI 3's send is publish; AsyncAPI 2's `publish` key describes
// the messages the application receives, so it is subscribe (and `subscribe` is publish).
#include <fmt/format.h>

#include "contracts/contract_model.hpp"
#include "vesk/parsers/code/module_path.hpp"

namespace vesk::parsers::code::extractors::contracts {
namespace {

struct FoundMessage {
  std::string name;
  SchemaRef ref;
};

// Null covers both a reference that was not resolved and a value that is not a map, so callers
// need a single test.
const DocValue* as_map(const SchemaRef& r) {
  auto* p = std::get_if<const DocValue*>(&r);
  return p && (*p)->is_map() ? *p : nullptr;
}

// `#/components/messages/UserCreated` gives `UserCreated`. Text without a slash is returned whole,
// and a missing or non-scalar reference gives an empty string.
std::string ref_tail(const DocValue& v) {
  const DocValue* ref = get(v, "$ref");
  if (!ref || !ref->is_scalar()) return {};
  size_t slash = ref->text.rfind('/');
  return slash == std::string::npos ? ref->text : ref->text.substr(slash + 1);
}

bool has_scalar_ref(const DocValue& v) {
  const DocValue* ref = get(v, "$ref");
  return ref && ref->is_scalar();
}

bool is_version3(const DocValue& root) {
  const DocValue* v = get(root, "asyncapi");
  if (!v || !v->is_scalar()) return false;
  // Compares the whole part before the first dot, so `3.0.0` matches and `30.1` does not.
  return v->text.substr(0, v->text.find('.')) == "3";
}

// Walks from the operation to its messages by the layout of the document's version. A missing step
// gives an empty list, which is not treated as an error.
std::vector<FoundMessage> find_messages(SchemaResolver& r, const DocValue& root,
                                        const AsyncApiOperation& op) {
  std::vector<FoundMessage> found;
  if (is_version3(root)) {
    if (!op.operation_id) return found;
    const DocValue* ops = get(root, "operations");
    const DocValue* raw = ops ? get(*ops, *op.operation_id) : nullptr;
    const DocValue* operation = raw ? as_map(r.resolve_alone(*raw)) : nullptr;
    if (!operation) return found;
    // A list on the operation takes precedence over the channel's messages, even when it is empty.
    // Entries without a reference share the name `message`.
    if (const DocValue* msgs = get(*operation, "messages"); msgs && msgs->is_list()) {
      for (const auto& e : msgs->items)
        found.push_back({has_scalar_ref(e) ? ref_tail(e) : "message", r.resolve_alone(e)});
      return found;
    }
    const DocValue* ch = get(*operation, "channel");
    const DocValue* channel = ch ? as_map(r.resolve_alone(*ch)) : nullptr;
    const DocValue* msgs = channel ? get(*channel, "messages") : nullptr;
    if (!msgs || !msgs->is_map()) return found;
    // Without such a list the operation covers all messages of its channel, named by their keys.
    for (const auto& [k, v] : msgs->members) found.push_back({k, r.resolve_alone(v)});
    return found;
  }
  const DocValue* channels = get(root, "channels");
  const DocValue* raw = channels && channels->is_map() ? get(*channels, op.channel) : nullptr;
  const DocValue* channel = raw ? as_map(r.resolve_alone(*raw)) : nullptr;
  // Version 2 has the operation below its channel. The lookup uses the key as written in the
  // document, because `action` is the application's side and may be the opposite word.
  const DocValue* raw_op = channel ? get(*channel, op.document_key) : nullptr;
  const DocValue* operation = raw_op ? as_map(r.resolve_alone(*raw_op)) : nullptr;
  const DocValue* raw_msg = operation ? get(*operation, "message") : nullptr;
  if (!raw_msg) return found;
  SchemaRef msg = r.resolve_alone(*raw_msg);
  const DocValue* m = as_map(msg);
  if (const DocValue* one_of = m ? get(*m, "oneOf") : nullptr; one_of && one_of->is_list()) {
    // The name comes from the reference, else from the message's own `name`, else from its
    // position: an unnamed third entry is called `2`.
    for (size_t i = 0; i < one_of->items.size(); ++i) {
      const DocValue& e = one_of->items[i];
      SchemaRef ref = r.resolve_alone(e);
      std::string name;
      if (has_scalar_ref(e)) name = ref_tail(e);
      else if (const DocValue* rm = as_map(ref); rm && get(*rm, "name") && get(*rm, "name")->is_scalar())
        name = get(*rm, "name")->text;
      else
        name = std::to_string(i);
      found.push_back({std::move(name), std::move(ref)});
    }
    return found;
  }
  // The name can stay empty, since the caller labels a single message without it.
  found.push_back({"", std::move(msg)});
  return found;
}

}  // namespace

void emit_asyncapi_operations(ContractExtraction& out, std::vector<AsyncApiOperation> ops,
                              const DocValue* tree, std::string_view path, graph::NodeId file,
                              graph::RepoId repo) {
  std::string feature = feature_json(out.feature);
  std::string module = parsers::code::path_to_module_qname(path);
  SchemaResolver r;
  // The root has to be set before the messages are looked up, since references are resolved
  // against it. It may be null; the loop then stops before using the resolver.
  r.root = tree;
  for (auto& op : ops) {
    // The doubled braces are literal braces in the format string. The channel is escaped here
    // because it goes into JSON, while the node's names below use it as it stands.
    std::string provenance = fmt::format(
        "{{\"provenance\":\"contract\",\"source\":\"asyncapi\"{},\"action\":\"{}\","
        "\"channel\":\"{}\"{}}}",
        feature, op.action, escape_json_text(op.channel), operation_id_json(op.operation_id));
    push_contract_node(out, fmt::format("contract::{}::{}:{}", module, op.action, op.channel),
                       fmt::format("{} {}", op.action, op.channel), op.operation_id, path,
                       op.line, std::move(provenance), file, repo);
    // The node itself needs no tree, so it is already emitted when the fields are skipped.
    if (!tree) continue;
    r.reset();
    auto found = find_messages(r, *tree, op);
    std::vector<MessageFields> list;
    for (auto& f : found) {
      // One message gives `payload`; two named A and B give `payload:A` and `payload:B`, which
      // keeps their fields apart.
      std::string name = found.size() == 1 ? "payload" : "payload:" + f.name;
      std::optional<SchemaRef> schema;
      // An unresolved reference is passed on as such, so that it differs from a message without a
      // payload, for which `schema` stays empty.
      if (std::holds_alternative<Unresolved>(f.ref)) schema = f.ref;
      else if (const DocValue* m = as_map(f.ref))
        if (const DocValue* p = get(*m, "payload")) schema = SchemaRef{p};
      r.add_message(list, std::move(name), schema);
    }
    push_schema_fields(out, "asyncapi", list, r.truncated);
  }
  if (tree) out.refs_resolved += r.refs_resolved, out.refs_external += r.refs_external;
}

}  // namespace vesk::parsers::code::extractors::contracts
