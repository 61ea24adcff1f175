/*
 * Checks which family names FontFaceNames finds in font data, using the two embedded fonts and
 * small faces built by hand. Put16 and Put32 write the big-endian fields, Face assembles a font
 * with a single 'name' table, and the tests join such faces into a collection or damage single
 * fields. Damaged input must yield the names that can still be read, or none, without a read past
 * the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FontFaceNames.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Overwrites bytes that must already exist; it does not grow the buffer, so callers size it first.
void Put16(Bytes& out, std::size_t at, unsigned value) {
  out[at] = static_cast<std::uint8_t>(value >> 8);
  out[at + 1] = static_cast<std::uint8_t>(value);
}
void Put32(Bytes& out, std::size_t at, std::uint32_t value) {
  Put16(out, at, value >> 16);
  Put16(out, at + 2, value & 0xFFFF);
}

struct NameRecord {
  unsigned platform, language, nameId;
  std::u16string text;
};

// A face with one table, 'name', holding `records`, whose directory starts at `at` in a file
// of which it is the part from `at` on (table offsets count from the file's start).
Bytes Face(const std::vector<NameRecord>& records, std::size_t at) {
  // A 12-byte header and one 16-byte table entry put the 'name' table at offset 28, the base of
  // the offsets patched in the last test.
  Bytes face(12 + 16, 0);
  Put32(face, 0, 0x00010000);
  Put16(face, 4, 1);
  const std::size_t table = face.size();
  face.resize(table + 6 + 12 * records.size());
  Put16(face, table + 2, static_cast<unsigned>(records.size()));
  Put16(face, table + 4, static_cast<unsigned>(6 + 12 * records.size()));
  // Text offsets count bytes from the end of the records, two per UTF-16 unit: after "Family" the
  // next record's text starts at 12. The loop that appends the texts must keep the same order.
  std::size_t text = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t r = table + 6 + 12 * i;
    Put16(face, r, records[i].platform);
    Put16(face, r + 2, 1);
    Put16(face, r + 4, records[i].language);
    Put16(face, r + 6, records[i].nameId);
    Put16(face, r + 8, static_cast<unsigned>(2 * records[i].text.size()));
    Put16(face, r + 10, static_cast<unsigned>(text));
    text += 2 * records[i].text.size();
  }
  for (const NameRecord& record : records) {
    for (const char16_t c : record.text) {
      face.push_back(static_cast<std::uint8_t>(c >> 8));
      face.push_back(static_cast<std::uint8_t>(c));
    }
  }
  std::memcpy(face.data() + 12, "name", 4);
  Put32(face, 12 + 8, static_cast<std::uint32_t>(at + table));
  // The length is only known once the texts are appended. A single "Family" record gives 6 + 12 +
  // 12 = 30 bytes.
  Put32(face, 12 + 12, static_cast<std::uint32_t>(face.size() - table));
  return face;
}

std::vector<UnicodeString> Names(const Bytes& bytes) {
  return FontFaceNames(bytes.data(), bytes.size());
}

}  // namespace

TEST(FontFaceNames, NamesTheFacesOfTheEmbeddedFontFiles) {
  // The family names fc-scan reports for the files.
  const struct {
    const char* file;
    UnicodeString family;
  } rows[] = {
      {CALADEA_PATH, u"Caladea"},
      {NOTO_SANS_ARABIC_PATH, u"Noto Sans Arabic"},
  };
  for (const auto& row : rows) {
    const Bytes bytes = ReadBytes(row.file);
    EXPECT_EQ(Names(bytes), std::vector<UnicodeString>{row.family}) << row.file;
  }
}

TEST(FontFaceNames, TakesEachFaceOfACollectionOnceAndPrefersUsEnglish) {
  // The wanted record, US English (0x409) with name ID 1, stands last, so taking the first record,
  // the first Windows one or the first US English one would each give a different, wrong name.
  const std::vector<NameRecord> first = {{1, 0x0, 1, u"Mac Family"},
                                         {3, 0x407, 1, u"Familie"},
                                         {3, 0x409, 2, u"Regular"},
                                         {3, 0x409, 1, u"Family"}};
  const std::vector<NameRecord> german = {{3, 0x407, 1, u"Nur Deutsch"}};
  // Name ID 4 is the full name, not the family, so this face adds nothing to the result.
  const std::vector<NameRecord> none = {{3, 0x409, 4, u"Full Name Only"}};
  Bytes file(12 + 4 * 4, 0);
  std::memcpy(file.data(), "ttcf", 4);
  Put32(file, 8, 4);
  for (int i = 0; const auto* records : {&first, &german, &first, &none}) {
    // The file's size before the append is where the face will start, so the same value goes into
    // the collection's offset and into Face. The first one is 28.
    Put32(file, 12 + 4 * i++, static_cast<std::uint32_t>(file.size()));
    const Bytes face = Face(*records, file.size());
    file.insert(file.end(), face.begin(), face.end());
  }
  // The repeated face is listed once, names keep the order of the faces, and German serves where
  // there is no US English name.
  EXPECT_EQ(Names(file), (std::vector<UnicodeString>{u"Family", u"Nur Deutsch"}));
}

TEST(FontFaceNames, GivesNoNameForBytesThatDoNotHoldIt) {
  const Bytes real = ReadBytes(CALADEA_PATH);
  // Cut short anywhere before the name's text ends, the file names nothing (and AddressSanitizer
  // sees no read past the bytes); the name table lies near the end of this file.
  for (const std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{11},
                                   std::size_t{12 + 16 * 3 - 1}, real.size() / 2}) {
    // The lengths stop before the tag is whole, one byte short of the 12-byte header, inside the
    // third table entry (byte 59) and halfway through the file.
    const Bytes cut(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_TRUE(Names(cut).empty()) << length << " bytes";
  }
  Bytes face = Face({{3, 0x409, 1, u"Family"}}, 0);
  Bytes farTable = face;
  // In 32-bit arithmetic this offset plus the table's 30 bytes wraps round to 14, which would pass
  // a careless bounds check.
  Put32(farTable, 12 + 8, 0xFFFFFFF0u);
  Bytes longText = face;
  // This is the length field of the first record; 65,534 bytes reach far beyond the 58-byte face.
  Put16(longText, 28 + 6 + 8, 0xFFFE);
  Bytes manyRecords = face;
  // The count claims 65,535 records where one exists; that one must still be found.
  Put16(manyRecords, 28 + 2, 0xFFFF);
  Bytes manyFaces(12, 0);
  std::memcpy(manyFaces.data(), "ttcf", 4);
  // A bare header promises over four billion faces without a single offset behind it, so the count
  // cannot be relied on for reading or allocating.
  Put32(manyFaces, 8, 0xFFFFFFFFu);
  for (const Bytes* bytes : {&farTable, &longText, &manyFaces}) EXPECT_TRUE(Names(*bytes).empty());
  EXPECT_EQ(Names(manyRecords), std::vector<UnicodeString>{u"Family"})
      << "records past the table are not read";
  EXPECT_TRUE(FontFaceNames(nullptr, 100).empty());
}
