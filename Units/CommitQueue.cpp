#include "CommitQueue.h"

TCommitQueue::TCommitThread::TCommitThread(TCommitQueue& queue)
    : TThread(false, "commit"), FQueue(queue) {
  AfterConstruction();
}

TCommitQueue::TCommitThread::~TCommitThread() { TerminateAndWait(); }

void TCommitQueue::TCommitThread::Execute() { FQueue.Serve(); }

TCommitQueue::~TCommitQueue() {
  {
    std::unique_lock guard(FLock);
    FChanged.wait(guard, [this] { return FFiles.empty() && FBusy == 0; });
    FStopping = true;
  }
  FChanged.notify_all();
  FThreads.clear();
}

void TCommitQueue::Put(std::unique_ptr<TStagedFile> file) {
  {
    std::unique_lock guard(FLock);
    if (FThreads.empty()) {
      for (std::size_t i = 0; i < Threads; ++i) {
        FThreads.push_back(std::make_unique<TCommitThread>(*this));
      }
    }
    FChanged.wait(guard, [this] { return FFiles.size() + FBusy < Capacity; });
    FFiles.push_back(std::move(file));
  }
  FChanged.notify_all();
}

bool TCommitQueue::Wait(unsigned& error) {
  std::unique_lock guard(FLock);
  FChanged.wait(guard, [this] { return FFiles.empty() && FBusy == 0; });
  if (!FFailed) return true;
  error = FError;
  FFailed = false;
  FError = 0;
  return false;
}

bool TCommitQueue::Failed(unsigned& error) const {
  std::lock_guard guard(FLock);
  if (FFailed) error = FError;
  return FFailed;
}

void TCommitQueue::Serve() {
  for (;;) {
    std::unique_ptr<TStagedFile> file;
    {
      std::unique_lock guard(FLock);
      FChanged.wait(guard, [this] { return FStopping || !FFiles.empty(); });
      if (FFiles.empty()) return;
      file = std::move(FFiles.front());
      FFiles.pop_front();
      ++FBusy;
    }
    // The flush, outside the lock: the others go on meanwhile.
    const bool committed = file->Commit();
    const unsigned error = committed ? 0 : GetLastError();
    file.reset();
    {
      std::lock_guard guard(FLock);
      --FBusy;
      if (!committed && !FFailed) {
        FFailed = true;
        FError = error;
      }
    }
    FChanged.notify_all();
  }
}
