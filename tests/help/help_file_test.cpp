// The help file: compiler and reader agree byte for byte, the header is checked, the 4-bit
// code decodes as stored, and a missing or damaged file gives its message.
#include "help/help_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "help_test_util.h"
#include "support/screen_dump.h"

namespace quim {
namespace {

using namespace std::string_literals;

using Bytes = std::vector<uint8_t>;


// Compiles small help sources with helpc, or builds bare headers, stores the bytes as QUIM.HLP on
// the headless drive and reads them back through OpenHelpFile, LoadTopic and HelpTopicText. The
// open help file is shared state outside the fixture, so a file is opened before its topics are
// loaded and is closed in TearDown at the latest. Other tests run the packing code directly on
// byte arrays, and the last one compares the shipped help texts with the built file. Word and Long
// read little-endian fields and check no bounds.
uint16_t Word(const Bytes& f, std::size_t at) { return static_cast<uint16_t>(f[at] | (f[at + 1] << 8)); }
// The low word comes first, so the bytes 38 00 00 00 (hex) give 56. Four bytes must exist from
// that offset on.
uint32_t Long(const Bytes& f, std::size_t at) { return Word(f, at) | (static_cast<uint32_t>(Word(f, at + 2)) << 16); }

class HelpFileTest : public ::testing::Test {
 protected:
  // The open file and the environment variable would both survive the fixture object, so a failed
  // assertion in one test could otherwise disturb the next.
  void TearDown() override {
    CloseHelpFile();
    unsetenv("QUIM_HEAP");
  }
  // Writes to the host path behind the drive but returns the DOS path, since that is what
  // OpenHelpFile takes. An earlier QUIM.HLP is replaced.
  std::string Put(const Bytes& file) {
    test::WriteBytes(screen_.drive().Host("QUIM.HLP"), file);
    return "C:\\QUIM.HLP";
  }
  int Open(const Bytes& file, int maxColumns = 3) { return OpenHelpFile(Put(file), 3, 1, 24, maxColumns); }
  test::HeadlessScreen screen_;
};

// Two topics in reverse order, with emphasis, a reference, a page break and escapes.
const char kSource[] =
    "# a comment\n"
    "@topic 2 Copy\n"
    "\n"
    "Copies {1 files}.\n"
    "\n"
    "@topic 1 Start\n"
    "{@2 Copy} and {2 more {3 of} it}\n"
    "@page\n"
    "x\\{y\\} \\x10\n"
    "\n";
// As decompressed, each with its end byte; the target 2 of the reference holds a 0 byte.
const std::string kTopic1 =
    "\x04\x02\x00\x05" "Copy\x05 and \x02more \x03of\x03 it\x02\x0D\x0C" "x{y} \x10\x00"s;
// The s suffix keeps the closing 0 byte, which a plain C string would lose. The literal is split
// after \x01 because the f of "files" would otherwise be read as another hex digit. The blank
// lines around the topic in the source do not appear here.
const std::string kTopic2 = "Copies \x01" "files\x01.\x00"s;

TEST_F(HelpFileTest, CompilerAndReaderRoundTrip) {
  const Bytes file = test::CompileSource(kSource);
  ASSERT_GE(file.size(), 28u);
  // Header: magic, N, buffer, index count, S (longest name + 1), W.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "QUHL");
  EXPECT_EQ(Word(file, 4), 2);
  EXPECT_EQ(Word(file, 8), 2);
  // "Start" has 5 characters, and the length byte makes 6.
  EXPECT_EQ(file[10], 6);
  EXPECT_EQ(file[11], 80);
  // Names at 28 (entry k is topic k), the topic table at 28 + N * S, the index order after.
  EXPECT_EQ(std::string(file.begin() + 28, file.begin() + 40), std::string("\x05Start\x04" "Copy\0", 12));
  // With N = 2 and S = 6 the names fill 28 to 39. The topic table follows with 6 bytes per topic,
  // a 4-byte offset and a 2-byte length: topic 1 at 40, topic 2 at 46. The index order takes the
  // two words at 52 and 54, so the first packed text starts at 56.
  EXPECT_EQ(Word(file, 52), 2);  // "Copy" sorts before "Start"
  EXPECT_EQ(Word(file, 54), 1);
  EXPECT_EQ(Long(file, 46), 56u);  // topic 2 comes first in the source
  EXPECT_EQ(Long(file, 40), 56u + Word(file, 50));
  // Topic 1 is packed last, so its offset plus its length must be the end of the file.
  EXPECT_EQ(Long(file, 40) + Word(file, 44), file.size());
  // The buffer holds every topic decompressed and twice every packed text.
  EXPECT_GE(Word(file, 6), kTopic1.size());
  // A packed byte yields at most two characters, so twice the packed size is room enough for the
  // text, and for unpacking in place from the buffer's end.
  EXPECT_GE(Word(file, 6), 2u * Word(file, 44));
  EXPECT_GE(Word(file, 6), 2u * Word(file, 50));

  ASSERT_EQ(Open(file), kHelpOk);
  // Topic 1 is loaded a second time to show that loading topic 2 in between leaves nothing behind.
  struct Case { int topic; std::string text; } cases[] = {{1, kTopic1}, {2, kTopic2}, {1, kTopic1}};
  for (const Case& c : cases) {
    ASSERT_TRUE(LoadTopic(c.topic)) << c.topic;
    EXPECT_EQ(std::string(HelpTopicText()), c.text) << c.topic;
  }
  std::vector<std::string> names;
  std::vector<uint16_t> order;
  ASSERT_TRUE(ReadHelpIndex(names, order));
  EXPECT_EQ(names, (std::vector<std::string>{"Start", "Copy"}));
  // Names are listed by topic number, while the order holds topic numbers sorted by name: Copy is
  // 2, Start is 1.
  EXPECT_EQ(order, (std::vector<uint16_t>{2, 1}));
}

TEST_F(HelpFileTest, DecompressionEdgeCases) {
  // Nibbles 0 to 14 stand for a to o. 15 announces a literal byte given by the next two nibbles,
  // so {0xAF, 0xF5} reads as 15, 10, 5, 15: the literal 0x5A, which is Z, and then padding.
  const std::array<uint8_t, 15> table = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                         'i', 'j', 'k', 'l', 'm', 'n', 'o'};
  struct Case { Bytes packed; std::size_t room; std::string out; const char* what; } cases[] = {
      {{0x10}, 9, "ab", "the low half first"},
      {{0x21, 0xEE}, 9, "bcoo", "values 0..14 from the table"},
      {{0xAF, 0xF5}, 9, "Z", "15 then a literal, low half first; a lone 15 pads"},
      {{0xF0, 0x41}, 9, "aA", "a literal across a byte boundary"},
      {{0x0F, 0xF0}, 9, std::string(1, '\0'), "a literal zero byte"},
      {{0x1F}, 9, "", "a literal cut short decodes to nothing"},
      {{}, 9, "", "nothing packed"},
      {{0x10, 0x32}, 3, "abc", "never beyond the room"},
  };
  for (const Case& c : cases) {
    // Longer than any room in the table and prefilled, so only the returned length tells where the
    // output ends.
    std::string out(16, '#');
    std::size_t n = DecompressHelpText(c.packed.data(), c.packed.size(), table,
                                       reinterpret_cast<uint8_t*>(out.data()), c.room);
    EXPECT_EQ(out.substr(0, n), c.out) << c.what;
  }
}

TEST_F(HelpFileTest, CompressionRoundTripsEveryByte) {
  Bytes text;
  for (int i = 0; i < 256; ++i) text.push_back(static_cast<uint8_t>(i));
  // With these the space occurs 41 times and the other bytes once each. Only 15 bytes get a
  // nibble, so the rest go through the literal code.
  for (int i = 0; i < 40; ++i) text.push_back(' ');
  helpc::Topic t;
  t.text = text;
  const helpc::CharTable table = helpc::ChooseCharTable({t});
  EXPECT_EQ(table[0], ' ');  // the most frequent byte gets nibble 0
  EXPECT_EQ(table[1], 0);    // ties: the lower byte first
  const Bytes packed = helpc::Compress(text, table);
  // The 8 spare bytes let surplus output show up as a wrong length instead of being cut off at the
  // expected size.
  Bytes out(text.size() + 8);
  std::size_t n = DecompressHelpText(packed.data(), packed.size(), table, out.data(), out.size());
  out.resize(n);
  EXPECT_EQ(out, text);
}

TEST_F(HelpFileTest, InPlaceDecompressionNeverOvertakesItsInput) {
  // Forty single-nibble characters pack into 20 bytes. In a buffer of 40 bytes (twice the
  // packed size) the text comes out whole; in one of 25 it stops early but stays correct.
  const std::array<uint8_t, 15> table = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                         'i', 'j', 'k', 'l', 'm', 'n', 'o'};
  Bytes text;
  for (int i = 0; i < 40; ++i) text.push_back(table[static_cast<std::size_t>(i % 15)]);
  const Bytes packed = helpc::Compress(text, table);
  ASSERT_EQ(packed.size(), 20u);
  for (std::size_t size : {40u, 25u}) {
    Bytes buffer(size);
    std::copy(packed.begin(), packed.end(), buffer.end() - 20);
    // Source and target share one buffer, with the packed bytes at its end. Each byte read frees
    // one place but fills two. At size 25 the input starts at 5, so after five bytes ten
    // characters are written and the next unread byte is at 10: going on would overwrite input.
    std::size_t n = DecompressHelpText(buffer.data() + size - 20, 20, table, buffer.data(), size);
    if (size == 40) EXPECT_EQ(n, 40u);
    else EXPECT_LT(n, 40u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(n)),
              Bytes(text.begin(), text.begin() + static_cast<long>(n)))
        << size;
  }
}

