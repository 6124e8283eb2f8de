// manifest.json: the pretty writer (two-space indent, no final line feed, keys in record
// order, empty optional lists left out) and one reader for the strict, probe and lenient
// forms. The reader accepts a record as an object or as an array of its fields, skips keys it
// does not know, refuses repeated keys, and reports the first problem with its position.
#include "vesk/store/manifest.hpp"

#include <charconv>
#include <functional>

#include <fmt/format.h>

#include "vesk/graph/json.hpp"
#include "vesk/store/layout.hpp"

namespace vesk::store::layout {
namespace {

// ---- writer ----

struct Out {
  std::string s;
  // Two spaces per level, so level 3 gives six.
  void indent(int level) { s.append(static_cast<size_t>(level) * 2, ' '); }
};

// Writes members of an object or array; `items` each append their value text.
using Member = std::function<void(Out&, int)>;

// Writes both objects and arrays; `open` decides whether keys are printed. `level` is the depth of
// the line the container starts on, so members are indented one step more and the closing bracket
// returns to `level`.
void write_container(Out& o, int level, char open, char close,
                     const std::vector<std::pair<std::string, Member>>& members) {
  // An empty container is written as "{}" or "[]" on one line. Since the manifest is compared byte
  // for byte with the file on disk, any change in spacing here causes existing manifests to be
  // rewritten.
  if (members.empty()) {
    o.s += open;
    o.s += close;
    return;
  }
  o.s += open;
  bool first = true;
  for (const auto& [key, value] : members) {
    // The comma is written before each member after the first, so none is left over before the
    // closing bracket.
    o.s += first ? "\n" : ",\n";
    first = false;
    o.indent(level + 1);
    if (open == '{') {
      o.s += json::quote(key);
      o.s += ": ";
    }
    // The value follows directly after its key or indentation; a nested container uses the passed
    // level to indent its own lines.
    value(o, level + 1);
  }
  o.s += '\n';
  o.indent(level);
  o.s += close;
}

Member text(const std::string& v) {
  // Holds a reference, not a copy, so the string has to live until the text is produced. That is
  // the case for strings inside the manifest given to manifest_to_json, but a temporary would
  // dangle.
  return [&v](Out& o, int) { o.s += json::quote(v); };
}
Member number(uint64_t v) {
  return [v](Out& o, int) { o.s += std::to_string(v); };
}
Member object(std::vector<std::pair<std::string, Member>> members) {
  return [m = std::move(members)](Out& o, int level) { write_container(o, level, '{', '}', m); };
}
template <class T, class F>
Member array(const std::vector<T>& items, F each) {
  // The items are expanded only when the text is written, and until then only a reference to the
  // vector is held. The empty keys are placeholders that write_container does not print for '['.
  return [&items, each](Out& o, int level) {
    std::vector<std::pair<std::string, Member>> m;
    for (const auto& it : items) m.emplace_back(std::string(), each(it));
    write_container(o, level, '[', ']', m);
  };
}
Member inputs(const ExternalInputs& in) {
  std::vector<std::pair<std::string, Member>> m;
  for (const auto& [k, v] : in) m.emplace_back(k, text(v));
  return object(std::move(m));
}
Member shard(const ShardEntry& e) {
  std::vector<std::pair<std::string, Member>> m{
      {"name", text(e.name)}, {"path", text(e.path)}, {"content_hash", text(e.content_hash)}};
  // "code" is left out because read_shard starts from that value; the two have to be changed
  // together.
  if (e.graph_type != "code") m.emplace_back("graph_type", text(e.graph_type));
  return object(std::move(m));
}

// ---- reader ----

class In {
 public:
  // Keeps only a view, so the text has to outlive the reader.
  explicit In(std::string_view s) : s_(s) {}
  std::string err(std::string_view msg) const {
    size_t line = 1, col = 0;
    for (size_t k = 0; k < i_ && k < s_.size(); ++k) {
      if (s_[k] == '\n') {
        ++line;
        col = 0;
      } else {
        ++col;
      }
    }
    return fmt::format("{} at line {} column {}", msg, line, col);
  }
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  // Skips white space first, so the cursor moves even though nothing is consumed. '\0' stands for
  // the end of the text; at_end tells that apart from a NUL byte in the input.
  char peek() {
    ws();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  // Consumes the character only if it matches. On a mismatch just the white space is gone, so the
  // caller can try another character or report the position.
  bool eat(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  bool at_end() {
    ws();
    return i_ >= s_.size();
  }
  // What the next value is, as serde names an unexpected one.
  std::string describe() {
    char c = peek();
    if (c == '"') {
      // Works on a copy of the cursor, so the value being described stays unread and the error
      // position points at its start.
      size_t j = i_;
      auto v = json::read_string(s_, j);
      return v ? fmt::format("string {}", json::quote(*v)) : "string";
    }
    if (c == '{') return "map";
    if (c == '[') return "sequence";
    if (s_.substr(i_).starts_with("null")) return "null";
    if (s_.substr(i_).starts_with("true")) return "boolean `true`";
    if (s_.substr(i_).starts_with("false")) return "boolean `false`";
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t j = i_;
      while (j < s_.size() && std::string_view("+-.eE0123456789").find(s_[j]) != std::string_view::npos) ++j;
      std::string_view n = s_.substr(i_, j - i_);
      // A fraction or exponent makes the number "floating point" in the message: 1.5 is described
      // that way, 15 as an integer.
      bool real = n.find_first_of(".eE") != std::string_view::npos;
      return fmt::format("{} `{}`", real ? "floating point" : "integer", n);
    }
    return "value";
  }
  std::unexpected<std::string> bad_type(std::string_view expected) {
    // describe() runs first as an argument and skips the white space, so err then reports where
    // the offending value begins rather than where the gap before it does.
    return std::unexpected(err(fmt::format("invalid type: {}, expected {}", describe(), expected)));
  }

  std::expected<std::string, std::string> string(std::string_view expected = "a string") {
    if (peek() != '"') return bad_type(expected);
    auto v = json::read_string(s_, i_);
    if (!v) return std::unexpected(err("invalid string"));
    return *v;
  }
  // Reads a non-negative whole number up to `max`. The cursor moves only on success, so each
  // refusal reports the start of the number.
  std::expected<uint64_t, std::string> unsigned_int(uint64_t max, std::string_view expected) {
    char c = peek();
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t j = i_;
      if (s_[j] == '-') ++j;
      size_t digits = j;
      while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
      if (j == digits) return std::unexpected(err("invalid number"));
      bool real = j < s_.size() && (s_[j] == '.' || s_[j] == 'e' || s_[j] == 'E');
      // A well-formed number of the wrong kind is a type error: -3 gives "invalid type: integer
      // `-3`, expected u64".
      if (real || c == '-') return bad_type(expected);
      uint64_t v = 0;
      auto r = std::from_chars(s_.data() + i_, s_.data() + j, v);
      // Covers both limits: from_chars reports a number too large for 64 bits, and the comparison
      // applies the narrower bound. For u32, 4294967295 passes and 4294967296 is refused, with its
      // digits quoted in the message.
      if (r.ec != std::errc() || v > max) {
        std::string shown(s_.substr(i_, j - i_));
        return std::unexpected(err(fmt::format("invalid value: integer `{}`, expected {}", shown, expected)));
      }
      i_ = j;
      return v;
    }
    return bad_type(expected);
  }
  // Consumes the word only if it is there, so the optional readers can go on to read a real value
  // at the same place. Text stuck to the word, as in "nullx", fails when the caller next looks for
  // a comma or bracket.
  bool null() {
    if (peek() == 'n' && s_.substr(i_).starts_with("null")) {
      i_ += 4;
      return true;
    }
    return false;
  }
  // Skips any value, checking its syntax.
  std::expected<void, std::string> skip(int depth = 0) {
    // Unknown values can be nested as deeply as the input likes, and each level is a recursive
    // call, so the limit protects the stack. This count is separate from the member `depth`, which
    // counts records.
    if (depth > 128) return std::unexpected(err("recursion limit exceeded"));
    char c = peek();
    if (c == '"') {
      if (!json::read_string(s_, i_)) return std::unexpected(err("invalid string"));
      return {};
    }
    if (c == '{' || c == '[') {
      char close = c == '{' ? '}' : ']';
      ++i_;
      // Only an empty container may close here. After a comma the loop needs another key or value,
      // so a trailing comma is refused.
      if (eat(close)) return {};
      for (;;) {
        if (c == '{') {
          if (peek() != '"') return std::unexpected(err("key must be a string"));
          if (!json::read_string(s_, i_)) return std::unexpected(err("invalid string"));
          if (!eat(':')) return std::unexpected(err("expected `:`"));
        }
        // The result is passed straight up, so the innermost error keeps its own message and
        // position.
        if (auto r = skip(depth + 1); !r) return r;
        if (eat(close)) return {};
        if (!eat(',')) return std::unexpected(err(c == '{' ? "expected `,` or `}`" : "expected `,` or `]`"));
      }
    }
    for (std::string_view lit : {"null", "true", "false"})
      if (s_.substr(i_).starts_with(lit)) {
        i_ += lit.size();
        return {};
      }
    if (c == '-' || (c >= '0' && c <= '9')) {
      // Follows the JSON number form in steps: optional minus, digits, optional fraction, optional
      // exponent. "-1.5e+3" is accepted, while "-", "1." and "1e" fail because each part needs at
      // least one digit.
      size_t j = i_ + (c == '-');
      size_t d = j;
      while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
      if (j == d) return std::unexpected(err("invalid number"));
      if (j < s_.size() && s_[j] == '.') {
        ++j;
        size_t f = j;
        while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
        if (j == f) return std::unexpected(err("invalid number"));
      }
      if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
        ++j;
        if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
        size_t f = j;
        while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
        if (j == f) return std::unexpected(err("invalid number"));
      }
      // The cursor moves only after the whole number has been accepted.
      i_ = j;
      return {};
    }
    return std::unexpected(err(i_ >= s_.size() ? "EOF while parsing a value" : "expected value"));
  }
  // Records currently open. read_record raises it on entry and lowers it on success; after an
  // error the reading ends, so it is not restored there.
  size_t depth = 0;
  // The full reader refuses a key it does not know: a flipped byte in a key name ("romt")
  // would otherwise drop that field silently and serve the layout without it. The probes
  // read a few keys of any manifest and pass over the rest.
  bool strict = false;

