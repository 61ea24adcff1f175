// Whole update runs of a launcher against the reference server: the final state of the
// window's controls, the boxes, the files on disk and "data.dat".

#include "tests/RunProbeFixture.h"
#include "tests/support/ServerTree.h"
#include "tests/support/UpdateServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <tuple>

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

const std::vector<TreeFile> Game = {
    {"readme.txt", "Read me first.\n", false, false, 1.0},
    {"data\\a.bin", std::string(3000, 'a') + "end", false, false, 3.0},
    {"data\\sub\\b.txt", "bee", false, false, 2.0},
};

fs::path Native(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

void Install(const TInstallation& installation, const std::vector<TreeFile>& files) {
  for (const TreeFile& file : files) {
    const fs::path target = installation.Folder() / Native(file.path);
    fs::create_directories(target.parent_path());
    WriteText(target, file.content);
  }
}

void WriteStamp(const fs::path& path, double stamp) {
  std::vector<std::uint8_t> bytes(8);
  std::memcpy(bytes.data(), &stamp, 8);
  WriteBytes(path, bytes);
}

double ReadStamp(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  double stamp = 0;
  if (bytes.size() == 8) std::memcpy(&stamp, bytes.data(), 8);
  return stamp;
}

const fs::file_time_type OldTime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);

