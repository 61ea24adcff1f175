// skinart: draws the launcher's skin pictures into a folder.
//
//   skinart <output folder> <latin bold font> <arabic bold font>
//
// The build runs it once the generator or its inputs change; see resources/CMakeLists.txt.

#include <exception>
#include <filesystem>
#include <iostream>

#include "tools/skinart/TSkinArt.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: skinart <output folder> <latin bold font> <arabic bold font>\n";
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    skinart::TSkinArt(argv[1], argv[2], argv[3]).WriteAll();
  } catch (const std::exception& e) {
    std::cerr << "skinart: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
