#pragma once
// Memory for libbz2's stream states that stays with a worker thread: libbz2 allocates the
// same few large arrays for every block (3.6 MB for a block-size-9 decoder, 7.6 MB for a
// compressor), and keeping them between blocks spares each block the page faults of fresh
// memory. Set `Allocate` and `Release` as a bz_stream's bzalloc and bzfree, with the
// allocator as its opaque pointer; one allocator serves one thread.

#include <cstddef>
#include <vector>

class TBz2Allocator {
 public:
  TBz2Allocator() = default;
  ~TBz2Allocator();
  TBz2Allocator(const TBz2Allocator&) = delete;
  TBz2Allocator& operator=(const TBz2Allocator&) = delete;

  static void* Allocate(void* allocator, int items, int size);
  static void Release(void* allocator, void* address);

 private:
  struct TBlock {
    void* address;
    std::size_t size;
  };
  std::vector<TBlock> FInUse;
  std::vector<TBlock> FKept;  // released, waiting to serve a request of the same size
};
