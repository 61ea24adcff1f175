/*
 * Builds the bzip2 tree with its XML manifest on disk, and goes the other way by splitting a reply
 * body back into decoded streams. Publish sends each TreeFile through WriteStream, which
 * compresses it and hands the bytes to WriteRaw, and the length that comes back goes into the
 * entry's manifest line. Writes reach the disk through WriteRaw, whose target path Place checks
 * first. The compression, digest and stamp helpers are static and keep no state, so they work
 * without a tree.
 */
#include "tests/support/ServerTree.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/CurlAndBzip2.h"

namespace {

// Works one character at a time, so an inserted ampersand is not escaped again. Single quotes pass
// unchanged because the attributes are written in double quotes.
std::string XmlAttribute(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

TServerTree::TServerTree() = default;

// The separators are changed before the path is parsed: on Linux a backslash is an ordinary name
// character, so "..\x" would otherwise be one component and pass the check for "..".
std::filesystem::path TServerTree::Place(std::string_view path) const {
  std::string slashed(path);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  const std::filesystem::path relative(slashed);
  // Joining an absolute path to Root() would replace Root(), and an empty one would name the root
  // folder itself.
  if (slashed.empty() || relative.is_absolute()) {
    throw std::invalid_argument("tree path must be relative: " + slashed);
  }
  // Whole components are compared, so a name such as "a..b" is still accepted.
  for (const auto& part : relative) {
    if (part == "..") throw std::invalid_argument("tree path leaves the tree: " + slashed);
  }
  return Root() / relative;
}

void TServerTree::WriteRaw(std::string_view path, std::string_view bytes) {
  const std::filesystem::path target = Place(path);
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Flushing here brings out errors of buffered writes, which the stream's destructor would
  // swallow. A failed open ends here too.
  if (!out.flush()) throw std::runtime_error("cannot write " + target.string());
}

std::string TServerTree::WriteStream(const TreeFile& file) {
  std::string compressed = Compress(file.content);
  WriteRaw(file.path + ".bz2", compressed);
  return compressed;
}

std::string TServerTree::EntryLine(const TreeFile& file, std::int64_t size, TLength length) {
  // Compresses again just to learn the length; the settings are those of WriteStream, so the
  // number matches its file. Publish passes the size to avoid this second run.
  if (size < 0) size = std::int64_t(Compress(file.content).size());
  std::string line = file.critical ? "<critical" : "<normal";
  line += " path=\"" + XmlAttribute(file.path) + "\"";
  line += " size=\"" + std::to_string(size) + "\"";
  line += " hash=\"" + Md5Hex(file.content) + "\"";
  line += " timestamp=\"" + StampText(file.timestamp) + "\"";
  if (file.once) line += " once=\"once\"";
  if (length == TLength::Written) line += " length=\"" + std::to_string(file.content.size()) + "\"";
  return line + "/>";
}

// Unlike EntryLine this writes no timestamp or once attribute, and the length is always there.
std::string TServerTree::SelfLine(const TreeFile& self, std::int64_t size) {
  if (size < 0) size = std::int64_t(Compress(self.content).size());
  return "<self path=\"" + XmlAttribute(self.path) + "\" size=\"" + std::to_string(size) +
         "\" hash=\"" + Md5Hex(self.content) + "\" length=\"" +
         std::to_string(self.content.size()) + "\"/>";
}

// Each stream is on disk before its line is added, and files.xml comes last. Two entries with the
// same path both stay in the manifest, but the later stream overwrites the earlier.
void TServerTree::Publish(const std::vector<TreeFile>& files, const TreeFile* self,
                          TLength length) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
  if (self != nullptr) {
    xml += SelfLine(*self, std::int64_t(WriteStream(*self).size())) + "\n";
  }
  for (const auto& file : files) {
    xml += EntryLine(file, std::int64_t(WriteStream(file).size()), length) + "\n";
  }
  xml += "</files>\n";
  WriteManifest(xml);
}

std::string TServerTree::Compress(std::string_view bytes) {
  // bzip2's documented worst case: 1% larger plus 600 bytes.
  std::string out(bytes.size() + bytes.size() / 100 + 601, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written, to which the
  // buffer is then cut.
  auto length = static_cast<unsigned>(out.size());
  const int status = BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(bytes.data()),
                                              static_cast<unsigned>(bytes.size()), 9, 0, 0);
  if (status != BZ_OK) throw std::runtime_error("BZ2_bzBuffToBuffCompress failed");
  out.resize(length);
  return out;
}

namespace {

// Reads `count` bits, highest first, from bit offset `at`; bzip2 blocks need not begin on a byte
// boundary. In the byte 0xB4 (10110100), three bits from offset 2 are 110, so 6. The range must
// lie within `bytes`, and `count` may be at most 64.
std::uint64_t ReadBits(const std::string& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i, ++at) {
    value = (value << 1) | ((static_cast<unsigned char>(bytes[at / 8]) >> (7 - at % 8)) & 1);
  }
  return value;
}

// Appends bits highest first. FUsed counts bits, and a zero byte is added whenever it reaches a
// byte boundary, so unused bits of the last byte stay zero and serve as the stream's padding.
class TBitWriter {
 public:
  void Put(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (FUsed % 8 == 0) FBytes.push_back('\0');
      if ((value >> i) & 1)
        FBytes.back() = static_cast<char>(FBytes.back() | (0x80 >> (FUsed % 8)));
      ++FUsed;
    }
  }
  // Copies the half-open bit range from `from` to `to`. Bits 32 to 100 go as two groups of 32 and
  // a rest of 4.
  void Copy(const std::string& bytes, std::size_t from, std::size_t to) {
    for (; from + 32 <= to; from += 32) Put(ReadBits(bytes, from, 32), 32);
    if (from < to)
      Put(ReadBits(bytes, from, static_cast<int>(to - from)), static_cast<int>(to - from));
  }
  const std::string& Bytes() const { return FBytes; }

