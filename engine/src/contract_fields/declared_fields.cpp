// Contract declarations of a graph and the SCHEMA_FIELDS text of each, read into records; the
// change list every rule family appends to, and the split of a type text into alternatives.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "vesk/engine/contract_fields.hpp"
#include "vesk/engine/parallel.hpp"

namespace vesk::engine::contract_fields {
namespace {

using nlohmann::json;

std::string_view payload_text(const graph::Cell& c) { return c.payload.data.view(); }
bool text_payload(const graph::Cell& c) { return c.payload.kind != graph::PayloadKind::Bytes; }

// One whole JSON value; only JSON white space may follow it. Discarded on any failure.
json parse_whole_json(std::string_view text) { return json::parse(text, nullptr, false); }

std::optional<std::string> string_key(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The first text ORIGIN cell, and only that one, can make the node a contract.
std::optional<std::string_view> first_text_origin(std::span<const graph::Cell> cells) {
  for (const graph::Cell& c : cells)
    if (c.kind == graph::CellType::ORIGIN && text_payload(c)) return payload_text(c);
  return std::nullopt;
}

// The provenance keys of one contract ORIGIN text, read as the text streams past: the
// whole text must be one JSON object (only white space after it), of whose own keys only
// the ones below are kept, each when its value is a string. A key given twice takes its
// last value, as a parsed object would.
class ProvenanceReader {
 public:
  enum Key : int { PROVENANCE, SOURCE, METHOD, PATH, RAW_PATH, CHANNEL, ACTION, KEYS, OTHER = KEYS };

  bool null() { return scalar(std::nullopt); }
  bool boolean(bool) { return scalar(std::nullopt); }
  bool number_integer(json::number_integer_t) { return scalar(std::nullopt); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(std::nullopt); }
  bool number_float(json::number_float_t, const std::string&) { return scalar(std::nullopt); }
  bool string(std::string& v) { return scalar(std::move(v)); }
  bool binary(json::binary_t&) { return scalar(std::nullopt); }
  bool start_object(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    if (depth_ == 1) key_ = key_of(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<ContractProvenance> result() && {
    if (!root_object_ || values_[PROVENANCE] != "contract") return std::nullopt;
    ContractProvenance out;
    out.source = std::move(values_[SOURCE]);
    out.method = std::move(values_[METHOD]);
    out.path = std::move(values_[PATH]);
    out.raw_path = std::move(values_[RAW_PATH]);
    out.channel = std::move(values_[CHANNEL]);
    out.action = std::move(values_[ACTION]);
    return out;
  }

 private:
  static Key key_of(std::string_view k) {
    static constexpr std::string_view kNames[KEYS] = {"provenance", "source",  "method", "path",
                                                      "raw_path",   "channel", "action"};
    for (int i = 0; i < KEYS; ++i)
      if (k == kNames[i]) return Key(i);
    return OTHER;
  }
  // A value of the root object's current key: kept when a string, else it clears the key.
  void set(std::optional<std::string> v) {
    if (depth_ == 1 && key_ != OTHER) values_[key_] = std::move(v);
  }
  bool scalar(std::optional<std::string> v) {
    if (!started_) started_ = true;  // a scalar root: not an object
    else set(std::move(v));
    return true;
  }
  bool open(bool object) {
    if (!started_) {
      started_ = true;
      root_object_ = object;
    } else {
      set(std::nullopt);
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  bool started_ = false, root_object_ = false;
  int depth_ = 0;
  Key key_ = OTHER;
  std::optional<std::string> values_[KEYS];
};

std::optional<ContractProvenance> parse_contract_provenance(std::string_view text) {
  // A cheap filter before any parse.
  if (text.find("\"contract\"") == std::string_view::npos) return std::nullopt;
  ProvenanceReader reader;
  if (!json::sax_parse(text, &reader, json::input_format_t::json, true, false)) return std::nullopt;
  return std::move(reader).result();
}

std::optional<DeclaredField> read_field(const json& e) {
  if (!e.is_object()) return std::nullopt;
  auto name = string_key(e, "name");
  if (!name) return std::nullopt;
  DeclaredField f;
  f.name = std::move(*name);
  f.type = string_key(e, "type");
  if (auto n = e.find("number"); n != e.end() && n->is_number_unsigned()) f.number = n->get<uint64_t>();
  if (auto l = string_key(e, "label")) f.repeated = *l == "repeated";
  if (auto r = e.find("required"); r != e.end() && r->is_boolean()) f.required = r->get<bool>();
  if (auto d = e.find("default"); d != e.end() && d->is_boolean()) f.has_default = d->get<bool>();
  return f;
}

}  // namespace

ContractDecls contract_decls(const graph::GraphView& v) {
  // The operations' provenance texts are parsed on the pool, in chunks; the rows are then
  // gathered in order as before.
  std::vector<uint32_t> op_rows;
  std::vector<std::string_view> op_texts;
  for (uint32_t row = 0; row < v.graph_rows; ++row) {
    if (v.kind[row] != graph::NodeKind::DOC_SECTION) continue;
    const std::optional<std::string_view> origin = first_text_origin(graph::cells_of(v, row));
    if (!origin || origin->find("\"contract\"") == std::string_view::npos) continue;
    op_rows.push_back(row);
    op_texts.push_back(*origin);
  }
  constexpr size_t kChunk = 256;
  std::vector<std::optional<ContractProvenance>> parsed(op_rows.size());
  parallel::run_indexed((op_rows.size() + kChunk - 1) / kChunk, [&](size_t c) {
    for (size_t i = c * kChunk; i < std::min(op_rows.size(), (c + 1) * kChunk); ++i)
      parsed[i] = parse_contract_provenance(op_texts[i]);
  });

  ContractDecls out;
  size_t next_op = 0;
  for (uint32_t row = 0; row < v.graph_rows; ++row) {
    const graph::NodeKind k = v.kind[row];
    if (k != graph::NodeKind::DOC_SECTION && k != graph::NodeKind::MESSAGE_TYPE) continue;
    const bool is_message = k == graph::NodeKind::MESSAGE_TYPE;
    std::span<const graph::Cell> cells = graph::cells_of(v, row);
    // An operation is a declaration only by its provenance; a message type always is, and
    // reads its provenance only when its fields cannot name its format (decl_format).
    std::optional<ContractProvenance> prov;
    if (!is_message) {
      if (next_op == op_rows.size() || op_rows[next_op] != row) continue;
      prov = std::move(parsed[next_op++]);
      if (!prov) continue;
    }
    const std::optional<std::string_view> origin = is_message ? first_text_origin(cells) : std::nullopt;
    if (v.qname[row].empty()) continue;
    auto it = out.try_emplace(out.end(), v.ids[row]);
    ContractDecl& d = it->second;
    if (d.qname.empty()) {
      d.qname = v.qname[row];
      d.repo = v.nodes[row]->repo;
      d.is_message = is_message;
    }
    if (!d.provenance) d.provenance = std::move(prov);
    if (is_message && origin) d.origin_texts.push_back(*origin);
    for (const graph::Cell& c : cells) {
      if (c.kind != graph::CellType::SCHEMA_FIELDS || !text_payload(c)) continue;
      std::string_view t = payload_text(c);
      if (std::find(d.schema_texts.begin(), d.schema_texts.end(), t) == d.schema_texts.end())
        d.schema_texts.push_back(t);
    }
  }
  return out;
}

FieldsRead declared_fields(const ContractDecl& d) {
  if (d.schema_texts.empty()) return std::unexpected(FieldsError::NO_FIELDS);
  if (d.schema_texts.size() > 1) return std::unexpected(FieldsError::CONFLICTING_FIELDS);
  return schema_fields_text(d.schema_texts.front());
}

FieldsRead schema_fields_text(std::string_view text) {
  json j = parse_whole_json(text);
  if (!j.is_object()) return std::unexpected(FieldsError::UNPARSABLE_FIELDS);
  auto format = string_key(j, "format");
  if (!format) return std::unexpected(FieldsError::UNPARSABLE_FIELDS);
  DeclaredFields out;
  out.format = std::move(*format);
  // An object's keys iterate in ascending byte order: the sections come out sorted.
  for (const auto& [key, value] : j.items()) {
    if (key == "reserved") {
      if (value.is_array())
        for (const json& r : value)
          if (r.is_string()) out.reserved.push_back(r.get<std::string>());
      continue;
    }
    if (key == "truncated") {
      out.truncated = value.is_boolean() && value.get<bool>();
      continue;
    }
    if (key == "format" || !value.is_array()) continue;
    auto& section = out.sections[key];
    for (const json& e : value)
      if (auto f = read_field(e)) section.push_back(std::move(*f));
  }
  return out;
}

std::string decl_format(const ContractDecl& d) { return decl_format(d, declared_fields(d)); }

std::string decl_format(const ContractDecl& d, const FieldsRead& read) {
  if (read) return read->format;
  if (d.provenance && d.provenance->source) return *d.provenance->source;
  if (!d.is_message || d.provenance) return {};
  // The first row whose ORIGIN is a contract provenance gives it.
  for (std::string_view text : d.origin_texts)
    if (auto p = parse_contract_provenance(text)) return p->source.value_or(std::string());
  return {};
}

void push_change(RuleOutcome& out, std::string_view section, std::string_view field, std::string_view change,
                 std::optional<std::string_view> producer, std::optional<std::string_view> consumer,
                 std::string_view rule, bool breaking) {
  FieldChange c;
  c.section = std::string(section);
  c.field = std::string(field);
  c.change = change;
  if (producer) c.producer = std::string(*producer);
  if (consumer) c.consumer = std::string(*consumer);
  c.rule = rule;
  c.breaking = breaking;
  out.changes.push_back(std::move(c));
}

std::vector<std::string_view> split_alternatives(std::string_view type) {
  std::vector<std::string_view> out;
  size_t depth = 0, start = 0;
  for (size_t i = 0; i < type.size(); ++i) {
    const char ch = type[i];
    if (ch == '(' || ch == '<') {
      ++depth;
    } else if (ch == ')' || ch == '>') {
      if (depth > 0) --depth;
    } else if (ch == '|' && depth == 0) {
      out.push_back(type.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(type.substr(start));
  return out;
}

std::string_view message_key(std::string_view qname) {
  if (qname.size() >= 8 && qname.starts_with("message:")) {
    const size_t colon = qname.find(':', 8);
    if (colon != std::string_view::npos) return qname.substr(colon + 1);
  }
  return qname;
}

std::string_view channel_text(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::string_view short_type_name(std::string_view name) {
  const size_t at = name.find_last_of(".:");
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

}  // namespace vesk::engine::contract_fields
