// The scheduled-job and command-line scans over untrusted source: the first line of the input
// is the file's path (its extension picks the scanners and the code guard), the rest its text.
// The script, Laravel, span and manifest readers and the declaration scan of every language
// also run under every extension or name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/parsers/code/extractors/cli.hpp"
#include "vesk/parsers/code/extractors/code_guard.hpp"
#include "vesk/parsers/code/extractors/cron.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ex = vesk::parsers::code::extractors;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t nl = all.find('\n');
  std::string_view path = all.substr(0, nl);
  std::string_view text = nl == std::string_view::npos ? std::string_view{} : all.substr(nl + 1);

  (void)ex::cron::extract(text, path, 1, 2);
  for (std::string_view ext : {"yml", "php", "ex", "rb"})
    (void)ex::cron::scan_ruby_elixir_php(text, path, ext);
  (void)ex::cron::scan_ruby_elixir_php(text, "config/schedule.rb", "rb");
  std::vector<ex::cron::ScheduledJob> jobs;
  ex::cron::laravel_schedule(jobs, text);
  (void)ex::cli::extract_invocations(text, 1, 2);
  for (std::string_view name : {"pyproject.toml", "package.json", "Cargo.toml"}) {
    auto bins = ex::cli::extract_manifest_bins(text, name, 1, 2);
    (void)ex::cli::report_manifest_bins(name, bins);
  }
  for (std::string_view language : {"go", "rust", "typescript", "python", "csharp", "java", "ruby", "php"}) {
    auto decls = ex::cli::extract_declarations(text, language, 1, 2);
    (void)ex::cli::report_declarations(language, decls, path);
  }
  (void)ex::cli::c_like_non_code_spans(text);
  for (auto d : {ex::cli::HashDialect::Python, ex::cli::HashDialect::Ruby, ex::cli::HashDialect::Php})
    (void)ex::cli::python_non_code_spans(text, d);
  return 0;
}
