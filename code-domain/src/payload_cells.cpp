// Readers and writers of the extractors' JSON cell payloads.
#include "vesk/code_domain/payload_cells.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>

#include "vesk/graph/json.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::code_domain {
namespace {

using nlohmann::json;

// Parses one JSON value (trailing whitespace only). A member of the top-level object given
// twice is reported by name: the DOM would keep only one of them silently.
Result<json> read_value(std::string_view text, std::string& duplicate) {
  // Counts the objects and arrays now open, so a key seen at 1 belongs to the outermost object. In
  // {"a":{"b":1}}, `a` arrives at depth 1 and `b` at depth 2, so a repeated `b` is not looked at.
  int depth = 0;
  std::set<std::string> top_keys;
  auto cb = [&](int, json::parse_event_t ev, json& parsed) {
    using E = json::parse_event_t;
    if (ev == E::object_start || ev == E::array_start) ++depth;
    else if (ev == E::object_end || ev == E::array_end) --depth;
    else if (ev == E::key && depth == 1 && duplicate.empty() &&
             !top_keys.insert(parsed.get<std::string>()).second)
      duplicate = parsed.get<std::string>();
    // True keeps the value; false would make the parser drop it from the document.
    return true;
  };
  json doc = json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error yields a discarded value instead of a throw, so it has to
  // be tested before any use.
  if (doc.is_discarded()) return fail("invalid JSON");
  return doc;
}

Result<std::string> string_field(const json& v, std::string_view name) {
  if (!v.is_string()) return fail(fmt::format("invalid type for `{}`, expected a string", name));
  return v.get<std::string>();
}

// JSON null and an absent key both leave the value unset, as read_record skips an optional field
// it does not find. Other non-strings still fail.
Result<std::optional<std::string>> opt_string_field(const json& v, std::string_view name) {
  if (v.is_null()) return std::optional<std::string>{};
  auto s = string_field(v, name);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

// One bad element fails the whole list; the error carries the list's name and no index.
Result<std::vector<std::string>> strings_field(const json& v, std::string_view name) {
  if (!v.is_array()) return fail(fmt::format("invalid type for `{}`, expected a sequence", name));
  std::vector<std::string> out;
  for (const auto& e : v) {
    auto s = string_field(e, name);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

Result<std::vector<std::vector<std::string>>> argv_field(const json& v) {
  if (!v.is_array()) return fail("invalid type for `argv`, expected a sequence");
  std::vector<std::vector<std::string>> out;
  for (const auto& e : v) {
    auto s = strings_field(e, "argv");
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

// Accepts whole numbers from 0 to 4294967295. The parser stores 7 as unsigned and -7 as signed;
// 7.0 is a float and fails both tests.
Result<uint32_t> u32_field(const json& v, std::string_view name) {
  if (v.is_number_unsigned() && v.get<uint64_t>() <= UINT32_MAX)
    return static_cast<uint32_t>(v.get<uint64_t>());
  // Unsigned values count as integers here too, so 5000000000 is tried again and fails the upper
  // bound. One above INT64_MAX turns negative when read as int64_t and fails the lower bound.
  if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= UINT32_MAX)
    return static_cast<uint32_t>(v.get<int64_t>());
  return fail(fmt::format("invalid value for `{}`, expected u32", name));
}

// Field readers in declaration order; a record is read from an object or an array.
template <class T>
struct Field {
  // Key in the object form. The array form uses the field's index in its table, so reordering a
  // table changes how arrays are read.
  std::string_view name;
  // Covers absence only. An optional field that is present still goes through its reader, so
  // {"bin":"x","argv":null} fails: argv_field takes no null.
  bool required;
  // A plain function pointer, to which a lambda without captures converts; this lets the tables be
  // constexpr.
  Status (*read)(const json&, T&);
};

// Fills a T from the table, whose length N is deduced. The object form looks fields up by name and
// ignores unknown keys; the array form goes by position. The first error ends the read and the
// partly filled record is dropped.
template <class T, size_t N>
Result<T> read_record(std::string_view text, const Field<T> (&fields)[N],
                      std::string_view struct_name) {
  std::string dup;
  auto doc = read_value(text, dup);
  if (!doc) return std::unexpected(doc.error());
  T out{};
  if (doc->is_object()) {
    // An empty `dup` means no repeat was seen and matches no field name.
    for (const auto& f : fields)
      if (f.name == dup) return fail(fmt::format("duplicate field `{}`", dup));
    for (const auto& f : fields) {
      auto it = doc->find(std::string(f.name));
      if (it == doc->end()) {
        if (f.required) return fail(fmt::format("missing field `{}`", f.name));
        continue;
      }
      if (auto st = f.read(*it, out); !st) return std::unexpected(st.error());
    }
    return out;
  }
  if (doc->is_array()) {
    size_t n = doc->size();
    if (n > N) return fail(fmt::format("invalid length {}, expected fewer elements in array", n));
    // Runs over the table and not the array, so a short array is still checked for required
    // fields. For a Span, [3,9] gives start_line 3 and end_line 9, while [3] fails at index 1. For
    // an ArgvCellPayload, ["git"] passes with no argv.
    for (size_t i = 0; i < N; ++i) {
      if (i >= n) {
        if (fields[i].required)
          return fail(fmt::format("invalid length {}, expected struct {} with {} elements", n,
                                  struct_name, N));
        continue;
      }
      if (auto st = fields[i].read((*doc)[i], out); !st) return std::unexpected(st.error());
    }
    return out;
  }
  return fail(fmt::format("invalid type, expected struct {}", struct_name));
}

constexpr Field<ArgvCellPayload> kArgvFields[] = {
    {"bin", true,
     [](const json& v, ArgvCellPayload& p) -> Status {
       auto s = string_field(v, "bin");
       if (!s) return std::unexpected(s.error());
       p.bin = std::move(*s);
       return {};
     }},
    {"argv", false,
     [](const json& v, ArgvCellPayload& p) -> Status {
       auto a = argv_field(v);
       if (!a) return std::unexpected(a.error());
       p.argv = std::move(*a);
       return {};
     }},
};

// The member pointer is a template argument and not a capture, so each instance is a plain
// function that fits Field::read.
template <std::optional<std::string> RpcPackageCell::*M>
Status read_rpc_name(const json& v, RpcPackageCell& p) {
  auto s = opt_string_field(v, "package");
  if (!s) return std::unexpected(s.error());
  p.*M = std::move(*s);
  return {};
}

constexpr Field<RpcPackageCell> kRpcFields[] = {
    {"package", false, read_rpc_name<&RpcPackageCell::package>},
    {"go_package", false, read_rpc_name<&RpcPackageCell::go_package>},
    {"java_package", false, read_rpc_name<&RpcPackageCell::java_package>},
    {"csharp_namespace", false, read_rpc_name<&RpcPackageCell::csharp_namespace>},
    {"imports", false,
     [](const json& v, RpcPackageCell& p) -> Status {
       auto s = strings_field(v, "imports");
       if (!s) return std::unexpected(s.error());
       p.imports = std::move(*s);
       return {};
     }},
};

template <uint32_t Span::*M>
Status read_line(const json& v, Span& s) {
  auto n = u32_field(v, M == &Span::start_line ? "start_line" : "end_line");
  if (!n) return std::unexpected(n.error());
  s.*M = *n;
  return {};
}

constexpr Field<Span> kSpanFields[] = {
    {"start_line", true, read_line<&Span::start_line>},
    {"end_line", true, read_line<&Span::end_line>},
};

std::string upper_ascii(std::string s) {
  for (char& c : s) c = vesk::text::ascii_upper(c);
  return s;
}

}  // namespace

Result<ArgvCellPayload> ArgvCellPayload::from_json(std::string_view json_text) {
  return read_record(json_text, kArgvFields, "ArgvCellPayload");
}
Result<RpcPackageCell> RpcPackageCell::from_json(std::string_view json_text) {
  return read_record(json_text, kRpcFields, "RpcPackageCell");
}
Result<Span> Span::from_json(std::string_view json_text) {
  return read_record(json_text, kSpanFields, "Span");
}

// Writes `argv` even when it is empty, as [], in the object form that from_json reads back.
std::string to_json(const ArgvCellPayload& p) {
  vesk::json::Writer w;
  w.begin_object().field("bin", p.bin).key("argv").begin_array();
  for (const auto& v : p.argv) {
    w.begin_array();
    for (const auto& a : v) w.value(a);
    w.end_array();
  }
  w.end_array().end_object();
  return w.take();
}

graph::Cell argv_cell(std::string_view bin, const std::vector<std::vector<std::string>>& argv) {
  return graph::json_cell(graph::CellType::CODE, to_json(ArgvCellPayload{std::string(bin), argv}));
}

// Gives an empty list for a cell of another type, a payload that is not JSON, or one that does not
// read as an ArgvCellPayload. Callers cannot tell these from a cell whose argv is empty.
std::vector<std::vector<std::string>> argv_from_cell(const graph::Cell& cell) {
  if (cell.kind != graph::CellType::CODE || cell.payload.kind != graph::PayloadKind::Json) return {};
  auto p = ArgvCellPayload::from_json(cell.payload.data);
  return p ? std::move(p->argv) : std::vector<std::vector<std::string>>{};
}

// Gives none in place of {} when none of the four names is set. A name set to an empty string
// counts as set.
std::optional<std::string> to_json(const RpcPackageCell& p) {
  vesk::json::Writer w;
  w.begin_object();
  bool any = false;
  // The list holds pointers to spare copies of the strings, hence the double dereference below:
  // first to the optional, then to its text.
  for (auto [k, v] : {std::pair{"package", &p.package}, std::pair{"go_package", &p.go_package},
                      std::pair{"java_package", &p.java_package},
                      std::pair{"csharp_namespace", &p.csharp_namespace}}) {
    if (!*v) continue;
    w.field(k, **v);
    any = true;
  }
  w.end_object();
  if (!any) return std::nullopt;
  return w.take();
}

// A text payload is the method itself; a JSON payload holds it under `method`. Either way `get`
// comes out as `GET`. Empty text gives an empty string, not none.
std::optional<std::string> route_method_of_cell(const graph::Cell& cell) {
  switch (cell.payload.kind) {
    case graph::PayloadKind::Text:
      return upper_ascii(std::string(vesk::text::trim(cell.payload.data)));
    case graph::PayloadKind::Json: {
      auto doc = nlohmann::json::parse(cell.payload.data, nullptr, false);
      // Also catches a failed parse, since a discarded value is not an object.
      if (!doc.is_object()) return std::nullopt;
      auto it = doc.find("method");
      if (it == doc.end() || !it->is_string()) return std::nullopt;
      return upper_ascii(it->get<std::string>());
    }
    case graph::PayloadKind::Bytes:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vesk::code_domain