 private:
  std::string FBytes;
  std::size_t FUsed = 0;
};

}  // namespace

// Relies on the stream's layout: a 32-bit header, then the block (48-bit magic, 32-bit CRC, data),
// then the 48-bit end marker and the 32-bit combined CRC. The bits from 32 up to the end marker
// are thus one complete block that can be repeated. With `blocks` at 0 the result is an empty
// stream.
std::string TServerTree::ZeroBomb(int blocks) {
  constexpr std::uint64_t BlockMagic = 0x314159265359;
  constexpr std::uint64_t EndMagic = 0x177245385090;
  // 32 MiB of zeros are one block: bzip2's first run-length step makes about 660 KB of them.
  const std::string one = Compress(std::string(32u << 20, '\0'));
  if (one.substr(0, 4) != "BZh9" || ReadBits(one, 32, 48) != BlockMagic) {
    throw std::runtime_error("ZeroBomb: not a one-block stream");
  }
  const std::uint64_t blockCrc = ReadBits(one, 80, 32);
  // The end marker stands before the combined CRC and fewer than 8 bits of padding.
  std::size_t end = one.size() * 8 - 80;
  while (ReadBits(one, end, 48) != EndMagic) {
    if (end + 87 < one.size() * 8) throw std::runtime_error("ZeroBomb: no end marker");
    --end;
  }
  TBitWriter out;
  out.Copy(one, 0, 32);
  std::uint32_t combined = 0;
  for (int i = 0; i < blocks; ++i) {
    out.Copy(one, 32, end);
    // bzip2 rotates the running CRC left by one bit before mixing in each block's CRC, so the
    // block count changes the result. A block CRC of 0x80000001 gives 0x80000001 after one block
    // and 0x80000002 after two.
    combined = ((combined << 1) | (combined >> 31)) ^ static_cast<std::uint32_t>(blockCrc);
  }
  out.Put(EndMagic, 48);
  out.Put(combined, 32);
  return out.Bytes();
}

// A bzip2 decompressor stops at the end of one stream, so each stream gets a new one. Streams
// decoded before a broken one stay in `contents`.
TServerTree::TStreams TServerTree::SplitStreams(std::string_view body) {
  TStreams result;
  size_t offset = 0;
  while (offset < body.size()) {
    if (body.substr(offset, 3) != "BZh") break;
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) throw std::runtime_error("bzip2 init");
    std::string content;
    char buffer[65536];
    stream.next_in = const_cast<char*>(body.data() + offset);
    stream.avail_in = static_cast<unsigned>(body.size() - offset);
    int status = BZ_OK;
    while (status == BZ_OK) {
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      status = BZ2_bzDecompress(&stream);
      content.append(buffer, sizeof buffer - stream.avail_out);
      // With no input left and room still in the buffer, the decoder cannot advance and would
      // return BZ_OK forever. A full buffer may mean more output is waiting, so then the loop goes
      // on.
      if (status == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) {
        status = BZ_UNEXPECTED_EOF;
      }
    }
    // What the decoder left in avail_in belongs to the next stream: with 100 bytes offered and 40
    // left, this one took 60.
    const size_t consumed = body.size() - offset - stream.avail_in;
    BZ2_bzDecompressEnd(&stream);
    if (status != BZ_STREAM_END) {
      result.status = status;
      break;
    }
    result.contents.push_back(std::move(content));
    offset += consumed;
  }
  result.rest = std::string(body.substr(offset));
  return result;
}

namespace {

// The digest's length comes from EVP_Digest, so one loop serves both MD5 and SHA-256. Each byte
// gives two digits, 0x0A becoming "0a".
std::string DigestHex(std::string_view bytes, const EVP_MD* kind) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, kind, nullptr) != 1) {
    throw std::runtime_error("EVP_Digest failed");
  }
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

}  // namespace

std::string TServerTree::Md5Hex(std::string_view bytes) { return DigestHex(bytes, EVP_md5()); }

std::string TServerTree::Sha256Hex(std::string_view bytes) {
  return DigestHex(bytes, EVP_sha256());
}

// Copies the bits instead of converting the number, so no precision is lost: 1.0 gives
// 3FF0000000000000. The buffer holds 16 digits and the terminating zero.
std::string TServerTree::StampText(double timestamp) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &timestamp, sizeof bits);
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(bits));
  return text;
}