 private:
  std::string_view s_;
  size_t i_ = 0;
};

using Status = std::expected<void, std::string>;
using FieldRead = std::function<Status(In&)>;

struct Field {
  // A view, not a copy; the names used here are string literals, which live for the whole program.
  std::string_view name;
  bool required;
  // Reads the value at the cursor into a destination it holds by reference. That destination has
  // to outlive the read_record call, and it may be half filled after an error.
  FieldRead read;
};

// One record in object or array form.
Status read_record(In& in, std::string_view record, std::vector<Field> fields) {
  // Counts nested records and stops beyond 64.
  if (++in.depth > 64) return std::unexpected(in.err("recursion limit exceeded"));
  // One flag per known field, in the order of `fields`; it serves both the duplicate check and the
  // missing-field check.
  std::vector<bool> seen(fields.size(), false);
  if (in.eat('{')) {
    if (!in.eat('}')) {
      for (;;) {
        // Checked before reading so that a bare or numeric key gets its own message instead of the
        // type error `string` would give.
        if (in.peek() != '"') return std::unexpected(in.err("key must be a string"));
        auto key = in.string();
        if (!key) return std::unexpected(key.error());
        if (!in.eat(':')) return std::unexpected(in.err("expected `:`"));
        size_t k = 0;
        while (k < fields.size() && fields[k].name != *key) ++k;
        if (k == fields.size()) {
          if (in.strict) return std::unexpected(in.err(fmt::format("unknown field `{}`", *key)));
          // The value is still parsed while it is passed over, so broken syntax under an unknown
          // key fails the read even in the lenient forms.
          if (auto r = in.skip(); !r) return r;
        } else {
          // Refused in every mode, because accepting a second value would silently replace the
          // first or, for a list, add to it.
          if (seen[k]) return std::unexpected(in.err(fmt::format("duplicate field `{}`", *key)));
          seen[k] = true;
          if (auto r = fields[k].read(in); !r) return r;
        }
        if (in.eat('}')) break;
        if (!in.eat(',')) return std::unexpected(in.err("expected `,` or `}`"));
      }
    }
    // Reports the first missing required field in the order the fields are listed, whatever order
    // the input used. An empty object also ends up here.
    for (size_t k = 0; k < fields.size(); ++k)
      if (fields[k].required && !seen[k])
        return std::unexpected(in.err(fmt::format("missing field `{}`", fields[k].name)));
    --in.depth;
    return {};
  }
  // The array form gives the values by position, so the order of `fields` is part of the format:
  // moving one, or inserting one before the end, changes what existing arrays mean.
  if (in.eat('[')) {
    size_t k = 0;
    bool closed = in.eat(']');
    while (!closed) {
      // One element too many is refused before it is read, since no field is left to take it.
      if (k == fields.size()) return std::unexpected(in.err("trailing characters"));
      if (auto r = fields[k].read(in); !r) return r;
      ++k;
      if (in.eat(']')) break;
      if (!in.eat(',')) return std::unexpected(in.err("expected `,` or `]`"));
    }
    // Fields may be left off at the end only if they are optional. A ShardEntry with three
    // elements is accepted and keeps graph_type "code"; with two it fails with "invalid length 2,
    // expected struct ShardEntry with 4 elements".
    for (size_t j = k; j < fields.size(); ++j)
      if (fields[j].required)
        return std::unexpected(in.err(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                                  j, record, fields.size(), fields.size() == 1 ? "" : "s")));
    --in.depth;
    return {};
  }
  // Neither '{' nor '[': the message names the record that was expected and the kind of value
  // found.
  return in.bad_type(fmt::format("struct {}", record));
}

