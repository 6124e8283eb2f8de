// Credential calls: a call, constructor or fill whose callee, type, argument label or target
// field names a credential, and the argument that holds its secret by position and kind.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "redact/redaction.hpp"

namespace vesk::code_domain::redaction {

namespace {

// What a call's name says it takes.
enum class CallKind : uint8_t {
  none,
  pair,     // a user and a secret (BasicAuth, PlainCredentials, AuthenticateAsync, login)
  secret,   // the secret alone (ssh.Password)
  key,      // key material (SymmetricKey, HMACSHA256, hs256, a signer)
  account,  // a user account made with its password (create_user, addUser)
};

// Lower-case stems every credential call's callee holds: a callee holding none is refused
// before its words are read.
constexpr std::string_view kCallStems[] = {"pass", "pwd", "secret", "token", "cred", "auth", "basic", "digest",
                                           "login", "sign", "hmac", "hs256", "hs384", "hs512", "key", "user", "account"};

// The stems each pair of first letters may start, as bits of kCallStems, the letters taken by
// their low five bits: most places of a name try none.
static_assert(std::size(kCallStems) <= 32);
constexpr size_t bigram(char a, char b) { return size_t(a & 31) << 5 | size_t(b & 31); }
constexpr std::array<uint32_t, 1024> kStemStarts = [] {
  std::array<uint32_t, 1024> t{};
  for (size_t k = 0; k < std::size(kCallStems); ++k) t[bigram(kCallStems[k][0], kCallStems[k][1])] |= uint32_t{1} << k;
  return t;
}();

bool holds_stem(std::string_view name) {
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    uint32_t stems = kStemStarts[bigram(name[i], name[i + 1])];
    while (stems != 0) {
      const std::string_view stem = kCallStems[std::countr_zero(stems)];
      stems &= stems - 1;
      if (i + stem.size() > name.size()) continue;
      size_t k = 0;
      while (k < stem.size() && char(name[i + k] | 0x20) == stem[k]) ++k;
      if (k == stem.size()) return true;
    }
  }
  return false;
}

bool any_of(const std::vector<std::string>& parts, std::initializer_list<std::string_view> words) {
  return std::any_of(parts.begin(), parts.end(), [&](const std::string& p) {
    return std::find(words.begin(), words.end(), p) != words.end();
  });
}

// Verbs of a callee that reads, checks or removes a credential by a name it is given
// (getToken("github"), deleteSecret("db"), hasPassword): what it is given is no secret.
constexpr std::string_view kReadingVerbs[] = {"GET", "FIND", "FETCH", "READ", "LOAD", "LOOKUP", "LIST", "DELETE",
                                              "REMOVE", "REVOKE", "HAS", "IS", "PARSE", "DECODE", "REFRESH", "CLEAR",
                                              "INVALIDATE", "EXPIRE", "ON", "HANDLE", "LOGOUT", "REQUIRE", "SHOW",
                                              "RESET", "FORGOT", "RENDER", "VISIT", "LOG", "TOKENIZE", "TRANSLATE"};

// The kind a callee's name gives its call; `receiver` is the name before it (`Credentials` of
// `Credentials.basic`), read only where the callee names a scheme alone.
CallKind call_kind(std::string_view name, std::string_view receiver) {
  const std::vector<std::string> parts = vesk::text::name_parts(name);
  if (parts.empty() || std::find(std::begin(kReadingVerbs), std::end(kReadingVerbs), parts.front()) != std::end(kReadingVerbs))
    return CallKind::none;
  for (const std::string& p : parts)
    if (p.starts_with("HMAC") || p == "HS256" || p == "HS384" || p == "HS512" || p == "SIGNER") return CallKind::key;
  if (parts.back() == "KEY" && parts.size() > 1 &&
      any_of(parts, {"SYMMETRIC", "SECRET", "SIGNING", "PRIVATE", "SHARED", "ENCRYPTION", "AES", "MAC"}))
    return CallKind::key;
  const bool user = any_of(parts, {"USER", "SUPERUSER", "ACCOUNT"});
  if (user && any_of({parts.front()}, {"CREATE", "ADD", "NEW", "REGISTER", "INSERT", "MAKE"}))
    return any_of({parts.back()}, {"NAME", "ID", "EMAIL", "NAMES", "IDS"}) ? CallKind::none : CallKind::account;
  // A credential's word names the call where it ends the name, perhaps before a word of the
  // call's own kind (AuthenticateAsync, BasicAuthInterceptor, UsernamePasswordAuthenticationToken);
  // before another word it names something about it (SetAuthURLParam, loginUrl).
  auto ends_name = [&](size_t k) {
    for (size_t r = k + 1; r < parts.size(); ++r)
      if (!any_of({parts[r]}, {"ASYNC", "SYNC", "TOKEN", "INTERCEPTOR", "PROVIDER", "HEADER", "CREDENTIALS", "CREDENTIAL"}))
        return false;
    return true;
  };
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string& p = parts[k];
    if ((p == "AUTH" || p == "LOGIN" || p == "AUTHENTICATE" || p == "AUTHENTICATION" || p == "AUTHORIZATION" ||
         p == "CREDENTIAL" || p == "CREDENTIALS" || p == "SIGNIN") && ends_name(k))
      return CallKind::pair;
    if (p == "SIGN" && k + 1 < parts.size() && parts[k + 1] == "IN" && ends_name(k + 1)) return CallKind::pair;
    // A scheme's word names the scheme where it ends a name of HTTP or a proxy (httpBasic,
    // proxyDigest); elsewhere it is a word of another kind (basic_publish, CreateBasic).
    if ((p == "BASIC" || p == "DIGEST") && k + 1 == parts.size() && any_of(parts, {"HTTP", "PROXY"})) return CallKind::pair;
  }
  if (parts.back() == "PASSWORD" || parts.back() == "PASSWD" || parts.back() == "SECRET" || parts.back() == "PASSPHRASE")
    return parts.size() == 1 ? CallKind::secret : CallKind::pair;
  // Or where it is the whole name, called bare as an imported helper is (`basic("u", "x")`) or on
  // a receiver naming credentials or their scheme (`Credentials.basic`, `HttpAuth.digest`).
  if (parts.size() == 1 && (parts[0] == "BASIC" || parts[0] == "DIGEST") &&
      (receiver.empty() ||
       any_of(vesk::text::name_parts(receiver), {"CREDENTIALS", "CREDENTIAL", "AUTH", "HTTP", "AUTHORIZATION"})))
    return CallKind::pair;
  return CallKind::none;
}

