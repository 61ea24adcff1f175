// The block journal beside a large file's staged copy: what a later run reads back of it,
// after crashes that cut or damage it, and which records it belongs to.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Units/BlockJournal.h"
#include "tests/support/TestSupport.h"

namespace {

File Record() {
  File record(false, false, u"data\\big.pak", u"0123456789abcdef0123456789abcdef", 20'000'000, 1.0);
  record.length = 40'000'000;
  return record;
}

// Both offsets rise from entry to entry. The first two end bits are not multiples of 8 (7,200,123
// = 8 * 900,015 + 3), so a journal that kept whole bytes would fail the comparison.
const std::vector<TJournalEntry> Entries = {{7'200'123, 900'000, 0x11111111},
                                            {14'400'007, 1'800'000, 0x22222222},
                                            {21'600'000, 2'700'000, 0x33333333}};

// A journal of `Entries` for Record() at `path`, as a run that was killed leaves it.
void WriteJournal(const fs::path& path) {
  // Going out of scope without Discard leaves the file in place. A failed ASSERT returns from this
  // helper alone, and the calling test goes on.
  TBlockJournal journal;
  ASSERT_TRUE(journal.Create(Utf8ToUnicode(path.string()), Record(), 9));
  for (const TJournalEntry& entry : Entries) ASSERT_TRUE(journal.Append(entry));
}

void Resize(const fs::path& path, std::uintmax_t size) { fs::resize_file(path, size); }

// `fromEnd` is 1 for the last byte; 0 would index past the end.
void Flip(const fs::path& path, std::uintmax_t fromEnd) {
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  bytes[bytes.size() - fromEnd] ^= 0x01;
  WriteBytes(path, bytes);
}

struct TCase {
  const char* what;
  std::function<void(const fs::path& journal, File& record)> change;
  int entriesRead;  // -1: the journal is refused
};

// Entries take 24 bytes each, so the three fill the last 72 bytes of the file. The flip at 24 + 24
// - 2 = 46 from the end hits the third byte of the second entry, and reading stops there although
// the third entry is intact. The flip at 78 lands in the header, 6 bytes from its end.
const TCase Cases[] = {
    {"as written", [](const fs::path&, File&) {}, 3},
    {"the last entry cut short by a crash",
     [](const fs::path& j, File&) { Resize(j, fs::file_size(j) - 5); }, 2},
    {"a bit of the last entry's CRC changed", [](const fs::path& j, File&) { Flip(j, 1); }, 2},
    {"a bit of the second entry's end changed",
     [](const fs::path& j, File&) { Flip(j, 24 + 24 - 2); }, 1},
    {"nothing after the header",
     [](const fs::path& j, File&) { Resize(j, fs::file_size(j) - 3 * 24); }, 0},
    {"the header cut", [](const fs::path& j, File&) { Resize(j, 40); }, -1},
    {"a bit of the header changed", [](const fs::path& j, File&) { Flip(j, 3 * 24 + 6); }, -1},
    {"the record's content changed", [](const fs::path&, File& r) { r.hash[0] ^= 1; }, -1},
    {"the record's size changed", [](const fs::path&, File& r) { ++r.size; }, -1},
    {"the record's length changed", [](const fs::path&, File& r) { r.length = -1; }, -1},
    {"the record now carries a SHA-256",
     [](const fs::path&, File& r) { r.sha256 = std::array<std::uint8_t, 32>{}; }, -1},
    {"another path", [](const fs::path&, File& r) { r.path = u"data\\big.pal"; }, -1},
};

TEST(BlockJournal, ReadsTheEntriesUpToTheFirstThatACrashCutOrDamaged) {
  for (const TCase& row : Cases) {
    SCOPED_TRACE(row.what);
    // A new directory for each row keeps one row's journal out of the next.
    const TTempDir dir("block-journal");
    const fs::path path = dir / "journal.blocks";
    WriteJournal(path);
    File record = Record();
    row.change(path, record);
    TBlockJournal journal;
    const bool opened = journal.Open(Utf8ToUnicode(path.string()), record);
    ASSERT_EQ(opened, row.entriesRead >= 0);
    if (!opened) continue;
    EXPECT_EQ(journal.BlockSize100k(), 9);
    ASSERT_EQ(journal.Entries().size(), static_cast<std::size_t>(row.entriesRead));
    for (int i = 0; i < row.entriesRead; ++i) {
      EXPECT_EQ(journal.Entries()[i].endBit, Entries[i].endBit);
      EXPECT_EQ(journal.Entries()[i].decodedEnd, Entries[i].decodedEnd);
      EXPECT_EQ(journal.Entries()[i].combinedCrc, Entries[i].combinedCrc);
    }
    // What follows the last good entry is gone, so the next entry appended is read back.
    ASSERT_TRUE(journal.Append(TJournalEntry{30'000'000, 3'600'000, 0x44444444}));
    // A fresh object makes the count below come from the file. With the second entry damaged it is
    // 1 + 1 = 2; a damaged tail left in place would stop the reading before the new entry.
    journal = TBlockJournal();
    ASSERT_TRUE(journal.Open(Utf8ToUnicode(path.string()), record));
    EXPECT_EQ(journal.Entries().size(), static_cast<std::size_t>(row.entriesRead) + 1);
  }
}

#if !defined(_WIN32)
TEST(BlockJournal, CreateReplacesALeftoverAndALinkWithoutFollowingIt) {
  const TTempDir dir("block-journal");
  WriteText(dir / "outside", "keep me");
  // Following the link would write the journal into `outside`, so its unchanged text shows that
  // Create replaced the link itself.
  fs::create_symlink(dir / "outside", dir / "journal.blocks");
  WriteJournal(dir / "journal.blocks");
  EXPECT_FALSE(fs::is_symlink(dir / "journal.blocks"));
  EXPECT_EQ(ReadText(dir / "outside"), "keep me");
  // Now an ordinary file is in the way. Finding three entries afterwards, not six, shows that it
  // was replaced and not appended to.
  WriteJournal(dir / "journal.blocks");
  TBlockJournal journal;
  ASSERT_TRUE(journal.Open(Utf8ToUnicode((dir / "journal.blocks").string()), Record()));
  EXPECT_EQ(journal.Entries().size(), Entries.size());
  journal.Discard();
  EXPECT_FALSE(fs::exists(dir / "journal.blocks"));
}
#endif

}  // namespace
