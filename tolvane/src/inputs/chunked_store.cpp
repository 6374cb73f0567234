/*
 * Supplies ChunkedStore's raw pages: one private anonymous mapping per chunk, populated up front,
 * and its release.
 */
#include "tolvane/src/inputs/chunked_store.hpp"

#include <sys/mman.h>

#include <new>

namespace tolvane::chunked_store_detail {

void* map_populated(size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  return pages;
}

void unmap(void* pages, size_t bytes) {
  ::munmap(pages, bytes);
}

}  // namespace tolvane::chunked_store_detail
