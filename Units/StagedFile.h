#pragma once
// A file of the installation while it is downloaded: written under its staged name in the
// target's own folder (LauncherNames.h) and put in place only once its digest matched, so
// that until then the target is untouched, and after any failure the older file is there
// byte for byte as it was, or still absent.
//
// States: no file (Reset) -> created (Create; the first decoded byte, or the end of an empty
// stream) -> committed (Commit: flushed to the disk, on its own or with its volume, closed, renamed
// over the target in one step, a link at the target replaced and never written through) or
// discarded (Discard, the destructor, Reset: closed and removed). The rename itself is not flushed:
// after a crash the target is the old file or the new, checked one, and a staged file left over is
// removed by the next run.
//
// The resume point lives here beside the name: the compressed bytes of the record's stream
// taken so far and the decoded bytes written, so that a transfer that stopped goes on where
// the stream stopped, with the same decompressor and digest state (the stream writer owns
// those).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "platform/FileApi.h"
#include "vcl/UnicodeString.h"

// How Commit knows the file's data are on the disk before its rename.
enum class StagedFlush {
  Own,           // Commit flushes the file itself
  DoneByVolume,  // a flush of its volume returned after its last write (CommitQueue.h)
};

class TStagedFile {
 public:
  TStagedFile() = default;
  ~TStagedFile() { Discard(); }
  TStagedFile(const TStagedFile&) = delete;
  TStagedFile& operator=(const TStagedFile&) = delete;

  // Discards any file of the previous target; `target` is the path the file will have.
  void Reset(UnicodeString target);
  const UnicodeString& Target() const { return FTarget; }
  const UnicodeString& Name() const { return FName; }

  // Creates the staged file, exclusively: a leftover under the name (of a run that was
  // killed) is removed first; a link there is removed, never followed. False with the last
  // error set.
  bool Create();
  bool IsOpen() const { return FFile.IsValid(); }
  // Writes all `length` bytes unless an error stops it; `done` holds what was written.
  bool Write(const char* bytes, std::size_t length, std::size_t& done);
  // The open file, for a flush of its volume together with other files (CommitQueue.h).
  const FileHandle& Handle() const { return FFile; }
  // Flushes (as `flush` says), closes and renames the file over the target. False with the
  // last error set; the staged file is removed then and the target left as it was.
  bool Commit(StagedFlush flush = StagedFlush::Own);
  // Closes and removes the staged file; nothing when there is none.
  void Discard();
  // Takes over the staged file that an earlier run left under the name, never through a
  // link, to go on writing it: `keep` reads it from its start through the handle and gives
  // how many of its bytes stay; the rest is cut off and writing goes on after them. False
  // with the last error set when there is no such file or it cannot be cut.
  bool Resume(const std::function<std::uint64_t(FileHandle& file)>& keep);

  // The resume point.
  std::uint64_t Written() const { return FWritten; }
  std::uint64_t Taken() const { return FTaken; }
  void SetTaken(std::uint64_t compressedBytes) { FTaken = compressedBytes; }

 private:
  UnicodeString FTarget;
  UnicodeString FName;
  FileHandle FFile;
  bool FExists = false;  // a file of ours is under FName
  std::uint64_t FWritten = 0;
  std::uint64_t FTaken = 0;
};

// Removes the staged files that a launcher killed in the middle of a download left in
// `folders` (paths relative to the working directory; the empty path is the folder itself),
// and their block journals (BlockJournal.h). Staged files named in `resumable` (as
// StagedNameFor gives them) stay with their journals, when they have one, so that their
// downloads go on. Folders that do not exist are skipped.
void RemoveStagedLeftovers(const std::vector<UnicodeString>& folders,
                           const std::set<UnicodeString>& resumable = {});
