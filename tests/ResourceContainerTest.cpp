/*
 * Appends serialized resource containers to a small program image, reads them back and compares
 * the entries, the program size and the errors. Sample() supplies the entries and WithContainer()
 * puts the container last, because the reader starts from a trailer at the end of the file.
 * DamagedFiles() patches such a file in its trailer or first directory record, and both Parse,
 * from memory, and ReadAppended, from disk, must refuse the results. The remaining tests cover
 * changing and looking up entries and the reader mark.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "platform/ResourceContainer.h"

namespace {

const std::vector<std::uint8_t> Program = {0x7F, 'E', 'L', 'F', 1, 2, 3};

// Two entries share a type and two have integer names, so a lookup that ignored the type or the
// kind of name would find the wrong one.
ResourceContainer Sample() {
  ResourceContainer c;
  c.Put({RT_RCDATA, std::uint16_t{64832}, {1, 2, 3, 4, 5}});
  c.Put({RT_STRING, std::uint16_t{7}, {'h', 0, 'i', 0}});
  c.Put({RT_RCDATA, u"Caladea", {9, 9}});
  return c;
}

std::vector<std::uint8_t> WithContainer(const ResourceContainer& c) {
  std::vector<std::uint8_t> file = Program;
  const auto bytes = c.Serialize();
  file.insert(file.end(), bytes.begin(), bytes.end());
  return file;
}

// Overwrites n bytes in place, lowest first: v = 0x1234 with n = 2 at 5 sets b[5] to 0x34 and b[6]
// to 0x12. The vector doesn't grow, so at + n must not pass its size, and n may be at most 8.
void PutLE(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(ResourceContainer, RoundTripsEntriesAndSplitsOffTheProgram) {
  const auto file = WithContainer(Sample());
  std::size_t programSize = 0;
  const ResourceContainer parsed = ResourceContainer::Parse(file, programSize);
  EXPECT_EQ(programSize, Program.size());
  ASSERT_EQ(parsed.Entries().size(), 3u);
  const ResourceEntry* settings = parsed.Find(RT_RCDATA, std::uint16_t{64832});
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  // Text names match without regard to case; types and integer names must match exactly.
  ASSERT_NE(parsed.Find(RT_RCDATA, u"CALADEA"), nullptr);
  EXPECT_EQ(parsed.Find(RT_RCDATA, u"CALADEA")->data, (std::vector<std::uint8_t>{9, 9}));
  EXPECT_EQ(parsed.Find(RT_STRING, u"Caladea"), nullptr);
  EXPECT_EQ(parsed.Find(RT_RCDATA, std::uint16_t{7}), nullptr);
}

TEST(ResourceContainer, BorrowedPayloadsAreTheFilesOwnBytesAndSerializeAsCopiedOnes) {
  ResourceContainer sample = Sample();
  sample.Put({RT_RCDATA, u"Empty", {}});
  const auto file = WithContainer(sample);
  std::size_t programSize = 0;
  // The entries point into `file`, which must stay alive and unchanged as long as `borrowed` is
  // used.
  const ResourceContainer borrowed =
      ResourceContainer::Parse(file, programSize, TPayloads::Borrowed);
  EXPECT_EQ(programSize, Program.size());
  const ResourceEntry* settings = borrowed.Find(RT_RCDATA, std::uint16_t{64832});
  ASSERT_NE(settings, nullptr);
  // Borrowing leaves the entry's own vector empty, so code that may meet borrowed entries has to
  // read Bytes() instead of data.
  EXPECT_TRUE(settings->data.empty());
  const std::span<const std::uint8_t> bytes = settings->Bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  // A copy held elsewhere would pass the comparison above; the address range shows that nothing
  // was copied.
  EXPECT_GE(bytes.data(), file.data());
  EXPECT_LE(bytes.data() + bytes.size(), file.data() + file.size());
  // An empty payload has no address, borrowed or copied.
  EXPECT_EQ(borrowed.Find(RT_RCDATA, u"Empty")->Bytes().data(), nullptr);
  EXPECT_EQ(borrowed.Serialize(), sample.Serialize());
}

TEST(ResourceContainer, FileWithoutContainerHasNoResources) {
  // 0 and 5 bytes are too short for a trailer; 100 bytes have room for one but hold none.
  for (std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{100}}) {
    const std::vector<std::uint8_t> file(size, 0xAB);
    std::size_t programSize = 0;
    EXPECT_TRUE(ResourceContainer::Parse(file, programSize).Entries().empty());
    EXPECT_EQ(programSize, size);
  }
}

namespace {

// Files whose container is damaged in one way each, named by what is wrong.
std::vector<std::pair<const char*, std::vector<std::uint8_t>>> DamagedFiles() {
  const auto good = WithContainer(Sample());
  const std::size_t trailer = good.size() - ResourceContainer::TrailerSize;
  const std::size_t container = Program.size();
  // Directory offset inside the container, read from the trailer.
  std::uint64_t directory = 0;
  // Copied in host byte order, which fits the little-endian field on a little-endian host. The
  // offset counts from the container's start, not the file's.
  std::memcpy(&directory, &good[trailer + 16], 8);
  const std::size_t record = container + directory;  // first directory record

  // Lambdas without captures convert to this plain function pointer, so the two positions have to
  // come in as arguments.
  struct Case {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&, std::size_t trailer, std::size_t record);
  };
  // In the trailer, the version is at 8, the entry count at 12, the directory offset at 16 and the
  // container size at 24. In a record, the name length is at 2, the payload offset at 8 and its
  // size at 16. The wrapping offset targets bounds checks by plain addition: 2^64 - 3 plus a size
  // of 5 gives 2, which looks in range. Cutting 8 bytes takes the 7 program bytes and one of the
  // container, whose stored size then exceeds the file by 1.
  const Case cases[] = {
      {"unknown version", [](auto& b, auto t, auto) { PutLE(b, t + 8, 2, 4); }},
      {"container larger than the file",
       [](auto& b, auto t, auto) { PutLE(b, t + 24, b.size() + 1, 8); }},
      {"container smaller than its trailer",
       [](auto& b, auto t, auto) { PutLE(b, t + 24, 31, 8); }},
      {"directory past the trailer", [](auto& b, auto t, auto) { PutLE(b, t + 16, 1u << 20, 8); }},
      {"more entries than the directory holds",
       [](auto& b, auto t, auto) { PutLE(b, t + 12, 4, 4); }},
      {"huge entry count", [](auto& b, auto t, auto) { PutLE(b, t + 12, 0xFFFFFFFF, 4); }},
      {"fewer entries than the directory holds",
       [](auto& b, auto t, auto) { PutLE(b, t + 12, 2, 4); }},
      {"payload past the directory", [](auto& b, auto, auto r) { PutLE(b, r + 16, 1000, 8); }},
      {"payload offset wraps", [](auto& b, auto, auto r) { PutLE(b, r + 8, ~0ull - 2, 8); }},
      {"payload size wraps", [](auto& b, auto, auto r) { PutLE(b, r + 16, ~0ull, 8); }},
      {"name longer than the directory", [](auto& b, auto, auto r) { PutLE(b, r + 2, 0xFFFF, 2); }},
      {"cut at the front", [](auto& b, auto, auto) { b.erase(b.begin(), b.begin() + 8); }},
  };
  std::vector<std::pair<const char*, std::vector<std::uint8_t>>> files;
  for (const Case& c : cases) {
    // A fresh copy for each case keeps the positions taken from `good` valid and the damages
    // apart.
    auto file = good;
    c.damage(file, trailer, record);
    files.emplace_back(c.what, std::move(file));
  }
  return files;
}

}  // namespace

TEST(ResourceContainer, CorruptContainersAreRefused) {
  for (const auto& [what, file] : DamagedFiles()) {
    std::size_t programSize = 0;
    // An empty result means "no container", so damage has to be reported by an exception to be
    // told apart from that.
    EXPECT_THROW(ResourceContainer::Parse(file, programSize), ResourceFormatError) << what;
  }
}

// A file is read from its end, the container alone, with the parser's checks.
TEST(ResourceContainer, ProgramFilesAreReadFromTheirEnd) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("program-" + std::to_string(::getpid()));
  // The stream is a temporary that closes at the end of the statement, so the bytes are written
  // out before the next read. Leftovers of a longer file would keep its trailer at the end, hence
  // the full replacement.
  const auto write = [&](const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  write(WithContainer(Sample()));
  const ResourceContainer read = ResourceContainer::ReadAppended(path.string());
  ASSERT_EQ(read.Entries().size(), 3u);
  EXPECT_EQ(read.Find(RT_RCDATA, u"caladea")->data, (std::vector<std::uint8_t>{9, 9}));

  write(std::vector<std::uint8_t>(100, 0xAB));
  EXPECT_TRUE(ResourceContainer::ReadAppended(path.string()).Entries().empty()) << "no container";
  for (const auto& [what, file] : DamagedFiles()) {
    write(file);
    EXPECT_THROW(ResourceContainer::ReadAppended(path.string()), ResourceFormatError) << what;
  }
  std::filesystem::remove(path);
  EXPECT_TRUE(ResourceContainer::ReadAppended(path.string()).Entries().empty()) << "no file";
}

TEST(ResourceContainer, PutReplacesAndRemoveDeletes) {
  ResourceContainer c = Sample();
  // Put returns true when it replaced an entry and false when it added one, so these two calls
  // take the count from 3 to 4.
  EXPECT_TRUE(c.Put({RT_RCDATA, u"caladea", {1}}));
  EXPECT_FALSE(c.Put({RT_RCDATA, std::uint16_t{1}, {2}}));
  EXPECT_EQ(c.Entries().size(), 4u);
  EXPECT_EQ(c.Find(RT_RCDATA, u"Caladea")->data, std::vector<std::uint8_t>{1});
  EXPECT_TRUE(c.Remove(RT_STRING, std::uint16_t{7}));
  EXPECT_FALSE(c.Remove(RT_STRING, std::uint16_t{7}));
  EXPECT_EQ(c.Entries().size(), 3u);
  // A text name must fit the directory's length field and must not be empty (it would be
  // read back as the integer 0).
  EXPECT_THROW(c.Put({RT_RCDATA, UnicodeString(), {1}}), ResourceFormatError);
  // One more than 65535, the largest length a two-byte field can hold.
  EXPECT_THROW(c.Put({RT_RCDATA, UnicodeString(65536, u'n'), {1}}), ResourceFormatError);
  EXPECT_EQ(c.Entries().size(), 3u);
}

TEST(ResourceContainer, IndexFollowsRemovalsAndKeepsNamesApart) {
  ResourceContainer c;
  for (std::uint16_t i = 0; i < 100; ++i) c.Put({RT_STRING, i, {static_cast<std::uint8_t>(i)}});
  c.Put({RT_RCDATA, std::uint16_t{0xFFFF}, {1}});
  c.Put({RT_RCDATA, u"Font", {2}});
  EXPECT_TRUE(c.Remove(RT_STRING, std::uint16_t{10}));
  ASSERT_NE(c.Find(RT_STRING, std::uint16_t{50}), nullptr) << "found where it moved to";
  EXPECT_EQ(c.Find(RT_STRING, std::uint16_t{50})->data, std::vector<std::uint8_t>{50});
  EXPECT_EQ(c.Find(RT_STRING, std::uint16_t{10}), nullptr);
  // An integer name never matches a text name, whatever its code units.
  EXPECT_EQ(c.Find(RT_RCDATA, UnicodeString(1, u'\xFFFF')), nullptr);
  EXPECT_EQ(c.Find(RT_RCDATA, UnicodeString()), nullptr);
  // The 100 string entries less the one removed above.
  EXPECT_EQ(c.RemoveAll(RT_STRING), 99u);
  EXPECT_EQ(c.Entries().size(), 2u);
  ASSERT_NE(c.Find(RT_RCDATA, u"FONT"), nullptr);
  EXPECT_EQ(c.Find(RT_RCDATA, u"FONT")->data, std::vector<std::uint8_t>{2});
  EXPECT_FALSE(c.Put({RT_STRING, std::uint16_t{10}, {3}})) << "added anew after RemoveAll";
}

TEST(ResourceContainer, TextNamesEqualButForCaseAreADuplicate) {
  ResourceContainer c;
  // Put would replace an entry whose name differs only in case, so the duplicate has to be made by
  // patching the serialized bytes.
  c.Put({RT_RCDATA, u"ab", {1}});
  c.Put({RT_RCDATA, u"cd", {2}});
  auto file = WithContainer(c);
  // The second record's name is the last four bytes before the trailer.
  const std::size_t name = file.size() - ResourceContainer::TrailerSize - 4;
  ASSERT_EQ(file[name], 'c');
  // Names are stored as UTF-16 little-endian, so the letters are two bytes apart: 63 00 64 00
  // becomes 41 00 42 00, "AB" beside the first record's "ab".
  file[name] = 'A';
  file[name + 2] = 'B';
  std::size_t programSize = 0;
  EXPECT_THROW(ResourceContainer::Parse(file, programSize), ResourceFormatError);
}

TEST(ResourceContainer, ReaderMarkTellsALauncher) {
  const std::string mark = ResourceReaderMark();
  std::vector<std::uint8_t> program(5000, 0x90);
  EXPECT_FALSE(HasResourceReaderMark(program));
  std::copy(mark.begin(), mark.end(), program.begin() + 1234);
  EXPECT_TRUE(HasResourceReaderMark(program));
  // Flips one bit of the mark's last byte: a match of everything before it must not count.
  program[1234 + mark.size() - 1] ^= 1;
  EXPECT_FALSE(HasResourceReaderMark(program));
}