// One argument of a call: where its value starts, and its label when it has one (`key:`,
// `with:`, `password=`).
struct Argument {
  size_t value = 0;
  std::string_view label;
};

std::vector<Argument> arguments(std::string_view s, const std::vector<size_t>& starts) {
  std::vector<Argument> out;
  for (size_t a : starts) {
    Argument arg{skip_space(s, a), {}};
    size_t e = arg.value;
    while (e < s.size() && is_word_char(s[e])) ++e;
    if (e > arg.value && e < s.size()) {
      const size_t op = skip_blanks(s, e);
      const bool colon = s[e] == ':' && (e + 1 >= s.size() || s[e + 1] != ':');
      const bool equals = op + 1 < s.size() && s[op] == '=' && s[op + 1] != '=' && s[op + 1] != '>';
      if (colon || equals) {
        arg.label = s.substr(arg.value, e - arg.value);
        arg.value = skip_space(s, colon ? e + 1 : op + 1);
      }
    }
    out.push_back(arg);
  }
  return out;
}

// The name of a hash, a MAC or a signing algorithm ("sha256", "HMAC-SHA1", "HmacSHA256", "HS256",
// "md5"), as credential calls are given beside their key.
bool algorithm_name(std::string_view v) {
  if (v.empty() || v.size() > 24) return false;
  std::string t;
  for (char c : v) {
    if (c == '-' || c == '_') continue;
    if (!text::is_alnum(c)) return false;
    t.push_back(char(c | 0x20));
  }
  const bool digit = std::any_of(t.begin(), t.end(), [](char c) { return text::is_digit(c); });
  for (std::string_view a : {"sha", "md5", "md4", "ripemd", "blake", "hmac", "sm3", "whirlpool", "crc", "aes", "xxh", "murmur"})
    if (t.starts_with(a) && (digit || t == a)) return true;
  if (t.size() == 5 && std::string_view("hrep").find(t[0]) != std::string_view::npos && t[1] == 's' &&
      std::all_of(t.begin() + 2, t.end(), [](char c) { return text::is_digit(c); }))
    return true;
  return false;
}

