#pragma once
// What the player does to end or start from the keyboard and the window manager, for the
// end-to-end tests of both programs: Escape and the close request of either window end the
// launcher as its Close button does, Return starts the game while Start is enabled.

#include <string>
#include <vector>

#include "tests/e2e/CloseRequest.h"
#include "tests/e2e/DesktopDriver.h"

enum class TWindowCommand { Escape, Return, CloseFirstWindow, CloseSecondWindow };

struct WindowCommandCase {
  const char* what;
  TWindowCommand command;
  bool gameStarts;
};

inline constexpr WindowCommandCase WindowCommandCases[] = {
    {"Escape", TWindowCommand::Escape, false},
    {"Return while Start is enabled", TWindowCommand::Return, true},
    {"the close request of the first window", TWindowCommand::CloseFirstWindow, false},
    {"the close request of the second window", TWindowCommand::CloseSecondWindow, false},
};

// Gives `command` to the launcher whose two X windows are `ids`, in xdotool's order; the keys
// go where the keyboard is. False when the close request could not be sent.
inline bool Give(TWindowCommand command, const std::vector<std::string>& ids) {
  switch (command) {
    case TWindowCommand::Escape: Pointer({"key", "Escape"}); return true;
    case TWindowCommand::Return: Pointer({"key", "Return"}); return true;
    case TWindowCommand::CloseFirstWindow: return RequestClose(ids.at(0));
    case TWindowCommand::CloseSecondWindow: return RequestClose(ids.at(1));
  }
  return false;
}
