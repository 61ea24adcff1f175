// Signed manifests end to end: launchers (copies of the run probe) that hold the operator's
// key, or none, against the reference server serving trees signed with the openssl tool. A
// refusal leaves every file of the installation as it was, "data.dat" and the accepted
// version included, and shows its box; a good signature updates.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "tests/RunProbeFixture.h"
#include "tests/support/ServerTree.h"
#include "tests/support/SigningKey.h"
#include "tests/support/UpdateServer.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The installation before the run: the game's first version, the stamp its run stored and
// the version of the manifest it accepted.
const std::vector<TreeFile> OldGame = {
    {"readme.txt", "Read me, version 1.\n", false, false, 1.0},
    {"data\\a.bin", "old a", false, false, 2.0},
};
constexpr double OldStamp = 2.0;
constexpr std::uint64_t AcceptedVersion = 5;

// What the server publishes now, as version 6.
const std::vector<TreeFile> NewGame = {
    {"readme.txt", "Read me, version 2.\n", false, false, 10.0},
    {"data\\a.bin", std::string(3000, 'a') + "version 2", false, false, 11.0},
    {"data\\new.txt", "new in version 2", false, false, 12.0},
};
constexpr std::uint64_t NewVersion = 6;

struct TKeys {
  TSigningKey operatorKey;  // the one the launchers hold
  TSigningKey otherKey;
};
const TKeys& Keys() {
  static const TKeys keys;
  return keys;
}

fs::path Native(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

std::vector<std::uint8_t> LittleEndian(const void* value) {
  std::vector<std::uint8_t> bytes(8);
  std::memcpy(bytes.data(), value, 8);
  return bytes;
}

// Every file of the installation folder and the MD5 of its bytes; the lock file that a
// running launcher holds there is no file of the installation.
std::map<std::string, std::string> Snapshot(const TInstallation& installation) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(installation.Folder())) {
    if (!entry.is_regular_file() || entry.path().filename() == ".launcher~lock") continue;
    files[fs::relative(entry.path(), installation.Folder()).string()] =
        TServerTree::Md5Hex(ReadText(entry.path()));
  }
  return files;
}

// The manifest line of a signed tree: the conventional line with the content's SHA-256, or
// with `sha256` in its place (empty: none).
std::string SignedLine(const TreeFile& file, const std::optional<std::string>& sha256 = {}) {
  std::string line = TServerTree::EntryLine(file);
  const std::string digest = sha256.value_or(TServerTree::Sha256Hex(file.content));
  if (!digest.empty()) line.insert(line.size() - 2, " sha256=\"" + digest + "\"");
  return line;
}

std::string SignedSelfLine(const TreeFile& self, const std::string& sha256) {
  std::string line = TServerTree::SelfLine(self);
  line.insert(line.size() - 2, " sha256=\"" + sha256 + "\"");
  return line;
}

std::string Manifest(std::uint64_t version, const std::vector<std::string>& lines) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files version=\"" +
                    std::to_string(version) + "\">\n";
  for (const std::string& line : lines) xml += line + "\n";
  return xml + "</files>\n";
}

std::vector<std::string> SignedLines(const std::vector<TreeFile>& files) {
  std::vector<std::string> lines;
  for (const TreeFile& file : files) lines.push_back(SignedLine(file));
  return lines;
}

// The streams of `files`, `xml` as files.xml and `signature` as files.xml.sig.
void Serve(TServerTree& tree, const std::vector<TreeFile>& files, const std::string& xml,
           const std::optional<std::string>& signature) {
  for (const TreeFile& file : files) tree.WriteStream(file);
  tree.WriteManifest(xml);
  if (signature) tree.WriteRaw("files.xml.sig", *signature);
}

// The new game as version 6, signed by the operator's key.
void ServeNewGame(TServerTree& tree) {
  const std::string xml = Manifest(NewVersion, SignedLines(NewGame));
  Serve(tree, NewGame, xml, Keys().operatorKey.Sign(xml));
}

// Replaces the first `from` in `text` by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::invalid_argument("no " + from);
  return text.replace(at, from.size(), to);
}

enum class TOutcome {
  Updated,      // the new game installed, the new stamp and version stored
  Refused,      // the untrusted-answer box naming `detail`; nothing written
  FileRefused,  // "Hashes mismatch!" for the file `detail`; the installation as it was
};

