#pragma once
// The names the launcher keeps for itself inside the installation. All of them begin with
// ".launcher~", which no game file may: the manifest parser refuses an entry that has such a
// name anywhere in its path, so these files are never taken for game files, never checked and
// never fetched.
//
//   .launcher~lock                in the launcher's folder: the lock file that keeps a second
//                                 launcher out of the folder (FolderLock.h)
//   .launcher~<16 hex digits>     beside a file being downloaded: its staged copy, renamed
//                                 over the file once its digest matched (StagedFile.h); the
//                                 digits are a hash of the file's path, so each file of a
//                                 folder has a staged name of its own
//   .launcher~<16 hex digits>.blocks  beside a large file's staged copy: the journal of its
//                                 complete bzip2 blocks, from which a later run resumes the
//                                 download (BlockJournal.h)

#include <string_view>

#include "vcl/UnicodeString.h"

inline constexpr std::u16string_view OwnNamePrefix = u".launcher~";
inline constexpr char16_t FolderLockName[] = u".launcher~lock";

// True when `name` (one component) begins with the prefix, in any letter case: the file
// systems of the other platform do not tell case apart.
bool IsOwnName(std::u16string_view name);
// True when any component of `path` (either separator) is an own name.
bool HoldsOwnName(std::u16string_view path);
// True for a staged name: the prefix and exactly 16 hexadecimal digits.
bool IsStagedName(std::u16string_view name);
// True for a journal's name: a staged name followed by JournalSuffix.
bool IsJournalName(std::u16string_view name);
inline constexpr std::u16string_view JournalSuffix = u".blocks";

// The staged name of `target` (a path relative to the working directory, either separator):
// in the target's folder, the prefix and 16 hexadecimal digits of a 64-bit hash of the path.
UnicodeString StagedNameFor(const UnicodeString& target);
// The journal's name beside the staged file `stagedName` (a path, as StagedNameFor gives it).
UnicodeString JournalNameFor(const UnicodeString& stagedName);
