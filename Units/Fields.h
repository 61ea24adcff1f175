#pragma once
// An update run's pending changes for the window. Each setter stores its value, marks it
// pending and returns the record, so that calls chain; the window's ApplyFields (on the main
// thread) carries out what is pending, and the run then clears the marks.

#include <cstdint>

#include "vcl/UnicodeString.h"

struct Fields {
  std::uint64_t filePosition = 0;
  std::uint64_t fileMax = 0;
  std::uint64_t totalPosition = 0;
  std::uint64_t totalMax = 0;
  UnicodeString statusText;
  UnicodeString sizeText;
  UnicodeString speedText;

  bool filePositionPending = false;
  bool fileMaxPending = false;
  bool totalPositionPending = false;
  bool totalMaxPending = false;
  bool statusTextPending = false;
  bool sizeTextPending = false;
  bool speedTextPending = false;

  // Takes every value that is pending in `newer`, as pending: a record of changes not applied
  // yet, brought up to date by later ones.
  void Merge(const Fields& newer) {
    if (newer.filePositionPending) SetFilePosition(newer.filePosition);
    if (newer.fileMaxPending) SetFileMax(newer.fileMax);
    if (newer.totalPositionPending) SetTotalPosition(newer.totalPosition);
    if (newer.totalMaxPending) SetTotalMax(newer.totalMax);
    if (newer.statusTextPending) SetStatusText(newer.statusText);
    if (newer.sizeTextPending) SetSizeText(newer.sizeText);
    if (newer.speedTextPending) SetSpeedText(newer.speedText);
  }

  void ClearPending() {
    filePositionPending = fileMaxPending = totalPositionPending = totalMaxPending = false;
    statusTextPending = sizeTextPending = speedTextPending = false;
  }

  Fields& SetFilePosition(std::uint64_t value) {
    filePosition = value;
    filePositionPending = true;
    return *this;
  }
  Fields& SetFileMax(std::uint64_t value) {
    fileMax = value;
    fileMaxPending = true;
    return *this;
  }
  Fields& SetTotalPosition(std::uint64_t value) {
    totalPosition = value;
    totalPositionPending = true;
    return *this;
  }
  Fields& SetTotalMax(std::uint64_t value) {
    totalMax = value;
    totalMaxPending = true;
    return *this;
  }
  Fields& SetStatusText(UnicodeString value) {
    statusText = std::move(value);
    statusTextPending = true;
    return *this;
  }
  Fields& SetSizeText(UnicodeString value) {
    sizeText = std::move(value);
    sizeTextPending = true;
    return *this;
  }
  Fields& SetSpeedText(UnicodeString value) {
    speedText = std::move(value);
    speedTextPending = true;
    return *this;
  }
};
