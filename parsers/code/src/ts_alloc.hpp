// tree-sitter's allocator, made to fail softly. The runtime aborts the whole process when an
// allocation fails ("tree-sitter failed to allocate"), which under an address-space limit takes
// the interpreter down with one oversized file. The allocator installed here keeps a reserve of
// address space: a failed allocation gives the reserve back and retries, and marks the calling
// thread's parse as out of memory; that parse's progress callback stops it at its next call and
// the file becomes a typed parse error while the build goes on.
#pragma once

#include <cstdint>

namespace vesk::parsers::code {

// Installs the allocator once per process (before the first parser is made); idempotent.
void install_soft_allocator();
// Whether an allocation of this thread failed since the last clear, and the clear. The flag is
// per thread because the runtime's allocator hooks carry no payload to say whose parse it is.
bool parse_allocation_failed();
void clear_parse_allocation_failed();
// After a failed parse: takes the reserve again so the next failure is soft too.
void rearm_allocation_reserve();

// The memory a parse holds: from begin_parse_accounting to end_parse_accounting, the bytes the
// runtime allocates on this thread less those it frees there are counted (the tree it builds,
// its stacks); past `bound` bytes (0: none) parse_over_memory() turns true and the parse's
// progress callback stops it. The count is per thread, as the allocation flag is.
void begin_parse_accounting(uint64_t bound);
// Ends the count; the most the parse held at once, in bytes.
uint64_t end_parse_accounting();
bool parse_over_memory();

}  // namespace vesk::parsers::code
