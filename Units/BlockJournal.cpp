/*
 * Keeps a download's progress on disk as a header that identifies the record, followed by
 * fixed-size entries, each part sealed with its own CRC. HeaderFor and EntryBytesOf build these
 * bytes in memory, so that Create and Append write each with one call and Open can compare a
 * header with what it would write itself. FEntries mirrors the entries in the file, and
 * FHeaderBytes says where they start. Append writes at the file's current position, so it needs a
 * successful Create, Open or Truncate before it.
 */
#include "BlockJournal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "Units/Bz2Format.h"

namespace {

constexpr char Magic[8] = {'L', 'N', 'C', 'H', 'B', 'L', 'K', 'S'};
constexpr std::uint32_t Version = 1;
constexpr std::size_t FixedHeaderBytes = 80;
constexpr std::size_t CheckBytes = 4;
constexpr std::size_t EntryBytes = 24;
// What a header may hold at most: the fixed part, the longest path, its check.
constexpr std::size_t MaxHeaderBytes = FixedHeaderBytes + MaxPathBytes + CheckBytes;

// Only the low `bytes` bytes of the value are kept: 0x1234 in 2 bytes becomes 34 12, and a length
// of -1 in 8 bytes becomes eight FF bytes.
void PutLittle(std::string& out, std::uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::uint64_t GetLittle(const std::uint8_t* in, unsigned bytes) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

// The CRC starts from all ones and is stored without the final inversion that bzip2 applies to a
// block's CRC; writer and reader both come through here, so they agree.
std::uint32_t Check(const std::string& bytes) {
  return Bz2CrcUpdate(0xFFFFFFFFu, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      bytes.size());
}

// The header written for `record`, without its check.
std::string HeaderFor(const File& record, int blockSize100k) {
  const std::string path = UnicodeToUtf8(record.path);
  std::string header(Magic, sizeof Magic);
  PutLittle(header, Version, 4);
  // This byte lands at offset 12 (8 of magic, 4 of version), the one that Open leaves out of its
  // comparison.
  PutLittle(header, static_cast<std::uint64_t>(blockSize100k), 1);
  PutLittle(header, record.sha256 ? 1 : 0, 1);
  PutLittle(header, path.size(), 2);
  PutLittle(header, static_cast<std::uint64_t>(record.size), 8);
  PutLittle(header, static_cast<std::uint64_t>(record.length), 8);
  header.append(reinterpret_cast<const char*>(record.hash.data()), record.hash.size());
  // A missing digest still takes its 32 bytes, so the path starts at offset 80 in every header.
  const std::array<std::uint8_t, 32> sha256 =
      record.sha256.value_or(std::array<std::uint8_t, 32>{});
  header.append(reinterpret_cast<const char*>(sha256.data()), sha256.size());
  return header + path;
}

std::string EntryBytesOf(const TJournalEntry& entry) {
  std::string bytes;
  PutLittle(bytes, entry.endBit, 8);
  PutLittle(bytes, entry.decodedEnd, 8);
  PutLittle(bytes, entry.combinedCrc, 4);
  PutLittle(bytes, Check(bytes), 4);
  return bytes;
}

bool WriteAll(FileHandle& file, const std::string& bytes) {
  std::size_t done = 0;
  return file.Write(bytes.data(), bytes.size(), done) && done == bytes.size();
}

// Up to `count` bytes from the file's current position.
std::string ReadUpTo(FileHandle& file, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t done = 0;
  // A failed read looks like the end of the file, so Open keeps the entries it had read before it.
  if (!file.Read(bytes.data(), count, done)) done = 0;
  bytes.resize(done);
  return bytes;
}

}  // namespace

bool TBlockJournal::Create(const UnicodeString& name, const File& record, int blockSize100k) {
  FFile.Close();
  FEntries.clear();
  FName = name;
  // The first attempt may find a leftover and delete it, the second then creates the file. Any
  // error other than an existing file ends the loop at once.
  for (int attempt = 0; attempt < 2 && !FFile.IsValid(); ++attempt) {
    FFile = FileHandle::Open(name, FileAccess::Write, FileDisposition::CreateNew);
    if (!FFile.IsValid() && (GetLastError() != ERROR_FILE_EXISTS || !DeleteFile(name)))
      return false;
  }
  if (!FFile.IsValid()) return false;
  std::string header = HeaderFor(record, blockSize100k);
  PutLittle(header, Check(header), 4);
  FBlockSize100k = blockSize100k;
  FHeaderBytes = header.size();
  if (WriteAll(FFile, header)) return true;
  // FName stays set, so Discard can still remove the partly written file.
  FFile.Close();
  return false;
}

bool TBlockJournal::Open(const UnicodeString& name, const File& record) {
  FFile.Close();
  FEntries.clear();
  FName = name;
  FFile = FileHandle::Open(name, FileAccess::ReadWrite, FileDisposition::OpenExistingNoLink);
  if (!FFile.IsValid()) return false;
  // The header as this record would have it, the block size digit aside.
  const std::string expected = HeaderFor(record, 0);
  const std::string header =
      ReadUpTo(FFile, std::min(expected.size(), MaxHeaderBytes) + CheckBytes);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header.data());
  const std::size_t body = expected.size();
  // The size is compared first, which keeps the accesses to `bytes` within the header. Byte 12 is
  // 0 in `expected` and is only checked for its range, since the journal itself tells the block
  // size; the CRC still covers it.
  const bool matches = header.size() == body + CheckBytes &&
                       header.compare(0, 12, expected, 0, 12) == 0 && bytes[12] >= 1 &&
                       bytes[12] <= 9 && header.compare(13, body - 13, expected, 13) == 0 &&
                       GetLittle(bytes + body, 4) == Check(header.substr(0, body));
  if (!matches) {
    FFile.Close();
    return false;
  }
  FBlockSize100k = bytes[12];
  FHeaderBytes = header.size();
  for (;;) {
    const std::string entry = ReadUpTo(FFile, EntryBytes);
    if (entry.size() < EntryBytes) break;
    const auto* at = reinterpret_cast<const std::uint8_t*>(entry.data());
    const TJournalEntry read{GetLittle(at, 8), GetLittle(at + 8, 8),
                             static_cast<std::uint32_t>(GetLittle(at + 16, 4))};
    // Both ends must grow strictly, so every accepted entry stands for a block with at least one
    // decoded byte.
    const bool follows = FEntries.empty() ? read.endBit > Bz2HeaderBits && read.decodedEnd > 0
                                          : read.endBit > FEntries.back().endBit &&
                                                read.decodedEnd > FEntries.back().decodedEnd;
    if (!follows || GetLittle(at + 20, 4) != Check(entry.substr(0, 20))) break;
    FEntries.push_back(read);
  }
  // What follows the last good entry goes; new entries are appended after it.
  if (Truncate(FEntries.size())) return true;
  FFile.Close();
  FEntries.clear();
  return false;
}

