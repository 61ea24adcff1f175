// packsmith's codec of a Windows program's resource section, on a program made by mingw-w64's
// resource compiler and linker from tests/pe/Fixture.rc. Whether the system's own resource
// calls accept what it writes is checked under Wine by the Windows tests (PacksmithPeTest).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "PeResources.h"
#include "support/TestSupport.h"

using ::testing::HasSubstr;

namespace {

// Low byte first and with no length or terminator added: u"row" gives the six bytes 72 00 6F 00 77
// 00.
std::vector<std::uint8_t> Utf16(const std::u16string& text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Reads little-endian, with no bounds check, so at + 4 must not pass the end. The top byte is cast
// first because shifting a promoted int left by 24 can reach the sign bit.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Overwrites four bytes in place, low byte first; the vector never grows.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where the PE32 headers keep the fields the cases below change (the format's fixed offsets).
struct Fields {
  // File offset of the COFF header, just behind the four signature bytes.
  std::size_t coff;
  // File offset of the data directories, 8 bytes each (address, then size): entry 2, the
  // resources, is at +16 and entry 4, the certificates, at +32.
  std::size_t directories;
  std::size_t sectionTable;
  std::uint16_t sectionCount;
};
// The word at 0x3C leads to the PE signature, and the optional header follows the 20-byte COFF
// header. The directories start 96 bytes into a PE32 optional header, so these offsets don't hold
// for PE32+. The section table follows the optional header, whose size is read from the COFF
// header because it can vary.
Fields FieldsOf(const std::vector<std::uint8_t>& image) {
  const std::size_t coff = U32(image, 0x3C) + 4;
  const std::size_t optional = coff + 20;
  return {coff, optional + 96, optional + U16(image, coff + 16), U16(image, coff + 2)};
}

// Read once, before main runs. It is const, so each case that damages or edits the image works on
// a copy.
const std::vector<std::uint8_t> Fixture = ReadBytes(PE_FIXTURE_PATH);

}  // namespace

TEST(PeResources, ReadsWhatTheResourceCompilerWrote) {
  ASSERT_TRUE(IsPortableExecutable(Fixture));
  const TPeResources pe = TPeResources::Read(Fixture);
  const ResourceContainer& r = pe.Resources();
  ASSERT_EQ(r.Entries().size(), 4u);
  // Find gives null for an absent entry, so its result is asserted before it is dereferenced.
  ASSERT_NE(r.Find(RT_RCDATA, std::uint16_t{1}), nullptr);
  EXPECT_EQ(r.Find(RT_RCDATA, std::uint16_t{1})->data, Bytes("one"));
  ASSERT_NE(r.Find(RT_RCDATA, u"fontname"), nullptr);
  EXPECT_EQ(r.Find(RT_RCDATA, u"fontname")->data, Bytes("face"));
  ASSERT_NE(r.Find(RT_STRING, std::uint16_t{17}), nullptr);
  EXPECT_EQ(r.Find(RT_STRING, std::uint16_t{0})->data, Utf16(u"zero"));
  EXPECT_EQ(r.Find(RT_STRING, std::uint16_t{17})->data, Utf16(u"seventeen"));
  // The literal is split because a hex escape takes in every hex digit after it: unsplit, the E of
  // ELF would become part of \x7f.
  EXPECT_FALSE(
      IsPortableExecutable(Bytes("\x7f"
                                 "ELF and then some more bytes than the header")));
}

TEST(PeResources, EditsComeBackAndTheRestOfTheImageStays) {
  TPeResources pe = TPeResources::Read(Fixture);
  ResourceContainer& r = pe.Resources();
  const std::vector<std::uint8_t> font(100'000, 0x5A);  // grows the section past a page
  r.Put({RT_RCDATA, u"Caladea", font});
  r.Put({RT_RCDATA, std::uint16_t{64832}, Bytes("settings")});
  // Rows 30 to 49, which are the 20 new strings counted below.
  for (std::uint16_t row = 30; row < 50; ++row) r.Put({RT_STRING, row, Utf16(u"row")});
  r.Remove(RT_RCDATA, std::uint16_t{1});
  r.Remove(RT_STRING, std::uint16_t{17});

  const std::vector<std::uint8_t> once = pe.Write(Fixture);
  const Fields before = FieldsOf(Fixture);
  const Fields after = FieldsOf(once);
  // The linker put the relocations after the resources: a new last section takes them.
  EXPECT_EQ(after.sectionCount, before.sectionCount + 1);

  const TPeResources back = TPeResources::Read(once);
  EXPECT_EQ(back.Resources().Entries().size(), 3u + 1u + 20u);  // RCDATA, row 0, new rows
  // Put as "Caladea", found here as "CALADEA" and removed below as "caladea": the lookup ignores
  // the case of ASCII letters.
  EXPECT_EQ(back.Resources().Find(RT_RCDATA, u"CALADEA")->data, font);
  EXPECT_EQ(back.Resources().Find(RT_RCDATA, std::uint16_t{64832})->data, Bytes("settings"));
  EXPECT_EQ(back.Resources().Find(RT_STRING, std::uint16_t{0})->data, Utf16(u"zero"));
  EXPECT_EQ(back.Resources().Find(RT_STRING, std::uint16_t{49})->data, Utf16(u"row"));
  EXPECT_EQ(back.Resources().Find(RT_STRING, std::uint16_t{17}), nullptr);
  EXPECT_EQ(back.Resources().Find(RT_RCDATA, std::uint16_t{1}), nullptr);

  // The symbol table (and the section names it holds) moved with the bytes behind it.
  const std::uint32_t symbolsBefore = U32(Fixture, before.coff + 8);
  const std::uint32_t symbolsAfter = U32(once, after.coff + 8);
  ASSERT_NE(symbolsBefore, 0u);
  // The offsets may differ, but the distance from the symbol table to the end of the file must
  // not. Equal tails also keep the comparison below inside both images.
  EXPECT_EQ(Fixture.size() - symbolsBefore, once.size() - symbolsAfter);
  EXPECT_TRUE(
      std::equal(Fixture.begin() + symbolsBefore, Fixture.end(), once.begin() + symbolsAfter));
  // Every section but the new one keeps its header and its bytes.
  for (std::uint16_t i = 0; i < before.sectionCount; ++i) {
    // A section header is 40 bytes, with the size of the raw data at +16 and its file offset at
    // +20. The same header and data offsets are used in both images, so this also requires that
    // neither the section table nor the old sections' data moved.
    const std::size_t header = before.sectionTable + 40 * i;
    EXPECT_TRUE(
        std::equal(Fixture.begin() + header, Fixture.begin() + header + 40, once.begin() + header));
    const std::uint32_t offset = U32(Fixture, header + 20);
    const std::uint32_t size = U32(Fixture, header + 16);
    EXPECT_TRUE(std::equal(Fixture.begin() + offset, Fixture.begin() + offset + size,
                           once.begin() + offset));
  }

  // Now the resources are last: the next edit rewrites their section in place.
  TPeResources again = TPeResources::Read(once);
  again.Resources().Remove(RT_RCDATA, u"caladea");
  const std::vector<std::uint8_t> twice = again.Write(once);
  EXPECT_EQ(FieldsOf(twice).sectionCount, after.sectionCount);
  // Dropping the 100,000-byte font must shrink the file, so the section is really rewritten and
  // not just given a shorter directory.
  EXPECT_LT(twice.size(), once.size());
  EXPECT_EQ(TPeResources::Read(twice).Resources().Entries().size(), 2u + 1u + 20u);
}

// Read must refuse an image whose headers or resource tree lead outside their bounds or round in a
// circle, while an edit that can't be written raises the same error type.
TEST(PeResources, BrokenImagesAndUnwritableEditsAreRefused) {
  const Fields f = FieldsOf(Fixture);
  // The address field of data directory 2, the resources; zero would mean that the program has
  // none.
  const std::uint32_t resourceRva = U32(Fixture, f.directories + 16);
  std::size_t rsrcRaw = 0;
  // Finds where the resource section lies in the file, since the cases below patch its tree by
  // file offset. Zero stays as the mark for not found.
  for (std::uint16_t i = 0; i < f.sectionCount; ++i) {
    const std::size_t header = f.sectionTable + 40 * i;
    if (std::memcmp(&Fixture[header], ".rsrc", 5) == 0) rsrcRaw = U32(Fixture, header + 20);
  }
  ASSERT_NE(rsrcRaw, 0u);

  const struct {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  } reads[] = {
      {"the file cut inside the section table", [&](auto& b) { b.resize(f.sectionTable + 20); }},
      {"the file cut inside the resources", [&](auto& b) { b.resize(rsrcRaw + 20); }},
      {"resources at an address of no section",
       [&](auto& b) { Put32(b, f.directories + 16, 0x7FFF0000); }},
      {"a type entry that leads back to the root",
       [&](auto& b) { Put32(b, rsrcRaw + 16 + 4, 0x80000000); }},
      {"a data entry larger than its section",
       [&](auto& b) {
         // The first type's first name's language entry leads to the first data entry.
         const std::uint32_t type = U32(b, rsrcRaw + 16 + 4) & 0x7FFFFFFF;
         // The tree has three levels: type, name, language. Each directory is a 16-byte header
         // followed by 8-byte entries, and an entry's second half, at +4, is an offset from the
         // start of the section. Its high bit marks a further directory and is masked off to get
         // the offset; the language entry leads to data, so its bit is clear and needs no mask.
         const std::uint32_t name = U32(b, rsrcRaw + type + 16 + 4) & 0x7FFFFFFF;
         const std::uint32_t data = U32(b, rsrcRaw + name + 16 + 4);
         // A data entry holds its address at +0 and its size at +4, so only the size is spoilt
         // here.
         Put32(b, rsrcRaw + data + 4, 0x7FFFFFFF);
       }},
      {"a section whose data lies past the end",
       [&](auto& b) { Put32(b, f.sectionTable + 20, 0x7FFFFFF0); }},
  };
  ASSERT_NE(resourceRva, 0u);
  for (const auto& c : reads) {
    // A fresh copy for each case, so that an error can come only from that case's damage.
    std::vector<std::uint8_t> image = Fixture;
    c.damage(image);
    EXPECT_THROW(TPeResources::Read(image), ResourceFormatError) << c.what;
  }

  std::vector<std::uint8_t> signedImage = Fixture;
  Put32(signedImage, f.directories + 8 * 4 + 4, 0x100);  // a certificate table
  EXPECT_THROW(TPeResources::Read(signedImage).Write(signedImage), ResourceFormatError);

  TPeResources pe = TPeResources::Read(Fixture);
  // Put takes the name; it is Write that must refuse it.
  pe.Resources().Put({RT_RCDATA, u"Caf\u00e9", Bytes("x")});
  EXPECT_THROW(pe.Write(Fixture), ResourceFormatError) << "a name the system upper-cases itself";
}

TEST(PeResources, PacksmithEditsAWindowsProgram) {
  const TTempDir dir;
  const fs::path program = dir / "launcher.exe";
  // packsmith edits the file it is given, so it works on a copy and the fixture stays as built for
  // the other tests.
  fs::copy_file(PE_FIXTURE_PATH, program);
  WriteText(dir / "blob", "blob");
  ASSERT_EQ(RunProgram({PACKSMITH_PATH, "add", program.string(), "--name", "Extra", "--file",
                        (dir / "blob").string()})
                .exitCode,
            0);
  const TRunResult list = RunProgram({PACKSMITH_PATH, "list", program.string()});
  // A listing line is type, name and size in bytes, parted by tabs. The name given as "Extra" is
  // listed in capitals, and "blob" is 4 bytes.
  EXPECT_THAT(list.out, HasSubstr("RCDATA\tEXTRA\t4"));
  // "seventeen" is 9 UTF-16 units, hence 18 bytes: the string was there before the edit and has
  // survived it.
  EXPECT_THAT(list.out, HasSubstr("STRING\t#17\t18"));
  // The icon becomes the program's icon group too (which the system's calls take: the Windows
  // test PacksmithPeIconTest).
  ASSERT_EQ(RunProgram({PACKSMITH_PATH, "icon", program.string(), "--file", ICON_PATH}).exitCode,
            0);
  const TRunResult icon = RunProgram({PACKSMITH_PATH, "list", program.string()});
  // The group is a 6-byte header and one 14-byte entry, 20 bytes together. The image it names is
  // listed on its own under type 3, with the size of the whole icon file.
  EXPECT_THAT(icon.out, HasSubstr("14\t#1\t20\n"));
  EXPECT_THAT(icon.out, HasSubstr("3\t#1\t" + std::to_string(fs::file_size(ICON_PATH)) + "\n"));

  std::vector<std::uint8_t> damaged = ReadBytes(program);
  // Keeping only the first third cuts the image short; the tool must report this on its error
  // output and exit with 1.
  damaged.resize(damaged.size() / 3);
  WriteBytes(dir / "damaged.exe", damaged);
  const TRunResult refused = RunProgram({PACKSMITH_PATH, "list", (dir / "damaged.exe").string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("bad Windows executable"));
}
