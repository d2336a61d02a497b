/*
 * Wraps two glibc malloc calls, one trimming free pages and one capping the arenas, and compiles
 * both to nothing when AddressSanitizer supplies the allocator.
 */
#include "korvo/server/http/free_memory.hpp"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVO_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KORVO_OWN_ALLOCATOR 1
#endif

namespace korvo::http {

void release_free_memory() {
#ifndef KORVO_OWN_ALLOCATOR
  ::malloc_trim(0);
#endif
}

void limit_allocator_arenas(int arenas) {
#ifndef KORVO_OWN_ALLOCATOR
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  // Matches a setting such as glibc.malloc.arena_max=4, which then wins over the argument.
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr || (tunables && std::strstr(tunables, "arena_max"))) return;
  ::mallopt(M_ARENA_MAX, arenas);
#else
  (void)arenas;
#endif
}

}  // namespace korvo::http
