// The readable shapes: text a literal holds that reads as no secret, whatever name it is
// given, or only where the name marks a secret by its value.
#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <vector>

#include "redact/redaction.hpp"

namespace vesk::code_domain::redaction {

bool key_like(std::string_view v);

// A value a name marked only by its last KEY keeps in code: a word or a few joined by '-', '_',
// '.' or spaces, without digits or a run of capitals ("email", "album-table-columns",
// "createdAt"), as a column or storage key is; a credential holds digits or mixed runs.
bool plain_value(std::string_view v) {
  if (v.empty()) return false;
  bool letter = false;
  for (size_t k = 0; k < v.size(); ++k) {
    const char c = v[k];
    if (text::is_alpha(c)) {
      letter = true;
      if (k > 0 && is_upper_ascii(c) && is_upper_ascii(v[k - 1])) return false;
    } else if (c != '-' && c != '_' && c != '.' && c != ' ') {
      return false;
    }
  }
  return letter;
}

// A literal that reads as a number ("3600", "-1", "0.5").
bool number_value(std::string_view v) {
  if (v.starts_with('-')) v.remove_prefix(1);
  bool digit = false, dot = false;
  for (char c : v) {
    if (text::is_digit(c)) digit = true;
    else if (c == '.' && !dot) dot = true;
    else return false;
  }
  return digit;
}

// A switch word ("true", "off", "none"): a flag's setting, never a credential.
bool switch_value(std::string_view v) {
  constexpr std::string_view kWords[] = {"true", "false", "yes", "no", "on", "off",
                                         "null", "none", "nil", "undefined"};
  return std::any_of(std::begin(kWords), std::end(kWords), [&](std::string_view w) { return text::iequals(v, w); });
}

// A sentence: words of letters joined by single spaces, opening with a capital or closing
// with a stop ("Invalid or expired token.", "Show the key"), as a message or a label is.
bool sentence_value(std::string_view v) {
  size_t words = 0, letters = 0;
  bool placeholder = false, number = false;
  for (size_t k = 0; k < v.size(); ++k) {
    const char c = v[k];
    const bool word_start = k == 0 || v[k - 1] == ' ';
    // A format placeholder (`{0}`, `{name}`, `%s`) or a number standing as a word of its own
    // ("at least {0} characters", "at least 8 characters").
    if (word_start && (c == '{' || c == '%' || text::is_digit(c))) {
      size_t e = k + 1;
      if (c == '{') {
        while (e < v.size() && e - k <= 32 && (is_word_char(v[e]) || v[e] == ':')) ++e;
        if (e >= v.size() || v[e] != '}') return false;
        ++e;
      } else if (c == '%') {
        if (e >= v.size() || !text::is_alpha(v[e])) return false;
        ++e;
      } else {
        while (e < v.size() && text::is_digit(v[e])) ++e;
      }
      if (e < v.size() && std::string_view(" .,!?:;)").find(v[e]) == std::string_view::npos) return false;
      (c == '{' || c == '%' ? placeholder : number) = true;
      k = e - 1;
      continue;
    }
    if (text::is_alpha(c)) {
      if (k == 0 || v[k - 1] == ' ' || v[k - 1] == '(') ++words;
      ++letters;
    } else if (c == ' ') {
      if (k == 0 || v[k - 1] == ' ') return false;
    } else if (std::string_view(".,!?:;'()-").find(c) == std::string_view::npos) {
      return false;
    }
  }
  if (words < 2 || letters < 4) return false;
  const bool stop = std::string_view(".!?:").find(v.back()) != std::string_view::npos;
  // A number among capitalised words may be a passphrase ("Summer 2024 Rocks"); a message that
  // holds one says so with a placeholder or its closing stop.
  // A hint in lower case after its first word ("At least 8 characters") is a message as well.
  const bool lower_tail = std::none_of(v.begin() + 1, v.end(), is_upper_ascii);
  if (number && !placeholder) return words >= 3 && (stop || lower_tail);
  return is_upper_ascii(v.front()) || stop;
}

// A longer message: five or more words with spaces between them, four of them words of
// letters, and no word mixing letters with digits ("Length should be 8-70 characters and
// include: 1 digit"), whatever its digits and signs.
bool message_value(std::string_view v) {
  size_t tokens = 0, words = 0;
  for (size_t k = 0; k < v.size();) {
    while (k < v.size() && v[k] == ' ') ++k;
    if (k >= v.size()) break;
    size_t e = k;
    bool letter = false, digit = false, other = false;
    while (e < v.size() && v[e] != ' ') {
      const char c = v[e++];
      if (text::is_alpha(c)) letter = true;
      else if (text::is_digit(c)) digit = true;
      else if (std::string_view(".,!?:;'()-/\"").find(c) == std::string_view::npos) other = true;
    }
    if ((letter && digit) || other) return false;
    ++tokens;
    if (letter && e - k >= 2) ++words;
    k = e;
  }
  return tokens >= 5 && words >= 4;
}

// A message that names no secret, or of seven words or more: a short phrase that names one ("my
// super secret signing password") is a sample passphrase where a name gives it as the secret.
bool plain_message_value(std::string_view v) {
  return message_value(v) && (!may_name_a_secret(v) || std::count(v.begin(), v.end(), ' ') >= 6);
}

// A rule list: two or more lower-case rules joined by '|', each perhaps with ':' and its
// arguments ("required|min:6", "nullable|string|max:255").
bool rule_list_value(std::string_view v) {
  if (v.size() > 256 || v.find('|') == std::string_view::npos) return false;
  size_t rules = 0;
  for (size_t k = 0; k <= v.size();) {
    const size_t e = std::min(v.find('|', k), v.size());
    const std::string_view r = v.substr(k, e - k);
    const size_t colon = std::min(r.find(':'), r.size());
    if (colon < 2 || !std::all_of(r.begin(), r.begin() + colon, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
      return false;
    if (!std::all_of(r.begin() + colon, r.end(),
                     [](char c) { return text::is_alnum(c) || std::string_view(":,._-").find(c) != std::string_view::npos; }))
      return false;
    ++rules;
    k = e + 1;
  }
  return rules >= 2;
}

// A duration ("24h", "15m", "1h30m", "500ms", "7d"): numbers each followed by a unit.
bool duration_value(std::string_view v) {
  if (v.empty() || v.size() > 16 || !text::is_digit(v.front())) return false;
  for (size_t k = 0; k < v.size();) {
    size_t e = k;
    while (e < v.size() && text::is_digit(v[e])) ++e;
    if (e == k) return false;
    size_t u = e;
    while (u < v.size() && text::is_alpha(v[u])) ++u;
    const std::string_view unit = v.substr(e, u - e);
    constexpr std::string_view kUnits[] = {"ns", "us", "ms", "s", "m", "h", "d", "w", "y", "sec", "min"};
    if (std::find(std::begin(kUnits), std::end(kUnits), unit) == std::end(kUnits)) return false;
    k = u;
  }
  return true;
}

// An identifier of code: lower-case words of two to fourteen letters joined by '_', '-' or '.',
// a leading '_' allowed ("same-origin", "client_secret_basic", "_two_factor_provider").
bool identifier_value(std::string_view v) {
  while (!v.empty() && v.front() == '_') v.remove_prefix(1);
  if (!key_like(v)) return false;
  // Words, not a token's run of letters (`tok_live_abcdefghijklmnop`).
  size_t run = 0;
  for (char c : v) {
    run = text::is_alpha(c) ? run + 1 : 0;
    if (run > 14) return false;
  }
  return true;
}

// A dotted path of code, a module or a class ("oauth2_provider.generators.ClientSecretGenerator",
// "com.example.auth.TokenFilter"): three identifiers or more joined by '.', or two ending in a
// class's name, each holding lower case. Each is words of letters, digits only closing a word before '_' or its end
// ("oauth2"), no word longer than words run (`tok_live_abcdefghijklmnop`) and no lone letter
// after a capital, as base64 runs hold them (a JWT's `eyJhbGciOi...`).
bool dotted_path_segment(std::string_view g) {
  while (!g.empty() && g.front() == '_') g.remove_prefix(1);
  // A constant's name in capitals (`process.env.DB_PASSWORD`) is a value read, not a class.
  if (g.empty() || !text::is_alpha(g.front()) || std::none_of(g.begin(), g.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    return false;
  for (size_t k = 0; k < g.size();) {
    const char c = g[k];
    size_t e = k;
    if (c == '_') {
      if (k + 1 >= g.size() || g[k + 1] == '_') return false;
      ++k;
      continue;
    }
    if (text::is_digit(c)) {
      while (e < g.size() && text::is_digit(g[e])) ++e;
      if (e < g.size() && g[e] != '_') return false;
    } else if (c >= 'a' && c <= 'z') {
      while (e < g.size() && g[e] >= 'a' && g[e] <= 'z') ++e;
      if (e - k > 14) return false;
      if (e - k == 1 && k > 0 && is_upper_ascii(g[k - 1])) return false;
    } else if (is_upper_ascii(c)) {
      while (e < g.size() && is_upper_ascii(g[e])) ++e;
    } else {
      return false;
    }
    k = e;
  }
  return true;
}

bool dotted_path_value(std::string_view v) {
  if (v.size() > 160 || v.find('.') == std::string_view::npos) return false;
  size_t segments = 0;
  std::string_view last;
  for (size_t k = 0; k <= v.size();) {
    const size_t e = std::min(v.find('.', k), v.size());
    last = v.substr(k, e - k);
    if (!dotted_path_segment(last)) return false;
    ++segments;
    k = e + 1;
  }
  return segments >= 3 || (segments == 2 && last.size() >= 2 && is_upper_ascii(last[0]) && last[1] >= 'a' && last[1] <= 'z');
}

// An identifier holding no secret's word: one that does ('test_password', 'my-api-key') is a
// sample secret where the name gives it as one.
bool word_identifier_value(std::string_view v) { return identifier_value(v) && !may_name_a_secret(v); }

// An enum-like token in capitals and digits ("RS256", "HS512", "A256GCM"), as an algorithm or
// a mode is named.
bool enum_token_value(std::string_view v) {
  if (v.size() < 2 || v.size() > 12 || !is_upper_ascii(v.front())) return false;
  return std::all_of(v.begin(), v.end(), [](char c) { return is_upper_ascii(c) || text::is_digit(c) || c == '_'; });
}

// A type's name: capitalised words (digits only between two of them), or a lone capital before
// one ("IToken", "KeyLike", "Uint8Array").
bool type_name_value(std::string_view v) {
  if (v.size() < 3 || v.size() > 48 || !is_upper_ascii(v.front())) return false;
  size_t words = 0;
  for (size_t k = 0; k < v.size();) {
    if (text::is_digit(v[k])) {
      size_t e = k;
      while (e < v.size() && text::is_digit(v[e])) ++e;
      if (k == 0 || e >= v.size() || !text::is_alpha(v[k - 1]) || !is_upper_ascii(v[e])) return false;
      k = e;
      continue;
    }
    if (!is_upper_ascii(v[k])) return false;
    size_t e = k + 1;
    while (e < v.size() && v[e] >= 'a' && v[e] <= 'z') ++e;
    ++words;
    k = e;
  }
  return words >= 2;
}

// What a quote pair spans in code that is no literal: a template that computes its text
// (`badpassword-${id}`), or the code between two literals that a key inside the first one
// seemed to open ('?apiKey=' . $user->api_key . '&f=json').
bool computed_value(std::string_view s, const Hit& h) {
  const std::string_view v = s.substr(h.start, h.end - h.start);
  if (h.start > 0 && s[h.start - 1] == '`' && v.find("${") != std::string_view::npos) return true;
  const std::string_view t = text::trim(v);
  auto joins = [](std::string_view x) { return x.size() >= 2 && (x[0] == '.' || x[0] == '+') && is_ws(x[1]); };
  return t.size() < v.size() && (joins(t) || (t.size() >= 2 && (t.back() == '.' || t.back() == '+') && is_ws(t[t.size() - 2])));
}

// Words a sample puts where a value goes: YOUR_API_KEY, your-token, password_here,
// "put your unique phrase here", a run of x (xxxxxxxx).
bool filler_value(std::string_view v) {
  if (v.size() < 3 || v.size() > 64) return false;
  if (std::all_of(v.begin(), v.end(), [](char c) { return c == 'x' || c == 'X' || c == '-' || c == '_'; }) &&
      std::count_if(v.begin(), v.end(), [](char c) { return c == 'x' || c == 'X'; }) >= 3)
    return true;
  std::vector<std::string> words;
  for (size_t k = 0; k < v.size();) {
    if (!text::is_alpha(v[k])) {
      ++k;
      continue;
    }
    size_t e = k + 1;
    while (e < v.size() && text::is_alpha(v[e]) && !(is_upper_ascii(v[e]) && !is_upper_ascii(v[e - 1]))) ++e;
    words.push_back(text::ascii_lower(v.substr(k, e - k)));
    k = e;
  }
  return std::find(words.begin(), words.end(), "your") != words.end() || (words.size() >= 2 && words.back() == "here");
}

// A placeholder that stands where a value would be: `<not set>`, `<your-token>`, YOUR_API_KEY.
bool placeholder_value(std::string_view v) {
  if (filler_value(v)) return true;
  if (v.size() < 3 || v.size() > 64 || v.front() != '<' || v.back() != '>') return false;
  return v.substr(1, v.size() - 2).find_first_of("<>\"'`") == std::string_view::npos;
}

// Last parts that make a name the name of a name (apiKeyHeader, TOKEN_PARAM, PASSWORD_FIELD):
// its value is a header, parameter or field name (`X-API-Key`), letters joined by '-', '_'
// or '.', whatever their case.
constexpr std::string_view kNameParts[] = {"HEADER", "HEADERS", "PARAM", "FIELD", "NAME", "LABEL", "CLAIM"};

bool names_a_name(std::string_view key) {
  if (key.empty()) return false;
  const std::vector<std::string> parts = vesk::text::name_parts(key);
  return parts.size() >= 2 && std::find(std::begin(kNameParts), std::end(kNameParts), parts.back()) != std::end(kNameParts);
}

// A literal that spells its own name (AccessToken = "access_token", API_TOKEN = "API_TOKEN"):
// the name a setting or field is kept under, not its value.
bool spells_name(std::string_view key, std::string_view v) {
  if (key.empty() || v.empty() || v.size() > 64) return false;
  if (!std::all_of(v.begin(), v.end(), [](char c) { return is_word_char(c) || c == '-' || c == '.'; })) return false;
  return vesk::text::name_parts(key) == vesk::text::name_parts(v);
}

bool name_value(std::string_view v) {
  if (v.empty() || v.size() > 64 || !text::is_alpha(v.front()) || !text::is_alpha(v.back())) return false;
  for (size_t k = 0; k < v.size(); ++k) {
    const char c = v[k];
    if (text::is_alpha(c)) continue;
    if ((c != '-' && c != '_' && c != '.') || !text::is_alpha(v[k - 1])) return false;
  }
  return true;
}

// A run that reads as a credential rather than a word: six or more characters mixing letters
// with digits, or a capital after lower-case letters inside one word ("Tk9Qz", "hunter22").
bool credential_run(std::string_view v) {
  if (v.size() < 6) return false;
  bool letter = false, digit = false, hump = false;
  for (size_t k = 0; k < v.size(); ++k) {
    if (text::is_alpha(v[k])) letter = true;
    else if (text::is_digit(v[k])) digit = true;
    if (k > 1 && is_upper_ascii(v[k]) && v[k - 1] >= 'a' && v[k - 1] <= 'z' && text::is_digit(v[k - 2])) hump = true;
  }
  return (letter && digit) || hump;
}

// A public key or a certificate; a private key block is the first pass's.
bool public_key_value(std::string_view v) {
  const std::string_view t = text::trim(v);
  return t.starts_with("-----BEGIN ") && t.find("PRIVATE") == std::string_view::npos;
}

// Punctuation without a letter or digit (a character table, "/").
bool punctuation_value(std::string_view v) {
  return !v.empty() && std::none_of(v.begin(), v.end(), [](char c) { return text::is_alnum(c); });
}

// A capitalised label ("Password").
bool label_value(std::string_view v) {
  return v.size() >= 2 && v.size() <= 32 && is_upper_ascii(v[0]) &&
         std::all_of(v.begin() + 1, v.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Runs of at least two word characters (`alnum`: also capitals and digits) joined by `joins`.
size_t word_parts(std::string_view w, std::string_view joins, bool alnum) {
  size_t parts = 0, run = 0;
  for (char c : w) {
    if ((c >= 'a' && c <= 'z') || (alnum && text::is_alnum(c))) {
      ++run;
    } else if (joins.find(c) != std::string_view::npos) {
      if (run < 2) return 0;
      ++parts, run = 0;
    } else {
      return 0;
    }
  }
  return run >= 2 ? parts + 1 : 0;
}

// A path of words ("prod/db/credentials", "/var/run").
bool path_value(std::string_view p) {
  if (p.size() > 256) return false;
  if (p.starts_with("./") || p.starts_with("../") || p.starts_with("~/") || p.starts_with("/")) {
    p.remove_prefix(p.find('/') + 1);
    return p.empty() || word_parts(p, "/_-.", true) >= 1;
  }
  return p.find('/') != std::string_view::npos && word_parts(p, "/_-", false) >= 2;
}

// A URL without user-info.
bool url_value(std::string_view v) {
  const size_t sep = v.find("://");
  if (sep == std::string_view::npos || v.find_first_of(" \t") != std::string_view::npos) return false;
  const size_t auth_end = v.find_first_of("/?#", sep + 3);
  return v.substr(sep + 3, auth_end == std::string_view::npos ? std::string_view::npos : auth_end - sep - 3).find('@') ==
         std::string_view::npos;
}

// A template whose fixed text, without the placeholders, holds no credential (`Bearer ${t}`,
// "token-{}").
bool template_value(std::string_view v) {
  if (v.find('{') == std::string_view::npos && v.find('%') == std::string_view::npos) return false;
  bool placeholder = false;
  std::string fixed;
  for (size_t k = 0; k < v.size(); ++k) {
    if (v[k] == '{' || (v[k] == '$' && k + 1 < v.size() && v[k + 1] == '{')) {
      const size_t close = v.find('}', k);
      if (close == std::string_view::npos) return false;
      placeholder = true, k = close, fixed.push_back(' ');
    } else if (v[k] == '%' && k + 1 < v.size() && text::is_alpha(v[k + 1])) {
      placeholder = true, ++k, fixed.push_back(' ');
    } else {
      fixed.push_back(v[k]);
    }
  }
  if (!placeholder) return false;
  for (size_t k = 0; k < fixed.size();) {
    size_t e = k;
    while (e < fixed.size() && (is_word_char(fixed[e]))) ++e;
    if (credential_run(std::string_view(fixed).substr(k, e - k)) || e - k >= 20) return false;
    k = e == k ? k + 1 : e;
  }
  return true;
}

// A literal that is itself a secret's name ("password", "api_key", "X-Api-Token"): a key or a
// type given by name, not a value.
bool names_a_secret_itself(std::string_view v) {
  return v.size() <= 64 && !v.empty() && text::is_alpha(v.front()) &&
         std::all_of(v.begin(), v.end(), [](char c) { return text::is_alpha(c) || c == '_' || c == '-' || c == '.'; }) &&
         is_secret_key_name(v);
}

bool key_like(std::string_view v);

// A name whose last part says it holds a key or a name (TOKEN_KEY, SECRET_NAME).
bool names_a_key(std::string_view key);
// Beside the key a setter is given, a key or a secret's own name is one more name:
// `setItem('token_key', 'auth_token')`, `set('type', 'password')`.
bool loose_name(std::string_view v) { return names_a_secret_itself(v) || key_like(v); }

// An identifier-like key: lower-case words of two letters or more joined by '_', '-' or '.'
// ("auth_token", "plugin_slug", "x-api-key").
bool key_like(std::string_view v) {
  if (v.size() > 64 || v.empty()) return false;
  size_t parts = 1, run = 0;
  for (char c : v) {
    if (c >= 'a' && c <= 'z') {
      ++run;
    } else if (c == '_' || c == '-' || c == '.') {
      if (run < 2) return false;
      ++parts, run = 0;
    } else {
      return false;
    }
  }
  return run >= 2 && parts >= 2;
}

// Which names a shape keeps its text readable for: any name of a secret, or only one that marks
// a secret by its value (storageKey, TOKEN_TYPE, a name about a secret such as
// TOKEN_ENDPOINT_AUTH_METHOD), whose value is masked only where it looks like a credential.
enum class Reach : uint8_t { any_name, by_value };

// One shape of readable text. `code`: only in code, where a quoted word is the program's own
// text; in prose the same words may be a credential written out.
struct ReadableShape {
  std::string_view what;
  bool (*reads)(std::string_view v);
  bool code;
  Reach reach;
};

// Every shape of text that reads as no secret, the cheap ones first. A value of one of these
// shapes stays as written in every answer that shows it.
constexpr ReadableShape kReadableShapes[] = {
    {"switch word", switch_value, false, Reach::any_name},        // "true", "off", "none"
    {"duration", duration_value, false, Reach::any_name},         // "24h", "15m"
    {"rule list", rule_list_value, false, Reach::any_name},       // "required|min:6"
    {"placeholder", placeholder_value, false, Reach::any_name},   // "<not set>", YOUR_API_KEY
    {"sentence", sentence_value, false, Reach::any_name},         // "Invalid or expired token."
    {"message", plain_message_value, false, Reach::any_name},     // "Length should be 8-70 characters"
    {"punctuation", punctuation_value, true, Reach::any_name},    // "!#$%&'*+-.^_|~"
    {"label", label_value, true, Reach::any_name},                // "Password"
    {"identifier", word_identifier_value, true, Reach::any_name},  // "same-origin", "_two_factor"
    {"dotted path", dotted_path_value, false, Reach::any_name},   // "oauth2_provider.generators.X"
    {"path", path_value, true, Reach::any_name},                  // "prod/db/credentials"
    {"url", url_value, true, Reach::any_name},                    // "https://api.x.io/v1"
    {"template", template_value, true, Reach::any_name},          // "Bearer ${t}"
    {"public key", public_key_value, true, Reach::any_name},      // "-----BEGIN PUBLIC KEY-----"
    {"plain word", plain_value, false, Reach::by_value},          // "email", "createdAt"
    {"number", number_value, false, Reach::by_value},             // "3600"
    {"enum token", enum_token_value, false, Reach::by_value},     // "RS256"
    {"type name", type_name_value, false, Reach::by_value},       // "IToken", "Uint8Array"
    {"any identifier", identifier_value, true, Reach::by_value},  // "client_secret_basic"
    {"any message", message_value, false, Reach::by_value},       // "ha reimpostato la password utente"
};

bool readable_shape(std::string_view v, bool code, Reach reach) {
  if (v.empty()) return false;
  for (const ReadableShape& r : kReadableShapes)
    if ((code || !r.code) && (reach == Reach::by_value || r.reach == Reach::any_name) && r.reads(v)) return true;
  return false;
}

bool never_secret(std::string_view v) { return readable_shape(v, false, Reach::any_name); }

bool readable_in_code(std::string_view v) {
  for (const ReadableShape& r : kReadableShapes)
    if (r.code && r.reach == Reach::any_name && r.reads(v)) return true;
  return false;
}

bool kept_by_value(KeyStrength strength, bool code, std::string_view s, const Hit& h, std::string_view key) {
  const std::string_view v = s.substr(h.start, h.end - h.start);
  if (readable_shape(v, code, strength == KeyStrength::by_value ? Reach::by_value : Reach::any_name)) return true;
  // What the name tells beside the shape: a key a name says it holds (TOKEN_KEY = "auth_token"),
  // the name spelt as its value (AccessToken = "access_token"), a header or field name after a
  // name made for one (apiKeyHeader = 'X-API-Key').
  if (code && key_like(v) && names_a_key(key)) return true;
  if (spells_name(key, v)) return true;
  if (strength == KeyStrength::by_value && names_a_name(key) && name_value(v)) return true;
  // Credentials named in the plural are a set or a policy for them: a lone word given to one
  // is a mode (`credentials: "include"`, "same-origin", "omit"), not one of the set.
  // Literals listed together are the set itself (`CREDENTIALS = 'guest', 'guest'`).
  const size_t next = skip_blanks(s, h.end + 1);
  const bool listed = next < s.size() && s[next] == ',' && literal_at(s, skip_blanks(s, next + 1));
  if (code && plain_value(v) && v.find_first_of(" \t") == std::string_view::npos && !key.empty() && !listed) {
    const std::vector<std::string> parts = vesk::text::name_parts(key);
    if (!parts.empty() && parts.back() == "CREDENTIALS") return true;
  }
  if (code) return computed_value(s, h);
  // Prose ends a bare value with its sentence's stop ("set token=False.").
  std::string_view core = v;
  while (!core.empty() && std::string_view(".,;:!?").find(core.back()) != std::string_view::npos) core.remove_suffix(1);
  return core.size() < v.size() && (switch_value(core) || placeholder_value(core));
}

// A file a setting names (`file:certs/server.key`, `./secrets/db`, `server.pem`): where a
// secret is kept, not the secret.
bool file_reference(std::string_view v) {
  for (std::string_view scheme : {"file:", "classpath:", "./", "../", "~/"})
    if (v.starts_with(scheme)) return true;
  const size_t dot = v.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = v.substr(dot + 1);
  for (std::string_view e : {"key", "pem", "crt", "cer", "p12", "pfx", "jks", "keystore", "json", "txt"})
    if (ext == e) return true;
  return false;
}

// Verbs a name of code opens with when it names what is done with a secret (getPassword,
// reset-password, validate_token): a method's, a route's or an alias's name, not a value.
constexpr std::string_view kActionVerbs[] = {
    "GET",    "SET",    "IS",      "HAS",     "RESET",   "FORGOT",   "FORGET", "CHANGE",  "UPDATE", "VALIDATE",
    "VERIFY", "CHECK",  "SHOW",    "HIDE",    "CONFIRM", "ENCRYPT",  "DECRYPT", "HASH",   "GENERATE", "CREATE",
    "DELETE", "REMOVE", "SEND",    "LOAD",    "READ",    "FETCH",    "STORE",  "SAVE",    "CLEAR",  "ON",
    "HANDLE", "TOGGLE", "REQUIRE", "REQUEST", "ROTATE",  "REVOKE",   "REFRESH", "EDIT",   "ENTER",  "LOST",
};

// One word holding a secret's own word in any case or spelling ("odGoViperSecret",
// "MYPASSWORD", "my_passwd"): where a secret's name is given it, a sample secret. A name of code
// (a type's, `PasswordResetController`; an action's, `getPassword`, `reset-password`) is none.
bool spells_a_secret_word(std::string_view v) {
  if (v.size() < 6 || v.size() > 64 || !text::is_alpha(v.front())) return false;
  if (!std::all_of(v.begin(), v.end(), [](char c) { return text::is_alnum(c) || c == '_' || c == '-' || c == '.'; }))
    return false;
  const std::string u = text::ascii_upper(v);
  bool word = false;
  for (std::string_view w : {"SECRET", "PASSWORD", "PASSWD", "PASSPHRASE"}) word = word || u.find(w) != std::string::npos;
  if (!word || type_name_value(v)) return false;
  const std::vector<std::string> parts = vesk::text::name_parts(v);
  return parts.empty() || !listed(kActionVerbs, parts.front());
}

// A value bound only loosely (a key beside it, a comparison) is masked when it reads as a
// credential: a word, a flag, a label or a format beside a secret's name is one more name.
bool loose_secret(std::string_view v) {
  // Words with spaces between them are text, whatever digits they hold.
  if (v.find_first_of(" \t") != std::string_view::npos) return false;
  if (credential_run(v) || spells_a_secret_word(v)) return true;
  if (v.size() < 16 || v.find_first_of(" \t") != std::string_view::npos) return false;
  bool upper = false, lower = false;
  for (char c : v) upper = upper || is_upper_ascii(c), lower = lower || (c >= 'a' && c <= 'z');
  return upper && lower && !name_value(v);
}

}  // namespace vesk::code_domain::redaction
