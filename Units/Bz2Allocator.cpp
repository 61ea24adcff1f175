/*
 * Hands libbz2 memory from a small store of released blocks before asking malloc. Each block moves
 * between FInUse and FKept with its size, and nothing here takes a lock.
 */
#include "Bz2Allocator.h"

#include <cstdlib>

namespace {

// Released blocks kept at most: one stream state holds four arrays.
constexpr std::size_t KeptLimit = 8;

}  // namespace

// Blocks still in use are freed too, so every stream has to be ended before its allocator goes.
TBz2Allocator::~TBz2Allocator() {
  for (const TBlock& block : FKept) std::free(block.address);
  for (const TBlock& block : FInUse) std::free(block.address);
}

void* TBz2Allocator::Allocate(void* allocator, int items, int size) {
  auto& self = *static_cast<TBz2Allocator*>(allocator);
  if (items < 0 || size < 0) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(items) * static_cast<std::size_t>(size);
  for (std::size_t i = 0; i < self.FKept.size(); ++i) {
    // Only an exact size match is reused, so a block is never too small.
    if (self.FKept[i].size != bytes) continue;
    const TBlock block = self.FKept[i];
    self.FKept.erase(self.FKept.begin() + static_cast<std::ptrdiff_t>(i));
    self.FInUse.push_back(block);
    return block.address;
  }
  // malloc(0) may return null, which libbz2 would take for a lack of memory.
  void* address = std::malloc(bytes == 0 ? 1 : bytes);
  if (address != nullptr) self.FInUse.push_back(TBlock{address, bytes});
  return address;
}

void TBz2Allocator::Release(void* allocator, void* address) {
  auto& self = *static_cast<TBz2Allocator*>(allocator);
  for (std::size_t i = 0; i < self.FInUse.size(); ++i) {
    if (self.FInUse[i].address != address) continue;
    const TBlock block = self.FInUse[i];
    self.FInUse.erase(self.FInUse.begin() + static_cast<std::ptrdiff_t>(i));
    if (self.FKept.size() < KeptLimit) {
      self.FKept.push_back(block);
    } else {
      std::free(block.address);
    }
    return;
  }
}
