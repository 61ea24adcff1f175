// The order of the work list before the download phase: files above the threshold first,
// in their own order, the end marker last.

#include "Units/FetchFiles.h"
#include "Units/UpdateRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::int64_t Large = LargeFileThreshold + 1;
constexpr std::int64_t Small = LargeFileThreshold;  // equal to the threshold counts as small

struct TOrderCase {
  const char* name;
  std::vector<std::int64_t> sizes;  // the end marker (size 0) is added last
  std::string expected;             // the records' names after the reorder
};

void PrintTo(const TOrderCase& row, std::ostream* out) { *out << row.name; }

class LargeFilesFirst : public ::testing::TestWithParam<TOrderCase> {};

TEST_P(LargeFilesFirst, KeepsTheLargeFilesInOrderAndTheEndMarkerLast) {
  std::vector<File> workList;
  for (std::size_t i = 0; i < GetParam().sizes.size(); ++i) {
    File record;
    record.path = UnicodeString(1, static_cast<char16_t>(u'a' + i));
    record.size = GetParam().sizes[i];
    workList.push_back(record);
  }
  workList.emplace_back();
  MoveLargeFilesFirst(workList, LargeFileThreshold);

  std::string names;
  for (const File& record : workList) {
    names += record.path.empty() ? '$' : static_cast<char>(record.path[0]);
  }
  EXPECT_EQ(names, GetParam().expected);
  EXPECT_EQ(workList.back().size, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LargeFilesFirst,
    ::testing::Values(
        TOrderCase{"OnlySmall", {Small, 5, Small}, "abc$"},
        TOrderCase{"OnlyLarge", {Large, Large + 7, Large}, "abc$"},
        TOrderCase{"LargeAlreadyFirst", {Large, Large, 3, 4}, "abcd$"},
        // Exchanges, so the small files change their order: a ends after c.
        TOrderCase{"Mixed", {3, Large, 4, Large + 1, 5}, "bdcae$"},
        TOrderCase{"LargeAtTheEnd", {1, 2, Large}, "cba$"},
        TOrderCase{"Empty", {}, "$"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
