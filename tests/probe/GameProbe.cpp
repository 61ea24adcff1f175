// Test probe: the game a Windows launcher starts. It leaves "demo-game-started" in its working
// directory, which is the launcher's, and ends.

#include <fstream>

int main() {
  std::ofstream("demo-game-started") << "started\n";
  return 0;
}
