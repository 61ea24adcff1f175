#pragma once
// The rows of the language tables that the update engine shows or puts into its boxes. The
// status label's Tag carries the row it shows: the row's number, or minus the number when a
// file path follows the row.

enum StatusRow : int {
  RowChecking = 1,
  RowCouldNotUpdate = 3,
  RowDownloading = 4,
  RowDownloadComplete = 6,
  RowUpToDate = 7,
  RowDownloadingList = 8,
  RowFileInUse = 16,
  RowCaseSensitive = 17,
  RowRetrying = 23,  // a failed transfer waits before it is tried again
};
