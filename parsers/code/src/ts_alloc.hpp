// tree-sitter's allocator, made to fail softly. The runtime aborts the whole process when an
// allocation fails ("tree-sitter failed to allocate"), which under an address-space limit takes
// the interpreter down with one oversized file. The allocator installed here keeps a reserve of
// address space: a failed allocation gives the reserve back and retries, and marks the calling
// thread's parse as out of memory; that parse's progress callback stops it at its next call and
// the file becomes a typed parse error while the build goes on.
#pragma once

namespace vesk::parsers::code {

// Installs the allocator once per process (before the first parser is made); idempotent.
void install_soft_allocator();
// Whether an allocation of this thread failed since the last clear, and the clear. The flag is
// per thread because the runtime's allocator hooks carry no payload to say whose parse it is.
bool parse_allocation_failed();
void clear_parse_allocation_failed();
// After a failed parse: takes the reserve again so the next failure is soft too.
void rearm_allocation_reserve();

}  // namespace vesk::parsers::code
