// The folders a CMakeLists.txt names through include_directories and
// target_include_directories. Nothing is evaluated: the text is cut by CMake's lexical rules
// and only arguments that are folders without evaluation are kept.
#include "build/c_includes/c_includes.hpp"
#include "vesk/graph/text.hpp"

namespace vesk::engine::build::c_includes {
namespace {

// The byte length of a white-space character at `i`, or 0.
size_t white_space_at(std::string_view text, size_t i) {
  // A negative result from next_char gives 0, so the tokenizer keeps such bytes as ordinary text.
  size_t next = i;
  int32_t cp = text::next_char(text, next);
  return cp >= 0 && text::is_white_space(static_cast<uint32_t>(cp)) ? next - i : 0;
}

// Needs text[i] to be the opening quote and leaves i just past the closing one. An escape loses
// its backslash and keeps the next byte as written, so `a\"b` is read as `a"b` and the quote
// inside does not end the argument.
std::string read_quoted(std::string_view text, size_t& i) {
  std::string out;
  ++i;  // the opening quote
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      ++i;
      return out;
    }
    if (c == '\\') {
      if (i + 1 < text.size()) out += text[i + 1];
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  // Only an unclosed quote gets here. A backslash as the last byte has moved i one past the end,
  // so i is set back to the size before callers use it as an offset.
  i = text.size();
  return out;
}

}  // namespace

// For `[==[a ]] b]==]` two '=' are counted, the marker becomes `]==]`, and the content is `a ]]
// b`, because the shorter `]]` does not match.
std::optional<std::string> read_bracket_argument(std::string_view text, size_t& i) {
  size_t j = i + 1;
  size_t equals = 0;
  while (j < text.size() && text[j] == '=') {
    ++equals;
    ++j;
  }
  if (j >= text.size() || text[j] != '[') return std::nullopt;
  std::string marker = "]" + std::string(equals, '=') + "]";
  size_t start = j + 1;
  size_t end = text.find(marker, start);
  // An unclosed bracket takes the rest of the text as its content and ends the scan.
  if (end == std::string_view::npos) {
    i = text.size();
    return std::string(text.substr(start));
  }
  i = end + marker.size();
  return std::string(text.substr(start, end - start));
}

// The tokenizer calls this only on a byte that is none of the stop characters, so at least one
// byte is taken and its loop moves on. A call at a stop character returns an empty string and
// leaves i where it was.
std::string read_unquoted_argument(std::string_view text, size_t& i) {
  size_t start = i;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"' || c == '#' || c == '(' || c == ')' || white_space_at(text, i)) break;
    ++i;
  }
  return std::string(text.substr(start, i - start));
}

std::vector<CmakeToken> tokenize_cmake(std::string_view text) {
  std::vector<CmakeToken> out;
  size_t i = 0;
  while (i < text.size()) {
    if (size_t ws = white_space_at(text, i)) {
      i += ws;
      continue;
    }
    char c = text[i];
    if (c == '"') {
      out.push_back({CmakeTokenKind::QUOTED, read_quoted(text, i)});
    } else if (c == '#') {
      ++i;
      // An empty comment: the newline is left for the white-space step of the next round.
      if (i < text.size() && text[i] == '\n') continue;
      if (i < text.size() && text[i] == '[') {
        size_t at = i;
        // `#[[ ... ]]` may span lines and is dropped whole. When no bracket opens, as in `#[x`,
        // the text is an ordinary comment up to the newline.
        if (read_bracket_argument(text, at)) {
          i = at;
          continue;
        }
      }
      size_t nl = text.find('\n', i);
      i = nl == std::string_view::npos ? text.size() : nl + 1;
    } else if (c == '(') {
      out.push_back({CmakeTokenKind::OPEN_PAREN, {}});
      ++i;
    } else if (c == ')') {
      out.push_back({CmakeTokenKind::CLOSE_PAREN, {}});
      ++i;
    } else {
      if (c == '[') {
        size_t at = i;
        if (auto content = read_bracket_argument(text, at)) {
          // A bracket argument is stored as QUOTED, so it can be an argument but is not taken for
          // a command name. A '[' that opens no bracket falls through and starts an unquoted word.
          out.push_back({CmakeTokenKind::QUOTED, std::move(*content)});
          i = at;
          continue;
        }
      }
      out.push_back({CmakeTokenKind::UNQUOTED, read_unquoted_argument(text, i)});
    }
  }
  return out;
}

