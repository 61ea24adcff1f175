/*
 * Checks how the application object reports exceptions and how its main loop ends. Message boxes
 * are read back from a log file whose path is passed in an environment variable. Both tests share
 * the global Application, and the second leaves it terminated.
 */
#include "vcl/TApplication.h"

#include "tests/support/MainLoop.h"
#include "tests/support/TestSupport.h"
#include "vcl/Exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace {

class ApplicationObject : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHeadlessEventLoop();
    // The process id keeps test processes that run side by side out of each other's log.
    FLog = std::filesystem::temp_directory_path() /
           ("app-test-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(FLog);
    setenv("LAUNCHER_MSGBOX_LOG", FLog.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LAUNCHER_MSGBOX_LOG");
    std::filesystem::remove(FLog);
  }
  std::string Log() const { return ReadText(FLog); }
  std::filesystem::path FLog;
};

TEST_F(ApplicationObject, ExceptionDisplayUsesTheTitleAndEndsTheMessageWithAPeriod) {
  EXPECT_EQ(Application->Title(), u"application_tests");
  EXPECT_TRUE(Application->ExeName().ends_with(u"/tests/application_tests"));
  // A period is added only if the last character sorts after '.' (0x2E): 'z' (0x7A) gets one.
  Application->ShowException(Exception(u"Invalid hash: xyz"));
  Application->ShowException(Exception(u"Ends with a period."));
  Application->ShowException(Exception(u"Ends with a bang!"));  // '!' sorts before '.'
  try {
    throw std::runtime_error("not ours");
  } catch (...) {
    // Takes no argument and reports the exception in flight, so it must run inside the catch
    // block.
    Application->HandleException();
  }
  EXPECT_EQ(Log(),
            "{\"caption\":\"application_tests\",\"text\":\"Invalid hash: xyz.\",\"flags\":16}\n"
            "{\"caption\":\"application_tests\",\"text\":\"Ends with a period.\",\"flags\":16}\n"
            "{\"caption\":\"application_tests\",\"text\":\"Ends with a bang!\",\"flags\":16}\n"
            "{\"caption\":\"application_tests\",\"text\":\"not ours.\",\"flags\":16}\n");
}

TEST_F(ApplicationObject, TerminateFromAnotherThreadEndsTheMainLoop) {
  Application->Initialize();
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Application->Terminate();
  });
  bool fired = false;
  // If Terminate does not end the loop, this quits it after 20 seconds, so the test fails on fired
  // instead of hanging.
  const TimerId watchdog = StartTimer(20000, [&] {
    fired = true;
    QuitEventLoop();
  });
  Application->Run();
  StopTimer(watchdog);
  stopper.join();
  EXPECT_FALSE(fired);
  EXPECT_TRUE(Application->Terminated());
  Application->Run();  // already terminated: returns at once
}

}  // namespace