// A password's hash as a hasher writes it ("$2b$12$…", "$argon2id$…", "pbkdf2_sha256$…"): what a
// check compares the password with, not the password.
bool hash_value(std::string_view v) {
  if (v.size() < 20) return false;
  if (v.front() == '$') return v.find('$', 1) != std::string_view::npos && v.find('$', 1) < 24;
  return v.starts_with("pbkdf2_") || v.starts_with("bcrypt$") || v.starts_with("argon2$");
}

// A literal given whole as an argument's value, converted or not; one a secret could be.
std::optional<Hit> secret_literal(std::string_view s, size_t at) {
  size_t end = 0;
  auto lit = value_literal(s, at, &end);
  if (!lit || !maskable(s, *lit) || kept_by_value(KeyStrength::named, true, s, *lit)) return std::nullopt;
  const std::string_view v = s.substr(lit->start, lit->end - lit->start);
  // A user's address, a secret's own name, an algorithm's name or a password's hash beside the
  // secret is no secret.
  if (names_a_secret_itself(v) || (v.find('@') != std::string_view::npos && v.find(' ') == std::string_view::npos) ||
      algorithm_name(v) || hash_value(v))
    return std::nullopt;
  return lit;
}

// The callee's receiver before i with its separator: `Credentials.` of `Credentials.basic(`,
// empty at none.
std::string_view receiver_before(std::string_view s, size_t i) {
  size_t e = i;
  if (e >= 1 && s[e - 1] == '.') --e;
  else if (e >= 2 && (s.substr(e - 2, 2) == "::" || s.substr(e - 2, 2) == "->")) e -= 2;
  else return {};
  size_t b = e;
  while (b > 0 && e - b < 64 && is_word_char(s[b - 1])) --b;
  // With its separator: a receiver that is no name (`f().basic`) is still one.
  return s.substr(b, i - b);
}

// A selector, a label or a locator naming a secret's field (`#password`, `input[name=passwd]`,
// `getByLabelText(/password/i)`, "password confirmation"): a word of the text names the secret,
// and no word after it makes the field one about the secret (`api_key[name]`, "Token label").
bool names_secret_field(std::string_view t) {
  bool secret = false;
  for (size_t k = 0; k < t.size();) {
    if (!text::is_alpha(t[k])) {
      ++k;
      continue;
    }
    size_t e = k;
    while (e < t.size() && (is_word_char(t[e]) || t[e] == '-')) ++e;
    const std::string_view w = t.substr(k, e - k);
    if (secret_key_strength(w) == KeyStrength::named) {
      secret = true;
    } else if (secret) {
      for (const std::string& p : vesk::text::name_parts(w))
        for (std::string_view about : {"NAME", "LABEL", "TITLE", "DESCRIPTION", "HINT", "TYPE", "ID", "SCOPE", "SCOPES",
                                       "EXPIRY", "EXPIRES", "EXPIRATION", "NOTE", "NOTES", "COMMENT", "LENGTH"})
          if (p == about) return false;
    }
    k = e;
  }
  return secret;
}

// Callees that type a value into a form's field (Capybara's fill_in, Playwright's fill,
// Cypress' type, Selenium's send_keys).
constexpr std::string_view kFills[] = {"fill", "fill_in", "fillIn", "type", "send_keys", "sendKeys", "setValue",
                                       "set_value", "typeText", "fillField", "sendKeysTo", "enterText"};

// The text before the call named at i that picks its field: the call it is chained to
// (`cy.get('#password').type(…)`), on the same line.
std::string_view chained_target(std::string_view s, size_t i) {
  if (i < 2 || s[i - 1] != '.' || s[i - 2] != ')') return {};
  int depth = 0;
  for (size_t k = i - 2; k > 0 && i - k < 512; --k) {
    const char c = s[k];
    if (c == '\n') return {};
    if (c == ')') ++depth;
    else if (c == '(' && --depth == 0) return s.substr(k, i - 1 - k);
  }
  return {};
}

