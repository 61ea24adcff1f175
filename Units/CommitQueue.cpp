/*
 * Commits staged files on background threads while the writer goes on. Put queues a file, and
 * Serve, run by each thread, takes files, flushes and commits them, and reports through Finished.
 * Files go in groups sharing one volume flush until such a flush fails; from then on each is taken
 * alone and flushes itself. FLock guards all shared state; FTakeable wakes the commit threads,
 * FProgress wakes Put and the waiters.
 */
#include "CommitQueue.h"

#include <algorithm>

TCommitQueue::TCommitThread::TCommitThread(TCommitQueue& queue)
    : TThread(false, "commit"), FQueue(queue) {
  AfterConstruction();
}

TCommitQueue::TCommitThread::~TCommitThread() { TerminateAndWait(); }

void TCommitQueue::TCommitThread::Execute() { FQueue.Serve(); }

TCommitQueue::~TCommitQueue() {
  {
    std::unique_lock guard(FLock);
    // Queued files are all committed before stopping, because Take returns nothing once FStopping
    // is set.
    WaitForAll(guard);
    FStopping = true;
  }
  FTakeable.notify_all();
  FThreads.clear();
}

void TCommitQueue::Put(std::unique_ptr<TStagedFile> file) {
  bool takeable = false;
  {
    std::unique_lock guard(FLock);
    if (FThreads.empty()) {
      for (std::size_t i = 0; i < Threads; ++i) {
        FThreads.push_back(std::make_unique<TCommitThread>(*this));
      }
    }
    // Files being committed count as well as queued ones, so Capacity bounds every staged file the
    // queue holds.
    FProgress.wait(guard, [this] { return FFiles.size() + FBusy < Capacity; });
    FFiles.push_back(std::move(file));
    takeable = CanTake();
  }
  if (takeable) FTakeable.notify_one();
}

bool TCommitQueue::Wait(unsigned& error) {
  std::unique_lock guard(FLock);
  WaitForAll(guard);
  if (!FFailed) return true;
  error = FError;
  // Reporting a failure clears it, so the next Wait covers only later files; Failed leaves it in
  // place.
  FFailed = false;
  FError = 0;
  return false;
}

bool TCommitQueue::Failed(unsigned& error) const {
  std::lock_guard guard(FLock);
  if (FFailed) error = FError;
  return FFailed;
}

void TCommitQueue::WaitForAll(std::unique_lock<std::mutex>& guard) {
  // A waiter makes a group below GroupLimit takeable. Without this count the last few files would
  // stay queued and the wait would never end.
  ++FWaiters;
  if (CanTake()) FTakeable.notify_one();
  FProgress.wait(guard, [this] { return FFiles.empty() && FBusy == 0; });
  --FWaiters;
}

bool TCommitQueue::CanTake() const {
  if (FFiles.empty()) return false;
  if (FFlushing == TFlushing::ByFile) return true;
  // One group is out at a time; the files arriving meanwhile gather into the next.
  return !FGroupTaken && (FFiles.size() >= GroupLimit || FWaiters > 0);
}

bool TCommitQueue::Take(TFiles& files) {
  std::unique_lock guard(FLock);
  FTakeable.wait(guard, [this] { return FStopping || CanTake(); });
  if (FStopping) return false;
  const std::size_t count =
      FFlushing == TFlushing::ByVolume ? std::min(FFiles.size(), GroupLimit) : 1;
  for (std::size_t i = 0; i < count; ++i) {
    files.push_back(std::move(FFiles.front()));
    FFiles.pop_front();
  }
  FBusy += count;
  FGroupTaken = FFlushing == TFlushing::ByVolume;
  return true;
}

void TCommitQueue::GiveBack(TFiles& files) {
  {
    std::lock_guard guard(FLock);
    // Going backwards restores the order: for A, B it pushes B, then A in front of it.
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
      FFiles.push_front(std::move(*file));
    }
    FBusy -= files.size();
    FFlushing = TFlushing::ByFile;
    FGroupTaken = false;
  }
  files.clear();
  FTakeable.notify_all();
}

void TCommitQueue::Finished(std::size_t count, bool failed, unsigned error) {
  {
    std::lock_guard guard(FLock);
    FBusy -= count;
    FGroupTaken = false;
    // Only the first failure is kept until Wait collects it.
    if (failed && !FFailed) {
      FFailed = true;
      FError = error;
    }
    if (CanTake()) FTakeable.notify_one();
  }
  FProgress.notify_all();
}

void TCommitQueue::Serve() {
  TFiles files;
  std::vector<const FileHandle*> handles;
  while (Take(files)) {
    // The flushes and renames run outside the lock: the writer goes on meanwhile.
    StagedFlush flush = StagedFlush::Own;
    if (files.size() > 1) {
      handles.clear();
      for (const auto& file : files) handles.push_back(&file->Handle());
      if (!FileHandle::FlushVolumes(handles)) {
        GiveBack(files);
        continue;
      }
      flush = StagedFlush::DoneByVolume;
    }
    bool failed = false;
    unsigned error = 0;
    for (auto& file : files) {
      if (!file->Commit(flush) && !failed) {
        failed = true;
        // Read right after Commit, before destroying the file can change the thread's last error.
        error = GetLastError();
      }
      file.reset();
    }
    // The reset files still occupy their slots, so size() is the number taken.
    Finished(files.size(), failed, error);
    files.clear();
  }
}
