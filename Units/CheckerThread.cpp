#include "CheckerThread.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "Units/FileMd5.h"
#include "Units/StatusRow.h"
#include "Units/UpdateRun.h"
#include "Units/UpdateWindow.h"
#include "platform/FileApi.h"
#include "platform/SystemInfo.h"

TCheckerThread::TCheckerThread(int quickCheck, double storedStamp, std::vector<File>& workList,
                               std::int32_t& nextIndex, TMutex& lock, IUpdateWindow& window)
    : TThread(false, "checker"),
      quickCheck(quickCheck),
      storedStamp(storedStamp),
      workList(workList),
      nextIndex(nextIndex),
      lock(lock),
      window(window) {
  AfterConstruction();
}

TCheckerThread::~TCheckerThread() { TerminateAndWait(); }

void TCheckerThread::HandOverProgress() {
  if (!progressQueued.exchange(true)) Queue([this] { ShowProgress(); });
}

void TCheckerThread::ShowProgress() {
  progressQueued = false;  // before the read: a later index queues a call again
  window.ShowCheckProgress(shownIndex.load());
}

void TCheckerThread::Execute() {
  const auto endMarker = static_cast<std::int32_t>(workList.size()) - 1;
  for (;;) {
    File* record = nullptr;
    bool atEnd = false;
    {
      std::lock_guard<TMutex> guard(lock);
      const std::int32_t i = nextIndex;
      shownIndex = i;
      record = &workList[static_cast<std::size_t>(i)];
      // The end marker is never passed, so every worker stops on it.
      atEnd = i >= endMarker;
      if (!atEnd) nextIndex = i + 1;
    }
    HandOverProgress();
    if (atEnd) return;

    if (!FileExists(record->path)) continue;  // missing: to fetch
    if (record->once) {
      record->size = 0;
      continue;
    }
    if (record->critical || quickCheck == 0) {
      Md5Digest digest{};
      // A file that cannot be read has been shown in FileMd5's box and is fetched.
      if (FileMd5(record->path, digest) && digest == record->hash) record->size = 0;
      continue;
    }
    // Stamps that do not compare (NaN) leave the file to be fetched.
    if (record->timestamp <= storedStamp) record->size = 0;
  }
}

void CheckFiles(TUpdateRun& run, std::vector<File>& workList, int quickCheck,
                double storedTimestamp) {
  if (run.StopRequested()) return;

  // Critical records to the front, in their order; the others may change theirs.
  const auto firstPlain =
      std::find_if(workList.begin(), workList.end(), [](const File& f) { return !f.critical; });
  if (firstPlain != workList.end()) {
    auto position = firstPlain;
    for (auto p = firstPlain + 1; p != workList.end(); ++p) {
      if (p->critical) {
        std::swap(*position, *p);
        ++position;
      }
    }
  }
  // A size of 0 is the mark of a correct file: an entry that claims 0 bytes would be taken
  // for correct whatever is on disk. Every transfer delivers at least one byte.
  for (File& record : workList) {
    if (record.size == 0) record.size = 1;
  }

  run.SetStatusTag(RowChecking);
  run.fields.SetStatusText(run.Row(RowChecking)).SetTotalMax(workList.size()).SetTotalPosition(0);
  run.Apply();

  TMutex lock;
  std::int32_t nextIndex = 0;
  workList.emplace_back();  // the end marker

  std::vector<std::unique_ptr<TCheckerThread>> workers;
  const unsigned count = GetLogicalProcessorCount();
  for (unsigned n = 0; n < count; ++n) {
    workers.push_back(std::make_unique<TCheckerThread>(
        quickCheck, storedTimestamp, workList, nextIndex, lock, run.Window()));
  }
  for (auto worker = workers.rbegin(); worker != workers.rend(); ++worker) (*worker)->WaitFor();
  // The workers' queued progress calls still name them; the main thread runs posted calls
  // in order, so once this call has run none is left.
  TThread::Synchronize([] {});
  std::exception_ptr failure;
  for (auto worker = workers.rbegin(); worker != workers.rend(); ++worker) {
    if (!failure) failure = (*worker)->FatalException();
  }
  while (!workers.empty()) workers.pop_back();  // the last one created first
  if (failure) std::rethrow_exception(failure);

  // Drop the correct records and the end marker; the rest keep their order.
  run.expected = 0;
  for (const File& record : workList) {
    if (record.size != 0) run.expected += static_cast<std::uint64_t>(record.size);
  }
  workList.erase(
      std::remove_if(workList.begin(), workList.end(), [](const File& f) { return f.size == 0; }),
      workList.end());
  if (!workList.empty()) workList.emplace_back();

  run.fields.SetStatusText(u"");
  run.Apply();
}