template <class T, class F>
Status read_list(In& in, std::vector<T>& out, F each) {
  if (!in.eat('[')) return in.bad_type("a sequence");
  if (in.eat(']')) return {};
  for (;;) {
    // A fresh element each time, so an optional field missing from one item cannot inherit the
    // value of the item before it.
    T v;
    if (auto r = each(in, v); !r) return r;
    // Added only once the element has been read completely.
    out.push_back(std::move(v));
    if (in.eat(']')) return {};
    if (!in.eat(',')) return std::unexpected(in.err("expected `,` or `]`"));
  }
}

template <class F>
Status read_map(In& in, F each) {
  if (!in.eat('{')) return in.bad_type("a map");
  if (in.eat('}')) return {};
  for (;;) {
    if (in.peek() != '"') return std::unexpected(in.err("key must be a string"));
    auto key = in.string();
    if (!key) return std::unexpected(key.error());
    if (!in.eat(':')) return std::unexpected(in.err("expected `:`"));
    // The key is handed over before its value is read; `each` has to consume exactly that value,
    // because the loop then expects '}' or a comma.
    if (auto r = each(in, *key); !r) return r;
    if (in.eat('}')) return {};
    if (!in.eat(',')) return std::unexpected(in.err("expected `,` or `}`"));
  }
}

