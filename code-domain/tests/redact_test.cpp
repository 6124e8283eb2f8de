#include "vesk/code_domain/redact.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vesk/code_domain/test_case.hpp"

namespace vesk::code_domain {
namespace {

struct Case {
  const char* name;
  const char* in;
  const char* want;
  uint64_t count;
};

// Builds test secrets at run time so no token-shaped literal sits in the sources.
std::string fake(std::string_view prefix, size_t n, char fill = 'a') {
  return std::string(prefix) + std::string(n, fill);
}

TEST(Redact, Table) {
  const Case kCases[] = {
      {"clean", "nothing to see here", "nothing to see here", 0},
      {"key block", "a\n-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\nb",
       "a\n***\nb", 1},
      {"two key blocks",
       "-----BEGIN PRIVATE KEY-----x-----END PRIVATE KEY-----|-----BEGIN EC PRIVATE KEY-----y"
       "-----END EC PRIVATE KEY-----",
       "***|***", 2},
      {"unclosed key block", "keep -----BEGIN OPENSSH PRIVATE KEY-----\nabc", "keep ***", 1},
      {"certificate kept", "-----BEGIN CERTIFICATE-----\nMII\n-----END CERTIFICATE-----",
       "-----BEGIN CERTIFICATE-----\nMII\n-----END CERTIFICATE-----", 0},
      {"url user and password", "see https://bob:hunter2@db.io/x now", "see https://***@db.io/x now",
       1},
      {"url user only kept", "git https://bob@db.io/x", "git https://bob@db.io/x", 0},
      {"url at in userinfo", "postgres://u:p@ss@h:5432/d", "postgres://***@h:5432/d", 1},
      {"bearer", "Authorization: Bearer abcdefgh12345678", "Authorization: Bearer ***", 1},
      {"basic", "Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic ***", 1},
      {"basic words kept", "uses basic authentication", "uses basic authentication", 0},
      {"password amp", "x?password=hunter2&next=1", "x?password=***&next=1", 1},
      {"quoted value", "DB_PASSWORD: \"s3cr3t\"", "DB_PASSWORD: \"***\"", 1},
      {"dashed key spaces", "x-api-key = abc123", "x-api-key = ***", 1},
      {"double equals kept", "tokens==1", "tokens==1", 0},
      {"path separator kept", "token::Kind", "token::Kind", 0},
      {"already masked", "password=***", "password=***", 0},
      {"not secret named", "user=bob", "user=bob", 0},
      {"dash starts a word", "a-token=xyz", "a-token=***", 1},
      {"arrow operator", "'secret' => 'v'", "'secret' => '***'", 1},
      {"colon equals", "TOKEN := abc", "TOKEN := ***", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Redacted r = redact(c.in);
    EXPECT_EQ(r.text, c.want);
    EXPECT_EQ(r.count, c.count);
  }
}

TEST(Redact, VendorTokensAndJwtAtWordStarts) {
  std::string gh = fake("ghp_", 24);
  EXPECT_EQ(redact("t " + gh + " end").text, "t *** end");
  EXPECT_EQ(redact("/" + gh).text, "/***");
  EXPECT_EQ(redact("=" + gh).text, "=***");
  EXPECT_EQ(redact("x" + gh).count, 0u);  // not a word start
  EXPECT_EQ(redact("_" + gh).count, 0u);
  EXPECT_EQ(redact(fake("ghp_", 19)).count, 0u);  // tail too short
  std::string aws = fake("AKIA", 16, 'Q');
  EXPECT_EQ(redact("id " + aws).text, "id ***");
  std::string jwt = "eyJ" + std::string(10, 'h') + "." + std::string(6, 'p') + ".sig";
  EXPECT_EQ(redact("jwt " + jwt + " x").text, "jwt *** x");
  EXPECT_EQ(redact("eyJ" + std::string(10, 'h') + "." + std::string(6, 'p')).count, 0u);
}

TEST(Redact, UrlUserinfo) {
  EXPECT_EQ(redact_url_userinfo("https://a:b@h/p"), "https://***@h/p");
  EXPECT_FALSE(redact_url_userinfo("https://a@h/p"));
  EXPECT_FALSE(redact_url_userinfo("https://h/p@x:y"));  // '@' past the authority
  EXPECT_TRUE(is_secret_key_name("client-secret"));
  EXPECT_FALSE(is_secret_key_name("username"));
  // Credential names by their parts, not only by the secret words inside them.
  struct NameCase {
    const char* key;
    bool secret;
  } const kNames[] = {
      {"SMTP_PW", true},         {"S3_CREDS", true},       {"ADMIN_PASSPHRASE", true},
      {"API_CRED", true},        {"DB_CREDENTIALS", true}, {"SESSION_SECRETS", true},
      {"auth-tokens", true},     {"SENDGRID_KEY", true},   {"apiPw", true},
      {"dbPass", true},          {"S3Creds", true},        {"APIKey", true},
      {"db.pwd", true},          {"pw", true},             {"Stripe:api-key", true},
      {"key", false},            {"keys", false},          {"KEY_ID", false},
      {"pass_through", false},   {"password_hint", true},  {"keyboard", false},
      {"monkey", false},         {"compass", false},       {"bypass_cache", false},
      {"PWA_MODE", false},       {"credit", false},        {"LOG_LEVEL", false},
  };
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(is_secret_key_name(c.key), c.secret);
  }
  // The assignment rule of free text uses the same names.
  EXPECT_EQ(redact("export SMTP_PW=hunter2 LOG_LEVEL=debug").text, "export SMTP_PW=*** LOG_LEVEL=debug");
}

TEST(Redact, SummaryLine) {
  EXPECT_EQ(summary_line("fix: a thing\nsecond line"), "fix: a thing");
  // The 120-character cut lands inside the "***" after password=.
  std::string head(109, 'x');
  std::string s = head + " password=hunter2 more";
  std::string got = summary_line(s);
  EXPECT_EQ(got, head + " password=");
  EXPECT_EQ(redact(got).count, 0u);
  EXPECT_EQ(summary_line(std::string(200, 'y')), std::string(120, 'y'));
  EXPECT_EQ(truncate_chars("ééé", 2), "éé");
}

TEST(Redact, TestCaseRecords) {
  TestCaseRecord rec;
  rec.name = "t";
  rec.message = "password=" + std::string(20, 'z') + " " + std::string(470, 'm');
  EXPECT_EQ(redact_test_case(rec), 1u);
  EXPECT_TRUE(rec.redacted);
  EXPECT_EQ(rec.message->size(), 300u);
  EXPECT_TRUE(rec.message->starts_with("password=*** "));

  TestCaseRecord clean;
  clean.name = "ok";
  clean.trace = std::string(5000, 't');
  EXPECT_EQ(redact_test_case(clean), 0u);
  EXPECT_FALSE(clean.redacted);
  EXPECT_EQ(clean.trace->size(), 4096u);

  TestCaseRecord a, b;
  a.name = b.name = "n";
  b.suite = "s";  // absent before present
  EXPECT_TRUE(compare_test_cases(a, b) < 0);
  a.seq = 1;  // seq comes first
  EXPECT_TRUE(compare_test_cases(a, b) > 0);
  b.seq = 1;
  b.suite.reset();
  b.redacted = true;
  EXPECT_TRUE(compare_test_cases(a, b) < 0);
  EXPECT_TRUE(compare_test_cases(a, a) == 0);
}

}  // namespace
}  // namespace vesk::code_domain

namespace vesk::code_domain {
namespace {

TEST(RedactRequestUrl, MasksAnyUserInfoAndSecretQueryValues) {
  struct Case {
    const char* url;
    const char* want;
    uint64_t count;
  };
  constexpr Case kCases[] = {
      {"https://admin:pw@host/a", "https://***@host/a", 1},
      {"https://TOKEN@host/a", "https://***@host/a", 1},
      {"https://host/a?api_key=abc123&x=1", "https://host/a?api_key=***&x=1", 1},
      {"https://u@host/a?token=zzz", "https://***@host/a?token=***", 2},
      {"https://host/a/${id}", "https://host/a/${id}", 0},
      {"/api/orders", "/api/orders", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    Redacted r = redact_request_url(c.url);
    EXPECT_EQ(r.text, c.want);
    EXPECT_EQ(r.count, c.count);
  }
}

}  // namespace
}  // namespace vesk::code_domain