// Builds a header with empty tables behind it. Each topic takes s bytes of name, 6 of topic table
// and 2 of index, so n = 1 and s = 0 give 36 bytes. The magic is copied without a length check and
// must fit the header's field.
Bytes HeaderOnly(std::string_view magic, uint16_t n, uint16_t buffer, uint16_t index,
                 uint8_t s, uint8_t w) {
  HelpHeader h;
  std::copy(magic.begin(), magic.end(), h.magic.begin());
  h.topicCount = n, h.bufferSize = buffer, h.indexCount = index, h.nameSize = s, h.width = w;
  Bytes f(28 + static_cast<std::size_t>(n) * (s + 8u), 0);
  EncodeHelpHeader(h, f.data());
  // Fills the 4-byte offset of each table entry with 0xFF and leaves its length 0. The table
  // starts after n * s bytes of names.
  for (std::size_t k = 0; k < n; ++k)
    for (int i = 0; i < 4; ++i) f[28 + n * s + k * 6 + static_cast<std::size_t>(i)] = 0xFF;
  return f;
}

// The second row cuts the file right after the header and still opens, so opening does not depend
// on the tables. One byte less makes it corrupt.
TEST_F(HelpFileTest, OpenChecksTheHeader) {
  const Bytes good = HeaderOnly("QUHL", 1, 100, 0, 0, 80);
  struct Case { Bytes file; bool present; const char* heap; int code; const char* what; } cases[] = {
      {good, true, nullptr, kHelpOk, "a valid header"},
      {Bytes(good.begin(), good.begin() + 28), true, nullptr, kHelpOk, "exactly 28 bytes"},
      {{}, false, nullptr, kHelpNotFound, "no file"},
      {{}, true, nullptr, kHelpCorrupt, "an empty file"},
      {Bytes(good.begin(), good.begin() + 27), true, nullptr, kHelpCorrupt, "27 bytes"},
      {HeaderOnly("QUHX", 1, 100, 0, 0, 80), true, nullptr, kHelpNotValid, "a foreign magic"},
      {HeaderOnly("quhl", 1, 100, 0, 0, 80), true, nullptr, kHelpNotValid, "the magic in lower case"},
      {HeaderOnly("QUHL", 1, 60000, 0, 0, 80), true, "1000", kHelpNoMemory, "no room for the buffer"},
  };
  for (const Case& c : cases) {
    // Set or cleared for each row, so the limit of one row cannot reach the next.
    if (c.heap) setenv("QUIM_HEAP", c.heap, 1);
    else unsetenv("QUIM_HEAP");
    screen_.drive().Reinit();
    // The file of the previous row would otherwise make the "no file" row succeed.
    std::remove(screen_.drive().Host("QUIM.HLP").c_str());
    if (c.present) Put(c.file);
    EXPECT_EQ(OpenHelpFile("C:\\QUIM.HLP", 3, 1, 24, 3), c.code) << c.what;
    EXPECT_EQ(HelpFileOpen(), c.code == kHelpOk) << c.what;
    CloseHelpFile();
  }
  // A directory of that name cannot be opened: its DOS error passes through.
  std::remove(screen_.drive().Host("QUIM.HLP").c_str());
  screen_.drive().MakeDir("QUIM.HLP");
  // 5 is the DOS code for access denied.
  EXPECT_EQ(OpenHelpFile("C:\\QUIM.HLP", 3, 1, 24, 3), 5);
}