bool Transferred(const TUpdateServer& server) {
  const std::string log = server.Log();
  return log.find("request: GET /readme") != std::string::npos ||
         log.find("request: POST /download.php") != std::string::npos;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

struct TRunCase {
  const char* name;
  std::string prefix;  // the base URL's fault prefix; "down" for a server that is not there
  std::function<void(TServerTree&, TInstallation&)> arrange;
  int exitCode;
  // The probe's final line; empty for a run that ended the process itself.
  std::map<std::string, std::string> state;
  std::string boxCaption;  // the only box shown; empty for none
  std::function<void(const TUpdateServer&, const TInstallation&)> check;
};

void PrintTo(const TRunCase& row, std::ostream* out) { *out << row.name; }

const std::map<std::string, std::string> Finished = {
    {"fileBar", "[1,1]"},       {"totalBar", "[1,1]"},        {"sizeVisible", "false"},
    {"speedVisible", "false"},  {"startEnabled", "true"},     {"fullCheckEnabled", "true"}};

std::map<std::string, std::string> FinishedWith(int tag, const std::string& status) {
  auto state = Finished;
  state["tag"] = std::to_string(tag);
  state["status"] = Quoted(status);
  return state;
}

void ExpectGameInstalled(const TInstallation& installation) {
  for (const TreeFile& file : Game) {
    EXPECT_EQ(ReadText(installation.Folder() / Native(file.path)), file.content) << file.path;
  }
}

const std::vector<TRunCase> RunCases = {
    {"EveryFileUpToDate", "",
     [](TServerTree& tree, TInstallation& installation) {
       tree.Publish(Game);
       Install(installation, Game);
     },
     0, FinishedWith(7, "All files are up to date, You may start the game"), "",
     [](const TUpdateServer& server, const TInstallation& installation) {
       EXPECT_FALSE(Transferred(server)) << server.Log();
       // Nothing fetched: no stamp to record.
       EXPECT_FALSE(fs::exists(installation.DataFile()));
     }},
    {"FilesToFetch", "",
     [](TServerTree& tree, TInstallation&) { tree.Publish(Game); },
     0, FinishedWith(6, "Download complete, You may start the game"), "",
     [](const TUpdateServer& server, const TInstallation& installation) {
       EXPECT_TRUE(Transferred(server)) << server.Log();
       ExpectGameInstalled(installation);
       EXPECT_EQ(ReadBytes(installation.DataFile()).size(), 8u);
       EXPECT_EQ(ReadStamp(installation.DataFile()), 3.0);
     }},
    // Without "data.dat" every file is judged by its digest, not by its stamp: the right
    // files stay untouched although their stamps are all newer than 0.
    {"AbsentStateFileMakesAFullCheck", "",
     [](TServerTree& tree, TInstallation& installation) {
       tree.Publish(Game);
       Install(installation, Game);
       WriteText(installation.Folder() / "data/a.bin", "stale");
       for (const char* path : {"readme.txt", "data/sub/b.txt"}) {
         fs::last_write_time(installation.Folder() / path, OldTime);
       }
     },
     0, FinishedWith(6, "Download complete, You may start the game"), "",
     [](const TUpdateServer&, const TInstallation& installation) {
       ExpectGameInstalled(installation);
       EXPECT_EQ(fs::last_write_time(installation.Folder() / "readme.txt"), OldTime);
       EXPECT_EQ(fs::last_write_time(installation.Folder() / "data/sub/b.txt"), OldTime);
       EXPECT_EQ(ReadStamp(installation.DataFile()), 3.0);
     }},
    // The contrast: with a stored stamp no older than any entry, a quick check judges by
    // stamps alone and keeps even a file whose content is wrong.
    {"StoredStampLetsTheQuickCheckTrustStamps", "",
     [](TServerTree& tree, TInstallation& installation) {
       tree.Publish(Game);
       Install(installation, Game);
       WriteText(installation.Folder() / "data/a.bin", "stale");
       WriteStamp(installation.DataFile(), 3.0);
     },
     0, FinishedWith(7, "All files are up to date, You may start the game"), "",
     [](const TUpdateServer&, const TInstallation& installation) {
       EXPECT_EQ(ReadText(installation.Folder() / "data/a.bin"), "stale");
     }},
    {"GreatestStampEqualToTheStoredOneLeavesTheStateFile", "",
     [](TServerTree& tree, TInstallation& installation) {
       tree.Publish(Game);
       Install(installation, {Game[0], Game[2]});
       WriteStamp(installation.DataFile(), 3.0);
       fs::last_write_time(installation.DataFile(), OldTime);
     },
     0, FinishedWith(6, "Download complete, You may start the game"), "",
     [](const TUpdateServer&, const TInstallation& installation) {
       ExpectGameInstalled(installation);
       EXPECT_EQ(ReadStamp(installation.DataFile()), 3.0);
       EXPECT_EQ(fs::last_write_time(installation.DataFile()), OldTime);
     }},
    {"ServerDown", "down",
     [](TServerTree& tree, TInstallation&) { tree.Publish(Game); },
     0, FinishedWith(3, "Could not update files"), "Unable to download...",
     [](const TUpdateServer&, const TInstallation& installation) {
       EXPECT_THAT(installation.Boxes().at(0), HasSubstr("files.xml"));
     }},
    // An error status is a failed download: the box names the status line and the URL and
    // never shows the page; the page never reaches the parser.
    {"NotFoundPageAsManifest", "fault/manifest-404",
     [](TServerTree& tree, TInstallation&) { tree.Publish(Game); },
     0, FinishedWith(3, "Could not update files"), "Unable to download...",
     [](const TUpdateServer& server, const TInstallation& installation) {
       EXPECT_EQ(JsonField(installation.Boxes().at(0), "text"),
                 Quoted("Could not download the list of files\\nHTTP/1.1 404 Not Found\\n" +
                        server.BaseUrl("fault/manifest-404") + "files.xml"));
     }},
    // An error raised inside the run is shown and ends it; the buttons stay disabled.
    {"MalformedStamp", "",
     [](TServerTree& tree, TInstallation&) {
       tree.WriteManifest("<files><normal path=\"x\" size=\"5\" hash=\"" +
                          TServerTree::Md5Hex("x") + "\" timestamp=\"12zz\"/></files>");
     },
     0,
     {{"tag", "8"}, {"status", "\"\""}, {"startEnabled", "false"}, {"fullCheckEnabled", "false"}},
     "launcher",
     [](const TUpdateServer&, const TInstallation& installation) {
       EXPECT_THAT(installation.Boxes().at(0), HasSubstr("'0x12zz' is not a valid integer value"));
     }},
    {"MalformedSelfHash", "",
     [](TServerTree& tree, TInstallation&) {
       tree.WriteManifest("<files><self path=\"launcher\" size=\"5\" hash=\"123\"/></files>");
     },
     0,
     {{"tag", "8"}, {"status", "\"\""}, {"startEnabled", "false"}, {"fullCheckEnabled", "false"}},
     "launcher",
     [](const TUpdateServer&, const TInstallation& installation) {
       EXPECT_THAT(installation.Boxes().at(0), HasSubstr("Invalid hash: 123"));
     }},
    // Every stream fails its digest: the download phase fails, the process ends as the
    // Close button ends it, and the stored stamp stays.
    {"FailedDownloadPhaseEndsTheProcess", "fault/batch-wrong",
     [](TServerTree& tree, TInstallation& installation) {
       tree.Publish(Game);
       WriteStamp(installation.DataFile(), 0.5);
     },
     0, {}, "",
     [](const TUpdateServer&, const TInstallation& installation) {
       EXPECT_EQ(ReadStamp(installation.DataFile()), 0.5);
       const auto boxes = installation.Boxes();
       ASSERT_FALSE(boxes.empty());
       EXPECT_EQ(JsonField(boxes.front(), "text"), "\"Hashes mismatch!\"");
       EXPECT_EQ(JsonField(boxes.back(), "caption"), "\"Unable to download...\"");
     }},
};

class UpdateRun : public ::testing::TestWithParam<TRunCase> {};

TEST_P(UpdateRun, EndsInItsState) {
  const TRunCase& row = GetParam();
  const TScopedEnv logRequests("UPDATE_SERVER_LOG_REQUESTS", "1");
  TServerTree tree;
  TUpdateServer server(tree.Root());
  const std::string baseUrl =
      row.prefix == "down" ? "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/"
                           : server.BaseUrl(row.prefix);
  TInstallation installation(baseUrl);
  row.arrange(tree, installation);

  const TRunResult result = installation.Run();
  EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
  if (row.state.empty()) {
    EXPECT_THAT(result.out, IsEmpty());
  } else {
    for (const auto& [name, value] : row.state) {
      EXPECT_EQ(JsonField(result.out, name), value) << name << " in " << result.out;
    }
  }
  const auto boxes = installation.Boxes();
  if (row.boxCaption.empty()) {
    if (row.state.empty()) {
      EXPECT_FALSE(boxes.empty());
    } else {
      EXPECT_THAT(boxes, IsEmpty());
    }
  } else {
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(JsonField(boxes[0], "caption"), Quoted(row.boxCaption));
  }
  if (row.check) row.check(server, installation);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateRun, ::testing::ValuesIn(RunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The window's states during a run whose transfers trickle, so that each phase lasts long
// enough to be seen: the list is fetched with the transfer labels shown, each file is
// downloaded with its path, and only the end enables the buttons.
TEST(UpdateRunPhases, ShowTheirStatusTransferLabelsAndButtons) {
  TServerTree tree;
  tree.Publish(Game);
  TUpdateServer server(tree.Root());
  TInstallation installation(server.BaseUrl("fault/slow-64"));
  const TRunResult result = installation.Run();
  ASSERT_EQ(result.exitCode, 0) << result.err;

  using TPhase = std::tuple<int, std::string, bool, bool, bool>;
  std::vector<TPhase> phases;
  const std::string list = JsonField(result.out, "phases");
  const std::regex element(R"re(\[(-?\d+),("(?:[^"\\]|\\.)*"),(true|false),(true|false),(true|false)\])re");
  for (std::sregex_iterator it(list.begin(), list.end(), element), end; it != end; ++it) {
    const std::smatch& m = *it;
    phases.emplace_back(std::stoi(m[1]), m[2], m[3] == "true", m[4] == "true", m[5] == "true");
  }
  ASSERT_FALSE(phases.empty()) << result.out;

  const auto listPhase = std::find(phases.begin(), phases.end(),
                                   TPhase{8, "\"Downloading updates list\"", true, true, false});
  ASSERT_NE(listPhase, phases.end()) << list;
  const auto filePhase = std::find_if(listPhase, phases.end(), [](const TPhase& phase) {
    return std::get<0>(phase) == -4 && std::get<1>(phase).starts_with("\"Downloading ") &&
           std::get<2>(phase) && std::get<3>(phase) && !std::get<4>(phase);
  });
  EXPECT_NE(filePhase, phases.end()) << list;
  EXPECT_EQ(phases.back(),
            (TPhase{6, "\"Download complete, You may start the game\"", false, false, true}));
  for (auto phase = phases.begin(); phase + 1 < phases.end(); ++phase) {
    EXPECT_FALSE(std::get<4>(*phase)) << list;
  }
}

// A published tree of many files in nested folders, with files fetched alone and in
// batches, ends byte for byte in the installation folder.
TEST(UpdateRunTree, InstallsThePublishedGameFolderExactly) {
  std::mt19937 random(7);
  std::vector<TreeFile> files;
  for (int i = 0; i < 520; ++i) {
    const std::string folder = "level" + std::to_string(i % 7) + "\\part " +
                               std::to_string(i % 13) + (i % 3 == 0 ? "\\deep" : "");
    std::string content(static_cast<std::size_t>(random() % 4000), '\0');
    for (char& c : content) c = static_cast<char>('a' + random() % 20);
    files.push_back({folder + "\\file" + std::to_string(i) + ".dat", content, i % 50 == 0, false,
                     1.0 + i});
  }
  files.push_back({"empty.txt", "", false, false, 1.0});
  files.push_back({"caf\xc3\xa9\\na\xc3\xafve.txt", "accents", false, false, 2.0});
  // Two files above the single-request threshold: bytes that bzip2 cannot shrink.
  for (int i = 0; i < 2; ++i) {
    std::string large(9700000, '\0');
    for (char& c : large) c = static_cast<char>(random());
    files.push_back({"large\\big" + std::to_string(i) + ".pak", large, false, false, 5000.0 + i});
  }

  TServerTree tree;
  tree.Publish(files);
  TUpdateServer server(tree.Root());
  TInstallation installation(server.BaseUrl());
  const TRunResult result = installation.Run();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(JsonField(result.out, "tag"), "6") << result.out;
  EXPECT_THAT(installation.Boxes(), IsEmpty());

  // Everything in the folder but the launcher, its state file and its lock file is a
  // published file: no staged file is left.
  std::map<std::string, std::string> published;
  for (const TreeFile& file : files) published[Native(file.path).string()] = file.content;
  std::size_t seen = 0;
  for (const auto& entry : fs::recursive_directory_iterator(installation.Folder())) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), installation.Folder()).string();
    if (relative == "launcher" || relative == "data.dat" || relative == ".launcher~lock") continue;
    const auto found = published.find(relative);
    ASSERT_NE(found, published.end()) << relative;
    EXPECT_TRUE(ReadText(entry.path()) == found->second) << relative;
    ++seen;
  }
  EXPECT_EQ(seen, published.size());
  EXPECT_EQ(ReadStamp(installation.DataFile()), 5001.0);
}

}  // namespace
