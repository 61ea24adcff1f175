// The skin art that ships, through the launcher's own readers: the pack that packsmith builds
// from resources/pack.txt, and the Start button's strips on a button of the form's size.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Units/Pngpack.h"
#include "controls/ImgBtn.h"
#include "platform/MessageBox.h"
#include "tests/support/TestSupport.h"
#include "tools/packsmith/ImagePackVerbs.h"
#include "vcl/TPngImage.h"

namespace {

const std::filesystem::path ArtDir = LAUNCHER_ART_DIR;

// One picture of the pack list: its number in the pack and its file name, relative to ArtDir.
struct Listed {
  std::int32_t number;
  std::string file;
};

// Reads the list in file order, skipping blank lines and those starting with '#'. A list that
// cannot be opened gives no entries, which the size check in the pack test catches.
std::vector<Listed> PackList() {
  std::ifstream in(LAUNCHER_PACK_LIST);
  std::vector<Listed> list;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Each remaining line must be a number, a tab and a file name; std::stoi throws if the line
    // does not start with a number.
    const std::size_t tab = line.find('\t');
    list.push_back({std::stoi(line.substr(0, tab)), line.substr(tab + 1)});
  }
  return list;
}

TPngImage Load(const std::filesystem::path& path) {
  TPngImage image;
  image.LoadFromFile(Utf8ToUnicode(path.string()));
  return image;
}

// Sizes are compared first, so the loops never ask either picture for a pixel outside it. Alpha
// and colour both count: two fully transparent pixels of different colour are not the same.
bool SamePixels(const TPngImage& a, const TPngImage& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      const TPixel p = a.PixelAt(x, y);
      const TPixel q = b.PixelAt(x, y);
      if (p.B != q.B || p.G != q.G || p.R != q.R || p.A != q.A) return false;
    }
  }
  return true;
}

TEST(ShippedArt, PackFromThePackListGivesBackEveryPicture) {
  const std::vector<Listed> list = PackList();
  // Pins the number of shipped pictures and keeps the loops below from passing over an empty list.
  ASSERT_EQ(list.size(), 13u);
  TTempDir dir("shipped-pack");
  const std::filesystem::path binary = dir / "launcher";
  const std::string mark = ResourceReaderMark();  // a stand-in launcher
  WriteBytes(binary, std::vector<std::uint8_t>(mark.begin(), mark.end()));
  // The verb takes the launcher's path first, then one number=path argument for each picture.
  std::vector<std::string> args = {binary.string()};
  for (const Listed& l : list)
    args.push_back(std::to_string(l.number) + "=" + (ArtDir / l.file).string());
  testing::internal::CaptureStdout();
  ASSERT_EQ(RunVerb(PackVerb, args), 0);
  testing::internal::GetCapturedStdout();

  // The file is read back after the verb has changed it, and the pack is looked up as RCDATA entry
  // 1 of its resources.
  const std::vector<std::uint8_t> bytes = ReadBytes(binary);
  std::size_t programSize = 0;
  const ResourceContainer resources = ResourceContainer::Parse(bytes, programSize);
  const ResourceEntry* entry = resources.Find(RT_RCDATA, std::uint16_t{1});
  ASSERT_NE(entry, nullptr);
  TPngPack pack;
  ASSERT_TRUE(pack.LoadFromBytes(entry->data));
  EXPECT_EQ(pack.Index().size(), list.size());
  for (const Listed& l : list) {
    TPngImage image;
    // Pictures are fetched by their listed number and compared by pixels, so the test does not
    // require the pack to hold the same PNG bytes as the art files.
    pack.GetImage(l.number, image);
    EXPECT_TRUE(SamePixels(image, Load(ArtDir / l.file))) << l.number << " " << l.file;
  }
}

TEST(ShippedArt, StartStripsCutIntoFortyEightFramesOnTheStartButton) {
  unsetenv("LAUNCHER_MSGBOX_LOG");
  // Counts message boxes, so the end of the test can require that none of the four strips raised
  // one. Answering IDOK keeps a box from waiting for a user.
  int boxes = 0;
  SetMessageBoxPresenter([&](const UnicodeString&, const UnicodeString&, unsigned) {
    ++boxes;
    return IDOK;
  });
  for (const char* name : {"start-strip-en.png", "start-strip-en-over.png", "start-strip-ar.png",
                           "start-strip-ar-over.png"}) {
    TImgBtn button(nullptr);
    button.SetAutoSize(true);
    // The width and height here are what each cut frame must measure below, 158 by 36.
    button.SetBounds(346, 549, 158, 36);
    button.SetFramesCount(48);
    button.SetInterval(30);
    TPicture picture;
    const TPngImage strip = Load(ArtDir / name);
    picture.SetGraphic(&strip);
    button.SetUpPict(picture);
    // Stops the test on a wrong count, because frames 0 and 24, half the strip apart, are indexed
    // further down.
    ASSERT_EQ(button.Frames(TImgBtnState::Up).size(), 48u) << name;
    for (const auto& frame : button.Frames(TImgBtnState::Up)) {
      EXPECT_EQ(frame->Width(), 158);
      EXPECT_EQ(frame->Height(), 36);
    }
    // Frames differ from one another: the strip animates.
    EXPECT_FALSE(SamePixels(*button.Frames(TImgBtnState::Up)[0]->Png(),
                            *button.Frames(TImgBtnState::Up)[24]->Png()))
        << name;
  }
  EXPECT_EQ(boxes, 0);
  SetMessageBoxPresenter(nullptr);
}

}  // namespace