// The secret a call at i types into a field named for one, or none.
std::optional<Hit> filled_secret(std::string_view s, const std::vector<Argument>& args, std::string_view chained) {
  std::vector<const Argument*> positional;
  for (const Argument& a : args) {
    if (a.label == "with" || a.label == "value" || a.label == "text") {
      if (!args.empty() && args.front().label.empty() && names_secret_field(s.substr(args.front().value, std::min<size_t>(128, a.value - args.front().value))))
        return secret_literal(s, a.value);
      return std::nullopt;
    }
    if (a.label.empty()) positional.push_back(&a);
  }
  if (positional.size() >= 2) {
    const size_t first = positional[0]->value, second = positional[1]->value;
    if (names_secret_field(s.substr(first, std::min<size_t>(128, second - first)))) return secret_literal(s, positional.back()->value);
    return std::nullopt;
  }
  if (positional.size() == 1 && !chained.empty() && names_secret_field(chained)) return secret_literal(s, positional[0]->value);
  return std::nullopt;
}

// Callees that encode to base64 (`b64encode`, `btoa`, `Base64.strict_encode64`,
// `base64.StdEncoding.EncodeToString`): a `user:secret` text they are given is a hand-built
// Basic credential.
bool base64_callee(std::string_view s, size_t i, std::string_view name) {
  // Every such name holds "64", "btoa" or ends in "ncode"/"ncodeToString": most are refused here.
  if (name.find("64") == std::string_view::npos && name != "btoa" && !name.ends_with("ncode") &&
      !name.ends_with("ncodeToString"))
    return false;
  const std::string n = text::ascii_lower(name);
  if (n.find("b64") != std::string::npos || n.find("base64") != std::string::npos || n == "btoa" ||
      n.find("encode64") != std::string::npos)
    return true;
  if (n != "encodetostring" && n != "encode") return false;
  const auto line = line_start(s, i, 128);
  return line && text::ascii_lower(s.substr(*line, i - *line)).find("base64") != std::string::npos;
}

// The secret of a `user:secret` text (`admin:x`), or none.
std::optional<Hit> basic_pair_secret(std::string_view s, const Hit& h) {
  const std::string_view v = s.substr(h.start, h.end - h.start);
  const size_t colon = v.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon + 1 >= v.size()) return std::nullopt;
  for (size_t k = 0; k < colon; ++k)
    if (!is_word_char(v[k]) && v[k] != '.' && v[k] != '-' && v[k] != '@') return std::nullopt;
  const std::string_view secret = v.substr(colon + 1);
  if (secret.starts_with("//") || secret.find_first_of(" \t{}$%") != std::string_view::npos || names_a_secret_itself(secret))
    return std::nullopt;
  return Hit{h.start + colon + 1, h.end};
}

}  // namespace

