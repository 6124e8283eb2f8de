// Rules of prose: a credential a sentence, a table row or a command line gives.
#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <vector>

#include "redact/redaction.hpp"

namespace vesk::code_domain::redaction {

// In prose, the quoted or code-span value a linking word gives a secret name ("The admin password
// is `x`.", "The default token is "x"."), unless it is text no secret takes: a switch, a
// placeholder, words with spaces, a flag or variable (`--password`, `$TOKEN`) or the name of
// a setting (`GITHUB_TOKEN`).
std::optional<Hit> linked_value(std::string_view s, size_t j, std::string_view key) {
  size_t w = 0;
  bool to = false;  // "Set the API key to `x` before running.": the value need not end a clause
  for (std::string_view link : {"is", "was", "are", "be", "to"})
    if (word_at(s, j, link)) w = link.size(), to = link == "to";
  // "to" gives a value only after a verb that sets one ("Set …", "change …"), not "pass to `f`".
  if (to) {
    const auto line = line_start(s, j, 128);
    if (!line) return std::nullopt;
    const std::string head = text::ascii_lower(s.substr(*line, j - *line));
    bool verb = false;
    for (std::string_view v : {"set ", "change ", "update ", "configure "})
      if (const size_t at = head.find(v); at != std::string::npos && (at == 0 || !is_word_char(head[at - 1]))) verb = true;
    if (!verb) return std::nullopt;
  }
  const KeyStrength strength = w == 0 ? KeyStrength::none : secret_key_strength(key);
  if (strength == KeyStrength::none) return std::nullopt;
  auto lit = literal_at(s, skip_blanks(s, j + w));
  if (!lit || !maskable(s, *lit)) return std::nullopt;
  const std::string_view v = s.substr(lit->start, lit->end - lit->start);
  if (v.find(' ') != std::string_view::npos || std::string_view("-$%{").find(v.front()) != std::string_view::npos)
    return std::nullopt;
  const bool setting_name = std::all_of(v.begin(), v.end(), [](char c) { return is_upper_ascii(c) || text::is_digit(c) || c == '_'; }) &&
                            is_secret_key_name(v);
  if (setting_name || kept_by_value(strength, false, s, *lit, key)) return std::nullopt;
  // The value ends its clause ("is `x`.", "is `x` and …"); a word after it makes it a modifier
  // ("the first token is `do` keyword").
  const size_t after = skip_blanks(s, lit->end + 1);
  if (!to && after < s.size() && std::string_view(".,;:!?)\r\n").find(s[after]) == std::string_view::npos &&
      !word_at(s, after, "and") && !word_at(s, after, "or"))
    return std::nullopt;
  return lit;
}

// Credentials in prose: a value in code quotes right after a secret's name ("and password
// `x`."), a credential-shaped word a linking word gives it ("The API token is x for staging"), and
// the cell beside a secret's name in a table row (`| DB_PASSWORD | x |`).
std::vector<Hit> prose_binding(std::string_view s, size_t i) {
  std::vector<Hit> out;
  if (!text::is_alpha(s[i])) return out;
  size_t n = token_run(s, i);
  std::string_view word = s.substr(i, n);
  if (!may_name_a_secret(word)) return out;
  KeyStrength strength = secret_key_strength(word);
  if (strength == KeyStrength::none) {
    auto phrase = phrase_key_end(s, i, n);
    if (!phrase) return out;
    n = *phrase - i;
    strength = KeyStrength::named;
  }
  const char before = i > 0 ? s[i - 1] : '\0';
  size_t a = i + n;
  // A table row: the name is a cell of its own, the next cell its value.
  const auto line = line_start(s, i, 1024);
  if (line && text::trim(s.substr(*line, i - *line)).starts_with('|')) {
    size_t b = skip_blanks_back(s, before == '`' ? i - 1 : i);
    size_t e = skip_blanks(s, a < s.size() && s[a] == '`' ? a + 1 : a);
    if (b == 0 || s[b - 1] != '|' || e >= s.size() || s[e] != '|') return out;
    const size_t close = s.find_first_of("|\n", e + 1);
    if (close == std::string_view::npos || s[close] != '|') return out;
    size_t vs = skip_blanks(s, e + 1), ve = skip_blanks_back(s, close);
    if (ve > vs + 1 && s[vs] == '`' && s[ve - 1] == '`') ++vs, --ve;
    const Hit h{vs, ve};
    const std::string_view v = s.substr(vs, ve - vs);
    if (!maskable(s, h) || v.find(' ') != std::string_view::npos || plain_value(v) || number_value(v) ||
        readable_in_code(v) || kept_by_value(KeyStrength::by_value, false, s, h, word))
      return out;
    out.push_back(h);
    return out;
  }
  if (before == '`' || before == '"' || before == '\'' || before == '-' || before == '$') return out;
  a = skip_blanks(s, a);
  if (a >= s.size()) return out;
  // "password `x`": the name with its value in quotes, ending a clause.
  if (a > i + n && (s[a] == '`' || s[a] == '"')) {
    auto lit = literal_at(s, a);
    if (!lit || !maskable(s, *lit)) return out;
    const std::string_view v = s.substr(lit->start, lit->end - lit->start);
    if (v.find(' ') != std::string_view::npos || std::string_view("-$%{<").find(v.front()) != std::string_view::npos ||
        names_a_secret_itself(v) || kept_by_value(strength, false, s, *lit, word) || readable_in_code(v))
      return out;
    const size_t after = skip_blanks(s, lit->end + 1);
    if (after < s.size() && std::string_view(".,;:!?)\r\n").find(s[after]) == std::string_view::npos &&
        !word_at(s, after, "and") && !word_at(s, after, "or") && !word_at(s, after, "for") && !word_at(s, after, "to"))
      return out;
    out.push_back(*lit);
    return out;
  }
  // "The API token is x …": a bare word that reads as a credential.
  for (std::string_view link : {"is", "was", "are"}) {
    if (!word_at(s, a, link)) continue;
    const size_t v = skip_blanks(s, a + link.size());
    size_t e = v;
    while (e < s.size() && is_token68_char(s[e])) ++e;
    while (e > v && (s[e - 1] == '.' || s[e - 1] == '=')) --e;
    const Hit h{v, e};
    if (e > v && maskable(s, h) && credential_run(s.substr(v, e - v))) out.push_back(h);
    return out;
  }
  return out;
}

// A password glued to a client's `-p` flag on a command line (`mysql -u root -px`).
std::optional<Hit> glued_password(std::string_view s, size_t i) {
  if (s[i] != 'p' || i < 2 || s[i - 1] != '-' || (s[i - 2] != ' ' && s[i - 2] != '\t')) return std::nullopt;
  const auto line = line_start(s, i, 512);
  if (!line || s.substr(*line, i - *line).find("mysql") == std::string_view::npos) return std::nullopt;
  size_t e = i + 1;
  while (e < s.size() && !is_ws(s[e]) && s[e] != '"' && s[e] != '\'' && s[e] != '`') ++e;
  const Hit h{i + 1, e};
  if (!maskable(s, h) || std::string_view("$<{%").find(s[i + 1]) != std::string_view::npos) return std::nullopt;
  return h;
}

// Words that name a login in prose ("Log in as", "The default login is", "Credentials:",
// "sign in with"): the pair they give is a user and a password.
bool login_word(std::string_view s, size_t i, size_t& end) {
  size_t n = 0;
  while (i + n < s.size() && n < 12 && text::is_alpha(s[i + n])) ++n;
  // Most words are refused on their length, before their letters are compared.
  if (n != 3 && n != 4 && n != 5 && n != 6 && n != 10 && n != 11) return false;
  const std::string_view w = s.substr(i, n);
  end = i + n;
  if (text::iequals(w, "login") || text::iequals(w, "logins") || text::iequals(w, "credentials") ||
      text::iequals(w, "credential"))
    return true;
  if (text::iequals(w, "log") || text::iequals(w, "sign")) {
    const size_t k = skip_blanks(s, end);
    if ((k == end && !(k < s.size() && s[k] == '-')) || !(word_at(s, k, "in") || word_at(s, k, "In"))) return false;
    end = k + 2;
    return true;
  }
  return false;
}

// A user name in prose: letters, digits, '_', '-', '.', '@' (an e-mail), at least two long, with
// a letter; a host (`localhost`, `db.example.com`) is none.
bool user_word(std::string_view u) {
  if (u.size() < 2 || u.size() > 64 || u == "localhost" || u == "http" || u == "https") return false;
  // A setting's name (`FACEBOOK_ID`) is no user.
  if (std::none_of(u.begin(), u.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return false;
  bool letter = false;
  for (char c : u) {
    if (text::is_alpha(c)) letter = true;
    else if (!text::is_digit(c) && c != '_' && c != '-' && c != '.' && c != '@') return false;
  }
  return letter && (u.find('.') == std::string_view::npos || u.find('@') != std::string_view::npos);
}

// Words that link a login word to its pair ("as", "is", "with").
bool linking_word(std::string_view w) {
  for (std::string_view l : {"as", "is", "are", "with", "the", "default", "using", "use", "and", "or", "via", "be"})
    if (text::iequals(w, l)) return true;
  return false;
}

std::optional<Hit> login_pair(std::string_view s, size_t i) {
  size_t k = 0;
  if (!login_word(s, i, k)) return std::nullopt;
  // The pair follows within the clause: past a few linking words, a colon or a stop.
  const size_t limit = std::min(s.size(), k + 96);
  bool linked = false;  // the word before is a linking word or a colon
  for (int words = 0; k < limit && words < 4; ++words) {
    k = skip_blanks(s, k);
    if (k < s.size() && (s[k] == ':' || s[k] == ',')) k = skip_blanks(s, k + 1), linked = true;
    if (k >= limit || s[k] == '\n' || s[k] == '\r' || s[k] == '.') return std::nullopt;
    // `user` / `password`, or user / password.
    const bool quoted = s[k] == '`';
    size_t u_end = k;
    std::string_view user;
    if (quoted) {
      auto lit = literal_at(s, k);
      if (!lit) return std::nullopt;
      user = s.substr(lit->start, lit->end - lit->start);
      u_end = lit->end + 1;
      // The pair in one code span (`admin / changeme`, `admin:changeme`): the part after the
      // separator is the password; digits alone after ':' are a port (`localhost:8000`).
      if (const size_t cut = user.find_first_of("/:"); cut != std::string_view::npos) {
        const std::string_view u = text::trim(user.substr(0, cut));
        const std::string_view rest = user.substr(cut + 1);
        size_t lead = 0;
        while (lead < rest.size() && is_ws(rest[lead])) ++lead;
        const std::string_view pw = text::trim(rest);
        const size_t at = lit->start + cut + 1 + lead;
        const bool port = user[cut] == ':' && std::all_of(pw.begin(), pw.end(), [](char ch) { return text::is_digit(ch); });
        if (!user_word(u) || linking_word(u) || pw.empty() || port || pw.front() == '/' ||
            pw.find_first_of(" \t/:") != std::string_view::npos)
          return std::nullopt;
        const Hit h{at, at + pw.size()};
        if (!maskable(s, h) || never_secret(pw) || std::none_of(pw.begin(), pw.end(), [](char ch) { return text::is_alnum(ch); }))
          return std::nullopt;
        return h;
      }
    } else {
      while (u_end < s.size() && !is_ws(s[u_end]) && s[u_end] != '/' && s[u_end] != ':' && s[u_end] != '`' && s[u_end] != ',')
        ++u_end;
      user = s.substr(k, u_end - k);
    }
    const size_t sep = skip_blanks(s, u_end);
    // A bare pair follows a linking word or the login word itself, its user in lower case.
    const bool bare_ok = quoted || (linked && std::none_of(user.begin(), user.end(), [](char ch) { return is_upper_ascii(ch); }));
    if (user_word(user) && bare_ok && !linking_word(user) && sep < s.size() &&
        (s[sep] == '/' || (!quoted && s[sep] == ':' && sep == u_end))) {
      size_t v = s[sep] == ':' ? sep + 1 : skip_blanks(s, sep + 1);
      if (v < s.size() && s[v] == '/') return std::nullopt;  // a URL's "://"
      Hit h{v, v};
      if (v < s.size() && s[v] == '`') {
        auto lit = literal_at(s, v);
        if (!lit) return std::nullopt;
        h = *lit;
      } else {
        while (h.end < s.size() && !is_ws(s[h.end]) && s[h.end] != '`' && s[h.end] != ',' && s[h.end] != ')') ++h.end;
        while (h.end > h.start && (s[h.end - 1] == '.' || s[h.end - 1] == ';')) --h.end;
      }
      const std::string_view pw = s.substr(h.start, h.end - h.start);
      if (!maskable(s, h) || never_secret(pw) || pw.find("://") != std::string_view::npos ||
          std::none_of(pw.begin(), pw.end(), [](char ch) { return text::is_alnum(ch); }))
        return std::nullopt;
      return h;
    }
    // A linking word before the pair ("as", "is", "with", "the", "default"); a stop ends the
    // clause.
    if (quoted || u_end == k || std::string_view(".!?;").find(s[u_end - 1]) != std::string_view::npos) return std::nullopt;
    linked = linking_word(user);
    k = u_end;
  }
  return std::nullopt;
}

namespace {

// A Markdown table's cells: the text between its pipes, blanks and code quotes trimmed.
std::vector<Hit> table_cells(std::string_view s, size_t line, size_t end) {
  std::vector<Hit> cells;
  size_t k = skip_blanks(s, line);
  if (k >= end || s[k] != '|') return cells;
  for (++k; k < end;) {
    size_t e = k;
    while (e < end && s[e] != '|') {
      if (s[e] == '\\' && e + 1 < end) ++e;
      ++e;
    }
    if (e >= end) break;  // the text after the last pipe is no cell
    size_t a = skip_blanks(s, k), b = skip_blanks_back(s, e);
    if (b > a + 1 && s[a] == '`' && s[b - 1] == '`') ++a, --b;
    cells.push_back(Hit{a, std::max(a, b)});
    k = e + 1;
  }
  return cells;
}

size_t line_end_at(std::string_view s, size_t i) { return std::min(s.find_first_of("\r\n", i), s.size()); }

bool separator_row(std::string_view s, size_t line, size_t end) {
  bool dash = false;
  for (size_t k = line; k < end; ++k) {
    if (s[k] == '-') dash = true;
    else if (s[k] != '|' && s[k] != ':' && s[k] != ' ' && s[k] != '\t') return false;
  }
  return dash;
}

// A header cell that names a secret ("Password", "API key", "Secret").
bool secret_header(std::string_view h) {
  if (h.empty() || h.size() > 48) return false;
  std::string k(h);
  for (char& c : k)
    if (c == ' ' || c == '-') c = '_';
  return secret_key_strength(k) == KeyStrength::named && names_the_secret(vesk::text::name_parts(k));
}

}  // namespace

std::vector<Hit> table_row(std::string_view s, size_t i, TableHeader& table) {
  std::vector<Hit> out;
  const size_t line = skip_blanks_back(s, i);
  const bool continues = table.row_end != 0 && past_line_end(s, table.row_end) == line;
  const size_t end = line_end_at(s, i);
  if (separator_row(s, i, end)) {
    // The row before holds the header: which of its columns name a secret.
    table.secret_columns.clear();
    if (continues) {
      const std::vector<Hit> head = table_cells(s, table.last_row, table.row_end);
      for (size_t c = 0; c < head.size() && c < 64; ++c)
        if (secret_header(s.substr(head[c].start, head[c].end - head[c].start))) table.secret_columns.push_back(c);
    }
  } else if (!continues) {
    table.secret_columns.clear();
  } else if (!table.secret_columns.empty()) {
    const std::vector<Hit> cells = table_cells(s, i, end);
    for (size_t c : table.secret_columns) {
      if (c >= cells.size()) continue;
      const Hit& h = cells[c];
      const std::string_view v = s.substr(h.start, h.end - h.start);
      if (!maskable(s, h) || v == "-" || never_secret(v) || readable_in_code(v)) continue;
      out.push_back(h);
    }
  }
  table.last_row = i;
  table.row_end = end;
  return out;
}

}  // namespace vesk::code_domain::redaction
