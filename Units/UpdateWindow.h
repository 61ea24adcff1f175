#pragma once
// The window as the update engine sees it: the few calls through which an update run and its
// checker workers reach it. The main form implements it; tests implement it with a recorder.
//
// Every call but TotalMax runs on the main thread. The engine carries each one over itself
// (TUpdateRun), waited for or queued, in the order it makes them; the window only carries it
// out.

#include <cstdint>

#include "Units/Fields.h"
#include "vcl/UnicodeString.h"

class IUpdateWindow {
 public:
  // The members of `fields` that are pending, in the record's order: file bar position, file
  // bar maximum, total bar position (and the taskbar's progress, the new position against the
  // maximum still shown), total bar maximum, status text, size text, speed text. The engine
  // clears the pending marks afterwards.
  virtual void ApplyFields(const Fields& fields) = 0;
  // Start and Full check enabled or disabled.
  virtual void ApplyButtons(bool enabled) = 0;
  // The status label's Tag: the language row it shows, negative when a path follows the row.
  virtual void SetStatusTag(int tag) = 0;
  // The size and speed labels shown or hidden.
  virtual void SetTransferLabelsVisible(bool visible) = 0;
  // Row `row` of the current language (a language switch refills the rows on the main
  // thread); the empty text for a row that is not there.
  virtual UnicodeString Row(int row) = 0;
  // The total bar's position while the files are checked: the index of the record a checker
  // worker took last. No taskbar progress.
  virtual void ShowCheckProgress(std::int64_t index) = 0;
  // The total bar's maximum, read from the update thread: the maximum changes only in
  // ApplyFields, which the update thread waits for, so it reads what it applied last (or what
  // the window showed before the run).
  virtual std::int64_t TotalMax() const = 0;

 protected:
  ~IUpdateWindow() = default;
};
