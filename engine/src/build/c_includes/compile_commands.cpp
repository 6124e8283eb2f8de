// The compilation-database reader: streams compile_commands.json one entry at a time and
// collects the -I, -isystem and -iquote folders of its commands. Large databases repeat the
// same flags thousands of times, so nothing but the current entry and the result is held.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build/c_includes/c_includes.hpp"
#include "vesk/code_domain/repo_file.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::build::c_includes {
namespace {

constexpr size_t kBufferSize = 8192;
// Skipped values count towards this depth too. The 128th nested array or object still opens and
// the next one fails.
constexpr int kMaxDepth = 128;

// Buffered bytes of the database with the line and column of the next byte, so every fault
// can say where reading stopped.
struct CountingSource {
  // Borrowed from the caller of stream_compile_entries, which must keep it alive during the read.
  const ByteSource* pull = nullptr;
  char buf[kBufferSize];
  // The unread bytes are buf[pos] up to, but not including, buf[len].
  size_t pos = 0, len = 0;
  // Set at the end or at a fault, so the source is not pulled again after either.
  bool done = false;
  std::string io_error;
  uint64_t line = 1, column = 1;

  bool fill() {
    if (pos < len) return true;
    if (done) return false;
    long n = (*pull)(buf, sizeof buf, io_error);
    // A fault looks like the end of the input to the parser; only io_error tells the two apart.
    if (n <= 0) {
      done = true;
      return false;
    }
    pos = 0;
    len = static_cast<size_t>(n);
    return true;
  }
  // Needs an unread byte, so fill() must have returned true first. Columns count bytes, not
  // characters.
  void advance() {
    if (buf[pos] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    ++pos;
  }
};

// A single-pass iterator: copies share one CountingSource, so advancing one moves them all.
struct SourceIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  CountingSource* src = nullptr;  // null: the end

  // Not a pure test: it may read the next block from the source. It must come before a
  // dereference, which does no filling itself.
  bool at_end() const { return src == nullptr || !src->fill(); }
  const char& operator*() const { return src->buf[src->pos]; }
  SourceIterator& operator++() {
    if (!at_end()) src->advance();
    return *this;
  }
  SourceIterator operator++(int) {
    SourceIterator old = *this;
    ++*this;
    return old;
  }
  // Two iterators are equal when both are at the end or neither is, which is enough for the
  // parser's test against the end iterator.
  bool operator==(const SourceIterator& o) const { return at_end() == o.at_end(); }
};

// NONE means no value is awaited, and SKIP marks the value of a key that is not collected.
enum class Field : uint8_t { NONE, DIRECTORY, COMMAND, ARGUMENTS, SKIP };

// The shape rules of a database over the reader's events: an array of entries, each an object
// or a positional array; the handler stops the reader at the first fault.
struct EntryHandler {
  using json = nlohmann::json;
  CountingSource* src = nullptr;
  const std::function<void(CompileEntry&&)>* on_entry = nullptr;
  std::string error;
  // 0 is outside the database, 1 inside its outer array, 2 inside an entry, and 3 inside
  // `arguments` or a skipped value.
  int depth = 0;
  bool positional = false;
  size_t index = 0;  // next positional slot
  bool in_arguments = false;
  // Set by key() or take_slot() for the next value at depth 2 and cleared once that value arrives.
  Field field = Field::NONE;
  bool seen[3] = {false, false, false};
  CompileEntry entry;