struct TSignedCase {
  const char* name;
  bool keyed;  // the launcher holds the operator's key
  std::function<void(TServerTree&, const TInstallation&)> arrange;
  TOutcome outcome;
  std::string detail;
};

void PrintTo(const TSignedCase& row, std::ostream* out) { *out << row.name; }

const std::vector<TSignedCase> Cases = {
    {"GoodSignature", true,
     [](TServerTree& tree, const TInstallation& installation) {
       // The launcher's own entry, equal to the running launcher by both digests: not fetched.
       const TreeFile self{"launcher", ReadText(installation.Launcher())};
       std::vector<std::string> lines = SignedLines(NewGame);
       lines.insert(lines.begin(), SignedSelfLine(self, TServerTree::Sha256Hex(self.content)));
       const std::string xml = Manifest(NewVersion, lines);
       Serve(tree, NewGame, xml, Keys().operatorKey.Sign(xml));
     },
     TOutcome::Updated, ""},
    {"NoSignature", true,
     [](TServerTree& tree, const TInstallation&) {
       Serve(tree, NewGame, Manifest(NewVersion, SignedLines(NewGame)), std::nullopt);
     },
     TOutcome::Refused, "files.xml.sig could not be fetched (HTTP status 404)."},
    {"SignatureOfOtherBytes", true,
     [](TServerTree& tree, const TInstallation&) {
       const std::string xml = Manifest(NewVersion, SignedLines(NewGame));
       Serve(tree, NewGame, xml, Keys().operatorKey.Sign(Manifest(NewVersion, {})));
     },
     TOutcome::Refused, "files.xml is not signed by a key this launcher holds."},
    {"OneByteChangedAfterSigning", true,
     [](TServerTree& tree, const TInstallation&) {
       const std::string xml = Manifest(NewVersion, SignedLines(NewGame));
       // The readme's stamp raised by one in its last digit.
       const std::string stamp = TServerTree::StampText(10.0);
       const std::string raised = stamp.substr(0, 15) + "1";
       Serve(tree, NewGame, Replaced(xml, stamp, raised), Keys().operatorKey.Sign(xml));
     },
     TOutcome::Refused, "files.xml is not signed by a key this launcher holds."},
    {"RecordAddedAfterSigning", true,
     [](TServerTree& tree, const TInstallation&) {
       const std::string xml = Manifest(NewVersion, SignedLines(NewGame));
       const TreeFile added{"run.sh", "#!/bin/sh\necho owned\n", false, false, 20.0};
       tree.WriteStream(added);
       Serve(tree, NewGame, Replaced(xml, "</files>", SignedLine(added) + "\n</files>"),
             Keys().operatorKey.Sign(xml));
     },
     TOutcome::Refused, "files.xml is not signed by a key this launcher holds."},
    {"HashChangedAfterSigning", true,
     [](TServerTree& tree, const TInstallation&) {
       const std::string xml = Manifest(NewVersion, SignedLines(NewGame));
       const TreeFile swapped{"data\\new.txt", "someone else's file", false, false, 12.0};
       tree.WriteStream(swapped);
       const std::string changed = Replaced(Replaced(xml, TServerTree::Md5Hex(NewGame[2].content),
                                                     TServerTree::Md5Hex(swapped.content)),
                                            TServerTree::Sha256Hex(NewGame[2].content),
                                            TServerTree::Sha256Hex(swapped.content));
       Serve(tree, {NewGame[0], NewGame[1]}, changed, Keys().operatorKey.Sign(xml));
     },
     TOutcome::Refused, "files.xml is not signed by a key this launcher holds."},
    {"GenuineOlderManifestReplayed", true,
     [](TServerTree& tree, const TInstallation&) {
       const std::string xml = Manifest(AcceptedVersion - 1, SignedLines(NewGame));
       Serve(tree, NewGame, xml, Keys().operatorKey.Sign(xml));
     },
     TOutcome::Refused, "files.xml is version 4, older than version 5 accepted before."},
    {"AnotherKeysSignature", true,
     [](TServerTree& tree, const TInstallation&) {
       const std::string xml = Manifest(NewVersion, SignedLines(NewGame));
       Serve(tree, NewGame, xml, Keys().otherKey.Sign(xml));
     },
     TOutcome::Refused, "files.xml is not signed by a key this launcher holds."},
    {"RecordWithoutSha256", true,
     [](TServerTree& tree, const TInstallation&) {
       std::vector<std::string> lines = SignedLines(NewGame);
       lines[2] = SignedLine(NewGame[2], "");
       const std::string xml = Manifest(NewVersion, lines);
       Serve(tree, NewGame, xml, Keys().operatorKey.Sign(xml));
     },
     TOutcome::Refused, "The entry \\\"data\\\\new.txt\\\" in files.xml carries no valid sha256."},
    // A signed record whose MD5 matches the file on the server while its SHA-256 does not,
    // as an MD5 collision would: the file is refused while it streams, as a wrong MD5 is.
    // The other files are current, so it is the only one fetched.
    {"RightMd5WrongSha256", true,
     [](TServerTree& tree, const TInstallation& installation) {
       for (const TreeFile& file : {NewGame[0], NewGame[1]}) {
         WriteText(installation.Folder() / Native(file.path), file.content);
       }
       std::vector<std::string> lines = SignedLines(NewGame);
       lines[2] = SignedLine(NewGame[2], TServerTree::Sha256Hex("what the operator published"));
       const std::string xml = Manifest(NewVersion, lines);
       Serve(tree, NewGame, xml, Keys().operatorKey.Sign(xml));
     },
     TOutcome::FileRefused, "data\\\\new.txt"},
    // A signed self entry whose MD5 matches the new launcher on the server while its SHA-256
    // does not: the new launcher is never handed over.
    {"NewLauncherWithTheWrongSha256", true,
     [](TServerTree& tree, const TInstallation& installation) {
       const TreeFile self{"launcher", ReadText(installation.Launcher()) + "a new build"};
       std::vector<std::string> lines = SignedLines(NewGame);
       lines.insert(lines.begin(), SignedSelfLine(self, TServerTree::Sha256Hex("another build")));
       const std::string xml = Manifest(NewVersion, lines);
       tree.WriteStream(self);
       Serve(tree, NewGame, xml, Keys().operatorKey.Sign(xml));
     },
     TOutcome::FileRefused, "launcher"},
    // Without a key the launcher reads trees as it always did: unsigned ones, and signed
    // ones whose new attributes it does not look at.
    {"KeylessLauncherUnsignedTree", false,
     [](TServerTree& tree, const TInstallation&) { tree.Publish(NewGame); }, TOutcome::Updated, ""},
    {"KeylessLauncherSignedTree", false,
     [](TServerTree& tree, const TInstallation&) { ServeNewGame(tree); }, TOutcome::Updated, ""},
};

