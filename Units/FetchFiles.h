#pragma once
// The download phase of an update run.
//
// FetchFiles takes the work list as the checking step and the large-file ordering left it:
// records still to fetch, those above LargeFileThreshold first, then one end marker. Every
// large file is fetched by a GET of its own on a handle of its own; the rest go in POST
// batches to "download.php", each batch holding consecutive records until the 32-bit sum
// of their sizes first exceeds BatchSizeThreshold. All replies pass through the run's stream
// writer, which moves its current record on as each file's stream ends; a transfer counts as
// done only when the writer says that every record it carried is in place (bytes after the
// last one do not fail it). A transfer that fails for a passing cause is tried again
// (Retry.h): a large file with a Range request from where its stream stopped, a batch from
// its first unfinished record.

#include <cstdint>
#include <vector>

#include "Units/file_utils.h"

class TUpdateRun;

constexpr std::int64_t LargeFileThreshold = 9437184;    // 9 MiB: greater is fetched alone
constexpr std::uint32_t BatchSizeThreshold = 18874368;  // 18 MiB: a batch is sent once over

// Creates every directory that the listed paths need, parents first, one level at a time.
// When one cannot be made: a plain box with its name and the error code, then the process
// ends with exit code 1 (nothing can be written without it).
void MakeDirectories(const std::vector<File>& workList);

// Fetches every listed file. True when all arrived (status row 6) or the list is empty
// (status row 7, nothing made, nothing sent); false after a failure it has shown (status row
// 3). Needs the run's `transferHandle`, and its `expected` set by the check.
bool FetchFiles(TUpdateRun& run, std::vector<File>& workList);
