// A small pull reader of XML text for test reports: start, end, empty-element, text and
// CDATA events; comments, declarations, processing instructions and document types passed
// over. It never expands an entity a document type declares: only the five predefined
// entities and character references resolve, and a text holding anything else stays as
// written. An end tag must close the element it names. Pure; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::snapshots::xml {

enum class Event : uint8_t { start, end, empty, text, cdata, eof };

struct Attribute {
  std::string_view name;   // as written, prefix included
  std::string_view value;  // between the quotes, references unresolved
};

struct Token {
  Event event = Event::eof;
  std::string_view name;  // start, end, empty
  std::string_view text;  // text (unresolved), cdata (verbatim)
  std::vector<Attribute> attributes;  // start, empty; malformed ones left out
};

struct Error {
  size_t position = 0;  // byte offset in the text
  std::string what;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}
  std::expected<Token, Error> next();

 private:
  std::expected<std::optional<Token>, Error> markup();  // none: passed over
  std::string_view s_;
  size_t i_ = 0;
  std::vector<std::string_view> open_;
};

// The five predefined entities and character references resolved; none when the text holds
// any other reference or a malformed one.
std::optional<std::string> unescape(std::string_view text);
// The part after the first ':'.
std::string_view local_name(std::string_view name);

}  // namespace vesk::snapshots::xml