bool is_cmake_keyword(std::string_view t) {
  return t == "AFTER" || t == "BEFORE" || t == "SYSTEM" || t == "PUBLIC" || t == "PRIVATE" ||
         t == "INTERFACE";
}

// A command is an unquoted word directly followed by '('. For `target_include_directories(app
// PRIVATE inc)` the arguments are app, PRIVATE and inc; the target is skipped, the keyword
// dropped, and inc returned.
std::vector<std::string> cmake_include_args(const std::vector<CmakeToken>& tokens) {
  std::vector<std::string> out;
  size_t k = 0;
  while (k < tokens.size()) {
    if (tokens[k].kind != CmakeTokenKind::UNQUOTED || k + 1 >= tokens.size() ||
        tokens[k + 1].kind != CmakeTokenKind::OPEN_PAREN) {
      ++k;
      continue;
    }
    std::string name = tokens[k].text;
    for (char& ch : name) ch = text::ascii_lower(ch);
    // These point into `tokens`, which stays unchanged for the whole call, so no text is copied
    // for commands that are passed over.
    std::vector<const std::string*> args;
    size_t depth = 0;
    size_t j = k + 1;
    for (; j < tokens.size(); ++j) {
      const CmakeToken& t = tokens[j];
      if (t.kind == CmakeTokenKind::OPEN_PAREN) {
        ++depth;
      } else if (t.kind == CmakeTokenKind::CLOSE_PAREN) {
        if (depth == 1) break;
        // Closes a nested parenthesis. Words inside nested ones are not collected, since only
        // depth 1 holds the command's own arguments.
        --depth;
      } else if (depth == 1) {
        args.push_back(&t.text);
      }
    }
    // Other commands skip all their arguments and so add nothing. A target command with no
    // arguments has a skip of 1 past a size of 0, and the loop below does not run.
    size_t skip = name == "include_directories" ? 0 : name == "target_include_directories" ? 1 : args.size();
    for (size_t a = skip; a < args.size(); ++a)
      if (!is_cmake_keyword(*args[a])) out.push_back(*args[a]);
    // Continues after the closing parenthesis, so a word inside one command's arguments is not
    // read as another command. Without a closing one, j is already the token count and the loop
    // ends.
    k = j + 1;
  }
  return out;
}

std::optional<std::string> cmake_arg_to_dir(std::string_view arg, std::string_view list_dir,
                                            const std::vector<fs::path>& aliases) {
  arg = text::trim(arg);
  // Generator expressions (`$<...>`) get their value only when CMake generates, so they name no
  // folder here.
  if (arg.empty() || arg.find("$<") != std::string_view::npos) return std::nullopt;
  struct Prefix {
    std::string_view text;
    bool list_folder;  // else the repository root
  };
  static constexpr Prefix kPrefixes[] = {{"${CMAKE_CURRENT_SOURCE_DIR}", true},
                                         {"${CMAKE_CURRENT_LIST_DIR}", true},
                                         {"${PROJECT_SOURCE_DIR}", false},
                                         {"${CMAKE_SOURCE_DIR}", false}};
  for (const auto& p : kPrefixes) {
    if (!arg.starts_with(p.text)) continue;
    std::string_view folder = p.list_folder ? list_dir : std::string_view();
    std::string_view rest = arg.substr(p.text.size());
    if (rest.empty()) return join_normalized(folder, "");
    // `${CMAKE_SOURCE_DIR}x` would be a sibling of the folder, not something under it, so a
    // separator must follow the variable.
    if (rest[0] != '/' && rest[0] != '\\') return std::nullopt;
    if (rest.find('$') != std::string_view::npos) return std::nullopt;
    return join_normalized(folder, rest);
  }
  fs::path as_path{std::string(arg)};
  if (as_path.is_absolute()) return repo_relative_dir(aliases, as_path);
  // The prefixes above were the variables with a known folder; one left anywhere else makes the
  // path unknown.
  if (arg.find('$') != std::string_view::npos) return std::nullopt;
  return join_normalized(list_dir, arg);
}

// Folders come in the order the list file names them, and repeats are kept.
std::vector<std::string> cmake_include_dirs(std::string_view text, std::string_view list_dir,
                                            const std::vector<fs::path>& aliases) {
  std::vector<std::string> out;
  for (const auto& arg : cmake_include_args(tokenize_cmake(text)))
    if (auto dir = cmake_arg_to_dir(arg, list_dir, aliases)) out.push_back(std::move(*dir));
  return out;
}

}  // namespace vesk::engine::build::c_includes
