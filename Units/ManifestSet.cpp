/*
 * Keeps the records in one vector sorted by PathLess without equal keys, so that a binary search
 * serves both insertion and lookup.
 */
#include "ManifestSet.h"

#include <algorithm>

ManifestSet::ManifestSet(std::initializer_list<File> records) {
  for (const File& record : records) insert(record);
}

ManifestSet ManifestSet::FromOrdered(std::vector<File> records) {
  ManifestSet set;
  set.FRecords = std::move(records);
  return set;
}

std::pair<ManifestSet::const_iterator, bool> ManifestSet::insert(File record) {
  const auto at = std::lower_bound(FRecords.begin(), FRecords.end(), record, PathLess());
  // lower_bound gives the first record not below the new one; if the new one is not below it
  // either, the keys are equal.
  if (at != FRecords.end() && !PathLess()(record, *at)) return {at, false};
  return {FRecords.insert(at, std::move(record)), true};
}

ManifestSet::const_iterator ManifestSet::find(const File& key) const {
  const auto at = std::lower_bound(FRecords.begin(), FRecords.end(), key, PathLess());
  return at != FRecords.end() && !PathLess()(key, *at) ? at : FRecords.end();
}
