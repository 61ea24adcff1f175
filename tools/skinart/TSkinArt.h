#pragma once
// The launcher's own skin: every picture of the window drawn from shapes, gradients, blurred
// shadows and font captions, and written as PNG files into one folder. The file names say
// what each picture is; resources/pack.txt says which of them go into the image pack under
// which numbers, resources/form.txt which the form stores in which control.
//
// Geometry follows the form's control table: the skin is 849 x 645, the bars 661 x 18 at
// (94, 468) and (94, 500), Start 158 x 36 at (346, 549) animated over 48 frames, Full check
// 121 x 16, close and minimize 9 x 9, the link buttons 19 x 18, 18 x 18 and 15 x 16, the
// language flags 19 x 12; the launcher's icon is 256 x 256. The skin draws the panel, its
// shadow, the sockets the controls sit in and the tab the language flags sit on; the controls'
// own pictures are drawn to fit those sockets. preview.png shows the window with its controls
// in place, for people changing the art; nothing embeds it.

#include <functional>
#include <map>
#include <string>

#include "tools/skinart/PngFile.h"
#include "tools/skinart/TFontFace.h"
#include "tools/skinart/TRaster.h"

namespace skinart {

class TSkinArt {
 public:
  // `latinBold` captions the English pictures and the title, `arabicBold` the Arabic ones.
  TSkinArt(std::string outDir, const std::string& latinBold, const std::string& arabicBold);

  // Writes every picture; throws std::runtime_error on the first failure.
  void WriteAll();

 private:
  using TIconShape = std::function<TMask(int width, int height, int drop)>;

  void Save(const std::string& name, const TRaster& picture, TPngChannels channels);
  void WriteSkin();
  void WriteBars();
  void WriteIcon(const std::string& name, int w, int h, const TDistance& backdrop,
                 const TIconShape& shape);
  void WriteIconButtons();
  void WriteFlags();
  void WriteAppIcon();
  void WritePreview();
  void WriteStart(const std::string& lang, const std::u32string& caption, const TFontFace& font,
                  int pixelSize, int tracking);
  void WriteFullCheck(const std::string& lang, const std::u32string& caption, const TFontFace& font,
                      int pixelSize, int tracking);

  std::string FOutDir;
  TFontFace FLatin;
  TFontFace FArabic;
  std::map<std::string, TRaster> FDrawn;  // every picture written, strips by their brightest frame
};

}  // namespace skinart