  // Returns false so that handlers can return its result directly, which stops the parser. The
  // position is that of the next unread byte, after the value at fault.
  bool fail(std::string message) {
    error = fmt::format("{} at line {} column {}", message, src->line, src->column);
    return false;
  }
  bool wrong_type(std::string_view kind) {
    if (depth == 0) return fail(fmt::format("invalid type: {}, expected a JSON array of compile commands", kind));
    if (depth == 1) return fail(fmt::format("invalid type: {}, expected struct CompileEntry", kind));
    // The wanted type is read from `field`, so callers that cleared it put it back before they
    // come here.
    if (in_arguments || field != Field::ARGUMENTS)
      return fail(fmt::format("invalid type: {}, expected a string", kind));
    return fail(fmt::format("invalid type: {}, expected a sequence", kind));
  }
  // The field the next value at entry level fills; false on a fourth positional value.
  bool take_slot() {
    // In an object, key() has already chosen the field.
    if (!positional) return true;
    if (index >= 3) return fail("invalid length, expected struct CompileEntry with at most 3 elements");
    field = index == 0 ? Field::DIRECTORY : index == 1 ? Field::COMMAND : Field::ARGUMENTS;
    ++index;
    return true;
  }
  // `text` is null for anything but a string. Depth 1 or less is an error, since the outer value
  // must be an array and its elements entries.
  bool scalar(std::string_view kind, std::string* text, bool is_null) {
    if (depth <= 1) return wrong_type(kind);
    if (depth == 2) {
      if (!take_slot()) return false;
      Field f = field;
      field = Field::NONE;
      // A null leaves the member unset, so `"directory": null` acts like a missing directory.
      if (f == Field::SKIP || is_null) return true;
      if (!text || f == Field::ARGUMENTS) {
        field = f;
        return wrong_type(kind);
      }
      (f == Field::DIRECTORY ? entry.directory : entry.command) = std::move(*text);
      return true;
    }
    if (depth == 3 && in_arguments) {
      // Unlike a field, an element of `arguments` may not be null.
      if (!text) return wrong_type(kind);
      entry.arguments->push_back(std::move(*text));
    }
    return true;  // inside a skipped value
  }
  bool open(bool array) {
    std::string_view kind = array ? "sequence" : "map";
    if (depth >= kMaxDepth) return fail("recursion limit exceeded");
    if (depth == 0 && !array) return wrong_type(kind);
    // An element of the outer array opens: everything kept per entry is reset, as the previous
    // entry was moved out by close().
    if (depth == 1) {
      entry = {};
      positional = array;
      index = 0;
      field = Field::NONE;
      seen[0] = seen[1] = seen[2] = false;
    } else if (depth == 2) {
      if (!take_slot()) return false;
      Field f = field;
      field = Field::NONE;
      if (f == Field::ARGUMENTS && array) {
        entry.arguments.emplace();
        in_arguments = true;
      } else if (f != Field::SKIP) {
        field = f;
        return wrong_type(kind);
      }
    } else if (depth == 3 && in_arguments) {
      return wrong_type(kind);
    }
    ++depth;
    return true;
  }
  bool close() {
    --depth;
    if (depth == 2) in_arguments = false;
    // Back at depth 1 an entry has just ended, and it is handed over before the next one is read.
    if (depth == 1) (*on_entry)(std::move(entry));
    return true;
  }

  bool null() { return scalar("null", nullptr, true); }
  bool boolean(bool) { return scalar("boolean", nullptr, false); }
  bool number_integer(json::number_integer_t) { return scalar("integer", nullptr, false); }
  bool number_unsigned(json::number_unsigned_t) { return scalar("integer", nullptr, false); }
  bool number_float(json::number_float_t, const std::string&) {
    return scalar("floating point", nullptr, false);
  }
  bool string(std::string& s) { return scalar("string", &s, false); }
  bool binary(json::binary_t&) { return scalar("binary", nullptr, false); }
  bool start_object(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(true); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    // Keys of objects nested in a skipped value have no meaning here.
    if (depth != 2) return true;
    int slot = k == "directory" ? 0 : k == "command" ? 1 : k == "arguments" ? 2 : -1;
    if (slot < 0) {
      field = Field::SKIP;
      return true;
    }
    // Only the three known keys are checked; an unknown key may repeat. A key whose value was null
    // still counts as seen.
    if (seen[slot]) return fail(fmt::format("duplicate field `{}`", k));
    seen[slot] = true;
    field = slot == 0 ? Field::DIRECTORY : slot == 1 ? Field::COMMAND : Field::ARGUMENTS;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // The reader's text without its id and position prefix; our own position follows.
    std::string_view what = ex.what();
    if (auto col = what.find("column "); col != std::string_view::npos)
      if (auto colon = what.find(": ", col); colon != std::string_view::npos)
        what.remove_prefix(colon + 2);
    return fail(std::string(what));
  }
};

// The words' values joined onto the entry's folder, each path once per database.
struct Collected {
  std::vector<fs::path> folders;
  std::unordered_set<std::string> keys;  // components joined by NUL, the equality of paths
  // (directory text, value) pairs already joined: large databases repeat the same flags in
  // every entry, so most values never reach the path join.
  std::unordered_set<std::string> raw_seen;
};

// `/a//b/` and `/a/b` give the same key because empty components are skipped, while `/a/./b` keeps
// its dot and stays different. The NUL after each component keeps `ab/c` apart from `a/bc`.
std::string component_key(const fs::path& p) {
  std::string key;
  for (const auto& c : p) {
    if (c.empty()) continue;
    key += c.native();
    key += '\0';
  }
  return key;
}

// `arguments` wins over `command` when both are present, even if it is an empty list.
void collect_entry(Collected& out, const fs::path& base, CompileEntry&& e) {
  std::vector<std::string> words;
  if (e.arguments)
    words = std::move(*e.arguments);
  else if (e.command)
    words = split_command_line(*e.command);
  std::optional<fs::path> folder;
  // The leading letter keeps a missing directory ("-") apart from one whose text is "-" ("d-").
  std::string raw = e.directory ? "d" + *e.directory : std::string("-");
  raw += '\0';
  size_t head = raw.size();
  for (const auto& value : include_flag_values(words)) {
    // Cuts the key back to its directory part, so the string is reused for each value.
    raw.resize(head);
    raw += value;
    if (!out.raw_seen.insert(raw).second) continue;
    // Worked out only for the first value not seen before; many entries never need it. A relative
    // directory is taken from the database's own folder.
    if (!folder)
      folder = !e.directory ? base
               : fs::path(*e.directory).is_absolute() ? fs::path(*e.directory)
                                                      : base / *e.directory;
    // `/work/build` with `inc` gives `/work/build/inc`; an absolute value replaces the folder
    // entirely.
    fs::path p = *folder / value;
    if (out.keys.insert(component_key(p)).second) out.folders.push_back(std::move(p));
  }
}

}  // namespace

