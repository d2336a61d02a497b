// Handing memory freed by a large answer or body back to the system.
#pragma once

namespace korvo::http {

// Returns the allocator's free pages to the system (glibc's malloc_trim), so
// that a large request leaves nothing resident behind it. Does nothing in a
// build under AddressSanitizer, whose allocator is not glibc's (there
// malloc_trim would walk arenas glibc never set up). Safe from any thread.
void release_free_memory();

}  // namespace korvo::http
