/*
 * Builds the failure text from unit and line, and exits only after the message box call returns.
 */
#include "Assert.h"

#include <string>

#include "platform/MessageBox.h"
#include "platform/Process.h"

void AssertionFailure(const char* unit, int line) {
  const std::string text =
      std::string("Assertion failure (") + unit + ", line " + std::to_string(line) + ")";
  MessageBox(nullptr, Utf8ToUnicode(text), u"Error", MB_ICONERROR);
  ExitProcess(1);
}
