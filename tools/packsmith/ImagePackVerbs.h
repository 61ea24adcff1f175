#pragma once
// packsmith's image-pack verbs:
//
//   pack <binary> NUMBER=FILE.png ... [--partial] [-o OUT]   store a new pack as RCDATA 1
//   unpack <binary> [NUMBER OUT.png]                         list the pack, or extract one

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TVerb.h"

class TLauncherBinary;

extern const TVerb PackVerb;
extern const TVerb UnpackVerb;

// The numbers the launcher asks its pack for (Units/LauncherResources.h), in order.
std::vector<std::int32_t> LauncherImageNumbers();

// One record of a launcher's image pack, in pack order.
struct TPackRecord {
  std::int32_t number = 0;
  std::uint32_t reserved = 0;
  std::uint32_t offset = 0;
  std::optional<std::size_t> bytes;  // the PNG's length; none when it does not decode
  std::string picture;               // "<width>x<height>", or why it does not decode
  bool used = true;                  // false when a later record has the same number
};
// The records of `binary`'s pack; raises TToolError naming `path` when there is no pack or
// its seal does not check.
std::vector<TPackRecord> PackRecords(const TLauncherBinary& binary, const std::string& path);
