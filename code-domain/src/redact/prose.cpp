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
    for (std::string_view v : {"set ", "change ", "update ", "configure ", "rotate ", "reset ", "switch "})
      if (const size_t at = head.find(v); at != std::string::npos && (at == 0 || !is_word_char(head[at - 1]))) verb = true;
    if (!verb) return std::nullopt;
  }
  const KeyStrength strength = w == 0 ? KeyStrength::none : secret_key_strength(key);
  if (strength == KeyStrength::none) return std::nullopt;
  auto lit = literal_at(s, skip_blanks(s, j + w));
  if (!lit && to) {
    // "rotate api key to x9Fq2LwQ", as a commit subject says it: a bare word that reads as a
    // credential, long enough not to be a version or an algorithm's name (sha256).
    const size_t v = skip_blanks(s, j + w);
    size_t e = v;
    while (e < s.size() && is_token68_char(s[e])) ++e;
    while (e > v && (s[e - 1] == '.' || s[e - 1] == '=')) --e;
    const Hit h{v, e};
    if (e >= v + 8 && maskable(s, h) && credential_run(s.substr(v, e - v))) return h;
    return std::nullopt;
  }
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
  if (a > i + n && (s[a] == '`' || s[a] == '"' || s[a] == '\'')) {
    auto lit = literal_at(s, a);
    if (!lit || !maskable(s, *lit)) return out;
    const std::string_view v = s.substr(lit->start, lit->end - lit->start);
    if (v.find(' ') != std::string_view::npos || std::string_view("-$%{<").find(v.front()) != std::string_view::npos ||
        names_a_secret_itself(v) || kept_by_value(strength, false, s, *lit, word) || readable_in_code(v))
      return out;
    // A bare "token" names a parser's or a pointer's token as well ("unexpected token 'foo'"):
    // only a value reading as a credential is one.
    if (const auto parts = vesk::text::name_parts(word);
        parts.size() == 1 && (parts[0] == "TOKEN" || parts[0] == "TOKENS") && !loose_secret(v))
      return out;
    const size_t after = skip_blanks(s, lit->end + 1);
    if (after < s.size() && std::string_view(".,;:!?)\r\n").find(s[after]) == std::string_view::npos &&
        !word_at(s, after, "and") && !word_at(s, after, "or") && !word_at(s, after, "for") && !word_at(s, after, "to") &&
        !word_at(s, after, "in"))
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
// "sign in with", "The admin account is"): the pair they give is a user and a password. An
// account's word names what a sentence may also merely describe: it gives only a pair written
// in marked spans (`root` / `x`, **admin** / **x**).
bool login_word(std::string_view s, size_t i, size_t& end, bool& marked_only) {
  size_t n = 0;
  while (i + n < s.size() && n < 12 && text::is_alpha(s[i + n])) ++n;
  // Most words are refused on their length, before their letters are compared.
  if (n != 3 && n != 4 && n != 5 && n != 6 && n != 7 && n != 8 && n != 10 && n != 11) return false;
  const std::string_view w = s.substr(i, n);
  end = i + n;
  marked_only = false;
  if (text::iequals(w, "login") || text::iequals(w, "logins") || text::iequals(w, "credentials") ||
      text::iequals(w, "credential"))
    return true;
  if (text::iequals(w, "account") || text::iequals(w, "accounts")) {
    marked_only = true;
    return true;
  }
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

// The names of a login form's two fields ("username/password", "email / password"): a sentence
// describing the form, not a pair.
bool user_field(std::string_view user) {
  for (std::string_view f : {"user", "username", "user_name", "userid", "email", "e-mail", "login", "name", "account", "id"})
    if (text::iequals(user, f)) return true;
  return false;
}

bool field_names(std::string_view user, std::string_view pw) { return user_field(user) && names_a_secret_itself(pw); }

// A marked span of prose at k: a code span (`x`) or an emphasis (**x**, *x*, __x__, _x_), its
// content (a code span inside an emphasis taken as the value) and where its marks end.
struct Marked {
  Hit content;
  size_t after = 0;
};

std::optional<Marked> marked_span(std::string_view s, size_t k) {
  if (k >= s.size()) return std::nullopt;
  if (s[k] == '`') {
    auto lit = literal_at(s, k);
    if (!lit) return std::nullopt;
    return Marked{*lit, lit->end + 1};
  }
  if (s[k] != '*' && s[k] != '_') return std::nullopt;
  const char m = s[k];
  const size_t n = k + 1 < s.size() && s[k + 1] == m ? 2 : 1;
  const size_t a = k + n;
  if (a >= s.size() || is_ws(s[a]) || s[a] == m) return std::nullopt;
  size_t e = a;
  while (e < s.size() && e - a < 128 && s[e] != m && s[e] != '\n' && s[e] != '\r') ++e;
  if (e >= s.size() || s[e] != m || is_ws(s[e - 1])) return std::nullopt;
  if (n == 2 && (e + 1 >= s.size() || s[e + 1] != m)) return std::nullopt;
  const size_t after = e + n;
  // An emphasis closes before no word character (`snake_case_name` holds none).
  if (after < s.size() && is_word_char(s[after])) return std::nullopt;
  Hit c{a, e};
  if (e > a + 1 && s[a] == '`' && s[e - 1] == '`') ++c.start, --c.end;
  return Marked{c, after};
}

// A password worth masking: neither empty nor readable, with a letter or digit, no URL.
std::optional<Hit> password_of_pair(std::string_view s, const Hit& h) {
  const std::string_view pw = s.substr(h.start, h.end - h.start);
  if (!maskable(s, h) || never_secret(pw) || pw.find("://") != std::string_view::npos ||
      std::none_of(pw.begin(), pw.end(), [](char ch) { return text::is_alnum(ch); }))
    return std::nullopt;
  return h;
}

// The password of a pair written in one span (`admin / changeme`, `admin:changeme`): the part
// after the separator; digits alone after ':' are a port (`localhost:8000`).
std::optional<Hit> pair_in_one_span(std::string_view s, const Hit& span) {
  const std::string_view user = s.substr(span.start, span.end - span.start);
  const size_t cut = user.find_first_of("/:");
  if (cut == std::string_view::npos) return std::nullopt;
  const std::string_view u = text::trim(user.substr(0, cut));
  const std::string_view rest = user.substr(cut + 1);
  size_t lead = 0;
  while (lead < rest.size() && is_ws(rest[lead])) ++lead;
  const std::string_view pw = text::trim(rest);
  const size_t at = span.start + cut + 1 + lead;
  const bool port = user[cut] == ':' && std::all_of(pw.begin(), pw.end(), [](char ch) { return text::is_digit(ch); });
  // A path in one span (`controllers/user.js`) is no pair.
  const bool path = user[cut] == '/' && lead == 0 && cut > 0 && !is_ws(user[cut - 1]) && pw.find('.') != std::string_view::npos;
  if (!user_word(u) || linking_word(u) || pw.empty() || port || path || pw.front() == '/' ||
      pw.find_first_of(" \t/:") != std::string_view::npos || field_names(u, pw))
    return std::nullopt;
  return password_of_pair(s, Hit{at, at + pw.size()});
}

// Whether a bare pair reads as one rather than as two words of a sentence ("storing/retrieving
// JWT", "the dev/test route"): its password reads as a credential, or the pair ends its clause
// (a stop, a bracket, the line's end, or a word that goes on about the login: "to", "for", "and").
bool reads_as_pair(std::string_view s, std::string_view pw, size_t end) {
  if (credential_run(pw)) return true;
  const size_t a = skip_blanks(s, end);
  if (a >= s.size() || std::string_view(".,;:!?()\r\n").find(s[a]) != std::string_view::npos) return true;
  if (s[a] == '-' && a + 1 < s.size() && is_ws(s[a + 1])) return true;
  for (std::string_view w : {"to", "for", "and", "or", "in", "on", "at", "then", "if", "when", "by", "from", "as"})
    if (word_at(s, a, w)) return true;
  return false;
}

std::optional<Hit> login_pair(std::string_view s, size_t i) {
  size_t k = 0;
  bool marked_only = false;
  if (!login_word(s, i, k, marked_only)) return std::nullopt;
  // The pair follows within the clause: past a few linking words, a colon or a stop.
  const size_t limit = std::min(s.size(), k + 96);
  bool linked = false;  // the word before is a linking word or a colon
  bool as = false;      // the word before is "as": an identity follows
  for (int words = 0; k < limit && words < 4; ++words) {
    k = skip_blanks(s, k);
    if (k < s.size() && (s[k] == ':' || s[k] == ',')) k = skip_blanks(s, k + 1), linked = true;
    // A table's cell ends the clause.
    if (k >= limit || s[k] == '\n' || s[k] == '\r' || s[k] == '.' || s[k] == '|') return std::nullopt;
    // `user` / `password`, **user** / **password**, or user / password.
    if (auto m = marked_span(s, k)) {
      const std::string_view user = s.substr(m->content.start, m->content.end - m->content.start);
      if (user.find_first_of("/:") != std::string_view::npos) return pair_in_one_span(s, m->content);
      if (!user_word(user) || linking_word(user)) return std::nullopt;
      const size_t sep = skip_blanks(s, m->after);
      if (sep >= s.size()) return std::nullopt;
      size_t v = 0;
      bool marked_password = false;
      if (s[sep] == '/') {
        v = skip_blanks(s, sep + 1);
      } else if ((word_at(s, sep, "with") || word_at(s, sep, "and")) && (as || user.find('@') != std::string_view::npos)) {
        // "Sign in as `x` with `y`", "Sign in with `a@b.c` and `y`": the second span is the password.
        v = skip_blanks(s, sep + (s[sep] == 'w' ? 4 : 3));
        marked_password = true;
      } else {
        return std::nullopt;
      }
      if (v >= s.size() || s[v] == '/') return std::nullopt;
      Hit h{v, v};
      size_t pw_after = v;
      if (auto p = marked_span(s, v)) {
        h = p->content;
        pw_after = p->after;
      } else {
        if (marked_password || marked_only) return std::nullopt;
        while (h.end < s.size() && !is_ws(s[h.end]) && s[h.end] != '`' && s[h.end] != ',' && s[h.end] != ')') ++h.end;
        while (h.end > h.start && (s[h.end - 1] == '.' || s[h.end - 1] == ';')) --h.end;
      }
      const std::string_view pw = s.substr(h.start, h.end - h.start);
      if (pw.find_first_of(" \t") != std::string_view::npos || field_names(user, pw)) return std::nullopt;
      // A second span given by "with" or "and" ends the clause ("… and `github` providers" names two things).
      if (marked_password && !reads_as_pair(s, pw, pw_after)) return std::nullopt;
      return password_of_pair(s, h);
    }
    size_t u_end = k;
    while (u_end < s.size() && !is_ws(s[u_end]) && s[u_end] != '/' && s[u_end] != ':' && s[u_end] != '`' && s[u_end] != ',')
      ++u_end;
    const std::string_view user = s.substr(k, u_end - k);
    const size_t sep = skip_blanks(s, u_end);
    // A bare pair follows a linking word or the login word itself, its user in lower case.
    const bool bare_ok = !marked_only && linked && std::none_of(user.begin(), user.end(), [](char ch) { return is_upper_ascii(ch); });
    if (user_word(user) && bare_ok && !linking_word(user) && sep < s.size() &&
        (s[sep] == '/' || (s[sep] == ':' && sep == u_end))) {
      size_t v = s[sep] == ':' ? sep + 1 : skip_blanks(s, sep + 1);
      if (v < s.size() && s[v] == '/') return std::nullopt;  // a URL's "://"
      Hit h{v, v};
      if (auto p = marked_span(s, v)) {
        h = p->content;
      } else {
        while (h.end < s.size() && !is_ws(s[h.end]) && s[h.end] != '`' && s[h.end] != ',' && s[h.end] != ')') ++h.end;
        while (h.end > h.start && (s[h.end - 1] == '.' || s[h.end - 1] == ';')) --h.end;
        if (!reads_as_pair(s, s.substr(h.start, h.end - h.start), h.end)) return std::nullopt;
      }
      if (field_names(user, s.substr(h.start, h.end - h.start))) return std::nullopt;
      return password_of_pair(s, h);
    }
    // A linking word before the pair ("as", "is", "with", "the", "default"); a stop ends the
    // clause.
    if (u_end == k || std::string_view(".!?;").find(s[u_end - 1]) != std::string_view::npos) return std::nullopt;
    linked = linking_word(user);
    as = text::iequals(user, "as");
    k = u_end;
  }
  return std::nullopt;
}

// The password an HTTP client's command line gives with its user option (`curl -u admin:x`,
// `curl --user "admin:x"`, `http -a admin:x`), as a shell session or a script in prose shows it.
std::optional<Hit> command_credential(std::string_view s, size_t i) {
  if (i < 2 || s[i - 1] != '-') return std::nullopt;
  const bool long_option = s[i - 2] == '-';
  const size_t dash = long_option ? i - 2 : i - 1;
  if (dash == 0 || !(is_ws(s[dash - 1]) || s[dash - 1] == '"' || s[dash - 1] == '\'')) return std::nullopt;
  size_t n = token_run(s, i);
  const std::string_view option = s.substr(i, n);
  if (long_option ? option != "user" && option != "proxy-user" && option != "auth"
                  : option != "u" && option != "U" && option != "a")
    return std::nullopt;
  // The command is an HTTP client's, whose user option takes user:password (a container's
  // `-u 1000:1000` is a user and a group).
  const auto line = line_start(s, i, 512);
  if (!line) return std::nullopt;
  const std::string_view head = s.substr(*line, dash - *line);
  bool client = false;
  for (size_t w = 0; w < head.size() && !client;) {
    while (w < head.size() && !text::is_alpha(head[w])) ++w;
    size_t e = w;
    while (e < head.size() && (text::is_alnum(head[e]) || head[e] == '_' || head[e] == '-')) ++e;
    const std::string_view word = head.substr(w, e - w);
    for (std::string_view c : {"curl", "wget", "http", "https", "xh", "curlie"})
      client = client || (word == c && (e >= head.size() || !(head[e] == ':' || head[e] == '.')));
    w = e;
  }
  if (!client) return std::nullopt;
  size_t v = i + n;
  if (v < s.size() && s[v] == '=') ++v;
  else if (v = skip_blanks(s, v); v == i + n) return std::nullopt;
  char q = 0;
  if (v < s.size() && (s[v] == '"' || s[v] == '\'')) q = s[v++];
  size_t e = v;
  while (e < s.size() && !is_ws(s[e]) && s[e] != '"' && s[e] != '\'' && s[e] != '`' && s[e] != q) ++e;
  const std::string_view value = s.substr(v, e - v);
  const size_t colon = value.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const Hit h{v + colon + 1, e};
  const std::string_view pw = s.substr(h.start, h.end - h.start);
  // The names of the fields stand for them (`username:password`, `api_user:token`).
  if (user_field(value.substr(0, colon))) return std::nullopt;
  if (pw.empty() || pw.front() == '/' || std::string_view("$<{%").find(pw.front()) != std::string_view::npos ||
      std::all_of(pw.begin(), pw.end(), [](char ch) { return text::is_digit(ch); }) || placeholder_value(pw) ||
      names_a_secret_itself(pw) || !maskable(s, h))
    return std::nullopt;
  return h;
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

// How a header cell names the credential of its rows: by itself ("Password", "API key",
// "Secret", "Access token"); only by its cells' shape (a bare "Token", which a lexer's or a search
// syntax's table names as well, unless the table names an account beside it); or not at all.
KeyStrength secret_header(std::string_view h) {
  if (h.empty() || h.size() > 48) return KeyStrength::none;
  std::string k(h);
  for (char& c : k)
    if (c == ' ' || c == '-') c = '_';
  const std::vector<std::string> parts = vesk::text::name_parts(k);
  if (secret_key_strength(k) != KeyStrength::named || !names_the_secret(parts)) return KeyStrength::none;
  const bool token = parts.back() == "TOKEN" || parts.back() == "TOKENS";
  if (!token) return KeyStrength::named;
  for (size_t p = 0; p + 1 < parts.size(); ++p)
    if (qualifies_a_credential(parts[p])) return KeyStrength::named;
  return KeyStrength::by_value;
}

// A header cell naming the account a row is ("User", "Username", "Email", "Login").
bool account_header(std::string_view h) {
  if (h.empty() || h.size() > 48) return false;
  for (const std::string& p : vesk::text::name_parts(h))
    for (std::string_view w : {"USER", "USERNAME", "EMAIL", "LOGIN", "ACCOUNT"})
      if (p == w) return true;
  return false;
}

}  // namespace

std::vector<Hit> table_row(std::string_view s, size_t i, TableHeader& table) {
  std::vector<Hit> out;
  const size_t line = skip_blanks_back(s, i);
  const bool continues = table.row_end != 0 && past_line_end(s, table.row_end) == line;
  const size_t end = line_end_at(s, i);
  if (separator_row(s, i, end)) {
    // The row before holds the header: which of its columns name a secret, and how.
    table.secret_columns.clear();
    if (continues) {
      const std::vector<Hit> head = table_cells(s, table.last_row, table.row_end);
      bool account = false;
      for (const Hit& c : head) account = account || account_header(s.substr(c.start, c.end - c.start));
      for (size_t c = 0; c < head.size() && c < 64; ++c) {
        const KeyStrength named = secret_header(s.substr(head[c].start, head[c].end - head[c].start));
        if (named != KeyStrength::none) table.secret_columns.push_back({c, named == KeyStrength::by_value && !account});
      }
    }
  } else if (!continues) {
    table.secret_columns.clear();
  } else if (!table.secret_columns.empty()) {
    const std::vector<Hit> cells = table_cells(s, i, end);
    for (const TableHeader::Column& c : table.secret_columns) {
      if (c.index >= cells.size()) continue;
      const Hit& h = cells[c.index];
      const std::string_view v = s.substr(h.start, h.end - h.start);
      if (!maskable(s, h) || v == "-" || never_secret(v) || readable_in_code(v)) continue;
      // A lexer's token name reads as a credential by its digits (`kw_if2`); an account's token is long.
      if (c.by_value && (v.size() < 16 || !loose_secret(v))) continue;
      out.push_back(h);
    }
  }
  table.last_row = i;
  table.row_end = end;
  return out;
}

}  // namespace vesk::code_domain::redaction
