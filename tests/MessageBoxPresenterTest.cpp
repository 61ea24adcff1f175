// Message boxes as real modal windows of the Qt back end (offscreen platform). The test's
// timer plays the user: it finds the open box and presses one of its buttons.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/MessageBox.h"
#include "tests/support/MainLoop.h"

namespace {

class MessageBoxWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("LAUNCHER_MSGBOX_LOG");
    StartHeadlessEventLoop();
  }

  // Every 10 ms: counts the tick and, from the third tick with a box open, presses `button`.
  TimerId PlayUser(QMessageBox::StandardButton button) {
    return StartTimer(10, [this, button] {
      ++ticks;
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || ticks < 3) return;
      caption = box->windowTitle().toStdString();
      text = box->text().toStdString();
      icon = box->icon();
      ticksWhileOpen = ticks;
      box->button(button)->click();
    });
  }

  int ticks = 0;
  int ticksWhileOpen = 0;
  std::string caption;
  std::string text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

TEST_F(MessageBoxWindows, ABoxOfAnotherThreadBlocksOnlyThatThread) {
  const TimerId user = PlayUser(QMessageBox::Yes);
  std::atomic<int> answer{0};
  std::thread asker([&] {
    answer = MessageBox(nullptr, u"Replace the file?", u"Question", MB_YESNO | MB_ICONQUESTION);
    QuitEventLoop();
  });
  const bool finished = RunEventLoopWithWatchdog(10000);
  asker.join();
  StopTimer(user);
  ASSERT_TRUE(finished);
  EXPECT_EQ(answer, IDYES);
  EXPECT_EQ(caption, "Question");
  EXPECT_EQ(text, "Replace the file?");
  EXPECT_EQ(icon, QMessageBox::Question);
  // The main thread went on serving its loop while the box was open.
  EXPECT_GE(ticksWhileOpen, 3);
}

TEST_F(MessageBoxWindows, ABoxOfTheMainThreadRunsItsOwnLoop) {
  const TimerId user = PlayUser(QMessageBox::Cancel);
  const TimerId watchdog = StartTimer(10000, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  const int answer = MessageBox(nullptr, u"Failure", u"FindResource", MB_OKCANCEL | MB_ICONERROR);
  StopTimer(watchdog);
  StopTimer(user);
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_EQ(caption, "FindResource");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_GE(ticksWhileOpen, 3);
}

}  // namespace
