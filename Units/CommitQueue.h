#pragma once
// Puts staged files whose digest matched in place on threads of their own.
//
// Flushing a file to the disk is mostly waiting for the disk, a few milliseconds a file on a
// busy machine, which would make a batch of thousands of small files wait seconds. The stream
// writer therefore hands each finished file here and goes on decoding the next one; the
// queue's threads flush and rename several files at once (file systems commit concurrent
// flushes together). Each file is still renamed only after its own flush returned, and the
// writer waits for all of them before it counts a transfer as complete.
//
// States: idle (no thread yet) -> running (the first Put starts the threads) -> ended (the
// destructor, after every file handed over was put in place or failed).

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Units/StagedFile.h"
#include "vcl/TThread.h"

class TCommitQueue {
 public:
  TCommitQueue() = default;
  ~TCommitQueue();
  TCommitQueue(const TCommitQueue&) = delete;
  TCommitQueue& operator=(const TCommitQueue&) = delete;

  // Takes a staged file whose digest matched, still open: it is flushed, closed and renamed
  // over its target. Blocks while the queue is full, so open files stay few.
  void Put(std::unique_ptr<TStagedFile> file);
  // Waits until every file handed over is in place or has failed. False when one failed
  // since the last Wait; `error` is then the first failure's code, and the failed file is
  // removed, its target left as it was.
  bool Wait(unsigned& error);
  // True, with the code, when a file has failed and Wait has not reported it yet.
  bool Failed(unsigned& error) const;

 private:
  class TCommitThread : public TThread {
   public:
    explicit TCommitThread(TCommitQueue& queue);
    ~TCommitThread() override;

   protected:
    void Execute() override;

   private:
    TCommitQueue& FQueue;  // borrowed: the queue ends its threads before it goes
  };

  void Serve();

  static constexpr std::size_t Threads = 8;
  static constexpr std::size_t Capacity = 32;

  mutable std::mutex FLock;  // guards everything below
  std::condition_variable FChanged;
  std::deque<std::unique_ptr<TStagedFile>> FFiles;
  std::size_t FBusy = 0;  // files taken by a thread, not finished yet
  unsigned FError = 0;    // the first failure's code; 0: none
  bool FFailed = false;
  bool FStopping = false;
  std::vector<std::unique_ptr<TCommitThread>> FThreads;
};
