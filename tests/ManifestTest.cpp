/*
 * Runs manifest bodies, built as strings, through ParseManifest and ParseSignedManifest and
 * compares the resulting set, self record, message boxes and exceptions with expected values.
 * Small helpers write the XML, and tables of rows pair a body with its outcome. A recorder takes
 * the place of the message box for each row, so a refusal can be checked by its exact text. The
 * set and often the self record hold earlier contents before a parse, which shows that a refusal
 * leaves them alone. Further tests use 10,240 entries to compare the parallel reading with a
 * sequential one.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Units/BoxText.h"
#include "Units/Manifest.h"
#include "platform/MessageBox.h"
#include "support/TestSupport.h"
#include "vcl/Exception.h"
#include "vcl/TMemoryStream.h"

// The case table leaves trailing fields of a row at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// The defaulted comparison lets whole lists of boxes be compared at once, so a missing, extra or
// reordered box fails a row just as a wrong text does.
struct Box {
  UnicodeString caption;
  UnicodeString text;
  bool operator==(const Box&) const = default;
};

// Collects every box shown while it lives.
class BoxRecorder {
 public:
  // The presenter keeps a pointer to this object, so the recorder must stay where it was made for
  // as long as the presenter is installed.
  BoxRecorder() {
    SetMessageBoxPresenter(
        [this](const UnicodeString& text, const UnicodeString& caption, unsigned) {
          // The presenter receives the text first, while Box holds the caption first; the order is
          // turned round here.
          boxes.push_back({caption, text});
          return IDOK;
        });
  }
  // Removes the presenter before the list it writes to is destroyed; otherwise a later box would
  // be written through a dangling pointer.
  ~BoxRecorder() { SetMessageBoxPresenter(nullptr); }
  // Being a member, it is set up before the constructor's body installs the presenter, and it is
  // undone only after the destructor's body has removed it.
  TScopedEnv noLog{"LAUNCHER_MSGBOX_LOG", std::nullopt};
  std::vector<Box> boxes;
};

// The first half is in capitals and the second in small letters, so each entry with this hash also
// checks that both cases are read. The 32 digits give the 16 bytes of HashBytes.
constexpr char Hash[] = "0123456789ABCDEF0123456789abcdef";
const UnicodeString HashText = u"0123456789ABCDEF0123456789abcdef";
const std::array<std::uint8_t, 16> HashBytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                                0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr std::uint64_t One = 0x3FF0000000000000;  // the bits of 1.0

// The defaults are what a record has when the entry gives only a path and a hash, so a row can
// write {u"a"} and still have the other fields checked.
struct Entry {
  UnicodeString path;
  bool critical = false;
  bool once = false;
  std::int64_t size = 0;
  // Held as bits because one row's stamp is FFFFFFFFFFFFFFFF, which is a NaN as a double and would
  // compare unequal even to itself.
  std::uint64_t stampBits = 0;
  std::int64_t length = -1;
};

// Refused means that ParseManifest returned false after a box; the last two mean that it raised an
// exception. ConvertError stands for an EConvertError and Thrown for any other Exception.
enum class Outcome { Parsed, Refused, Thrown, ConvertError };

// Rows fill these fields by position and write {} for those they skip, so a new field belongs at
// the end. A row that expects a refusal or an exception leaves the entries and the self fields
// empty, because they are compared only after a successful parse.
struct Case {
  const char* what;
  std::string body;
  Outcome outcome;
  std::vector<Box> boxes;      // every box shown, in order
  UnicodeString message;       // of a thrown error
  std::vector<Entry> entries;  // the set, in its order
  // Empty when the body has no self entry; the self record must then be a default one, with a hash
  // of zeros.
  UnicodeString selfPath;
  std::int64_t selfSize = 0;
};

// An ordinary entry with the valid hash.
std::string Normal(const std::string& attributes, const std::string& name = "normal") {
  // The hash is always added here, so `attributes` must not carry another: XML does not allow an
  // attribute twice. Rows about missing or bad hashes write their element by hand for this reason.
  return "<" + name + " " + attributes + " hash=\"" + Hash + "\"/>\n";
}
// The root gets no version, which a plain parse accepts and a signed one refuses.
std::string Files(const std::string& children) { return "<files>\n" + children + "</files>\n"; }

const Box XmlBox(const char16_t* text) { return {u"Error in XML file!", text}; }
const UnicodeString LongPath(std::size_t units) { return UnicodeString(units, u'a'); }

// The table is built at the first call and then kept, so the reference handed out stays valid
// until the program ends.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Failures reported in a box.
      {"a body that is not well-formed",
       "<files><normal path=\"a\"></files>",
       Outcome::Refused,
       {XmlBox(u"Start-end tags mismatch")}},
      {"an empty body has no root element",
       "",
       Outcome::Refused,
       {XmlBox(u"No document element found")}},
      {"a body of only a comment has no root element",
       "<!-- files -->\r\n",
       Outcome::Refused,
       {XmlBox(u"No document element found")}},
      {"a timestamp element beside the entries",
       Files(Normal("path=\"a\"") + "<timestamp>3FF0000000000000</timestamp>\n"),
       Outcome::Refused,
       {XmlBox(u"Invalid XML (contains <timestamp />)!")}},
      {"a timestamp element nested in an entry",
       Files("<normal path=\"a\" hash=\"" + std::string(Hash) + "\"><x><timestamp/></x></normal>"),
       Outcome::Refused,
       {XmlBox(u"Invalid XML (contains <timestamp />)!")}},
      {"a root element named timestamp",
       "<timestamp/>",
       Outcome::Refused,
       {XmlBox(u"Invalid XML (contains <timestamp />)!")}},

      // Thrown errors.
      {"a self hash that is not hexadecimal",
       Files("<self path=\"launcher\" hash=\"xyz\" size=\"3\"/>\n"),
       Outcome::Thrown,
       {},
       u"Invalid hash: xyz"},
      {"a self entry without a hash",
       Files("<self path=\"launcher\"/>\n"),
       Outcome::Thrown,
       {},
       u"Invalid hash: "},
      {"an empty stamp",
       Files(Normal("path=\"a\" timestamp=\"\"")),
       Outcome::ConvertError,
       {},
       u"'0x' is not a valid integer value"},
      {"a stamp with a character that is not hexadecimal",
       Files(Normal("path=\"a\" timestamp=\"3FF000000000000G\"")),
       Outcome::ConvertError,
       {},
       u"'0x3FF000000000000G' is not a valid integer value"},
      {"a stamp too large for 64 bits",
       Files(Normal("path=\"a\" timestamp=\"13FF0000000000000\"")),
       Outcome::ConvertError,
       {},
       u"'0x13FF0000000000000' is not a valid integer value"},
      {"a stamp that already carries the prefix gives 0x0x",
       Files(Normal("path=\"a\" timestamp=\"0x3FF0000000000000\"")),
       Outcome::ConvertError,
       {},
       u"'0x0x3FF0000000000000' is not a valid integer value"},
      {"a stamp with a blank",
       Files(Normal("path=\"a\" timestamp=\" 3FF0000000000000\"")),
       Outcome::ConvertError,
       {},
       u"'0x 3FF0000000000000' is not a valid integer value"},

      // Ordinary entries refused as a whole manifest.
      {"an ordinary hash that is not hexadecimal",
       Files(Normal("path=\"a\"") +
             "<normal path=\"b\" hash=\"0123456789abcdef0123456789abcdeg\"/>"),
       Outcome::Refused,
       {XmlBox(u"Invalid hash: 0123456789abcdef0123456789abcdeg")}},
      {"an ordinary hash of 33 digits",
       Files("<normal path=\"b\" hash=\"0123456789abcdef0123456789abcdef0\"/>"),
       Outcome::Refused,
       {XmlBox(u"Invalid hash: 0123456789abcdef0123456789abcdef0")}},
      {"an ordinary entry without a hash",
       Files("<normal path=\"b\" size=\"1\"/>"),
       Outcome::Refused,
       {XmlBox(u"Invalid hash: ")}},
      {"a path with a .. component",
       Files(Normal("path=\"a\"") + Normal("path=\"..\\evil.so\"")),
       Outcome::Refused,
       {XmlBox(u"Invalid path (outside the installation folder): \"..\\evil.so\"")}},
      {"a .. component deeper down",
       Files(Normal("path=\"Data\\..\\..\\x\"")),
       Outcome::Refused,
       {XmlBox(u"Invalid path (outside the installation folder): \"Data\\..\\..\\x\"")}},
      {"a .. component between slashes",
       Files(Normal("path=\"Data/../../x\"")),
       Outcome::Refused,
       {XmlBox(u"Invalid path (outside the installation folder): \"Data/../../x\"")}},
      {"a path ending in ..",
       Files(Normal("path=\"Data\\..\"")),
       Outcome::Refused,
       {XmlBox(u"Invalid path (outside the installation folder): \"Data\\..\"")}},
      {"a leading backslash",
       Files(Normal("path=\"\\etc\\passwd\"")),
       Outcome::Refused,
       {XmlBox(u"Invalid path (outside the installation folder): \"\\etc\\passwd\"")}},
      {"a leading slash",
       Files(Normal("path=\"/etc/passwd\"")),
       Outcome::Refused,
       {XmlBox(u"Invalid path (outside the installation folder): \"/etc/passwd\"")}},
      {"a drive",
       Files(Normal("path=\"c:game.exe\"")),
       Outcome::Refused,
       {XmlBox(u"Invalid path (outside the installation folder): \"c:game.exe\"")}},
      {"a self path that leaves the folder",
       Files("<self path=\"..\\launcher\" hash=\"" + std::string(Hash) + "\"/>"),
       Outcome::Refused,
       {XmlBox(u"Invalid path (outside the installation folder): \"..\\launcher\"")}},

      // Paths that stay inside.
      {"dots inside names are ordinary names",
       Files(Normal("path=\"a..b\\...\\c..\"") + Normal("path=\".\\d\"")),
       Outcome::Parsed,
       {},
       {},
       {{u".\\d"}, {u"a..b\\...\\c.."}}},
      // A path is checked as it is used: one that would have to be cut to be sent or opened
      // is refused, so a cut can never make a checked path into another one.
      {"a path of the longest length is taken whole",
       Files(Normal("path=\"" + std::string(4095, 'a') + "\"")),
       Outcome::Parsed,
       {},
       {},
       {{LongPath(4095)}}},
      {"a path one byte longer is refused, its text cut in the box",
       Files(Normal("path=\"" + std::string(4096, 'a') + "\"")),
       Outcome::Refused,
       {XmlBox((u"Too long: \"" + LongPath(BoxTextLimit) + u"...\"").c_str())}},
      {"a long path that a cut would end in \"..\" is refused",
       [] {
         // 2,046 times "./" is 4,092 bytes, and the four of "/..x" make 4,096, one more than the
         // longest path allowed. Cut to 4,095 bytes, the path would lose its "x" and end in a ".."
         // component.
         std::string path;
         for (int i = 0; i < 2046; ++i) path += "./";
         return Files(Normal("path=\"" + path + "/..x\""));
       }(),
       Outcome::Refused,
       {XmlBox((u"Too long: \"" +
                [] {
                  // The box shows the first BoxTextLimit units of the path, which are all "./"
                  // pairs. Half the limit gives the right number of pairs as long as the limit is
                  // even.
                  UnicodeString text;
                  for (std::size_t i = 0; i < BoxTextLimit / 2; ++i) text += u"./";
                  return text;
                }() +
                u"...\"")
                   .c_str())}},
      {"a name the launcher keeps for itself, in any case and folder",
       Files(Normal("path=\"a\"") + Normal("path=\"Data\\.LAUNCHER~0123456789abcdef\"")),
       Outcome::Refused,
       {XmlBox(u"Invalid path (a name the launcher keeps for itself): "
               u"\"Data\\.LAUNCHER~0123456789abcdef\"")}},
      {"the lock file's name as a folder",
       Files(Normal("path=\".launcher~lock/x\"")),
       Outcome::Refused,
       {XmlBox(u"Invalid path (a name the launcher keeps for itself): \".launcher~lock/x\"")}},
      {"the decoded length: a count, or -1 when absent or not a count",
       Files(Normal("path=\"a\" length=\"1073741824\"") + Normal("path=\"b\" length=\"0\"") +
             Normal("path=\"c\" length=\"-5\"") + Normal("path=\"d\"")),
       Outcome::Parsed,
       {},
       {},
       {{u"a", false, false, 0, 0, 1073741824}, {u"b", false, false, 0, 0, 0}, {u"c"}, {u"d"}}},

      // The self entry.
      {"a self entry first; its other attributes are ignored",
       Files("<self path=\"launcher\" size=\"77\" hash=\"" + std::string(Hash) +
             "\" timestamp=\"not hex\" once=\"once\"/>\n" + Normal("path=\"a\"")),
       Outcome::Parsed,
       {},
       {},
       {{u"a"}},
       u"launcher",
       77},
      {"a self entry without a size",
       Files("<self path=\"launcher\" hash=\"" + std::string(Hash) + "\"/>"),
       Outcome::Parsed,
       {},
       {},
       {},
       u"launcher",
       -1},
      {"comments, a processing instruction and text may stand before the self entry",
       "<?xml version=\"1.0\"?>\n<files>\n  <!-- made by hand -->\n  <?note x?>\n  stray text\n"
       "  <self path=\"launcher\" size=\"1\" hash=\"" +
           std::string(Hash) + "\"/>\n</files>",
       Outcome::Parsed,
       {},
       {},
       {},
       u"launcher",
       1},
      {"a self element after the first child is an ordinary entry",
       Files(Normal("path=\"a\"") + Normal("path=\"b\" size=\"5\"", "self")),
       Outcome::Parsed,
       {},
       {},
       {{u"a"}, {u"b", false, false, 5}}},
      {"no self entry gives the default self record",
       Files(Normal("path=\"a\"")),
       Outcome::Parsed,
       {},
       {},
       {{u"a"}}},
      {"a root without children", "<files/>", Outcome::Parsed},

      // critical and once.
      {"the element name decides critical, case-sensitively",
       Files(Normal("path=\"1\"", "critical") + Normal("path=\"2\"", "Critical") +
             Normal("path=\"3\"", "CRITICAL") + Normal("path=\"4\"", "anything")),
       Outcome::Parsed,
       {},
       {},
       {{u"1", true}, {u"2"}, {u"3"}, {u"4"}}},
      {"once by presence, whatever its value",
       Files(Normal("path=\"1\" once=\"once\"") + Normal("path=\"2\" once=\"\"") +
             Normal("path=\"3\" once=\"no\"") + Normal("path=\"4\"", "critical")),
       Outcome::Parsed,
       {},
       {},
       {{u"1", false, true}, {u"2", false, true}, {u"3", false, true}, {u"4", true, false}}},

      // Sizes and stamps.
      {"sizes are 64-bit; missing size and stamp give 0",
       Files(Normal("path=\"big\" size=\"12345678901234\"") + Normal("path=\"none\"")),
       Outcome::Parsed,
       {},
       {},
       {{u"big", false, false, 12345678901234}, {u"none"}}},
      {"stamps are bit patterns in either case",
       Files(Normal("path=\"1\" timestamp=\"3FF0000000000000\"") +
             Normal("path=\"2\" timestamp=\"3ff0000000000000\"") +
             Normal("path=\"3\" timestamp=\"FFFFFFFFFFFFFFFF\"") +
             Normal("path=\"4\" timestamp=\"000000000000003FF0000000000000\"") +
             Normal("path=\"5\" timestamp=\"1\"")),
       Outcome::Parsed,
       {},
       {},
       {{u"1", false, false, 0, One},
        {u"2", false, false, 0, One},
        {u"3", false, false, 0, 0xFFFFFFFFFFFFFFFF},
        {u"4", false, false, 0, One},
        {u"5", false, false, 0, 1}}},

      // Duplicates, entities, white space, encodings.
      {"of paths equal but for case the first wins",
       Files(Normal("path=\"Data\\A.txt\" size=\"1\"") + Normal("path=\"data\\a.TXT\" size=\"2\"") +
             Normal("path=\"Data\\B.txt\" size=\"3\"")),
       Outcome::Parsed,
       {},
       {},
       {{u"Data\\A.txt", false, false, 1}, {u"Data\\B.txt", false, false, 3}}},
      {"entities and character references are decoded",
       Files(Normal("path=\"a &amp; b&#233;&lt;&#x4E2D;\"")),
       Outcome::Parsed,
       {},
       {},
       {{u"a & b\u00e9<\u4e2d"}}},
      {"tab and line ends in a value become one space each; CR LF counts once",
       Files(Normal("path=\"a\tb\r\nc\rd\ne\"")),
       Outcome::Parsed,
       {},
       {},
       {{u"a b c d e"}}},
      {"attribute order and spacing do not matter",
       "<files><normal\r\n  timestamp = '3FF0000000000000'\tsize='9'  hash='" + std::string(Hash) +
           "' path='x'/></files>",
       Outcome::Parsed,
       {},
       {},
       {{u"x", false, false, 9, One}}},
      {"a declared encoding is ignored: the bytes are UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + Files(Normal("path=\"\xc3\xa9\"")),
       Outcome::Parsed,
       {},
       {},
       {{u"\u00e9"}}},
      {"a UTF-8 byte-order mark is accepted",
       "\xef\xbb\xbf" + Files(Normal("path=\"a\"")),
       Outcome::Parsed,
       {},
       {},
       {{u"a"}}},
      {"text and CDATA under the root are ignored",
       Files("words\n<![CDATA[<normal path=\"cdata\"/>]]>" + Normal("path=\"a\"") + "more words"),
       Outcome::Parsed,
       {},
       {},
       {{u"a"}}},
      {"an entry without a path is kept and sorts first",
       Files(Normal("path=\"a\"") + Normal("size=\"4\"")),
       Outcome::Parsed,
       {},
       {},
       {{u"", false, false, 4}, {u"a"}}},
  };
  return cases;
}

TEST(Manifest, Cases) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // Made anew for each row, so boxes cannot carry over; leaving the loop's body by `continue` or
    // by a failed ASSERT removes the presenter too.
    BoxRecorder recorder;
    // Earlier contents: a parsed manifest replaces them, a refused one leaves them.
    ManifestSet manifest{File(false, false, u"earlier", HashText, 1, 1.0)};
    // Filled in advance as well, so a body without a self entry must reset this record to its
    // defaults and not merely leave it alone.
    File self(false, false, u"earlier self", HashText, 2, 2.0);
    // Stays false when the parse raises an exception, so rows that throw go through the same
    // checks for untouched contents as rows that are refused.
    bool parsed = false;
    try {
      parsed = ParseManifest(c.body, manifest, self);
      EXPECT_EQ(parsed ? Outcome::Parsed : Outcome::Refused, c.outcome);
    } catch (const EConvertError& e) {
      // This handler has to stand before the one for Exception, which would otherwise take an
      // EConvertError too and report it as Thrown.
      EXPECT_EQ(c.outcome, Outcome::ConvertError);
      EXPECT_EQ(e.Message(), c.message);
    } catch (const Exception& e) {
      EXPECT_EQ(c.outcome, Outcome::Thrown);
      EXPECT_EQ(e.Message(), c.message);
    }
    // Checked for every outcome: a parse that succeeds or throws must show no box, and a refusal
    // must show exactly the ones listed.
    EXPECT_EQ(recorder.boxes, c.boxes);

    if (!parsed) {
      // An ASSERT, because the next line dereferences begin(), which must not happen on an empty
      // set.
      ASSERT_EQ(manifest.size(), 1u);
      EXPECT_EQ(manifest.begin()->path, u"earlier");
      EXPECT_EQ(self.path, u"earlier self");
      continue;
    }
    std::vector<Entry> got;
    // The walk follows the set's order, not the document's. That is why the row with ".\d" written
    // second expects it first, and why an entry without a path comes before \"a\".
    for (const File& f : manifest) {
      got.push_back({f.path, f.critical, f.once, f.size, std::bit_cast<std::uint64_t>(f.timestamp),
                     f.length});
      // Rows that parse give their entries the same hash, so one constant serves for all of them.
      EXPECT_EQ(f.hash, HashBytes) << UnicodeToUtf8(f.path);
    }
    // Stops here when the counts differ, since the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), c.entries.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(UnicodeToUtf8(c.entries[i].path));
      EXPECT_EQ(got[i].path, c.entries[i].path);
      EXPECT_EQ(got[i].critical, c.entries[i].critical);
      EXPECT_EQ(got[i].once, c.entries[i].once);
      EXPECT_EQ(got[i].size, c.entries[i].size);
      EXPECT_EQ(got[i].stampBits, c.entries[i].stampBits);
      EXPECT_EQ(got[i].length, c.entries[i].length);
    }
    EXPECT_EQ(self.path, c.selfPath);
    EXPECT_EQ(self.size, c.selfSize);
    // One row's self entry carries a once attribute and a timestamp that is not hexadecimal. These
    // three checks show that neither reaches the record, and the successful parse shows that the
    // bad stamp is not even converted.
    EXPECT_FALSE(self.critical);
    EXPECT_FALSE(self.once);
    EXPECT_EQ(self.timestamp, 0.0);
    const std::array<std::uint8_t, 16> noHash{};
    EXPECT_EQ(self.hash, c.selfPath.empty() ? noHash : HashBytes);
  }
}

TEST(Manifest, ReadsAStreamFromItsPosition) {
  BoxRecorder recorder;
  const std::string junk = "not part of the body";
  const std::string body = Files(Normal("path=\"Game\\run.sh\" size=\"10\"", "critical"));
  TMemoryStream stream;
  // Writing leaves the stream's position at the end, so without the SetPosition below there would
  // be nothing left to read.
  stream.WriteBuffer(junk.data(), static_cast<std::int64_t>(junk.size()));
  stream.WriteBuffer(body.data(), static_cast<std::int64_t>(body.size()));
  // Starts the parse at byte 20, just after the junk. Read from 0, the body would begin with text
  // before its root element, which is not well-formed.
  stream.SetPosition(static_cast<std::int64_t>(junk.size()));
  ManifestSet manifest;
  File self;
  ASSERT_TRUE(ParseManifest(stream, manifest, self));
  ASSERT_EQ(manifest.size(), 1u);
  EXPECT_EQ(manifest.begin()->path, u"Game\\run.sh");
  EXPECT_TRUE(manifest.begin()->critical);
  EXPECT_TRUE(recorder.boxes.empty());
}

// Manifests large enough to be read by several threads at once, in parts of 1,024 entries (a
// thread takes at least 2,048 entries, so up to five threads here): the result must be the
// one of reading the entries one after the other.
constexpr int PartEntries = 1024;
// Keep this below 100,000, because the five digits of the numbered paths must sort as text in the
// same order as the numbers. It must also share no factor with 1237, which the shuffled row below
// multiplies by.
constexpr int Many = 10 * PartEntries;

// The entry for number `n` ("f00042"), its size the position it has in the document; `upper`
// writes the path in capitals.
std::string Numbered(int n, int position, bool upper = false) {
  // A letter, five digits and the closing zero take 7 of the 16 bytes.
  char path[16];
  std::snprintf(path, sizeof path, upper ? "F%05d" : "f%05d", n);
  // With the position stored as the size, a record in the set tells which entry of the document it
  // came from.
  return Normal("path=\"" + std::string(path) + "\" size=\"" + std::to_string(position) + "\"");
}

// Numbers 0 to Many - 1 in the order `numberAt` gives, each followed by `extra` when there is
// one for its position.
std::string ManyEntries(const std::function<int(int)>& numberAt,
                        const std::function<std::string(int)>& extra = nullptr) {
  std::string children;
  for (int position = 0; position < Many; ++position) {
    // Every second path is in capitals, so the set comes out in number order only if its
    // comparison ignores case; otherwise all the "F" paths would stand before the "f" ones.
    children += Numbered(numberAt(position), position, position % 2 == 1);
    // An empty std::function tests as false, so rows that leave out `extra` get only the numbered
    // entries.
    if (extra) children += extra(position);
  }
  return Files(children);
}

TEST(Manifest, ManyEntriesGiveTheSetOfReadingThemOneByOne) {
  struct Row {
    const char* what;
    std::function<int(int)> numberAt;
    std::function<std::string(int)> extra;
  };
  // Each numberAt must give every number from 0 to Many - 1 once. 1237 shares no factor with
  // 10,240, so the product modulo Many does so. The swapped runs are 4,096 to 10,239 and then 0 to
  // 4,095, meeting at position 6,144, which is 6 parts of 1,024. In the last row position 500, for
  // example, is followed by "F00250" with size 10,740, which must lose to the "f00250" of position
  // 250.
  const Row rows[] = {
      {"in the set's order", [](int p) { return p; }},
      {"in no order", [](int p) { return p * 1237 % Many; }},
      // Each run in order by itself, and the runs meet where two parts meet: only comparing
      // the parts' ends finds it.
      {"two ordered runs swapped", [](int p) { return (p + 4 * PartEntries) % Many; }},
      {"with paths equal but for case further on, which lose to the first", [](int p) { return p; },
       [](int p) { return p % 500 == 0 ? Numbered(p / 2, Many + p, p % 2 == 0) : ""; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BoxRecorder recorder;
    ManifestSet manifest;
    File self;
    ASSERT_TRUE(ParseManifest(ManyEntries(row.numberAt, row.extra), manifest, self));
    EXPECT_TRUE(recorder.boxes.empty());
    // The extra entries of the last row repeat paths that are already there, so the count stays
    // Many for all rows.
    ASSERT_EQ(manifest.size(), static_cast<std::size_t>(Many));
    std::vector<int> positionOf(Many);
    // Inverts numberAt, giving for each number the position of its first entry. In the swapped row
    // position 0 holds number 4,096, so positionOf[4096] is 0.
    for (int p = 0; p < Many; ++p) positionOf[row.numberAt(p)] = p;
    int n = 0;
    for (const File& record : manifest) {
      char path[16];
      std::snprintf(path, sizeof path, "%05d", n);
      // The first letter is dropped because its case depends on the position; the digits must
      // count up without a gap.
      ASSERT_EQ(UnicodeToUtf8(record.path.substr(1)), path);
      // A later duplicate that won would show here, as its size is Many or more while the expected
      // positions are all below Many.
      ASSERT_EQ(record.size, positionOf[n]) << path;
      ++n;
    }
  }
}

TEST(Manifest, AmongManyEntriesTheFirstRefusalInTheDocumentIsTheOneReported) {
  struct Row {
    const char* what;
    std::function<std::string(int)> extra;  // after the entry at a position
    std::vector<Box> boxes;
    UnicodeString thrown;  // the EConvertError's message, when one is raised
  };
  // The position and the text are captured by value, because the lambda returned is called long
  // after this call has ended.
  const auto at = [](int position, std::string text) {
    return [position, text](int p) { return p == position ? text : std::string(); };
  };
  // Joins two faults into one `extra`, so that a single body carries an early and a late one.
  const auto both = [](std::function<std::string(int)> a, std::function<std::string(int)> b) {
    return [a, b](int p) { return a(p) + b(p); };
  };
  // Each of these three entries has one fault only, so the message reported tells which entry was
  // taken as the first.
  const std::string badPath = Normal("path=\"..\\x\"");
  const std::string badHash = "<normal path=\"y\" hash=\"no\"/>\n";
  const std::string badStamp = Normal("path=\"z\" timestamp=\"G\"");
  // The faults follow positions 10 and 10,230, near the two ends of the document, so different
  // threads may meet them and the late one may be found first in time. The report must still go by
  // document order. The timestamp element is the exception: it wins from position 10,230 over a
  // bad path at 10.
  const Row rows[] = {
      {"a bad hash early and a bad path late",
       both(at(10, badHash), at(Many - 10, badPath)),
       {XmlBox(u"Invalid hash: no")}},
      {"a bad path early and a bad hash late",
       both(at(10, badPath), at(Many - 10, badHash)),
       {XmlBox(u"Invalid path (outside the installation folder): \"..\\x\"")}},
      {"a bad stamp early and a bad path late",
       both(at(10, badStamp), at(Many - 10, badPath)),
       {},
       u"'0xG' is not a valid integer value"},
      {"a bad path early and a bad stamp late",
       both(at(10, badPath), at(Many - 10, badStamp)),
       {XmlBox(u"Invalid path (outside the installation folder): \"..\\x\"")}},
      {"a bad path early and a timestamp element late, which counts first",
       both(at(10, badPath), at(Many - 10, "<timestamp/>\n")),
       {XmlBox(u"Invalid XML (contains <timestamp />)!")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BoxRecorder recorder;
    ManifestSet manifest{File(false, false, u"earlier", HashText, 1, 1.0)};
    File self;
    // The ordinary entries are the same in every row, so only the faults put among them decide the
    // result.
    const std::string body = ManyEntries([](int p) { return p; }, row.extra);
    if (row.thrown.empty()) {
      EXPECT_FALSE(ParseManifest(body, manifest, self));
    } else {
      try {
        ParseManifest(body, manifest, self);
        // Without this a parse that returned normally would pass the row, since the message is
        // compared only in the handler.
        ADD_FAILURE() << "nothing was raised";
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), row.thrown);
      }
    }
    // For the row that throws, the list is empty: the bad path further on must not put up a box
    // besides the exception.
    EXPECT_EQ(recorder.boxes, row.boxes);
    // Thousands of good entries were there to be read, yet none may reach the caller's set when
    // the parse fails.
    ASSERT_EQ(manifest.size(), 1u);
    EXPECT_EQ(manifest.begin()->path, u"earlier");
  }
}

}  // namespace

// A signed manifest: the root's version and every record's SHA-256 are required and read;
// a plain parse never looks at them.
TEST(SignedManifest, Cases) {
  // 64 digits, half in capitals and half in small letters, so both cases are read; they give 16
  // bytes of 0xAA and 16 of 0xFF.
  const std::string sha = std::string(32, 'A') + std::string(32, 'f');
  std::array<std::uint8_t, 32> shaBytes{};
  for (std::size_t k = 0; k < 32; ++k) shaBytes[k] = k < 16 ? 0xAA : 0xFF;
  // An empty digest leaves the attribute out altogether, which is the case of a missing sha256
  // rather than an empty one.
  const auto entry = [&](const std::string& path, const std::string& digest) {
    return Normal("path=\"" + path + "\" size=\"3\"" +
                  (digest.empty() ? "" : " sha256=\"" + digest + "\""));
  };
  const std::string self = "<self path=\"launcher\" size=\"9\" hash=\"" + std::string(Hash) +
                           "\" sha256=\"" + sha + "\"/>\n";
  // Every refusal below shares this caption and first line; only the reason on the second line
  // differs.
  const auto untrusted = [](const char16_t* reason) {
    return Box{u"Untrusted update",
               u"The update server's answer could not be trusted, so nothing was updated.\n" +
                   UnicodeString(reason)};
  };
  struct SignedCase {
    const char* what;
    std::string body;
    std::vector<Box> boxes;  // none: parsed
    std::uint64_t version = 0;
  };
  // The two long versions lie on either side of the limit: 18446744073709551615 is the largest
  // 64-bit value and is accepted, and one more is refused instead of wrapping to 0. Dropping the
  // first digit of the digest leaves 63.
  const std::vector<SignedCase> cases = {
      {"every record with its digest",
       "<files version=\"7\">" + self + entry("a", sha) + entry("b", sha) + "</files>",
       {},
       7},
      {"the largest version",
       "<files version=\"18446744073709551615\">" + entry("a", sha) + "</files>",
       {},
       18446744073709551615u},
      {"no version",
       Files(entry("a", sha)),
       {untrusted(u"files.xml carries no valid version (a decimal number on its root).")}},
      {"a version past 64 bits",
       "<files version=\"18446744073709551616\">" + entry("a", sha) + "</files>",
       {untrusted(u"files.xml carries no valid version (a decimal number on its root).")}},
      {"a signed version",
       "<files version=\"-1\">" + entry("a", sha) + "</files>",
       {untrusted(u"files.xml carries no valid version (a decimal number on its root).")}},
      {"a record without its digest",
       "<files version=\"1\">" + entry("a", sha) + entry("b", "") + "</files>",
       {untrusted(u"The entry \"b\" in files.xml carries no valid sha256.")}},
      {"a digest of 63 digits",
       "<files version=\"1\">" + entry("a", sha.substr(1)) + "</files>",
       {untrusted(u"The entry \"a\" in files.xml carries no valid sha256.")}},
      {"a self entry without its digest",
       "<files version=\"1\"><self path=\"launcher\" size=\"9\" hash=\"" + std::string(Hash) +
           "\"/>" + entry("a", sha) + "</files>",
       {untrusted(u"The entry \"launcher\" in files.xml carries no valid sha256.")}},
  };
  for (const SignedCase& c : cases) {
    SCOPED_TRACE(c.what);
    BoxRecorder recorder;
    ManifestSet manifest{File(false, false, u"earlier", HashText, 1, 1.0)};
    File parsedSelf(false, false, u"earlier self", HashText, 2, 2.0);
    // No row has version 99, so finding it unchanged after a refusal shows that nothing was
    // written, even where the root's version was valid and only a digest was missing.
    std::uint64_t version = 99;
    const bool parsed = ParseSignedManifest(c.body, manifest, parsedSelf, version);
    EXPECT_EQ(recorder.boxes, c.boxes);
    // A signed parse reports its refusals by a box, so a result of true and an empty list of boxes
    // must go together.
    EXPECT_EQ(parsed, c.boxes.empty());
    if (!parsed) {
      EXPECT_EQ(version, 99u);
      ASSERT_EQ(manifest.size(), 1u);
      EXPECT_EQ(manifest.begin()->path, u"earlier");
      EXPECT_EQ(parsedSelf.path, u"earlier self");
      continue;
    }
    EXPECT_EQ(version, c.version);
    for (const File& record : manifest) EXPECT_EQ(record.sha256, shaBytes);
    // Only the first row that parses has a self entry; in the other the record has no path and no
    // digest to compare.
    if (!parsedSelf.path.empty()) {
      EXPECT_EQ(parsedSelf.sha256, shaBytes);
    }
  }

  // A plain parse takes the same manifest without its digests, and one whose digests and
  // version are damaged as well: a launcher without a key reads what it always read.
  BoxRecorder recorder;
  ManifestSet manifest;
  File plainSelf;
  // The version "x" and the digest "zz" would each make a signed parse refuse this body.
  ASSERT_TRUE(ParseManifest("<files version=\"x\">" + self + entry("a", "zz") + "</files>",
                            manifest, plainSelf));
  EXPECT_TRUE(recorder.boxes.empty());
  ASSERT_EQ(manifest.size(), 1u);
  EXPECT_FALSE(manifest.begin()->sha256);
  // The self entry's digest is well formed here, so its absence from the record shows that a plain
  // parse does not read the attribute at all, rather than dropping bad values.
  EXPECT_FALSE(plainSelf.sha256);
}