// Entries read before a fault have already been handed over, so a caller that gets an error must
// discard them itself.
std::optional<std::string> stream_compile_entries(
    const ByteSource& source, const std::function<void(CompileEntry&&)>& on_entry) {
  auto src = std::make_unique<CountingSource>();
  src->pull = &source;
  EntryHandler h;
  h.src = src.get();
  h.on_entry = &on_entry;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(SourceIterator{src.get()}, SourceIterator{}, &h);
  } catch (const nlohmann::json::exception& ex) {
    return fmt::format("{} at line {} column {}", ex.what(), src->line, src->column);
  } catch (const std::bad_alloc&) {
    return std::string("out of memory");
  }
  // Checked before the parser's result, because a failed read ends the input early and would
  // otherwise be reported as broken JSON, or as no error at all.
  if (!src->io_error.empty()) return src->io_error;
  if (!ok) return h.error.empty() ? std::string("malformed JSON") : h.error;
  return std::nullopt;
}

// Follows shell quoting without expanding anything. Adjacent pieces join into one word, so `-I'my
// dir'/x` becomes `-Imy dir/x`.
std::vector<std::string> split_command_line(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\'') {
      // Set even when nothing is appended, so that `''` still yields an empty word.
      in_word = true;
      size_t end = text.find('\'', i + 1);
      // An unclosed quote runs to the end of the text.
      if (end == std::string_view::npos) end = text.size();
      word.append(text.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (c == '"') {
      in_word = true;
      ++i;
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size()) {
          char n = text[i + 1];
          // Inside double quotes a backslash escapes only these four characters; before others it
          // stays, so `"a\d"` keeps its backslash.
          if (n == '"' || n == '$' || n == '`' || n == '\\') {
            word += n;
          } else {
            word += '\\';
            word += n;
          }
          i += 2;
          continue;
        }
        word += text[i++];
      }
      ++i;  // the closing quote, or past the end
      continue;
    }
    if (c == '\\') {
      in_word = true;
      if (i + 1 < text.size()) {
        size_t start = i + 1;
        size_t next = start;
        text::next_char(text, next);  // the literal character may be several bytes
        word.append(text.substr(start, next - start));
        i = next;
      } else {
        // A lone backslash at the end adds no character, though it still counts as part of a word.
        i = text.size();
      }
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80 && !text::is_ascii_space(c)) {  // the common case
      in_word = true;
      word += c;
      ++i;
      continue;
    }
    size_t next = i;
    int32_t cp = text::next_char(text, next);
    // Only white space and bytes from 0x80 up get this far, so wide Unicode spaces separate words
    // too. A run of spaces yields no empty words, as in_word is already false.
    if (cp >= 0 && text::is_white_space(static_cast<uint32_t>(cp))) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      in_word = true;
      word.append(text.substr(i, next - i));
    }
    i = next;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

// The value may be joined to the flag or be the next word: `-Iinc` and `-I inc` both give `inc`.
std::vector<std::string> include_flag_values(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view w = words[i];
    size_t cut = w.starts_with("-isystem") ? 8 : w.starts_with("-iquote") ? 7 : w.starts_with("-I") ? 2 : 0;
    if (cut == 0) continue;
    std::string_view value = w.substr(cut);
    if (value.empty()) {
      // A flag at the very end has no value and is ignored.
      if (i + 1 >= words.size()) break;
      value = words[++i];
    }
    value = text::trim(value);
    // Drops values that name no plain folder, such as the "-" of `-I-`.
    if (value.empty() || value == "-" || value.starts_with('=')) continue;
    out.emplace_back(value);
  }
  return out;
}

std::expected<std::vector<fs::path>, std::string> read_compile_commands(const fs::path& path,
                                                                         const fs::path& root) {
  auto opened = code_domain::open_repo_file(path, root);
  if (!opened) return std::unexpected(opened.error().message(0));
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::unexpected(ec.message());
  fs::path base = absolute.has_parent_path() ? absolute.parent_path() : fs::path();
  // The descriptor belongs to `opened`, which lives until this function returns, after the last
  // pull.
  int fd = opened->fd;
  ByteSource pull = [fd](char* buf, size_t n, std::string& error) -> long {
    while (true) {
      ssize_t got = ::read(fd, buf, n);
      if (got >= 0) return static_cast<long>(got);
      // A signal interrupted the read before any data came, so it is tried again rather than
      // reported as a fault.
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return -1;
    }
  };
  Collected out;
  auto fault = stream_compile_entries(pull, [&](CompileEntry&& e) { collect_entry(out, base, std::move(e)); });
  // Folders gathered so far go away with `out`, so no partial list is returned.
  if (fault) return std::unexpected(*fault);
  return std::move(out.folders);
}

}  // namespace vesk::engine::build::c_includes