bool TBlockJournal::Truncate(std::size_t count) {
  if (count < FEntries.size()) FEntries.resize(count);
  // With a 16-byte path the header takes 80 + 16 + 4 = 100 bytes, so three entries end at 172 and
  // a torn fourth is cut off there. A count above the number of entries drops none, but still
  // trims the file and moves to its end.
  const auto end = static_cast<std::int64_t>(FHeaderBytes + FEntries.size() * EntryBytes);
  std::int64_t position = 0;
  return FFile.Truncate(end) && FFile.Seek(end, 0, position);
}

bool TBlockJournal::Append(const TJournalEntry& entry) {
  // The entry joins FEntries only once it is whole in the file; after a short write the file may
  // hold bytes that FEntries does not count.
  if (!WriteAll(FFile, EntryBytesOf(entry))) return false;
  FEntries.push_back(entry);
  return true;
}

void TBlockJournal::Discard() {
  FFile.Close();
  FEntries.clear();
  if (!FName.empty()) DeleteFile(FName);
  FName.clear();
}

// Passes the staged file once through a 1 MiB buffer, whose unread rest carries over from one
// block to the next. A short file, a read error or a wrong CRC ends the count at the blocks
// verified so far.
std::size_t TBlockJournal::VerifiedEntries(FileHandle& staged) const {
  std::int64_t position = 0;
  if (!staged.Seek(0, 0, position)) return 0;
  std::vector<std::uint8_t> buffer(1 << 20);
  std::size_t filled = 0;
  std::size_t used = 0;
  std::uint64_t at = 0;  // bytes of the file passed through the CRCs
  std::uint32_t combined = 0;
  std::size_t verified = 0;
  for (const TJournalEntry& entry : FEntries) {
    std::uint32_t crc = 0xFFFFFFFFu;
    while (at < entry.decodedEnd) {
      if (used == filled) {
        used = 0;
        if (!staged.Read(buffer.data(), buffer.size(), filled) || filled == 0) return verified;
      }
      const auto take =
          static_cast<std::size_t>(std::min<std::uint64_t>(filled - used, entry.decodedEnd - at));
      crc = Bz2CrcUpdate(crc, buffer.data() + used, take);
      used += take;
      at += take;
    }
    // bzip2 rotates the combined CRC left by one bit and XORs the block's CRC into it, so XOR with
    // the rotated old value gives the block's CRC back: from 0x80000001 to 0x00000013, the rotated
    // value is 0x00000003 and the block's CRC 0x00000010.
    const std::uint32_t blockCrc = entry.combinedCrc ^ Bz2CombineCrc(combined, 0);
    if (~crc != blockCrc) return verified;
    combined = entry.combinedCrc;
    ++verified;
  }
  return verified;
}