// A code without a text of its own is shown as a number padded to three places: 5 gets two spaces
// before it, 150 none.
TEST_F(HelpFileTest, ErrorTexts) {
  struct Case { int code; const char* text; } cases[] = {
      {2, "Helpfile QUIM.HLP not found."},   {100, "Helpfile QUIM.HLP is corrupt."},
      {106, "Helpfile QUIM.HLP is not valid."}, {203, "Out of memory."},
      {5, "Unkown error:   5"},               {150, "Unkown error: 150"},
  };
  for (const Case& c : cases) EXPECT_EQ(HelpErrorText(c.code), c.text) << c.code;
}

// In these rows the count is the whole number of times s goes into w, limited by max: 80 / 26
// gives 3, 80 / 27 gives 2, and 80 / 10 gives 8, cut to 2. An s of 78 at width 80 gives no column,
// nor does an s below 2, which leaves no room for a name after its length byte.
TEST_F(HelpFileTest, IndexColumnsFollowWidthAndNameSize) {
  struct Case { uint8_t w, s; int max, columns; } cases[] = {
      {80, 25, 3, 3}, {80, 26, 3, 3}, {80, 27, 3, 2}, {80, 41, 3, 1}, {80, 77, 3, 1}, {80, 78, 3, 0},
      {80, 2, 3, 3},  {80, 1, 3, 0},  {80, 0, 3, 0},  {80, 10, 2, 2}, {40, 13, 3, 3},
  };
  for (const Case& c : cases) {
    // Each row opens a new file without closing the last one, so this also relies on OpenHelpFile
    // accepting a call while a file is open.
    ASSERT_EQ(Open(HeaderOnly("QUHL", 1, 10, 1, c.s, c.w), c.max), kHelpOk);
    EXPECT_EQ(HelpWindowArea().indexColumns, c.columns) << int(c.w) << "/" << int(c.s);
    EXPECT_EQ(HelpWindowArea().right, c.w);
  }
}

