// Message boxes of the Qt back end: real modal windows, always on the main thread. A box
// asked for on the main thread runs its own nested loop there, so the windows keep painting
// and timers keep ticking. A box asked for on another thread is posted to the main thread and
// only the asking thread waits for the answer; a main thread that is not serving its loop
// shows it when it next serves posted calls.

#include <QMessageBox>
#include <QString>
#include <exception>
#include <future>

#include "Backend.h"
#include "platform/EventLoop.h"
#include "platform/MessageBox.h"

namespace {

int ShowBox(const UnicodeString& text, const UnicodeString& caption, unsigned flags) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (flags & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  switch (flags & 0x0F) {
    case MB_OKCANCEL: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MB_YESNO: buttons = QMessageBox::Yes | QMessageBox::No; break;
    default: break;
  }
  QMessageBox box(icon, QString::fromStdU16String(caption), QString::fromStdU16String(text),
                  buttons);
  box.setWindowModality(Qt::ApplicationModal);
  switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default:
      // Closed without a button: what the platform answers for a box closed that way.
      return (flags & 0x0F) == MB_OK ? IDOK : (flags & 0x0F) == MB_YESNO ? IDNO : IDCANCEL;
  }
}

int Present(const UnicodeString& text, const UnicodeString& caption, unsigned flags) {
  if (IsMainThread()) return ShowBox(text, caption, flags);
  std::promise<int> answer;
  std::future<int> result = answer.get_future();
  PostToMainThread([&] {
    try {
      answer.set_value(ShowBox(text, caption, flags));
    } catch (...) {
      answer.set_exception(std::current_exception());
    }
  });
  return result.get();
}

}  // namespace

void InstallMessageBoxPresenter() { SetMessageBoxPresenter(Present); }
