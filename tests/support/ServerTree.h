#pragma once
// Writes a published update tree for tests: every file as "<path>.bz2" at its path with the
// backslashes turned into folders, and "files.xml" listing them one entry per line in the
// conventional form (attributes path, size, hash, timestamp, once), where `size` is the
// length of the .bz2 file, `hash` the MD5 of the plain content in lower-case hexadecimal and
// `timestamp` the 64-bit pattern of the stamp in sixteen upper-case hexadecimal digits.
// The tree lives in a temporary folder of its own, removed by the destructor.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TempDir.h"

// Whether a manifest entry carries the decoded length ("length"), as publish writes it.
enum class TLength { Written, Omitted };

struct TreeFile {
  std::string path;     // as the manifest gives it: UTF-8, backslash-separated, relative
  std::string content;  // the plain content; the tree holds its bzip2 compression
  bool critical = false;
  bool once = false;
  double timestamp = 0.0;
};

class TServerTree {
 public:
  TServerTree();

  const std::filesystem::path& Root() const { return FDir.Path(); }

  // Writes the .bz2 of every file and of `self`, and a files.xml that lists `self` (when
  // given) as its self entry first and then `files` in the order given.
  void Publish(const std::vector<TreeFile>& files, const TreeFile* self = nullptr,
               TLength length = TLength::Written);

  // Writes one file's .bz2 without touching files.xml; returns the compressed bytes.
  std::string WriteStream(const TreeFile& file);
  // Writes any bytes at a path relative to the tree ("/" or "\" separated), with parents.
  void WriteRaw(std::string_view path, std::string_view bytes);
  void WriteManifest(std::string_view xml) { WriteRaw("files.xml", xml); }

  // The manifest line Publish writes for `file` (no line feed). `size` is the length of the
  // .bz2 file; a negative one is computed. Another value makes a manifest that lies.
  static std::string EntryLine(const TreeFile& file, std::int64_t size = -1,
                               TLength length = TLength::Written);
  static std::string SelfLine(const TreeFile& self, std::int64_t size = -1);

  // One-buffer bzip2 compression with block size 9 (as the bzip2 tool's default).
  static std::string Compress(std::string_view bytes);
  // One valid bzip2 stream of `blocks` times 32 MiB of zero bytes, about 40 bytes a block:
  // 32 blocks are a reply of about 1 KiB that decodes to 1 GiB. One block is compressed;
  // the others are its bits again, with the stream's combined CRC made for them.
  static std::string ZeroBomb(int blocks);
  static std::string Md5Hex(std::string_view bytes);
  static std::string Sha256Hex(std::string_view bytes);
  // The stamp as the manifest carries it: the bit pattern of the double, 16 hex digits.
  static std::string StampText(double timestamp);

  // Splits a reply body into its consecutive bzip2 streams, decompressed. Stops at the
  // first byte that does not begin a stream ("Missing ..." texts) and leaves the bytes from
  // there in `rest`; `status` is BZ_OK, or the decompressor's error for a broken stream (the
  // broken stream's bytes are then in `rest`), or BZ_UNEXPECTED_EOF for a cut one.
  struct TStreams {
    std::vector<std::string> contents;
    std::string rest;
    int status = 0;
  };
  static TStreams SplitStreams(std::string_view body);

  // `path` (either separator) under Root(); refuses absolute paths and ".." components.
  std::filesystem::path Place(std::string_view path) const;

 private:
  TTempDir FDir{"server-tree"};
};