// The topic count is the highest number, 3, although only two topics exist. Number 2 is thus a gap
// inside the range, while 0 and 4 lie outside it.
TEST_F(HelpFileTest, TopicsThatCannotBeLoaded) {
  const Bytes file = test::CompileSource("@topic 1 One\nfirst topic\n@topic 3 Three\nthird\n");
  ASSERT_EQ(Word(file, 4), 3);
  ASSERT_EQ(Open(file), kHelpOk);
  struct Case { int topic; bool ok; } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {4, false}};
  for (const Case& c : cases) EXPECT_EQ(LoadTopic(c.topic), c.ok) << c.topic;
  CloseHelpFile();

  // A file cut inside the last topic: that topic cannot be read, the first one can.
  ASSERT_EQ(Open(Bytes(file.begin(), file.end() - 1)), kHelpOk);
  EXPECT_TRUE(LoadTopic(1));
  EXPECT_FALSE(LoadTopic(3));
  CloseHelpFile();

  // A buffer smaller than a topic cuts the topic; what is shown is its start.
  Bytes small = file;
  // Bytes 6 and 7 hold the buffer size, low byte first, so the buffer now has 6 bytes while "first
  // topic" needs 11.
  small[6] = 6, small[7] = 0;
  ASSERT_EQ(Open(small), kHelpOk);
  ASSERT_TRUE(LoadTopic(1));
  EXPECT_FALSE(HelpTopicText().empty());
  // rfind from position 0 can match only at the start, so this checks that the loaded text is a
  // prefix.
  EXPECT_EQ(std::string("first topic").rfind(HelpTopicText(), 0), 0u) << HelpTopicText();
}