FieldRead text_into(std::string& out) {
  // The destination is assigned only after a successful read, so a default set beforehand survives
  // a field that is absent.
  return [&out](In& in) -> Status {
    auto v = in.string();
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
  };
}
FieldRead opt_text_into(std::optional<std::string>& out) {
  return [&out](In& in) -> Status {
    // An explicit null and a missing key both leave the field unset, so input may spell "no value"
    // either way. The writer uses only the second form.
    if (in.null()) {
      out.reset();
      return {};
    }
    auto v = in.string();
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
  };
}
FieldRead u64_into(uint64_t& out) {
  return [&out](In& in) -> Status {
    auto v = in.unsigned_int(UINT64_MAX, "u64");
    if (!v) return std::unexpected(v.error());
    out = *v;
    return {};
  };
}
FieldRead opt_u64_into(std::optional<uint64_t>& out) {
  return [&out](In& in) -> Status {
    if (in.null()) {
      out.reset();
      return {};
    }
    uint64_t v = 0;
    // Reads into a local first, so `out` does not become set when the number is refused.
    if (auto r = u64_into(v)(in); !r) return r;
    out = v;
    return {};
  };
}
FieldRead u32_into(uint32_t& out) {
  return [&out](In& in) -> Status {
    auto v = in.unsigned_int(UINT32_MAX, "u32");
    if (!v) return std::unexpected(v.error());
    // The cast loses nothing, because unsigned_int has already refused values above UINT32_MAX.
    out = static_cast<uint32_t>(*v);
    return {};
  };
}

