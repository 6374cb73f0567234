#pragma once
// Append-only storage for the tens of millions of person-year entries. Fixed chunks: growing
// never moves an element and has no doubling peak. Each chunk's pages are mapped and
// populated in one call instead of faulting in 4 KiB at a time, which takes seconds off a
// national load; tests compare it with std::vector.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "brindel/src/worker_pool.hpp"

namespace tolvane {

namespace chunked_store_detail {
// Anonymous memory with every page present; throws std::bad_alloc when the system refuses.
void* map_populated(size_t bytes);
void unmap(void* pages, size_t bytes);
}  // namespace chunked_store_detail

template <class T>
class ChunkedStore {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "elements live in raw mapped pages");

 public:
  static constexpr size_t kChunkBits = 14;
  static constexpr size_t kChunkSize = size_t{1} << kChunkBits;

  ChunkedStore() = default;
  ChunkedStore(ChunkedStore&&) noexcept = default;
  ChunkedStore& operator=(ChunkedStore&&) noexcept = default;
  ChunkedStore(const ChunkedStore& other) {
    for (size_t i = 0; i < other.size_; ++i) push_back(other[i]);
  }
  ChunkedStore& operator=(const ChunkedStore& other) {
    if (this != &other) *this = ChunkedStore(other);
    return *this;
  }

  size_t size() const { return size_; }
  T& operator[](size_t i) { return chunks_[i >> kChunkBits][i & (kChunkSize - 1)]; }
  const T& operator[](size_t i) const { return chunks_[i >> kChunkBits][i & (kChunkSize - 1)]; }

  void push_back(const T& value) {
    if (size_ == chunks_.size() * kChunkSize) {
      chunks_.emplace_back(new_chunk());
    }
    T* slot = &(*this)[size_];
    std::construct_at(slot, value);
    ++size_;
  }

  // Every element converted one for one into a store of another type, at the same index,
  // chunks side by side on the pool; this store is left empty, each of its chunks given back
  // as soon as it is converted, so the two are never held whole at once.
  template <class U, class Convert>
  ChunkedStore<U> convert(Convert&& convert, brindel::WorkerPool& pool) && {
    static_assert(ChunkedStore<U>::kChunkSize == kChunkSize);
    ChunkedStore<U> out;
    out.chunks_.resize(chunks_.size());
    constexpr size_t kChunksPerTask = 8;
    brindel::TaskGroup tasks(pool);
    tasks.add_blocks(chunks_.size(), kChunksPerTask, [&](size_t first, size_t last) {
      for (size_t c = first; c < last; ++c) {
        out.chunks_[c].reset(ChunkedStore<U>::new_chunk());
        const size_t end = std::min(size_, (c + 1) * kChunkSize);
        for (size_t i = c * kChunkSize; i < end; ++i) {
          std::construct_at(&out[i], convert((*this)[i]));
        }
        chunks_[c].reset();
      }
    });
    tasks.wait();
    out.size_ = size_;
    chunks_.clear();
    size_ = 0;
    return out;
  }

  // Keeps the first `count` elements (count <= size()) and gives back the chunks past them.
  void truncate(size_t count) {
    size_ = count;
    chunks_.resize((count + kChunkSize - 1) >> kChunkBits);
  }

 private:
  template <class>
  friend class ChunkedStore;

  static T* new_chunk() {
    return static_cast<T*>(chunked_store_detail::map_populated(kChunkSize * sizeof(T)));
  }

  struct Unmap {
    void operator()(T* chunk) const { chunked_store_detail::unmap(chunk, kChunkSize * sizeof(T)); }
  };

  std::vector<std::unique_ptr<T[], Unmap>> chunks_;
  size_t size_ = 0;
};

}  // namespace tolvane