TEST_F(HelpFileTest, CompilerRefusesWhatTheViewerWouldCut) {
  std::string many = "@topic 1 A\n";
  // One reference above the limit of 50.
  for (int i = 0; i < 51; ++i) many += "{@1 r}\n";
  std::string pages = "@topic 1 A\n";
  for (int i = 0; i < 100; ++i) pages += "p\n@page\n";
  // The two emphasis rows differ in kind: a style directly inside itself is refused as such, while
  // the seven nested levels alternate their styles and fail only for their depth.
  struct Case { std::string source; const char* error; } cases[] = {
      {"@topic 1 A\n{1 open\n", "not closed"},
      {"@topic 1 A\n{@7 nowhere}\n", "missing topic 7"},
      {"@topic 1 A\nx\n@topic 1 B\n", "defined twice"},
      {"@topic 1 A\n" + std::string(77, 'x') + "\n", "more than 76"},
      {"@topic 1 A\n{1 a {1 b}}\n", "same emphasis"},
      {"@topic 1 A\n{1 {2 {3 {1 {2 {3 {1 x}}}}}}}\n", "too deep"},
      {"@topic 1 A\n{@1 a {@1 b}}\n", "inside a cross reference"},
      {"text first\n@topic 1 A\n", "outside a topic"},
      {"@topic 0 Zero\n", "from 1 to 65535"},
      {"@topic 1 A\nbrace } alone\n", "closes nothing"},
      {"@topic 1 A\n\\x0D\n", "control byte"},
      {"@topic 1 A\ncaf\xC3\xA9\n", "printable ASCII"},
      {many, "cross references, more than 50"},
      {pages, "more than 99 pages"},
      {"", "no topics"},
  };
  for (const Case& c : cases) {
    Bytes file;
    std::vector<std::string> errors;
    EXPECT_FALSE(helpc::CompileHelp({{"t.txt", c.source}}, {}, file, errors)) << c.error;
    ASSERT_FALSE(errors.empty()) << c.error;
    // Only the first error is compared, and only a part of it, so the rest of the message may
    // change freely.
    EXPECT_NE(errors.front().find(c.error), std::string::npos) << errors.front();
  }
  // 76 characters fit the 80-column window; 99 pages are allowed.
  std::string fits = "@topic 1 A\n" + std::string(76, 'x') + "\n";
  // 98 page breaks after the first page make 99 pages.
  for (int i = 0; i < 98; ++i) fits += "@page\np\n";
  Bytes file;
  std::vector<std::string> errors;
  EXPECT_TRUE(helpc::CompileHelp({{"t.txt", fits}}, {}, file, errors))
      << (errors.empty() ? "" : errors.front());
}

// The shipped help: a topic for every number the commands put into HelpContext, and the
// build left exactly that file beside the program.
TEST_F(HelpFileTest, TheShippedHelpFileHasEveryTopic) {
  std::vector<helpc::SourceFile> sources;
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::directory_iterator(std::string(QUIM_SOURCE_DIR) + "/helptext"))
    if (e.path().extension() == ".txt") paths.push_back(e.path());
  // A directory iterator gives no fixed order, and the packed texts follow the order of the
  // sources. Without sorting, the byte comparison below could fail on equal texts.
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    sources.push_back({p.string(), text.str()});
  }
  Bytes file;
  std::vector<std::string> errors;
  ASSERT_TRUE(helpc::CompileHelp(sources, {}, file, errors)) << (errors.empty() ? "" : errors.front());
  std::ifstream built(std::filesystem::path(QUIM_BINARY).parent_path() / "QUIM.HLP", std::ios::binary);
  ASSERT_TRUE(built) << "no QUIM.HLP beside the program";
  // Compares whole files, so a built QUIM.HLP older than the help texts fails here too.
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(built), {}), file);

  ASSERT_EQ(Open(file), kHelpOk);
  EXPECT_EQ(HelpWindowArea().indexColumns, 3);
  // Numbers missing from this list are not checked. A command that uses a new topic number needs
  // it added here.
  for (int topic : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                    23, 26, 29, 30, 48, 51, 52, 53, 54, 71}) {
    ASSERT_TRUE(LoadTopic(topic)) << topic;
    // The length bound catches a topic that exists but holds hardly any text.
    EXPECT_GT(HelpTopicText().size(), 40u) << topic;
  }
}

}  // namespace
}  // namespace quim