Status read_shard(In& in, ShardEntry& e) {
  // Set before reading because the writer omits graph_type for code shards; a value in the input
  // replaces it.
  e.graph_type = "code";
  Status st = read_record(in, "ShardEntry",
                          {{"name", true, text_into(e.name)},
                           {"path", true, text_into(e.path)},
                           {"content_hash", true, text_into(e.content_hash)},
                           {"graph_type", false, text_into(e.graph_type)}});
  if (!st) return st;
  // A shard is a file of the layout folder itself: "../x.gmap" or "/etc/x.gmap" would have the
  // loader read and serve a file from elsewhere.
  if (e.path.size() <= 5 || !e.path.ends_with(".gmap") || !is_plain_name(e.path))
    return std::unexpected(in.err(fmt::format("invalid value: shard path {} is not a plain file name ending in .gmap",
                                              json::quote(e.path))));
  return {};
}
Status read_repo(In& in, RepoMeta& r) {
  return read_record(in, "RepoMeta",
                     {{"id", true, u64_into(r.id)},
                      {"label", true, text_into(r.label)},
                      {"root", false, opt_text_into(r.root)},
                      {"rev", false, opt_text_into(r.rev)}});
}
Status read_inputs(In& in, ExternalInputs& m) {
  return read_map(in, [&](In& i, const std::string& key) -> Status {
    auto v = i.string();
    if (!v) return std::unexpected(v.error());
    m[key] = std::move(*v);
    return {};
  });
}
FieldRead repos_into(std::vector<RepoMeta>& out) {
  // Shared by the strict and the lenient reader. The mode is carried by `In`, so unknown keys
  // inside a repository are refused or skipped to match the surrounding document.
  return [&out](In& in) { return read_list(in, out, read_repo); };
}

template <class T>
std::expected<T, std::string> finish(In& in, Status st, T value) {
  // An error from the record comes first, since the cursor stopped in the middle of the text. Only
  // after a good record does anything besides white space behind it count as trailing text.
  if (!st) return std::unexpected(st.error());
  if (!in.at_end()) return std::unexpected(in.err("trailing characters"));
  return value;
}

}  // namespace

// Builds a tree of closures that refer to `m` and turns it into text only in the final
// write_container call, so `m` must not change in between. write_sharded compares this text with
// the file on disk, so key order and the omission of empty parts decide whether an unchanged save
// leaves manifest.json alone.
std::string manifest_to_json(const Manifest& m) {
  std::vector<std::pair<std::string, Member>> top{
      {"schema_version", number(m.schema_version)},
      {"engine_version", text(m.engine_version)},
      {"build_stamp", text(m.build_stamp)},
      {"shards", array(m.shards, shard)}};
  if (m.cross) top.emplace_back("cross", shard(*m.cross));
  if (!m.repos.empty())
    top.emplace_back("repos", array(m.repos, [](const RepoMeta& r) {
                       std::vector<std::pair<std::string, Member>> f{{"id", number(r.id)},
                                                                     {"label", text(r.label)}};
                       // An unset root or rev is left out instead of being written as null; the
                       // reader then leaves the field unset.
                       if (r.root) f.emplace_back("root", text(*r.root));
                       if (r.rev) f.emplace_back("rev", text(*r.rev));
                       return object(std::move(f));
                     }));
  if (!m.parse_errors.empty())
    top.emplace_back("parse_errors", array(m.parse_errors, [](const std::string& s) { return text(s); }));
  if (!m.external_inputs.empty()) top.emplace_back("external_inputs", inputs(m.external_inputs));
  if (!m.pass_undo.empty())
    top.emplace_back("pass_undo", array(m.pass_undo, [](const PassUndoRow& p) {
                       std::vector<std::pair<std::string, Member>> f{{"node", number(p.node)},
                                                                     {"confidence", text(p.confidence)}};
                       if (p.repo) f.emplace_back("repo", number(*p.repo));
                       return object(std::move(f));
                     }));
  if (!m.external_inputs_by_repo.empty()) {
    std::vector<std::pair<std::string, Member>> by;
    // JSON keys are strings, so the id is written in decimal and parse_manifest turns it back into
    // a number.
    for (const auto& [id, in] : m.external_inputs_by_repo) by.emplace_back(std::to_string(id), inputs(in));
    top.emplace_back("external_inputs_by_repo", object(std::move(by)));
  }
  if (!m.members.empty())
    top.emplace_back("members", array(m.members, [](const MemberMeta& x) {
                       return object({{"name", text(x.name)},
                                      {"source", text(x.source)},
                                      {"build_stamp", text(x.build_stamp)}});
                     }));
  Out o;
  write_container(o, 0, '{', '}', top);
  return std::move(o.s);
}

