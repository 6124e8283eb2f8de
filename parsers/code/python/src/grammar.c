// The Python grammar as the parser uses it: the grammar's own tables with one change, an
// external-scanner serializer that cannot write past the runtime's state buffer.
//
// The grammar's serializer checks for room before writing the two bytes of each indentation
// level, so with an odd count of open string delimiters and some 511 nested blocks it writes
// byte 1025 of the runtime's 1024-byte buffer. That byte lands on the parser's stack pointer:
// an optimised build crashes the process, a checked one fails an assertion. Here it writes
// into a scratch buffer with room to spare and the first 1024 bytes are kept, which the
// scanner reads back as the same state its own cut at 1024 bytes gives (deepest levels
// dropped, a trailing half level ignored).
#include <pthread.h>
#include <string.h>

#include "tree_sitter/parser.h"

const TSLanguage *tree_sitter_python(void);
const TSLanguage *vesk_python_language(void);

static TSLanguage guarded;
static pthread_once_t guarded_once = PTHREAD_ONCE_INIT;

static unsigned serialize_within_buffer(void *payload, char *buffer) {
  // The grammar overruns by at most one byte; twice the room leaves no doubt.
  static _Thread_local char scratch[2 * TREE_SITTER_SERIALIZATION_BUFFER_SIZE];
  unsigned n = tree_sitter_python()->external_scanner.serialize(payload, scratch);
  if (n > TREE_SITTER_SERIALIZATION_BUFFER_SIZE) n = TREE_SITTER_SERIALIZATION_BUFFER_SIZE;
  memcpy(buffer, scratch, n);
  return n;
}

static void init_guarded(void) {
  guarded = *tree_sitter_python();
  guarded.external_scanner.serialize = serialize_within_buffer;
}

const TSLanguage *vesk_python_language(void) {
  pthread_once(&guarded_once, init_guarded);
  return &guarded;
}