// Writes the operator's public key into the installation's launcher, as the operator does.
void HoldKey(const TInstallation& installation, const TSigningKey& key) {
  const TRunResult result = RunProgram({PACKSMITH_PATH, "options", installation.Launcher().string(),
                                        "--public-key", key.PublicPem().string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
}

class SignedManifestRun : public ::testing::TestWithParam<TSignedCase> {};

TEST_P(SignedManifestRun, UpdatesOnlyFromATrustedAnswer) {
  const TSignedCase& row = GetParam();
  TServerTree tree;
  TUpdateServer server(tree.Root());
  TInstallation installation(server.BaseUrl());
  if (row.keyed) HoldKey(installation, Keys().operatorKey);
  for (const TreeFile& file : OldGame) {
    const fs::path target = installation.Folder() / Native(file.path);
    fs::create_directories(target.parent_path());
    WriteText(target, file.content);
  }
  WriteBytes(installation.DataFile(), LittleEndian(&OldStamp));
  const fs::path versionFile = installation.Folder() / "manifest-version.dat";
  WriteBytes(versionFile, LittleEndian(&AcceptedVersion));
  row.arrange(tree, installation);
  const auto before = Snapshot(installation);

  const TRunResult result = installation.Run();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto boxes = installation.Boxes();
  auto after = Snapshot(installation);

  switch (row.outcome) {
    case TOutcome::Updated: {
      EXPECT_EQ(JsonField(result.out, "tag"), "6") << result.out;
      EXPECT_THAT(boxes, IsEmpty());
      for (const TreeFile& file : NewGame) {
        EXPECT_EQ(after[Native(file.path)], TServerTree::Md5Hex(file.content)) << file.path;
      }
      const double newStamp = 12.0;
      EXPECT_EQ(ReadBytes(installation.DataFile()), LittleEndian(&newStamp));
      // A launcher without a key never looks at the accepted version.
      const std::uint64_t version = row.keyed ? NewVersion : AcceptedVersion;
      EXPECT_EQ(ReadBytes(versionFile), LittleEndian(&version));
      EXPECT_FALSE(fs::exists(installation.Folder() / "update.sh"));
      break;
    }
    case TOutcome::Refused:
      EXPECT_EQ(JsonField(result.out, "tag"), "3") << result.out;
      EXPECT_EQ(JsonField(result.out, "status"), "\"Could not update files\"");
      EXPECT_EQ(JsonField(result.out, "startEnabled"), "true");
      ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
      EXPECT_EQ(JsonField(boxes[0], "caption"), "\"Untrusted update\"");
      EXPECT_THAT(JsonField(boxes[0], "text"),
                  HasSubstr("\"The update server's answer could not be trusted, so nothing was "
                            "updated.\\n"));
      EXPECT_THAT(JsonField(boxes[0], "text"), HasSubstr(row.detail + "\""));
      EXPECT_EQ(after, before);
      break;
    case TOutcome::FileRefused: {
      ASSERT_GE(boxes.size(), 1u);
      EXPECT_EQ(JsonField(boxes[0], "text"), "\"Hashes mismatch!\"");
      EXPECT_EQ(JsonField(boxes[0], "caption"), "\"" + row.detail + "\"");
      // The manifest itself was trusted: its version is the one accepted now.
      EXPECT_EQ(ReadBytes(versionFile), LittleEndian(&NewVersion));
      after.erase("manifest-version.dat");
      auto expected = before;
      expected.erase("manifest-version.dat");
      EXPECT_EQ(after, expected);
      EXPECT_FALSE(fs::exists(installation.Folder() / "update.sh"));
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SignedManifestRun, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The operator's round with the real tools: publish keygen makes the key, packsmith writes
// its public half into the launcher, publish --sign signs each publish. The launcher takes the
// first publish and the next, and refuses the first one when it is served again.
TEST(SignedManifestTools, SignedPublishesUpdateAndAReplayIsRefused) {
  TTempDir work("operator");
  const fs::path game = work / "game";
  const fs::path tree = work / "tree";
  const fs::path key = work / "op.pem";
  fs::create_directories(game);
  fs::create_directories(tree);
  const auto run = [](std::vector<std::string> argv) {
    const TRunResult result = RunProgram(argv);
    EXPECT_EQ(result.exitCode, 0) << argv[1] << ": " << result.err;
  };
  run({PUBLISH_PATH, "keygen", key.string()});
  TUpdateServer server(tree);
  TInstallation installation(server.BaseUrl());
  run({PACKSMITH_PATH, "options", installation.Launcher().string(), "--public-key",
       key.string() + ".pub"});
  const auto publish = [&](const std::string& readme) {
    WriteText(game / "readme.txt", readme);
    run({PUBLISH_PATH, "--quiet", "--sign", key.string(), game.string(), tree.string()});
  };

  publish("Read me, version 1.\n");
  const std::string firstXml = ReadText(tree / "files.xml");
  const std::string firstSignature = ReadText(tree / "files.xml.sig");
  TRunResult result = installation.Run();
  EXPECT_EQ(JsonField(result.out, "tag"), "6") << result.out;
  EXPECT_EQ(ReadText(installation.Folder() / "readme.txt"), "Read me, version 1.\n");

  publish("Read me, version 2.\n");
  result = installation.Run();
  EXPECT_EQ(JsonField(result.out, "tag"), "6") << result.out;
  EXPECT_EQ(ReadText(installation.Folder() / "readme.txt"), "Read me, version 2.\n");
  EXPECT_THAT(installation.Boxes(), IsEmpty());

  WriteText(tree / "files.xml", firstXml);
  WriteText(tree / "files.xml.sig", firstSignature);
  result = installation.Run();
  EXPECT_EQ(JsonField(result.out, "tag"), "3") << result.out;
  ASSERT_EQ(installation.Boxes().size(), 1u);
  EXPECT_THAT(installation.Boxes()[0], HasSubstr(" accepted before."));
  EXPECT_EQ(ReadText(installation.Folder() / "readme.txt"), "Read me, version 2.\n");
}

}  // namespace
