// The published-tree writer, checked against the command-line tools: what it writes must
// be what bzip2 and md5sum say, in the manifest's conventional form.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/TestSupport.h"
#include "tests/support/ServerTree.h"

namespace {

// Publishes one ordinary file, one empty file and a launcher entry, then has the bzip2 tool decode
// the game files' streams and compares files.xml with the expected text byte for byte, so
// attribute order and line breaks count too.
TEST(ServerTree, PublishesStreamsAndManifestLikeTheTools) {
  TServerTree tree;
  const TreeFile self{"launcher", "new launcher"};
  // The backslashes must become folders on disk while the manifest keeps them, and the ampersand
  // must be escaped only in the XML. The stamp 1.0 is written as the bits of the double,
  // 3FF0000000000000.
  const TreeFile normal{"Data\\Sub & Co\\a b.txt", "hello\n", false, false, 1.0};
  const TreeFile critical{"game.exe", "", true, true, 0.0};
  tree.Publish({normal, critical}, &self);

  const auto stream = tree.Root() / "Data/Sub & Co/a b.txt.bz2";
  ASSERT_TRUE(std::filesystem::is_regular_file(stream));
  EXPECT_EQ(ShellOutput("bzip2 -dc '" + stream.string() + "'"), "hello\n");
  EXPECT_EQ(ShellOutput("bzip2 -dc '" + (tree.Root() / "game.exe.bz2").string() + "'"), "");
  // md5sum of "hello\n" and of the empty file.
  const std::string helloMd5 = "b1946ac92492d2347c6235b4d2611184";
  const std::string emptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";
  EXPECT_EQ(ShellOutput("printf 'new launcher' | md5sum | cut -c1-32"),
            TServerTree::Md5Hex("new launcher") + "\n");

  // Here size is the length of the .bz2 file and length that of the content, 12 for "new launcher"
  // and 6 for "hello\n". The sizes are read from disk, so the test does not depend on how well the
  // streams compress.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n"
      "<self path=\"launcher\" size=\"" +
      std::to_string(std::filesystem::file_size(tree.Root() / "launcher.bz2")) + "\" hash=\"" +
      TServerTree::Md5Hex("new launcher") +
      "\" length=\"12\"/>\n"
      "<normal path=\"Data\\Sub &amp; Co\\a b.txt\" size=\"" +
      std::to_string(std::filesystem::file_size(stream)) + "\" hash=\"" + helloMd5 +
      "\" timestamp=\"3FF0000000000000\" length=\"6\"/>\n"
      "<critical path=\"game.exe\" size=\"" +
      std::to_string(std::filesystem::file_size(tree.Root() / "game.exe.bz2")) + "\" hash=\"" +
      emptyMd5 + "\" timestamp=\"0000000000000000\" once=\"once\" length=\"0\"/>\n</files>\n";
  EXPECT_EQ(ReadText(tree.Root() / "files.xml"), expected);
}

// The bomb is one valid stream for the bzip2 tool: 32 MiB of zeros per block.
TEST(ServerTree, ZeroBombsDecodeToTheirZeros) {
  // Thirty-two blocks stand for 1 GiB of zeros, yet the stream must stay under 1500 bytes.
  EXPECT_LT(TServerTree::ZeroBomb(32).size(), 1500u);
  TTempDir dir("bomb");
  WriteText(dir / "bomb.bz2", TServerTree::ZeroBomb(3));
  // Three blocks of 33554432 bytes make 100663296.
  EXPECT_EQ(ShellOutput("bzip2 -dc '" + (dir / "bomb.bz2").string() + "' | wc -c"), "100663296\n");
  // The count above proves only the length. Deleting the zero bytes and finding nothing left
  // proves the content.
  EXPECT_EQ(ShellOutput("bzip2 -dc '" + (dir / "bomb.bz2").string() + "' | tr -d '\\000' | wc -c"),
            "0\n");
}

// The cases are a parent step with a backslash, a path that goes down one folder and up two, an
// absolute path and an empty one.
TEST(ServerTree, RefusesPathsOutsideTheTree) {
  TServerTree tree;
  for (const char* path : {"..\\x", "a/../../x", "/etc/x", ""}) {
    EXPECT_THROW(tree.WriteRaw(path, "x"), std::invalid_argument) << path;
  }
}

TEST(ServerTree, SplitsConcatenatedStreamsAndKeepsTheRest) {
  // The empty text still makes a stream of its own, so it must give an entry in contents. The
  // plain text after it starts no stream and must come back untouched, with status 0.
  const std::string body =
      TServerTree::Compress("one") + TServerTree::Compress("") + "Missing x.bz2";
  const auto split = TServerTree::SplitStreams(body);
  EXPECT_EQ(split.contents, (std::vector<std::string>{"one", ""}));
  EXPECT_EQ(split.rest, "Missing x.bz2");
  EXPECT_EQ(split.status, 0);

  const std::string cut = TServerTree::Compress("one two three");
  // The last three bytes belong to the checksum that closes a bzip2 stream, so a cut there must be
  // reported although the compressed data itself is all present.
  EXPECT_NE(TServerTree::SplitStreams(cut.substr(0, cut.size() - 3)).status, 0);
}

}  // namespace