JsonResult parse_manifest(std::string_view bytes) {
  In in(bytes);
  // Set on the shared reader, so it applies to every nested record as well as to the top level.
  in.strict = true;
  Manifest m;
  m.schema_version = 0;
  Status st = read_record(
      in, "Manifest",
      {{"schema_version", true, u32_into(m.schema_version)},
       {"engine_version", false, text_into(m.engine_version)},
       {"build_stamp", false, text_into(m.build_stamp)},
       {"shards", true, [&](In& i) { return read_list(i, m.shards, read_shard); }},
       {"cross", false,
        [&](In& i) -> Status {
          // A null cross entry means the same as none.
          if (i.null()) {
            m.cross.reset();
            return {};
          }
          ShardEntry e;
          // Read into a local, so m.cross is set only from an entry that was complete and had a
          // valid path.
          if (auto r = read_shard(i, e); !r) return r;
          m.cross = std::move(e);
          return {};
        }},
       {"repos", false, repos_into(m.repos)},
       {"parse_errors", false,
        [&](In& i) {
          return read_list(i, m.parse_errors, [](In& j, std::string& s) -> Status {
            auto v = j.string();
            if (!v) return std::unexpected(v.error());
            s = std::move(*v);
            return {};
          });
        }},
       {"external_inputs", false, [&](In& i) { return read_inputs(i, m.external_inputs); }},
       {"pass_undo", false,
        [&](In& i) {
          return read_list(i, m.pass_undo, [](In& j, PassUndoRow& p) {
            return read_record(j, "PassUndo",
                               {{"node", true, u64_into(p.node)},
                                {"confidence", true, text_into(p.confidence)},
                                {"repo", false, opt_u64_into(p.repo)}});
          });
        }},
       {"external_inputs_by_repo", false,
        [&](In& i) {
          return read_map(i, [&](In& j, const std::string& key) -> Status {
            uint64_t id = 0;
            auto r = std::from_chars(key.data(), key.data() + key.size(), id);
            // The whole key has to be one number that fits 64 bits: "12" is accepted, while "",
            // "12x" and "-1" are refused.
            if (key.empty() || r.ec != std::errc() || r.ptr != key.data() + key.size()) {
              // Picks between two messages. A key that does not start like a number, such as "abc"
              // or "", is told that a number in quotes is expected; "12x" and "-1" look numeric
              // and are quoted as not being a u64.
              if (key.empty() || !(key[0] == '-' || (key[0] >= '0' && key[0] <= '9')))
                return std::unexpected(j.err("invalid value: expected key to be a number in quotes"));
              return std::unexpected(j.err(fmt::format("invalid value: string {}, expected u64", json::quote(key))));
            }
            ExternalInputs in;
            // The inputs are read into a local map first, so an id is entered only when all its
            // inputs were read.
            if (auto rr = read_inputs(j, in); !rr) return rr;
            m.external_inputs_by_repo[id] = std::move(in);
            return {};
          });
        }},
       {"members", false,
        [&](In& i) {
          return read_list(i, m.members, [](In& j, MemberMeta& x) {
            return read_record(j, "MemberMeta",
                               {{"name", true, text_into(x.name)},
                                {"source", true, text_into(x.source)},
                                {"build_stamp", false, text_into(x.build_stamp)}});
          });
        }}});
  return finish(in, st, std::move(m));
}

std::expected<uint32_t, std::string> probe_manifest_schema(std::string_view bytes) {
  In in(bytes);
  uint32_t v = 0;
  // Asks for the version only and passes over the other keys, which lets it report the version of
  // a manifest whose remaining fields are unfamiliar. The whole text is still checked for syntax,
  // so truncated input fails here already.
  Status st = read_record(in, "SchemaProbe", {{"schema_version", true, u32_into(v)}});
  return finish(in, st, v);
}

std::expected<LenientManifest, std::string> parse_lenient_manifest(std::string_view bytes) {
  In in(bytes);
  LenientManifest m;
  // Only the schema version has to be there. Other keys are skipped, but a build_stamp or repos of
  // the wrong type still fails the read.
  Status st = read_record(in, "LenientManifest",
                          {{"schema_version", true, u32_into(m.schema_version)},
                           {"build_stamp", false, text_into(m.build_stamp)},
                           {"repos", false, repos_into(m.repos)}});
  return finish(in, st, std::move(m));
}

bool is_layout_manifest(std::string_view bytes) {
  In in(bytes);
  uint32_t v = 0;
  // Checks that the value is a list and that its syntax holds, without reading the entries, so a
  // layout whose shard records have another shape is still recognised.
  const FieldRead listed = [](In& i) -> Status {
    if (i.peek() != '[') return i.bad_type("a sequence");
    return i.skip();
  };
  Status st = read_record(in, "LayoutProbe", {{"schema_version", true, u32_into(v)}, {"shards", true, listed}});
  // The version's value does not matter here; it only has to be a valid u32. Any error at all,
  // including trailing text, gives false.
  return finish(in, st, true).has_value();
}

}  // namespace vesk::store::layout
