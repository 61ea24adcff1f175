#include "TApplication.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "Exception.h"
#include "platform/EventLoop.h"
#include "platform/MessageBox.h"

namespace {
TApplication theApplication;
}

TApplication* const Application = &theApplication;

void TApplication::Initialize() { InitEventLoop(); }

void TApplication::Run() {
  if (FTerminated) return;
  RunEventLoop();
}

void TApplication::Terminate() {
  FTerminated = true;
  QuitEventLoop();
}

void TApplication::ShowException(const std::exception& error) {
  UnicodeString message;
  if (const auto* own = dynamic_cast<const Exception*>(&error)) {
    message = own->Message();
  } else {
    message = Utf8ToUnicode(error.what());
  }
  if (!message.empty() && message.back() > u'.') message += u'.';
  MessageBox(nullptr, message, Title(), MB_OK | MB_ICONERROR);
}

void TApplication::HandleException() {
  try {
    throw;
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(Exception(u"Unknown exception"));
  }
}

UnicodeString TApplication::ExeName() const {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0) return {};
  path.resize(static_cast<std::size_t>(length));
  return Utf8ToUnicode(path);
}

UnicodeString TApplication::Title() const {
  UnicodeString name = ExeName();
  const auto slash = name.rfind(u'/');
  if (slash != UnicodeString::npos) name.erase(0, slash + 1);
  const auto dot = name.rfind(u'.');
  if (dot != UnicodeString::npos && dot > 0) name.erase(dot);
  return name;
}
