// The reader of RPC_PACKAGE payloads: one flat object of the four package texts and an
// "imports" list; a repeated field, a malformed value or trailing text gives none.
#include "vesk/graph/json.hpp"
#include "vesk/parsers/code/extractors/grpc.hpp"

namespace vesk::parsers::code::extractors::grpc {
namespace {

void skip_ws(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
}

}  // namespace

// Walks the text with one cursor, i, which read_string and skip_ws advance. Each failure returns
// nothing at once, so a partly filled cell is never handed out.
std::optional<RpcPackageCell> parse_rpc_package_cell(std::string_view s) {
  RpcPackageCell out;
  size_t i = 0;
  skip_ws(s, i);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  ++i;
  skip_ws(s, i);
  // Lets "}" directly follow "{" only before the first field, so {} is valid while
  // {"package":"a",} is rejected: after the comma a quote is required.
  bool first = true;
  while (true) {
    if (i < s.size() && s[i] == '}' && first) {
      ++i;
      break;
    }
    if (i >= s.size() || s[i] != '"') return std::nullopt;
    auto key = json::read_string(s, i);
    if (!key) return std::nullopt;
    skip_ws(s, i);
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    skip_ws(s, i);
    // Stays null for any key other than the four texts, which sends the key on to the imports
    // check.
    std::optional<std::string>* slot = nullptr;
    if (*key == "package") slot = &out.package;
    else if (*key == "go_package") slot = &out.go_package;
    else if (*key == "java_package") slot = &out.java_package;
    else if (*key == "csharp_namespace") slot = &out.csharp_namespace;
    if (slot) {
      // A slot that already holds a value means a repeated field, even when both values are equal.
      if (slot->has_value() || i >= s.size() || s[i] != '"') return std::nullopt;
      auto v = json::read_string(s, i);
      if (!v) return std::nullopt;
      *slot = std::move(*v);
    } else if (*key == "imports") {
      if (out.imports || i >= s.size() || s[i] != '[') return std::nullopt;
      ++i;
      // Set before any item is read, so an empty list is told apart from an absent one and a
      // second "imports" is refused even after [].
      out.imports.emplace();
      skip_ws(s, i);
      if (i < s.size() && s[i] == ']') {
        ++i;
      } else {
        while (true) {
          skip_ws(s, i);
          if (i >= s.size() || s[i] != '"') return std::nullopt;
          auto v = json::read_string(s, i);
          if (!v) return std::nullopt;
          out.imports->push_back(std::move(*v));
          skip_ws(s, i);
          if (i < s.size() && s[i] == ',') {
            ++i;
            // Going round again demands another string, so ["a",] fails.
            continue;
          }
          if (i < s.size() && s[i] == ']') {
            ++i;
            break;
          }
          return std::nullopt;
        }
      }
    } else {
      return std::nullopt;  // an unknown field is not a package cell
    }
    first = false;
    skip_ws(s, i);
    if (i < s.size() && s[i] == ',') {
      ++i;
      skip_ws(s, i);
      continue;
    }
    if (i < s.size() && s[i] == '}') {
      ++i;
      break;
    }
    return std::nullopt;
  }
  skip_ws(s, i);
  // Only whitespace may follow the closing brace.
  if (i != s.size()) return std::nullopt;
  return out;
}

}  // namespace vesk::parsers::code::extractors::grpc
