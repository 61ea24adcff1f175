#include "Units/StoredTimestamp.h"
#include "support/TestSupport.h"
#include "vcl/Exception.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

UnicodeString Folder(const TTempDir& dir) { return Utf8ToUnicode(dir.Path().string() + "/"); }

File Stamped(double timestamp) { return File(false, false, u"f", u"", 1, timestamp); }

}  // namespace

TEST(StoredTimestamp, LivesInTheGameExecutablesFolder) {
  const struct {
    UnicodeString gamePath;
    UnicodeString expected;
  } cases[] = {
      {u"game.exe", u"/opt/l/data.dat"},              // no separator: the launcher's folder
      {u"bin\\game.exe", u"/opt/l/bin\\data.dat"},    // one folder part
      {u"a\\b\\game.exe", u"/opt/l/a\\b\\data.dat"},  // up to the last backslash
      {u"C:game.exe", u"/opt/l/C:data.dat"},          // a colon ends the directory part too
      {u"", u"/opt/l/data.dat"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DataFilePath(u"/opt/l/", c.gamePath), c.expected) << UnicodeToUtf8(c.gamePath);
  }
}

TEST(StoredTimestamp, ReadsUpToEightBytesIntoTheLowEnd) {
  const TTempDir dir;
  const UnicodeString path = Folder(dir) + u"data.dat";
  const std::vector<std::uint8_t> twelve = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                            0x77, 0x3F, 0xAA, 0xBB, 0xCC, 0xDD};
  const struct {
    std::size_t size;
    std::uint64_t expected;
  } cases[] = {
      {0, 0},
      {5, 0x0000005544332211ull},  // low 5 bytes from the file, high 3 zero
      {8, 0x3F77665544332211ull},
      {12, 0x3F77665544332211ull},  // only the first 8 count
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "data.dat", {twelve.begin(), twelve.begin() + c.size});
    double value = 7.0;
    ReadStoredTimestamp(path, value);
    EXPECT_EQ(Bits(value), c.expected) << c.size << " bytes";
  }

  fs::remove(dir / "data.dat");
  double untouched = 7.0;
  ReadStoredTimestamp(path, untouched);
  EXPECT_EQ(untouched, 7.0) << "a missing file leaves the value";
}

TEST(StoredTimestamp, PresentButUnopenableFileRaises) {
  // A socket exists as a file but cannot be opened, whatever the user's rights.
  const TTempDir dir;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "data.dat").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  double value = 0.0;
  EXPECT_THROW(ReadStoredTimestamp(Folder(dir) + u"data.dat", value), EFOpenError);
  EXPECT_EQ(value, 0.0);
  ::close(fd);
}

TEST(StoredTimestamp, WritesOnlyANewerLargestStamp) {
  const TTempDir dir;
  const UnicodeString path = Folder(dir) + u"sub\\data.dat";
  fs::create_directory(dir / "sub");
  const fs::path file = dir / "sub" / "data.dat";

  // Newer: written as exactly 8 little-endian bytes, and the stored value follows.
  double stored = 1.0;
  WriteStoredTimestamp({Stamped(3.0), Stamped(-1.0), Stamped(2.0), File()}, stored, path);
  EXPECT_EQ(stored, 3.0);
  const auto bytes = ReadBytes(file);
  ASSERT_EQ(bytes.size(), 8u);
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[static_cast<std::size_t>(i)];
  EXPECT_EQ(bits, Bits(3.0));

  // Equal, older or an empty list: the file (marked here) and the value stay.
  WriteText(file, "marker");
  for (const std::vector<File>& list :
       {std::vector<File>{Stamped(3.0), File()}, std::vector<File>{Stamped(2.0), File()},
        std::vector<File>{}}) {
    WriteStoredTimestamp(list, stored, path);
    EXPECT_EQ(stored, 3.0);
    EXPECT_EQ(ReadText(file), "marker");
  }

  // A list whose only stamps are the end marker's 0.0 writes nothing over a stored 0.0.
  double zero = 0.0;
  WriteStoredTimestamp({File()}, zero, Folder(dir) + u"none\\data.dat");
  EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST(StoredTimestamp, FailedWriteRaisesAndKeepsTheStoredValue) {
  const TTempDir dir;
  double stored = 1.0;
  EXPECT_THROW(
      WriteStoredTimestamp({Stamped(5.0), File()}, stored, Folder(dir) + u"missing\\data.dat"),
      EFOpenError);
  EXPECT_EQ(stored, 1.0);
}
