/* Included ahead of tree-sitter-swift 0.7.1's scanner.c (cmake/grammars.cmake). Its scanner
 * makes its 4-byte state with calloc(0, sizeof state), a block of no bytes that it then reads
 * and writes on every parse. Its calloc calls come here instead, which never asks for fewer
 * than one element, so the grammar's published sources are compiled as they are. */
#ifndef VESK_SWIFT_SCANNER_ALLOC_H
#define VESK_SWIFT_SCANNER_ALLOC_H
#include <stdlib.h>
static inline void* vesk_swift_scanner_calloc(size_t count, size_t size) {
  return calloc(count == 0 ? 1 : count, size);
}
#define calloc(count, size) vesk_swift_scanner_calloc((count), (size))
#endif
