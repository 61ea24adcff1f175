// The main of the test programs that run on the stand-in event loop (TestEventLoop.h).

#include <gtest/gtest.h>

#include "TestEventLoop.h"

int main(int argc, char** argv) {
  InstallTestEventLoop();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
