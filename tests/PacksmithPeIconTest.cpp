// `packsmith icon` on a Windows program, on Windows: the icon group it writes is one the
// system's own icon calls take, the calls by which the shell shows the file and a shortcut to it.

// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "tests/PngFixture.h"

TEST(PacksmithPeIcon, TheShellAndTheIconLoaderTakeTheIconGroup) {
  const TTempDir dir;
  const fs::path program = dir / "launcher.exe";
  fs::copy_file(PROBE_PATH, program);
  for (const int size : {48, 256}) {
    SCOPED_TRACE(size);
    WriteBytes(dir / "icon.png", WritePng({size,
                                           size,
                                           6,
                                           8,
                                           std::vector<unsigned>(std::size_t(size) * size * 4, 200),
                                           {},
                                           {},
                                           false}));
    const TRunResult r = RunProgram(
        {PACKSMITH_PATH, "icon", program.string(), "--file", (dir / "icon.png").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const std::wstring path = program.wstring();
    EXPECT_EQ(::ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0), 1u) << "one icon group";
    HICON large = nullptr;
    ASSERT_EQ(::ExtractIconExW(path.c_str(), 0, &large, nullptr, 1), 1u);
    ASSERT_NE(large, nullptr);
    ::DestroyIcon(large);

    const HMODULE module = ::LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    const auto icon =
        static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
    ::FreeLibrary(module);
  }
}
