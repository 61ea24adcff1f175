#pragma once
// The update engine's window for tests and the run probe: it keeps what a window would show
// (both bars, the three texts, the status Tag, the transfer labels, the buttons) and the
// English language rows, and logs every call in the order it arrives. All calls but TotalMax
// arrive on the main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Units/UpdateWindow.h"
#include "tests/support/EnglishRows.h"
#include "vcl/TStringList.h"

class TRecordingWindow : public IUpdateWindow {
 public:
  struct TBar {
    std::int64_t position = 0;
    std::int64_t max = 100;  // a bar's maximum before anything sets it
  };

  TRecordingWindow() { FillEnglishRows(texts); }

  void ApplyFields(const Fields& fields) override {
    std::string pending;
    if (fields.filePositionPending) {
      fileBar.position = static_cast<std::int64_t>(fields.filePosition);
      pending += " filePosition";
    }
    if (fields.fileMaxPending) {
      fileBar.max = static_cast<std::int64_t>(fields.fileMax);
      pending += " fileMax";
    }
    if (fields.totalPositionPending) {
      totalBar.position = static_cast<std::int64_t>(fields.totalPosition);
      pending += " totalPosition";
    }
    if (fields.totalMaxPending) {
      totalBar.max = static_cast<std::int64_t>(fields.totalMax);
      pending += " totalMax";
    }
    if (fields.statusTextPending) {
      statusText = fields.statusText;
      pending += " status=" + UnicodeToUtf8(fields.statusText);
    }
    if (fields.sizeTextPending) {
      sizeText = fields.sizeText;
      pending += " size";
    }
    if (fields.speedTextPending) {
      speedText = fields.speedText;
      pending += " speed";
    }
    Record("ApplyFields" + pending);
  }
  void ApplyButtons(bool enabled) override {
    buttonsEnabled = enabled;
    Record(enabled ? "ApplyButtons enabled" : "ApplyButtons disabled");
  }
  void SetStatusTag(int tag) override {
    statusTag = tag;
    Record("SetStatusTag " + std::to_string(tag));
  }
  void SetTransferLabelsVisible(bool visible) override {
    transferLabelsVisible = visible;
    Record(visible ? "TransferLabels shown" : "TransferLabels hidden");
  }
  UnicodeString Row(int row) override {
    calls.push_back("Row " + std::to_string(row));
    return row >= 0 && row < texts.Count() ? texts[row] : UnicodeString();
  }
  void ShowCheckProgress(std::int64_t index) override {
    totalBar.position = index;
    ++checkProgressCalls;
    if (onChange) onChange();
  }
  std::int64_t TotalMax() const override { return totalBar.max; }

  // Every call but the check's progress (whose count depends on the workers' pace) and
  // TotalMax, in order.
  std::vector<std::string> calls;
  // Runs after every call that changes what the window shows.
  std::function<void()> onChange;

  TBar fileBar;
  TBar totalBar;
  UnicodeString statusText;
  UnicodeString sizeText;
  UnicodeString speedText;
  int statusTag = 0;
  bool transferLabelsVisible = true;
  bool buttonsEnabled = false;
  int checkProgressCalls = 0;
  TStringList texts;

 private:
  void Record(std::string call) {
    calls.push_back(std::move(call));
    if (onChange) onChange();
  }
};
