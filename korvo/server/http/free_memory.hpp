// The memory of large answers and bodies: what they freed handed back to
// the system, and the number of allocator arenas it is freed in.
#pragma once

namespace korvo::http {

// Returns the allocator's free pages to the system (glibc's malloc_trim), so
// that a large request leaves nothing resident behind it. Does nothing in a
// build under AddressSanitizer, whose allocator is not glibc's (there
// malloc_trim would walk arenas glibc never set up). Safe from any thread.
void release_free_memory();

// Caps the allocator at `arenas` arenas (glibc's M_ARENA_MAX); for use
// before the workers start. With glibc's default of an arena per thread (up
// to eight per core) each large body is parsed in the arena of whichever
// worker takes it, and what it frees there stays resident until a trim, so
// eight large bodies at once peak at well over the two read at a time. The
// threads' own caches take most small allocations without the arena's
// lock. A limit the user set (MALLOC_ARENA_MAX, GLIBC_TUNABLES) stays, and
// nothing happens under AddressSanitizer.
void limit_allocator_arenas(int arenas);

}  // namespace korvo::http
