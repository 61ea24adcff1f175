#pragma once
// The journal of a large file's download: beside its staged file (StagedFile.h), under the
// staged name followed by ".blocks" (LauncherNames.h), the bzip2 blocks of its stream whose
// decoded bytes were written to the staged file, one entry each, appended as each block is
// complete. A later run that finds both goes on from the last entry (StagedResume.h) instead
// of downloading the file again.
//
// The format (little-endian), version 1:
//   offset  size  the header
//        0     8  "LNCHBLKS"
//        8     4  the version, 1
//       12     1  the stream's block size digit, 1 to 9
//       13     1  1 when a SHA-256 digest follows the MD5 digest, else 0
//       14     2  P, the length of the record's path in UTF-8 bytes (at most 4095)
//       16     8  the record's `size`, its compressed bytes
//       24     8  the record's `length`, its decoded bytes; -1 when the record has none
//       32    16  the record's MD5 digest
//       48    32  its SHA-256 digest, zeros without one
//       80     P  the record's path, as the manifest gives it
//     80+P     4  the bzip2 CRC (Bz2CrcUpdate) of the header's bytes before it
//   then entries of 24 bytes:
//        0     8  the first bit after the block, counted from the stream's first byte
//        8     8  the stream's decoded bytes up to the block's end
//       16     4  the stream's combined CRC up to the block's end
//       20     4  the bzip2 CRC of the entry's bytes before it
// Entries are read up to the first that is cut short, fails its CRC or does not follow the
// one before it (a later end bit and more decoded bytes): a write that a crash cut leaves a
// journal that ends before it. A journal only says where blocks ended; whether the staged
// file holds their bytes is checked against the blocks' CRCs when it is resumed
// (VerifiedEntries), so entries that reached the disk before the staged file's data did (a
// power loss) cost only those blocks. Nothing here is flushed to the disk.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Units/file_utils.h"
#include "platform/FileApi.h"
#include "vcl/UnicodeString.h"

// One complete block.
struct TJournalEntry {
  std::uint64_t endBit = 0;
  std::uint64_t decodedEnd = 0;
  std::uint32_t combinedCrc = 0;
};

class TBlockJournal {
 public:
  // A new journal for `record` at `name`, exclusively: a leftover there is removed first, a
  // link removed and never followed. False with the last error set.
  bool Create(const UnicodeString& name, const File& record, int blockSize100k);
  // Reads the journal at `name` (never through a link) and keeps it open for more entries.
  // False when there is none, or it is damaged before its first entry, or it was written for
  // another record (path, size, length or digests differ).
  bool Open(const UnicodeString& name, const File& record);
  bool IsOpen() const { return FFile.IsValid(); }
  // Closes the journal and removes its file; nothing when none was created or opened.
  void Discard();

  int BlockSize100k() const { return FBlockSize100k; }
  // The entries read or appended, in stream order.
  const std::vector<TJournalEntry>& Entries() const { return FEntries; }
  // Keeps the first `count` entries, in the file too; the next is appended after them.
  bool Truncate(std::size_t count);
  // Writes one entry with a single write. False with the last error set; the journal should
  // then be given up.
  bool Append(const TJournalEntry& entry);
  // How many entries, from the first, the staged file `staged` (read from its start) holds
  // whole: each block's decoded bytes are there and have the CRC that the combined CRCs
  // before and after it give the block.
  std::size_t VerifiedEntries(FileHandle& staged) const;

 private:
  UnicodeString FName;  // of the journal created or opened; empty before
  FileHandle FFile;
  int FBlockSize100k = 0;
  std::uint64_t FHeaderBytes = 0;
  std::vector<TJournalEntry> FEntries;
};
