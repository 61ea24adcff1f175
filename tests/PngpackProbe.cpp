// Test probe: loads the image pack from its own resources and prints what it finds, so tests
// can see a pack through the launcher's reader and the exit code of a broken one.
//
//   pngpack_probe ahead | load | index | get NUMBER ...   (commands run in order)
//
// "ahead" starts checking RCDATA 1 and decoding its images -1 and 50 ahead, as the window
// does while it builds its controls (nothing is printed); "load" loads RCDATA 1 and prints "loaded
// K" with K index records; "index" prints "entry NUMBER RESERVED OFFSET" per record; "get" prints
// "image NUMBER WxH" and one line of AARRGGBB pixels per row, or "error MESSAGE".

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Units/Pngpack.h"

int main(int argc, char** argv) {
  TPngPack pack;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "ahead") == 0) {
      const std::int32_t wanted[] = {-1, 50};
      TPngPack::LoadAhead(std::uint16_t{1}, wanted);
    } else if (std::strcmp(argv[i], "load") == 0) {
      pack.LoadFromResource(std::uint16_t{1});
      std::printf("loaded %zu\n", pack.Index().size());
    } else if (std::strcmp(argv[i], "index") == 0) {
      for (const TEntry& e : pack.Index()) {
        std::printf("entry %d %u %u\n", e.Number, e.Reserved, e.Offset);
      }
    } else if (std::strcmp(argv[i], "get") == 0 && i + 1 < argc) {
      const int number = std::atoi(argv[++i]);
      TPngImage image;
      try {
        pack.GetImage(number, image);
      } catch (const Exception& error) {
        std::printf("error %s\n", error.what());
        continue;
      }
      std::printf("image %d %dx%d\n", number, image.Width(), image.Height());
      for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
          const TPixel p = image.PixelAt(x, y);
          std::printf("%s%02X%02X%02X%02X", x ? " " : "", p.A, p.R, p.G, p.B);
        }
        std::printf("\n");
      }
    } else {
      std::fprintf(stderr, "unknown command %s\n", argv[i]);
      return 2;
    }
  }
  TPngPack::WaitAhead();
  return 0;
}
