#pragma once
// Puts staged files whose digest matched in place, on threads of their own, while the stream
// writer goes on decoding the next stream.
//
// The commit rule: a file is renamed over its target only after its data are on the disk, so
// that after a crash or a power loss each target is its old file or the new, checked one.
// Each flush is a disk commit that costs milliseconds on a busy disk and holds up every other
// writer of the file system meanwhile, so a batch of thousands of small files is made durable
// in groups:
//   - Files wait in the queue, still open, until GroupLimit of them wait or someone waits for
//     the queue (Wait, the destructor: the transfer's end). One thread then takes them all,
//     flushes each volume they are on once (FileHandle::FlushVolumes), which returns after the
//     data of every one of them is on the disk, and only then renames them, in the order they
//     were handed over. A group of one file (a large file) gets its own flush instead, which
//     does not wait for what other programs wrote.
//   - A volume flush that fails (the process may not flush the volume, as on Windows without
//     an administrator's rights; a file system whose volume flush is not known to be durable;
//     a write error) ends grouping for the queue's life: the group's files go back to the
//     front of the queue, and from then on every thread takes one file, flushes it on its own
//     (which also reports the file's own write error) and renames it, several at once.
// A file handed over after its group was taken is never renamed on the strength of that
// group's flush. At most Capacity files are open in the queue at once: Put blocks until there
// is room.
//
// States: idle (no thread yet) -> running (the first Put starts the threads) -> ended (the
// destructor, after every file handed over was put in place or failed).

#include <condition_variable>
#include <cstddef>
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

  // Takes a staged file whose digest matched, still open, with all its writes returned: it is
  // flushed (with its group or alone), closed and renamed over its target. Blocks while the
  // queue is full, so open files stay few.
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

  using TFiles = std::vector<std::unique_ptr<TStagedFile>>;
  enum class TFlushing { ByVolume, ByFile };

  void Serve();
  // Under FLock: a thread may take files now.
  bool CanTake() const;
  // Takes a group, or one file once grouping ended, for the calling thread. False once the
  // queue ends.
  bool Take(TFiles& files);
  // A group whose volumes could not be flushed goes back to the front, and grouping ends.
  void GiveBack(TFiles& files);
  void Finished(std::size_t count, bool failed, unsigned error);
  // Under FLock: waits until every file handed over is in place or has failed; the files
  // that wait for a group are taken at once meanwhile.
  void WaitForAll(std::unique_lock<std::mutex>& guard);

  static constexpr std::size_t Threads = 8;
  static constexpr std::size_t GroupLimit = 128;
  static constexpr std::size_t Capacity = 2 * GroupLimit;

  mutable std::mutex FLock;  // guards everything below
  // Files can be taken (CanTake) or the queue ends: for the commit threads. Each Put wakes a
  // thread only when there is something to take, so a batch does not wake eight threads for
  // every file.
  std::condition_variable FTakeable;
  std::condition_variable FProgress;  // files were taken or finished: for Put and WaitForAll
  std::deque<std::unique_ptr<TStagedFile>> FFiles;
  std::size_t FBusy = 0;     // files taken by a thread, not finished yet
  std::size_t FWaiters = 0;  // callers inside WaitForAll
  TFlushing FFlushing = TFlushing::ByVolume;
  bool FGroupTaken = false;  // a thread is committing a group
  unsigned FError = 0;       // the first failure's code; 0: none
  bool FFailed = false;
  bool FStopping = false;
  std::vector<std::unique_ptr<TCommitThread>> FThreads;
};
