/*
 * Keeps a download under a staged name until Commit renames it over its target, and sweeps up what
 * earlier runs left. Reset must come first, because Create, Resume and Commit work on the names it
 * sets. FExists records whether the file under the staged name belongs to this object, and with it
 * whether Discard may delete it.
 */
#include "StagedFile.h"

#include "Units/LauncherNames.h"

void TStagedFile::Reset(UnicodeString target) {
  // Must precede the new name, since Discard deletes by FName.
  Discard();
  FTarget = std::move(target);
  FName = StagedNameFor(FTarget);
  FWritten = 0;
  FTaken = 0;
}

bool TStagedFile::Create() {
  Discard();
  // The second attempt follows the removal of a leftover found by the first.
  for (int attempt = 0; attempt < 2; ++attempt) {
    FFile = FileHandle::Open(FName, FileAccess::Write, FileDisposition::CreateNew);
    if (FFile.IsValid()) {
      FExists = true;
      FWritten = 0;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS || !DeleteFile(FName)) return false;
  }
  return false;
}

bool TStagedFile::Write(const char* bytes, std::size_t length, std::size_t& done) {
  const bool written = FFile.Write(bytes, length, done);
  // Counted even when the write fails, as those bytes are in the file.
  FWritten += done;
  return written;
}

bool TStagedFile::Commit(StagedFlush flush) {
  const bool flushed = flush == StagedFlush::DoneByVolume || FFile.Flush();
  FFile.Close();
  if (!flushed || !MoveFileEx(FName, FTarget, MOVEFILE_REPLACE_EXISTING)) {
    // Kept across Discard, whose own calls could overwrite the error the caller is to see.
    const unsigned error = GetLastError();
    Discard();
    SetLastError(error);
    return false;
  }
  // The staged name is gone after the rename, so the destructor has nothing to delete.
  FExists = false;
  return true;
}

void TStagedFile::Discard() {
  FFile.Close();
  // A leftover not yet taken over has FExists false and survives, which lets Resume find it after
  // Reset.
  if (FExists) DeleteFile(FName);
  FExists = false;
  FWritten = 0;
  FTaken = 0;
}

bool TStagedFile::Resume(const std::function<std::uint64_t(FileHandle& file)>& keep) {
  Discard();
  FFile = FileHandle::Open(FName, FileAccess::ReadWrite, FileDisposition::OpenExistingNoLink);
  if (!FFile.IsValid()) return false;
  FExists = true;
  const auto length = static_cast<std::int64_t>(keep(FFile));
  std::int64_t position = 0;
  // `keep` may leave the position anywhere, hence the seek: if it keeps 4096 of 5000 bytes, the
  // next write lands at 4096.
  if (!FFile.Truncate(length) || !FFile.Seek(length, 0, position)) {
    const unsigned error = GetLastError();
    Discard();
    SetLastError(error);
    return false;
  }
  // FTaken is still 0 from Discard; the caller sets it with SetTaken.
  FWritten = static_cast<std::uint64_t>(length);
  return true;
}

void RemoveStagedLeftovers(const std::vector<UnicodeString>& folders,
                           const std::set<UnicodeString>& resumable) {
  std::vector<UnicodeString> names;
  for (const UnicodeString& folder : folders) {
    if (!ListFolder(folder, names)) continue;
    for (const UnicodeString& name : names) {
      const UnicodeString path = folder.empty() ? name : folder + u"\\" + name;
      if (IsStagedName(name)) {
        if (resumable.contains(path) && FileExists(JournalNameFor(path))) continue;
      } else if (IsJournalName(name)) {
        // The reverse of the test above: a journal stays only while its staged file exists, so
        // neither half of a pair outlives the other.
        const UnicodeString staged = path.substr(0, path.size() - JournalSuffix.size());
        if (resumable.contains(staged) && FileExists(staged)) continue;
      } else {
        continue;
      }
      DeleteFile(path);
    }
  }
}
