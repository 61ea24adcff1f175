// "update.bat" run by cmd.exe as the launcher starts it, for launcher names that cmd.exe would
// misread: the old file goes, the new program starts and the batch deletes itself.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Units/UpdateScript.h"
#include "platform/ProcessStart.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;

TEST(UpdateBatch, CmdDeletesTheOldLauncherAndStartsTheNewOneWhateverItsName) {
  for (const std::string oldName : {"Game 100%.exe", "%tries% %PATH%.exe", "R&D ^ (old).exe"}) {
    SCOPED_TRACE(oldName);
    const TTempDir dir("update-batch");
    WriteText(dir / oldName, "old launcher");
    // The new program stands in for the launcher: it leaves a mark in its folder.
    WriteText(dir / "next.bat", "@echo started> started.txt\r\n");

    // No process has this id: the batch's request to end the old launcher finds nobody.
    const UpdateScriptInput input{0x7ffffff0u, U(oldName), u"next.bat", false, std::nullopt};
    WriteText(dir / "update.bat", BuildUpdateBatch(input));
    ASSERT_TRUE(StartUpdateScript(U((dir / "update.bat").string()), U(dir.Path().string())));

    EXPECT_TRUE(WaitFor([&] { return fs::exists(dir / "started.txt"); }, 15s));
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(dir / "update.bat"); }, 15s));
    EXPECT_FALSE(fs::exists(dir / oldName));
  }
}