std::optional<Hit> credential_call(std::string_view s, size_t i) {
  size_t n = 0;
  while (i + n < s.size() && n < 64 && is_word_char(s[i + n])) ++n;
  if (n == 64 || i + n >= s.size() || (s[i + n] != '(' && s[i + n] != ' ' && s[i + n] != '\t')) return std::nullopt;
  // A symbol, a variable's sigil or a word of a literal names no callee.
  if (i > 0) switch (s[i - 1]) {
      case ':':
        if (i < 2 || s[i - 2] != ':') return std::nullopt;
        break;
      case '\'': case '"': case '`': case '$': case '@': case '#': return std::nullopt;
      default: break;
    }
  const std::string_view name = s.substr(i, n);
  const size_t open = skip_blanks(s, i + n);
  const bool bracketed = open < s.size() && s[open] == '(';
  // Without brackets: one blank, then a literal or a symbol (`fill_in "Password", with: …`,
  // `conn.request :authorization, :basic, …`).
  const bool command = !bracketed && open == i + n + 1 && open < s.size() &&
                       (s[open] == '"' || s[open] == '\'' || (s[open] == ':' && open + 1 < s.size() && text::is_alpha(s[open + 1])));
  if (!bracketed && !command) return std::nullopt;
  const char f = name.front();
  const bool fill = (f == 'f' || f == 't' || f == 's' || f == 'e') &&
                    std::find(std::begin(kFills), std::end(kFills), name) != std::end(kFills);
  const bool base64 = !fill && bracketed && base64_callee(s, i, name);
  // A call given a scheme's symbol first names the scheme so.
  const bool symbol_first = open + 1 < s.size() && s[skip_blanks(s, bracketed ? open + 1 : open)] == ':';
  if (!fill && !base64 && !symbol_first && !holds_stem(name)) return std::nullopt;
  std::vector<size_t> starts;
  if (bracketed) {
    auto call = call_at(s, i);
    if (!call || call->indexer) return std::nullopt;
    starts = std::move(call->args);
  } else {
    starts = command_arguments(s, open);
  }
  const std::vector<Argument> args = arguments(s, starts);
  if (fill) return filled_secret(s, args, chained_target(s, i));
  if (base64) {
    if (args.empty() || !args.front().label.empty()) return std::nullopt;
    auto lit = value_literal(s, args.front().value);
    return lit ? basic_pair_secret(s, *lit) : std::nullopt;
  }
  // The scheme a symbol names (`:basic`, `:authorization`): the arguments after it are its own.
  size_t from = 0;
  CallKind kind = holds_stem(name) ? call_kind(name, receiver_before(s, i)) : CallKind::none;
  if (kind == CallKind::none) {
    for (size_t k = 0; k < args.size() && k < 3; ++k) {
      const size_t v = args[k].value;
      if (!args[k].label.empty() || v >= s.size() || s[v] != ':') break;
      size_t e = v + 1;
      while (e < s.size() && is_word_char(s[e])) ++e;
      const std::string_view sym = s.substr(v + 1, e - v - 1);
      if (sym == "basic" || sym == "digest" || sym == "authorization" || sym == "auth" || sym == "token") {
        kind = CallKind::pair;
        from = k + 1;
      }
    }
  }
  if (kind == CallKind::none) return std::nullopt;
  // A label naming the secret, or the key material of a key's constructor.
  for (const Argument& a : args) {
    if (a.label.empty()) continue;
    const std::vector<std::string> parts = vesk::text::name_parts(a.label);
    // A key's constructor takes its material under a key's or a data's label (`key:`, `data:`);
    // another call a secret under a label that names one (`password:`, `routing_key=` names none).
    const bool secret_label = kind == CallKind::key
                                  ? any_of(parts, {"PASSWORD", "PASSWD", "SECRET", "KEY", "TOKEN", "DATA", "VALUE"})
                                  : secret_key_strength(a.label) == KeyStrength::named && names_the_secret(parts);
    if (secret_label) return secret_literal(s, a.value);
  }
  std::vector<size_t> positional;
  for (size_t k = from; k < args.size(); ++k)
    if (args[k].label.empty()) positional.push_back(args[k].value);
  if (positional.empty()) return std::nullopt;
  switch (kind) {
    case CallKind::key: {
      // A key's constructor is given the key alone, perhaps with its algorithm's name
      // (`new HMACSHA256(bytes)`, `SecretKeySpec(bytes, "HmacSHA256")`); a MAC function given
      // data beside it (`hash_hmac('sha256', $data, $key)`) is no constructor.
      std::vector<size_t> material;
      for (size_t v : positional) {
        auto lit = value_literal(s, v);
        if (!lit || !algorithm_name(s.substr(lit->start, lit->end - lit->start))) material.push_back(v);
      }
      return material.size() == 1 ? secret_literal(s, material.front()) : std::nullopt;
    }
    case CallKind::secret:
      return positional.size() == 1 ? secret_literal(s, positional.front()) : std::nullopt;
    case CallKind::pair:
    case CallKind::account: {
      // A pair is given in a few arguments (a host, a user, the secret); a call of many is a
      // session or a client whose last argument is anything (`new OAuthSession(…, "TXXXX")`).
      if (positional.size() > 3 && kind == CallKind::pair) return std::nullopt;
      // The last literal given after another argument: the secret of the pair; the user before
      // it stays.
      // Beside a user given by a name (`login($user, 'oidc')`) a literal is a secret only as it
      // reads as a credential.
      // A user account is made from literals: its name or address comes before the password
      // (`create_user("alice", "a@x.com", "x")`; not `NewUser(4, "name")`).
      for (size_t k = positional.size(); k-- > 1;) {
        if (!value_literal(s, positional[k])) continue;
        const bool literal_before = std::any_of(positional.begin(), positional.begin() + std::ptrdiff_t(k),
                                                [&](size_t v) { return value_literal(s, v).has_value(); });
        if (kind == CallKind::account && !literal_before) return std::nullopt;
        auto lit = secret_literal(s, positional[k]);
        if (lit && !value_literal(s, positional[k - 1]) && !loose_secret(s.substr(lit->start, lit->end - lit->start)))
          return std::nullopt;
        return lit;
      }
      return std::nullopt;
    }
    case CallKind::none: break;
  }
  return std::nullopt;
}

}  // namespace vesk::code_domain::redaction
