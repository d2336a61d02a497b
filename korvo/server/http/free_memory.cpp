#include "korvo/server/http/free_memory.hpp"

#include <malloc.h>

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

}  // namespace korvo::http
