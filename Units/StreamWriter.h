#pragma once
// The stream writer: the reply bodies of one download phase, taken as one sequence of bzip2
// streams, one per record of non-zero size, in list order.
//
// Bytes in -> decompressed into one 65,536-byte buffer -> hashed (MD5, and SHA-256 when the
// record carries one; ContentDigest.h) -> written to the record's file at once -> at the
// stream's end the file closed and its digests compared -> the next record's file opened.
// Nothing grows with the size of a file, and no file is read back after it is written.
//
// States, all inside Write:
//   no list (Current() is null)           every byte is refused
//   list begun, no file open (Received() is 0)
//     -> file open, stream running        the first data opens Current()'s file
//     -> stream ended                     file closed, digests compared (a mismatch removes
//                                         the file and aborts)
//     -> next file open, or end marker    a stream may end, and the next begin, anywhere in
//                                         a chunk, or at the end of one transfer with the
//                                         next file's data in a later transfer
// After the end marker, further data meets the ended decompressor, which refuses it.
//
// The writer shows its own boxes (a file that cannot be created or written, a damaged stream,
// a digest mismatch); what the window shows about the files it opens goes to its events.
// One thread at a time uses a writer.

#include "platform/CurlAndBzip2.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Units/ContentDigest.h"
#include "Units/file_utils.h"
#include "platform/FileApi.h"
#include "vcl/UnicodeString.h"

constexpr std::size_t DecompressBufferSize = 65536;

// What the stream writer tells its owner, on the writer's thread, inside Write.
class IStreamEvents {
 public:
  // The first file of a phase is open and its stream begins.
  virtual void FirstFileStarted(const File& record) = 0;
  // The next record's file is open, in the call in which the stream before it ended.
  virtual void NextFileStarted(const File& record) = 0;
  // The text of the box shown when the first file of a phase cannot be created.
  virtual UnicodeString FileInUseText() = 0;

 protected:
  ~IStreamEvents() = default;
};

class TStreamWriter {
 public:
  explicit TStreamWriter(IStreamEvents& events);  // borrowed: the owner outlives the writer
  ~TStreamWriter();
  TStreamWriter(const TStreamWriter&) = delete;
  TStreamWriter& operator=(const TStreamWriter&) = delete;

  // A phase starts at `first`, the first record of a list that ends with the end marker (a
  // default File), borrowed until End or the next Begin: Received() is 0, so the next data
  // opens that record's file.
  void Begin(File* first);
  // No list any more: an open file is closed and further data is refused.
  void End();

  // One chunk of a reply body. True when all of it was taken. False when the transfer must
  // stop: after the writer's box, or at data that is not bzip2 (a text reply of the server),
  // which is kept in ServerReply without a box and leaves the file open and its digest
  // untouched, so that a retry of the same request writes that file from its start.
  bool Write(const char* data, std::size_t length);
  // Closes the file that a stopped transfer left open.
  void CloseFile();

  File* Current() const { return FCurrent; }  // the record being written; null without a list
  // Compressed bytes taken in this phase; after a text reply, with the bytes of its chunk
  // that were consumed before it.
  std::uint64_t Received() const { return FReceived; }
  // Compressed bytes of the current record consumed so far.
  std::uint64_t FileConsumed() const;
  int Status() const { return FStatus; }  // the decompressor's last result (BZ_...)
  bool FileOpen() const { return FFile.IsValid(); }
  // The last chunk that was not bzip2 data, as text; empty until there is one.
  const UnicodeString& ServerReply() const { return FServerReply; }

 private:
  enum class StreamEnd { NextFile, EndOfList, Abort };

  bool OpenFirstFile();
  StreamEnd FinishStream();
  bool WriteOut(const char* bytes, std::size_t length);
  void StartRecord();
  void StartDecompressor();
  void EndDecompressor();

  IStreamEvents& FEvents;
  File* FCurrent = nullptr;
  std::uint64_t FReceived = 0;
  int FStatus = BZ_OK;
  FileHandle FFile;
  UnicodeString FFileName;  // the name FFile was opened under
  bz_stream FStream{};  // null allocation functions: the library's own allocator
  bool FStreamLive = false;  // FStream holds a decompressor that must be ended
  TContentDigest FDigest;
  std::vector<char> FBuffer;
  UnicodeString FServerReply;
};
