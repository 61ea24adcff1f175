#pragma once
// The digests of one file's content while it passes, to be compared with its record: MD5
// always, and SHA-256 beside it when the record carries one (a signed manifest's records
// all do). One object serves one file after another; Start begins the next.

#include <openssl/md5.h>

#include <cstddef>

#include "Units/OpenSslPointers.h"
#include "Units/file_utils.h"
#include "vcl/UnicodeString.h"

class TContentDigest {
 public:
  TContentDigest();

  // A new file whose content is compared with `record`'s digests.
  void Start(const File& record);
  void Update(const void* data, std::size_t length);
  // Ends the file's digests: true when they equal the record's (the one given to Start).
  bool Matches(const File& record);

 private:
  MD5_CTX FMd5{};
  DigestContextPtr FSha256;
  bool FWithSha256 = false;
};

// True when the whole file at `path` has `record`'s digests. When the file cannot be opened:
// a box with the path as text and the error code as caption, false; a read that fails
// part-way gives false as well.
bool FileHasDigests(const UnicodeString& path, const File& record);
