#pragma once
// The manifest's ordinary entries, one record per key in the order of PathLess (paths equal
// but for case are one key, and the first one put in stays). The records are kept in one
// sorted array: a manifest is built once, in order, and then walked, looked up and copied;
// putting a single record in moves the ones after it.

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "Units/file_utils.h"

class ManifestSet {
 public:
  // Records are their own keys, so they are never changed in place.
  using value_type = File;
  using const_iterator = std::vector<File>::const_iterator;
  using iterator = const_iterator;

  ManifestSet() = default;
  // As if the records were inserted one by one.
  ManifestSet(std::initializer_list<File> records);

  // Takes records that are already in the set's order, each above the one before it.
  static ManifestSet FromOrdered(std::vector<File> records);

  // Puts `record` in unless a record of the same key is there; true in `second` when it did.
  // The iterator points at the record of that key.
  std::pair<const_iterator, bool> insert(File record);
  // The record of `key`'s path, or end().
  const_iterator find(const File& key) const;

  const_iterator begin() const { return FRecords.begin(); }
  const_iterator end() const { return FRecords.end(); }
  std::size_t size() const { return FRecords.size(); }
  bool empty() const { return FRecords.empty(); }
  void clear() { FRecords.clear(); }
  void swap(ManifestSet& other) noexcept { FRecords.swap(other.FRecords); }
  // Hands the records over, in the set's order, without copying them; the set is empty after.
  std::vector<File> TakeRecords() { return std::exchange(FRecords, {}); }

 private:
  std::vector<File> FRecords;
};
