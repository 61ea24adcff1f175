#pragma once
// The file checking step of an update run: which records of the work list still have to be
// fetched.
//
// CheckFiles starts one TCheckerThread per logical processor. The workers take the records
// one at a time through a shared index guarded by one TMutex, look at each file on disk and
// mark every file that is already correct by setting its `size` to 0; CheckFiles then drops
// the marked records and totals the rest. A record is written only by the worker that took
// it, outside the lock; nothing else touches the list while the workers run.
//
// The workers stop at the end marker by its position (the last record), not by its size of
// 0: a manifest entry whose size is 0 is checked like every other. Such an entry cannot keep
// 0 as its "still to fetch" mark, so CheckFiles counts it as the smallest transfer, 1 byte,
// before the workers start; it is then dropped when correct and fetched when not.
//
// Progress: a worker hands every record it takes to the total bar through a call queued for
// the main thread, posted after the lock is released, and never waits for it. The call
// shows the worker's `shownIndex` as it is when it runs, so while one call of a worker is on
// its way the worker posts no other: a window that falls behind shows the worker's latest
// record. The workers hash at their own pace whether the main thread is busy or not; the bar
// is presented at most once a frame anyway, and CheckFiles waits for the last calls, so the
// bar ends on the end marker.
//
// Worker lifecycle: created started -> takes records until it takes the end marker ->
// ended -> destroyed by CheckFiles.

#include <atomic>
#include <cstdint>
#include <vector>

#include "Units/file_utils.h"
#include "vcl/TMutex.h"
#include "vcl/TThread.h"

class IUpdateWindow;
class TUpdateRun;

class TCheckerThread : public TThread {
 public:
  // Starts at once. Everything but the flag and the stamp is shared by all workers and
  // borrowed from CheckFiles, which outlives every worker; `window` shows the progress.
  TCheckerThread(int quickCheck, double storedStamp, std::vector<File>& workList,
                 std::int32_t& nextIndex, TMutex& lock, IUpdateWindow& window);
  ~TCheckerThread() override;

 protected:
  void Execute() override;

 private:
  // Queues a call that shows `shownIndex`, unless one of this worker's calls is on its way.
  void HandOverProgress();
  // On the main thread: shows the index this worker took last as the check's progress.
  void ShowProgress();

  const int quickCheck;  // 1: a non-critical file is judged by its stamp alone
  const double storedStamp;
  std::vector<File>& workList;
  std::int32_t& nextIndex;  // guarded by `lock`
  TMutex& lock;
  IUpdateWindow& window;
  // Written by the worker, read by the main thread when it applies a progress call.
  std::atomic<std::int64_t> shownIndex{0};
  // A queued progress call of this worker has not read `shownIndex` yet.
  std::atomic<bool> progressQueued{false};
};

// Reduces `workList` (the manifest's records in set order) to the records still to fetch,
// followed by one end marker, or to nothing when every file is correct; sets the run's
// `expected` to their total size in 64 bits. Critical records are moved to the front first.
// `quickCheck` is 1 when non-critical files may be judged by their stamp against
// `storedTimestamp`. Shows status row 1 while it runs and clears the status text at the end.
// When the run has been asked to stop, returns at once and changes nothing.
// Runs on the update thread, whose window calls the main thread serves.
void CheckFiles(TUpdateRun& run, std::vector<File>& workList, int quickCheck,
                double storedTimestamp);
