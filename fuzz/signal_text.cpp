// The failure-signal readers: sniffing, diff lines, file lists, stack frames, test ids and
// the note, over any pasted text and every kind word.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/engine/signal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::graph::signal;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sniff_kind(text);
  // As the resolver does: one normalization per run of references into one header.
  std::string_view last;
  for (const auto& r : diff_refs(text))
    if (r.file.data() != last.data() || r.file.size() != last.size() || !last.data()) {
      (void)normalize_path(r.file);
      last = r.file;
    }
  (void)path_list(text);
  for (const auto& r : stack_refs(text)) (void)basename(r.file);
  (void)test_id_patterns(text);
  for (std::string_view kind : {"auto", "diff", "stacktrace", "test", "Diff"})
    (void)vesk::engine::answers::describe_signal(text, kind);
  return 0;
}
