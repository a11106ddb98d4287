/*
 * Feeds raw terminal bytes to a key decoder and checks the 16-bit PC key words, mouse reports,
 * paste brackets and shift flags that come out. KeyDecoder turns one sequence at the front of a
 * buffer into a result with a status, a key and a length; KeyStream sits on top, holds bytes
 * between reads and adds time, so a lone Esc can be told from the start of a sequence. Bytes go in
 * with Feed and a time stamp, then Next is called with the current time until it returns false.
 * Table-driven tests go through DecodeAll, which plays a burst into a new stream, while tests of
 * timing, clicks or held modifiers keep one stream alive, so the order of their steps matters.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quim {
namespace {

// Builds the expected word of a key without a character. Its low byte is 0, and ExpectKey relies
// on that to choose the exact comparison.
constexpr uint16_t Ext(uint8_t scan) { return ExtKey(scan); }
// Leaves the high byte 0, since ExpectKey ignores the scan code of character keys. Passing 0 here
// would select the exact comparison instead.
constexpr uint16_t Ch(uint8_t c) { return c; }
// Shift states the Linux console reports (BIOS bits): it tells the modifiers its bytes lack.
constexpr uint8_t kShift = 0x02, kCtrl = 0x04;

// One expectation: these bytes, under this reported shift state, give exactly one key. The first
// two fields only label a failure.
struct Row {
  const char* terminal;
  const char* key;
  // The view is made from a literal, so its length stops at the first NUL; a sequence holding a
  // zero byte would need an explicit length.
  std::string_view bytes;
  // Zero where the bytes themselves carry the modifiers or there are none. The console rows need
  // it: "\033[[A" is F1 with 0 here and Ctrl-F1 with kCtrl.
  uint8_t hostShift;
  uint16_t expect;  // a character (low byte, scan code not checked) or 0 + scan code
};

// What xterm, tmux (TERM=screen or tmux-256color: tmux sends the same bytes whatever the
// inner TERM) and the Linux console send, and the PC key each must become.
const Row kRows[] = {
    {"xterm, tmux", "F1", "\033OP", 0, Ext(0x3B)},
    {"xterm, tmux", "F2", "\033OQ", 0, Ext(0x3C)},
    {"xterm, tmux", "F3", "\033OR", 0, Ext(0x3D)},
    {"xterm, tmux", "F4", "\033OS", 0, Ext(0x3E)},
    {"xterm, tmux", "F5", "\033[15~", 0, Ext(0x3F)},
    {"xterm, tmux", "F6", "\033[17~", 0, Ext(0x40)},
    {"xterm, tmux", "F7", "\033[18~", 0, Ext(0x41)},
    {"xterm, tmux", "F8", "\033[19~", 0, Ext(0x42)},
    {"xterm, tmux", "F9", "\033[20~", 0, Ext(0x43)},
    {"xterm, tmux", "F10", "\033[21~", 0, Ext(0x44)},
    {"xterm, tmux", "F11", "\033[23~", 0, Ext(0x85)},
    {"xterm, tmux", "F12", "\033[24~", 0, Ext(0x86)},
    {"xterm, tmux", "Shift-F1", "\033[1;2P", 0, Ext(0x54)},
    {"xterm, tmux", "Shift-F2", "\033[1;2Q", 0, Ext(0x55)},
    {"xterm, tmux", "Shift-F3", "\033[1;2R", 0, Ext(0x56)},
    {"xterm, tmux", "Shift-F4", "\033[1;2S", 0, Ext(0x57)},
    {"xterm, tmux", "Shift-F5", "\033[15;2~", 0, Ext(0x58)},
    {"xterm, tmux", "Shift-F6", "\033[17;2~", 0, Ext(0x59)},
    {"xterm, tmux", "Shift-F7", "\033[18;2~", 0, Ext(0x5A)},
    {"xterm, tmux", "Shift-F8", "\033[19;2~", 0, Ext(0x5B)},
    {"xterm, tmux", "Shift-F9", "\033[20;2~", 0, Ext(0x5C)},
    {"xterm, tmux", "Shift-F10", "\033[21;2~", 0, Ext(0x5D)},
    {"xterm, tmux", "Shift-F11", "\033[23;2~", 0, Ext(0x87)},
    {"xterm, tmux", "Shift-F12", "\033[24;2~", 0, Ext(0x88)},
    {"xterm, tmux", "Ctrl-F1", "\033[1;5P", 0, Ext(0x5E)},
    {"xterm, tmux", "Ctrl-F2", "\033[1;5Q", 0, Ext(0x5F)},
    {"xterm, tmux", "Ctrl-F3", "\033[1;5R", 0, Ext(0x60)},
    {"xterm, tmux", "Ctrl-F4", "\033[1;5S", 0, Ext(0x61)},
    {"xterm, tmux", "Ctrl-F5", "\033[15;5~", 0, Ext(0x62)},
    {"xterm, tmux", "Ctrl-F6", "\033[17;5~", 0, Ext(0x63)},
    {"xterm, tmux", "Ctrl-F7", "\033[18;5~", 0, Ext(0x64)},
    {"xterm, tmux", "Ctrl-F8", "\033[19;5~", 0, Ext(0x65)},
    {"xterm, tmux", "Ctrl-F9", "\033[20;5~", 0, Ext(0x66)},
    {"xterm, tmux", "Ctrl-F10", "\033[21;5~", 0, Ext(0x67)},
    {"xterm, tmux", "Ctrl-F11", "\033[23;5~", 0, Ext(0x89)},
    {"xterm, tmux", "Ctrl-F12", "\033[24;5~", 0, Ext(0x8A)},
    {"xterm, tmux", "Alt-F1", "\033[1;3P", 0, Ext(0x68)},
    {"xterm, tmux", "Alt-F2", "\033[1;3Q", 0, Ext(0x69)},
    {"xterm, tmux", "Alt-F3", "\033[1;3R", 0, Ext(0x6A)},
    {"xterm, tmux", "Alt-F4", "\033[1;3S", 0, Ext(0x6B)},
    {"xterm, tmux", "Alt-F5", "\033[15;3~", 0, Ext(0x6C)},
    {"xterm, tmux", "Alt-F6", "\033[17;3~", 0, Ext(0x6D)},
    {"xterm, tmux", "Alt-F7", "\033[18;3~", 0, Ext(0x6E)},
    {"xterm, tmux", "Alt-F8", "\033[19;3~", 0, Ext(0x6F)},
    {"xterm, tmux", "Alt-F9", "\033[20;3~", 0, Ext(0x70)},
    {"xterm, tmux", "Alt-F10", "\033[21;3~", 0, Ext(0x71)},
    {"xterm, tmux", "Alt-F11", "\033[23;3~", 0, Ext(0x8B)},
    {"xterm, tmux", "Alt-F12", "\033[24;3~", 0, Ext(0x8C)},
    {"linux", "F1", "\033[[A", 0, Ext(0x3B)},
    {"linux", "F2", "\033[[B", 0, Ext(0x3C)},
    {"linux", "F3", "\033[[C", 0, Ext(0x3D)},
    {"linux", "F4", "\033[[D", 0, Ext(0x3E)},
    {"linux", "F5", "\033[[E", 0, Ext(0x3F)},
    {"linux", "F6", "\033[17~", 0, Ext(0x40)},
    {"linux", "F7", "\033[18~", 0, Ext(0x41)},
    {"linux", "F8", "\033[19~", 0, Ext(0x42)},
    {"linux", "F9", "\033[20~", 0, Ext(0x43)},
    {"linux", "F10", "\033[21~", 0, Ext(0x44)},
    {"linux", "F11", "\033[23~", 0, Ext(0x85)},
    {"linux", "F12", "\033[24~", 0, Ext(0x86)},
    {"linux", "Shift-F1", "\033[23~", kShift, Ext(0x54)},
    {"linux", "Shift-F2", "\033[24~", kShift, Ext(0x55)},
    {"linux", "Shift-F3", "\033[25~", kShift, Ext(0x56)},
    {"linux", "Shift-F4", "\033[26~", kShift, Ext(0x57)},
    {"linux", "Shift-F5", "\033[28~", kShift, Ext(0x58)},
    {"linux", "Shift-F6", "\033[29~", kShift, Ext(0x59)},
    {"linux", "Shift-F7", "\033[31~", kShift, Ext(0x5A)},
    {"linux", "Shift-F8", "\033[32~", kShift, Ext(0x5B)},
    {"linux", "Shift-F9", "\033[33~", kShift, Ext(0x5C)},
    {"linux", "Shift-F10", "\033[34~", kShift, Ext(0x5D)},
    {"linux", "Ctrl-F1", "\033[[A", kCtrl, Ext(0x5E)},
    {"linux", "Ctrl-F2", "\033[[B", kCtrl, Ext(0x5F)},
    {"linux", "Ctrl-F3", "\033[[C", kCtrl, Ext(0x60)},
    {"linux", "Ctrl-F4", "\033[[D", kCtrl, Ext(0x61)},
    {"linux", "Ctrl-F5", "\033[[E", kCtrl, Ext(0x62)},
    {"linux", "Ctrl-F6", "\033[17~", kCtrl, Ext(0x63)},
    {"linux", "Ctrl-F7", "\033[18~", kCtrl, Ext(0x64)},
    {"linux", "Ctrl-F8", "\033[19~", kCtrl, Ext(0x65)},
    {"linux", "Ctrl-F9", "\033[20~", kCtrl, Ext(0x66)},
    {"linux", "Ctrl-F10", "\033[21~", kCtrl, Ext(0x67)},
    {"linux", "Ctrl-F11", "\033[23~", kCtrl, Ext(0x89)},
    {"linux", "Ctrl-F12", "\033[24~", kCtrl, Ext(0x8A)},
    {"all", "Alt-A", "\033a", 0, Ext(0x1E)},
    {"all", "Alt-B", "\033b", 0, Ext(0x30)},
    {"all", "Alt-C", "\033c", 0, Ext(0x2E)},
    {"all", "Alt-D", "\033d", 0, Ext(0x20)},
    {"all", "Alt-E", "\033e", 0, Ext(0x12)},
    {"all", "Alt-F", "\033f", 0, Ext(0x21)},
    {"all", "Alt-G", "\033g", 0, Ext(0x22)},
    {"all", "Alt-H", "\033h", 0, Ext(0x23)},
    {"all", "Alt-I", "\033i", 0, Ext(0x17)},
    {"all", "Alt-J", "\033j", 0, Ext(0x24)},
    {"all", "Alt-K", "\033k", 0, Ext(0x25)},
    {"all", "Alt-L", "\033l", 0, Ext(0x26)},
    {"all", "Alt-M", "\033m", 0, Ext(0x32)},
    {"all", "Alt-N", "\033n", 0, Ext(0x31)},
    {"all", "Alt-O", "\033o", 0, Ext(0x18)},
    {"all", "Alt-P", "\033p", 0, Ext(0x19)},
    {"all", "Alt-Q", "\033q", 0, Ext(0x10)},
    {"all", "Alt-R", "\033r", 0, Ext(0x13)},
    {"all", "Alt-S", "\033s", 0, Ext(0x1F)},
    {"all", "Alt-T", "\033t", 0, Ext(0x14)},
    {"all", "Alt-U", "\033u", 0, Ext(0x16)},
    {"all", "Alt-V", "\033v", 0, Ext(0x2F)},
    {"all", "Alt-W", "\033w", 0, Ext(0x11)},
    {"all", "Alt-X", "\033x", 0, Ext(0x2D)},
    {"all", "Alt-Y", "\033y", 0, Ext(0x15)},
    {"all", "Alt-Z", "\033z", 0, Ext(0x2C)},
    {"all", "Alt-1", "\0331", 0, Ext(0x78)},
    {"all", "Alt-2", "\0332", 0, Ext(0x79)},
    {"all", "Alt-3", "\0333", 0, Ext(0x7A)},
    {"all", "Alt-4", "\0334", 0, Ext(0x7B)},
    {"all", "Alt-5", "\0335", 0, Ext(0x7C)},
    {"all", "Alt-6", "\0336", 0, Ext(0x7D)},
    {"all", "Alt-7", "\0337", 0, Ext(0x7E)},
    {"all", "Alt-8", "\0338", 0, Ext(0x7F)},
    {"all", "Alt-9", "\0339", 0, Ext(0x80)},
    {"all", "Alt-0", "\0330", 0, Ext(0x81)},

    // The cursor block: xterm in normal and application cursor mode, tmux, the console.
    {"xterm", "Home", "\033[H", 0, Ext(0x47)},
    {"xterm", "End", "\033[F", 0, Ext(0x4F)},
    {"xterm app", "Home", "\033OH", 0, Ext(0x47)},
    {"xterm app", "End", "\033OF", 0, Ext(0x4F)},
    {"xterm app", "Up", "\033OA", 0, Ext(0x48)},
    {"xterm app", "Left", "\033OD", 0, Ext(0x4B)},
    {"tmux, linux", "Home", "\033[1~", 0, Ext(0x47)},
    {"tmux, linux", "End", "\033[4~", 0, Ext(0x4F)},
    {"all", "Up", "\033[A", 0, Ext(0x48)},
    {"all", "Down", "\033[B", 0, Ext(0x50)},
    {"all", "Right", "\033[C", 0, Ext(0x4D)},
    {"all", "Left", "\033[D", 0, Ext(0x4B)},
    {"all", "Ins", "\033[2~", 0, Ext(0x52)},
    {"all", "Del", "\033[3~", 0, Ext(0x53)},
    {"all", "PgUp", "\033[5~", 0, Ext(0x49)},
    {"all", "PgDn", "\033[6~", 0, Ext(0x51)},
    {"xterm, tmux", "Ctrl-Left", "\033[1;5D", 0, Ext(0x73)},
    {"xterm, tmux", "Ctrl-Right", "\033[1;5C", 0, Ext(0x74)},
    {"xterm, tmux", "Ctrl-End", "\033[1;5F", 0, Ext(0x75)},
    {"xterm, tmux", "Ctrl-PgDn", "\033[6;5~", 0, Ext(0x76)},
    {"xterm, tmux", "Ctrl-Home", "\033[1;5H", 0, Ext(0x77)},
    {"xterm, tmux", "Ctrl-PgUp", "\033[5;5~", 0, Ext(0x84)},
    {"xterm, tmux", "Ctrl-Up", "\033[1;5A", 0, Ext(0x8D)},
    {"xterm, tmux", "Ctrl-Down", "\033[1;5B", 0, Ext(0x91)},
    {"xterm, tmux", "Shift-Up", "\033[1;2A", 0, Ext(0x48)},
    {"xterm, tmux", "Alt-Up", "\033[1;3A", 0, Ext(0x98)},
    {"xterm, tmux", "Ctrl-Shift-Left", "\033[1;6D", 0, Ext(0x73)},
    {"linux", "Ctrl-Left", "\033[D", kCtrl, Ext(0x73)},
    {"linux", "Ctrl-Right", "\033[C", kCtrl, Ext(0x74)},
    {"linux", "Ctrl-End", "\033[4~", kCtrl, Ext(0x75)},
    {"linux", "Ctrl-PgDn", "\033[6~", kCtrl, Ext(0x76)},
    {"linux", "Ctrl-Home", "\033[1~", kCtrl, Ext(0x77)},
    {"linux", "Ctrl-PgUp", "\033[5~", kCtrl, Ext(0x84)},
    // rxvt, where it is cheap.
    {"rxvt", "Home", "\033[7~", 0, Ext(0x47)},
    {"rxvt", "Ctrl-End", "\033[8^", 0, Ext(0x75)},
    {"rxvt", "Ctrl-PgUp", "\033[5^", 0, Ext(0x84)},
    {"rxvt", "Ctrl-Left", "\033Od", 0, Ext(0x73)},
    {"rxvt", "Ctrl-Right", "\033Oc", 0, Ext(0x74)},
    {"rxvt", "Shift-F3", "\033[25~", 0, Ext(0x56)},
    {"rxvt", "Shift-F12", "\033[24$", 0, Ext(0x88)},
    {"rxvt", "Ctrl-F1", "\033[11^", 0, Ext(0x5E)},
    {"rxvt", "Alt-Up", "\033\033[A", 0, Ext(0x98)},
    {"old xterm", "F1", "\033[11~", 0, Ext(0x3B)},
    {"konsole", "Shift-F1", "\033O2P", 0, Ext(0x54)},
    // Editing keys and characters.
    {"all", "Backspace", "\177", 0, Ch(8)},
    {"all", "Ctrl-Backspace", "\010", 0, Ch(127)},
    {"all", "Ctrl-Enter", "\n", 0, Ch(10)},
    {"all", "Enter", "\r", 0, Ch(13)},
    {"all", "Tab", "\t", 0, Ch(9)},
    {"xterm, tmux", "Shift-Tab", "\033[Z", 0, Ext(0x0F)},
    {"linux", "Shift-Tab", "\t", kShift, Ext(0x0F)},
    {"linux", "Shift-Tab (Meta-Tab)", "\033\t", 0, Ext(0x0F)},
    {"all", "Esc", "\033", 0, Ch(27)},
    {"all", "Ctrl-C", "\003", 0, Ch(3)},
    {"all", "Ctrl-A", "\001", 0, Ch(1)},
    {"all", "Ctrl-Z", "\032", 0, Ch(26)},
    {"all", "a", "a", 0, Ch('a')},
    {"all", "UTF-8 e acute", "\303\251", 0, Ch(0x82)},
    {"all", "UTF-8 double corner", "\342\225\224", 0, Ch(0xC9)},
    {"all", "UTF-8 not in the code page", "\344\270\255", 0, Ch('?')},
    {"xterm 8-bit", "Alt-X", "\370", 0, Ext(0x2D)},
    {"xterm 8-bit", "Alt-A", "\341", 0, Ext(0x1E)},
    {"all", "Alt-Backspace", "\033\177", 0, Ext(0x0E)},
    {"all", "Alt-Enter", "\033\r", 0, Ext(0x1C)},
    {"all", "Alt-minus", "\033-", 0, Ext(0x82)},
    {"all", "Alt-X (shifted)", "\033X", 0, Ext(0x2D)},
};

// Decodes a whole burst (nothing more arriving) into its keys.
std::vector<uint16_t> DecodeAll(const KeyDecoder& d, std::string_view bytes, uint8_t host = 0) {
  // A new stream for each call keeps an open paste or a half-read sequence of one case out of the
  // next. The decoder is the caller's, so sequences added to it and its text mode do apply.
  KeyStream s(d);
  // Fed at time 0 and read at kEscTimeoutMs, so the wait is already over: a trailing Esc comes out
  // as Esc, and an unfinished sequence is settled instead of held back.
  s.Feed(bytes, 0);
  std::vector<uint16_t> keys;
  uint16_t k = 0;
  while (s.Next(kEscTimeoutMs, host, k)) keys.push_back(k);
  return keys;
}

// Compares by the kind of key that is expected. For a character the scan code is left open: 0x011B
// passes against Ch(27), because both low bytes are 0x1B. For an extended key the low byte is 0
// and the whole word must match, so a wrong scan code fails.
void ExpectKey(uint16_t got, uint16_t expect, const std::string& what) {
  // The test looks at the expected word, not the received one; a character arriving where an
  // extended key is due therefore falls to the exact comparison and fails.
  if ((expect & 0xFF) != 0) EXPECT_EQ(got & 0xFF, expect & 0xFF) << what;
  else EXPECT_EQ(got, expect) << what << std::hex << " got " << got;
}

// Takes each row down two roads: through a stream after the timeout, and straight through Decode
// while more bytes could still come. The second shows that the user does not wait for the timeout
// after a complete sequence.
TEST(KeyDecoder, TerminalSequencesBecomePcKeys) {
  KeyDecoder d;
  for (const Row& r : kRows) {
    const std::string what = std::string(r.terminal) + " " + r.key;
    std::vector<uint16_t> keys = DecodeAll(d, r.bytes, r.hostShift);
    // Stops before keys[0] is read from an empty vector. Two or more keys would mean that the tail
    // of a sequence leaked out as typed characters.
    ASSERT_EQ(keys.size(), 1u) << what;
    ExpectKey(keys[0], r.expect, what);
    // A complete sequence needs no wait, except where it could be the start of a longer one.
    KeyDecodeResult now = d.Decode(r.bytes, false, r.hostShift);
    // The two exceptions are true prefixes: Esc opens the escape sequences, and 0xE1 is the lead
    // byte of a three-byte UTF-8 character. The other 8-bit row, 0xF8, cannot start a valid UTF-8
    // character, so it must be decided at once.
    if (r.bytes != "\033" && r.bytes != "\341") {
      EXPECT_EQ(now.status, KeyDecodeResult::Key) << what;
      // The length matters as much as the key: a count too short would leave bytes behind to be
      // decoded as further keys.
      EXPECT_EQ(now.used, r.bytes.size()) << what;
    }
  }
}

// The second argument of Decode tells whether the input has ended. With false an incomplete
// sequence must answer NeedMore; with true the same bytes have to be settled as they stand.
TEST(KeyDecoder, PrefixesWaitForMoreBytes) {
  KeyDecoder d;
  // The cases stop at different depths: after the introducer, inside the parameters, inside a
  // UTF-8 character ("\342\225" has two of its three bytes), and inside both mouse forms
  // ("\033[M\042" lacks its column and row).
  for (std::string_view p : {"\033", "\033[", "\033[1;5", "\033O", "\033[[", "\303", "\342\225",
                             "\033\033", "\033[15", "\033[M", "\033[M\042", "\033[<0;3"}) {
    // The message prints the length of the prefix rather than its bytes, which would send control
    // codes to the terminal running the tests.
    EXPECT_EQ(d.Decode(p, false).status, KeyDecodeResult::NeedMore) << p.size();
  }
  // With the input ended, an introducer that got no further is read as Alt with the second
  // character.
  EXPECT_EQ(d.Decode("\033O", true).key, Ext(0x18));   // Alt-O
  EXPECT_EQ(d.Decode("\033[", true).key, Ext(0x1A));   // Alt-[
  // The result is the first Esc alone. In "\033\033[A" the same two bytes begin Alt-Up, which is
  // why they wait while more may come.
  EXPECT_EQ(d.Decode("\033\033", true).key, 0x011B);   // Esc, then another
}

TEST(KeyDecoder, BurstsSplitIntoKeysAndUnknownSequencesVanish) {
  KeyDecoder d;
  // Traced: a, b, Up, then two sequences without a key (an unknown number 99 and a mouse press,
  // the mouse being off), then c, Alt-X and a final Esc. That makes six keys, and what follows a
  // dropped sequence is still read from its proper start.
  const std::vector<uint16_t> keys = DecodeAll(d, "ab\033[A\033[99~\033[<0;3;4Mc\033x\033");
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_EQ(keys[0] & 0xFF, 'a');
  EXPECT_EQ(keys[1] & 0xFF, 'b');
  EXPECT_EQ(keys[2], Ext(0x48));
  EXPECT_EQ(keys[3] & 0xFF, 'c');
  EXPECT_EQ(keys[4], Ext(0x2D));
  EXPECT_EQ(keys[5], 0x011B);
  // A sequence cut short by the next one: the next one is whole.
  EXPECT_EQ(DecodeAll(d, "\033O4\033[A"), std::vector<uint16_t>{Ext(0x48)});
  // Esc followed by a byte that makes no Alt key: Esc, then the byte.
  const std::vector<uint16_t> two = DecodeAll(d, "\033!");
  ASSERT_EQ(two.size(), 2u);
  // The whole word is compared here, scan code included, so this Esc must be the same word as the
  // Esc key typed alone.
  EXPECT_EQ(two[0], 0x011B);
  EXPECT_EQ(two[1] & 0xFF, '!');
}

TEST(KeyDecoder, LoneEscIsEscAfterTheTimeout) {
  KeyDecoder d;
  KeyStream s(d);
  uint16_t k = 0;
  // Fed at 1000 with the default timeout. The figures below fix it at 25 ms: 15 ms are left at
  // 1010, and the key is due at 1025, the limit itself included.
  s.Feed("\033", 1000);
  EXPECT_FALSE(s.Next(1010, 0, k));
  EXPECT_EQ(s.MsUntilTimeout(1010), 15);
  EXPECT_TRUE(s.Next(1025, 0, k));
  EXPECT_EQ(k, 0x011B);
  // With nothing pending there is no deadline, which the stream reports as -1 rather than 0; a
  // caller using the value as a poll timeout would spin on 0.
  EXPECT_EQ(s.MsUntilTimeout(1025), -1);

  // A sequence split over two reads within the timeout is one key.
  s.Feed("\033[1", 2000);
  // Five milliseconds after the first half the fragment is still held. The second read completes
  // it to "\033[15;2~", which is Shift-F5, with no wait of its own.
  EXPECT_FALSE(s.Next(2005, 0, k));
  s.Feed("5;2~", 2010);
  EXPECT_TRUE(s.Next(2010, 0, k));
  EXPECT_EQ(k, Ext(0x58));

  // An Esc that sat past the timeout stays Esc even when a letter arrives before we look.
  s.Feed("\033", 3000);
  // The Esc is 40 ms old when the x arrives, past the 25 ms limit, so the two must not be joined
  // into Alt-X. The stream has to judge by the arrival times and not by what lies in the buffer
  // when Next is called.
  s.Feed("x", 3040);
  EXPECT_TRUE(s.Next(3040, 0, k));
  EXPECT_EQ(k, 0x011B);
  EXPECT_TRUE(s.Next(3040, 0, k));
  EXPECT_EQ(k & 0xFF, 'x');
}

TEST(KeyDecoder, DescriptionSequencesOnlyWhereTheBuiltInFormsDoNotKnowThem) {
  KeyDecoder d;
  // Numbers and finals the decoder does not know would vanish; adding the sequence gives it a key.
  // FunctionKeyWord(1, 1) is the word of Shift-F1, as the expected 0x54 shows.
  d.AddSequence("\033[99z", FunctionKeyWord(1, 1));
  d.AddSequence("\033[25~", FunctionKeyWord(1, 1));  // kf13 of the console's description
  EXPECT_EQ(DecodeAll(d, "\033[99z"), std::vector<uint16_t>{Ext(0x54)});
  EXPECT_EQ(DecodeAll(d, "\033[25~"), std::vector<uint16_t>{Ext(0x56)});  // what it sends: Shift-F3
}

// Every key of the PC keyboard the program uses, as the progressive keyboard protocol sends
// it (all keys as escape codes, with event types and text) and as xterm's modifyOtherKeys
// sends it (tmux with extended-keys sends the "CSI code;mods u" variant). Where
// modifyOtherKeys leaves a key alone, its form is the ordinary xterm one.
struct BothForms {
  // Names the key in failure messages. The fields are owned strings, unlike those of Row, because
  // many rows are put together at run time and a view would outlive its text.
  std::string key;
  std::string progressive;
  std::string otherKeys;
  uint16_t expect;
};

// Builds the rows in two stages: keys with irregular forms are written out, then the function
// keys, letters and digits are generated from their numbering. Scan codes are computed only where
// the keyboard numbers keys in a run; elsewhere small tables give them.
std::vector<BothForms> EveryPcKey() {
  std::vector<BothForms> rows = {
      {"F1", "\033[P", "\033OP", Ext(0x3B)},
      {"F2", "\033[Q", "\033OQ", Ext(0x3C)},
      {"F3", "\033[13~", "\033OR", Ext(0x3D)},
      {"F4", "\033[S", "\033OS", Ext(0x3E)},
      {"F11", "\033[23~", "\033[23~", Ext(0x85)},
      {"F12", "\033[24~", "\033[24~", Ext(0x86)},
      {"Home", "\033[H", "\033[H", Ext(0x47)},
      {"Up", "\033[A", "\033[A", Ext(0x48)},
      {"PgUp", "\033[5~", "\033[5~", Ext(0x49)},
      {"Left", "\033[D", "\033[D", Ext(0x4B)},
      {"Right", "\033[C", "\033[C", Ext(0x4D)},
      {"End", "\033[F", "\033[F", Ext(0x4F)},
      {"Down", "\033[B", "\033[B", Ext(0x50)},
      {"PgDn", "\033[6~", "\033[6~", Ext(0x51)},
      {"Ins", "\033[2~", "\033[2~", Ext(0x52)},
      {"Del", "\033[3~", "\033[3~", Ext(0x53)},
      {"Shift-Tab", "\033[9;2u", "\033[27;2;9~", Ext(0x0F)},
      {"Ctrl-Left", "\033[1;5D", "\033[1;5D", Ext(0x73)},
      {"Ctrl-Right", "\033[1;5C", "\033[1;5C", Ext(0x74)},
      {"Ctrl-End", "\033[1;5F", "\033[1;5F", Ext(0x75)},
      {"Ctrl-PgDn", "\033[6;5~", "\033[6;5~", Ext(0x76)},
      {"Ctrl-Home", "\033[1;5H", "\033[1;5H", Ext(0x77)},
      {"Ctrl-PgUp", "\033[5;5~", "\033[5;5~", Ext(0x84)},
      {"Esc", "\033[27u", "\033", Ch(27)},
      {"Enter", "\033[13u", "\r", Ch(13)},
      {"Tab", "\033[9u", "\t", Ch(9)},
      {"Backspace", "\033[127u", "\177", Ch(8)},
      {"Ctrl-Enter", "\033[13;5u", "\033[27;5;13~", Ch(10)},
      {"Ctrl-Enter (tmux)", "\033[13;5u", "\033[13;5u", Ch(10)},
      {"Ctrl-Backspace", "\033[127;5u", "\033[27;5;127~", Ch(127)},
      {"Alt-Enter", "\033[13;3u", "\033[27;3;13~", Ext(0x1C)},
      {"Shift-a", "\033[97;2;65u", "\033[97;2u", Ch('A')},
      {"a", "\033[97;;97u", "a", Ch('a')},
      {"e acute", "\033[233;;233u", "\303\251", Ch(0x82)},
      {"keypad 7", "\033[57406;129;55u", "7", Ch('7')},
  };
  // F5-F10 with their tilde numbers, and F1-F12 with Shift, Ctrl and Alt (xterm's
  // modifier parameters 2, 5 and 3).
  const char* tilde[12] = {"P", "Q", "13~", "S", "15~", "17~", "18~", "19~", "20~", "21~",
                           "23~", "24~"};
  // Differs from the list above in one entry: F3 ends in R here and has the number 13 in the
  // progressive form. The index f stands for key F(f+1) in both lists and in the four scan code
  // tables.
  const char* xterm[12] = {"P", "Q", "R", "S", "15~", "17~", "18~", "19~", "20~", "21~",
                           "23~", "24~"};
  // Tables rather than a base plus f, because the codes jump after F10: 0x3B to 0x44 run on, then
  // F11 and F12 are 0x85 and 0x86. The three modified sets break at the same place.
  const uint8_t plain[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,
                             0x85, 0x86};
  const uint8_t withShift[12] = {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D,
                                 0x87, 0x88};
  const uint8_t withCtrl[12] = {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67,
                                0x89, 0x8A};
  const uint8_t withAlt[12] = {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71,
                               0x8B, 0x8C};
  // Puts a modifier into an unmodified tail. "15~" with "2" splits into the number 15 and the
  // final ~ and gives "\033[15;2~". "P" with "5" has no number, so 1 is filled in and it gives
  // "\033[1;5P". The tail must not be empty, as its last character is taken as the final.
  auto form = [](const char* tail, const char* mod) {
    std::string t = tail;
    const std::string num = t.size() > 1 ? t.substr(0, t.size() - 1) : "1";
    return "\033[" + num + ";" + mod + t.substr(t.size() - 1);
  };
  for (int f = 0; f < 12; ++f) {
    const std::string n = "F" + std::to_string(f + 1);
    // Plain F5 to F10 only: F1 to F4, F11 and F12 without modifiers are already among the
    // written-out rows.
    if (f >= 4 && f < 10)
      rows.push_back({n, "\033[" + std::string(tilde[f]), "\033[" + std::string(xterm[f]),
                      Ext(plain[f])});
    rows.push_back({"Shift-" + n, form(tilde[f], "2"), form(xterm[f], "2"), Ext(withShift[f])});
    rows.push_back({"Ctrl-" + n, form(tilde[f], "5"), form(xterm[f], "5"), Ext(withCtrl[f])});
    rows.push_back({"Alt-" + n, form(tilde[f], "3"), form(xterm[f], "3"), Ext(withAlt[f])});
  }
  // Alt and Ctrl with the letters, Alt with the digits.
  const std::string_view rowsOfKeys[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  // Scan codes of q, a and z. Within a row of keys the codes rise by one from left to right, so
  // the position is enough: t is the fifth key of its row, 0x10 + 4 = 0x14, and m is the seventh
  // of its row, 0x2C + 6 = 0x32.
  const uint8_t firstScan[3] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r)
    for (std::size_t i = 0; i < rowsOfKeys[r].size(); ++i) {
      const int c = rowsOfKeys[r][i];
      // Both protocols write the key as a decimal character code, so q becomes "113": Alt-Q is
      // "\033[113;3u" in one and "\033[27;3;113~" in the other.
      const std::string code = std::to_string(c);
      const std::string name(1, static_cast<char>(c));
      rows.push_back({"Alt-" + name, "\033[" + code + ";3u", "\033[27;3;" + code + "~",
                      Ext(static_cast<uint8_t>(firstScan[r] + i))});
      // Ctrl with a letter is its place in the alphabet, so Ctrl-C is 3. The exception is h: its
      // control code would be 8, and that byte is taken as Ctrl-Backspace in the plain table, so
      // both spellings must agree on 127.
      rows.push_back({"Ctrl-" + name, "\033[" + code + ";5u", "\033[27;5;" + code + "~",
                      Ch(static_cast<uint8_t>(c == 'h' ? 127 : c - 'a' + 1))});  // as byte 8
    }
  // The digit keys run from 1 to 9 and then 0, so Alt-1 is 0x78, Alt-9 is 0x77 + 9 = 0x80, and
  // Alt-0 follows at 0x81 instead of coming first.
  for (int d = 0; d <= 9; ++d) {
    const std::string code = std::to_string('0' + d);
    rows.push_back({"Alt-" + std::to_string(d), "\033[" + code + ";3u",
                    "\033[27;3;" + code + "~",
                    Ext(static_cast<uint8_t>(d == 0 ? 0x81 : 0x77 + d))});
  }
  return rows;
}

TEST(KeyDecoder, ProgressiveAndModifyOtherKeysFormsGiveThePcKeys) {
  KeyDecoder d;
  for (const BothForms& r : EveryPcKey()) {
    // Both spellings go through the same decoder with no mode set beforehand; it must tell them
    // apart by their bytes alone.
    for (const std::string& bytes : {r.progressive, r.otherKeys}) {
      // The label compares the text, so a row whose two forms are equal, such as F11, says
      // "progressive" on both passes.
      const std::string what = r.key + " as " + (bytes == r.progressive ? "progressive" : "other");
      const std::vector<uint16_t> keys = DecodeAll(d, bytes);
      ASSERT_EQ(keys.size(), 1u) << what;
      ExpectKey(keys[0], r.expect, what);
    }
  }
}

TEST(KeyDecoder, ReleasesAndModifierKeysGiveNoKey) {
  KeyDecoder d;
  // Press, repeat and release of F1, of a, of Ctrl-Enter; then the modifier keys alone.
  EXPECT_EQ(DecodeAll(d, "\033[1;1:1P\033[1;1:2P\033[1;1:3P"),
            (std::vector<uint16_t>{Ext(0x3B), Ext(0x3B)}));
  // After the colon, 1 is a press, 2 a repeat and 3 a release; no colon means a press. The number
  // before it is one more than the modifier bits, so 1 is none and 5 is Ctrl. Of the five events
  // two are presses, and they give two words, here compared with their scan codes.
  EXPECT_EQ(DecodeAll(d, "\033[97u\033[97;1:3u\033[13;5u\033[13;5:3u\033[15;1:3~"),
            (std::vector<uint16_t>{CharKeyWord('a'), 0x1C0A}));
  EXPECT_TRUE(DecodeAll(d, "\033[57441;2u\033[57442;6u\033[57442;2:3u\033[57441;1:3u").empty());
}

// Events of the progressive protocol, and the BIOS shift state after each.
TEST(KeyDecoder, ShiftFlagsFollowTheHeldModifiers) {
  // The bytes of one event or two, and the flags that must hold after it. Right Shift is 0x01,
  // left Shift 0x02, Ctrl 0x04 and Alt 0x08.
  struct Step {
    const char* what;
    std::string_view bytes;
    uint8_t flags;
  };
  // Each step starts from the state the one before left, so rows cannot be reordered or removed
  // alone. The modifier number less one is a bit sum: 7 gives 6, Alt and Ctrl; 66 gives 65, Shift
  // with Caps Lock, which adds no flag. Ordinary keys carry the sum too, and that repairs the
  // state when a modifier's own press or release was lost.
  const Step kSteps[] = {
      {"left Shift down", "\033[57441;2u", 0x02},
      {"right Shift down too", "\033[57447;2u", 0x03},
      {"left Shift up", "\033[57441;2:3u", 0x01},
      {"right Shift up", "\033[57447;1:3u", 0x00},
      {"left Ctrl down", "\033[57442;5u", 0x04},
      {"right Ctrl down and up", "\033[57448;5u\033[57448;5:3u", 0x04},
      {"Alt down with Ctrl held", "\033[57443;7u", 0x0C},
      {"Ctrl up", "\033[57442;3:3u", 0x08},
      {"a key with no modifiers: the lost Alt release is made good", "\033[97u", 0x00},
      {"Ctrl-F5 whose Ctrl press went elsewhere", "\033[15;5~", 0x04},
      {"its release without Ctrl", "\033[15;1:3~", 0x00},
      {"AltGr is no Alt", "\033[57453u", 0x00},
      {"Shift with Caps Lock on", "\033[57441;66u", 0x02},
  };
  KeyDecoder d;
  KeyStream s(d);
  // Switched on before the first Feed, as the stream does not follow modifiers by default; the
  // second stream below shows that.
  s.SetModifierTracking(true);
  uint16_t k = 0;
  for (const Step& step : kSteps) {
    s.Feed(step.bytes, 0);
    // Reads the stream dry and drops the keys that some steps yield, such as the a and Ctrl-F5.
    // The flags are compared once all the bytes of the step are used up.
    while (s.Next(kEscTimeoutMs, 0, k)) {
    }
    EXPECT_EQ(s.ShiftFlags(), step.flags) << step.what;
  }
  // Without tracking (no protocol in force) the modifiers are not followed.
  KeyStream off(d);
  // A Shift press, then Ctrl-Up. The press gives no key, so the first Next passes over it to
  // Ctrl-Up. The Ctrl in the sequence still chooses the key, yet it leaves no trace in the flags.
  off.Feed("\033[57441;2u\033[1;5A", 0);
  EXPECT_TRUE(off.Next(kEscTimeoutMs, 0, k));
  EXPECT_EQ(k, Ext(0x8D));
  EXPECT_EQ(off.ShiftFlags(), 0);
}

TEST(KeyDecoder, TheProgressiveProtocolsAnswerIsNoKey) {
  KeyDecoder d;
  KeyStream s(d);
  // Starts at -1, so the 0 found later proves that the answer was written and not just left over.
  int flags = -1;
  EXPECT_FALSE(s.TakeProgressiveAnswer(flags));
  // Two replies and one typed key in a single read: the protocol's flags, the terminal's device
  // attributes, then x. A single Next must get past both replies to the x.
  s.Feed("\033[?0u\033[?62;22cx", 0);
  uint16_t k = 0;
  ASSERT_TRUE(s.Next(kEscTimeoutMs, 0, k));
  EXPECT_EQ(k & 0xFF, 'x');
  ASSERT_TRUE(s.TakeProgressiveAnswer(flags));
  EXPECT_EQ(flags, 0);
  // Taking the answer uses it up, so one reply cannot be counted for two queries.
  EXPECT_FALSE(s.TakeProgressiveAnswer(flags));
}

// A mode's state (the answer to a mode query) is no key, whole or in pieces: before, its
// last letter came through as a typed 'y'.
TEST(KeyDecoder, AModesStateIsNoKey) {
  // The same kind of reply cut at different places. A reply reads "\033[?", the mode, a semicolon,
  // the state, then "$y"; the x after it is a key that must survive.
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    int state;
  };
  const Case kCases[] = {
      {"at once", {"\033[?69;2$yx"}, 2},
      {"cut before its last letter", {"\033[?69;1$", "yx"}, 1},
      {"cut in its numbers", {"\033[?6", "9;0$yx"}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    KeyDecoder d;
    KeyStream s(d);
    uint16_t k = 0;
    int state = -1;
    for (const std::string& piece : c.pieces) {
      s.Feed(piece, 0);
      // Compares addresses, not text, to find the last piece; this works because the loop takes
      // references into the vector itself. After an earlier piece nothing may come out, since at 1
      // ms the fragment is still within its wait.
      if (&piece != &c.pieces.back()) {
        EXPECT_FALSE(s.Next(1, 0, k));
      }
    }
    ASSERT_TRUE(s.Next(kEscTimeoutMs, 0, k));
    EXPECT_EQ(k & 0xFF, 'x');
    EXPECT_FALSE(s.Next(kEscTimeoutMs, 0, k));
    // Asking for a mode that was not reported fails, and it must leave the stored answer for 69 in
    // place, which the next call takes.
    EXPECT_FALSE(s.TakeModeAnswer(7, state));
    ASSERT_TRUE(s.TakeModeAnswer(69, state));
    EXPECT_EQ(state, c.state);
    EXPECT_FALSE(s.TakeModeAnswer(69, state));
  }
}

TEST(KeyDecoder, SgrMouseReportsBecomeMouseEvents) {
  // One report and what it must become. Rows with event false have filler in the fields after it,
  // as the loop leaves before comparing them.
  struct Case {
    const char* what;
    std::string_view bytes;
    // When the bytes arrive. The click count depends on it, so the times of the table must not go
    // backwards.
    int64_t atMs;
    bool event;
    MouseReport::Button button;
    // Cells count from 0 while the reports count from 1: "10;5" is column 9, row 4.
    int col, row, clicks;
    uint8_t shift;
    bool released = false;
  };
  // Presses at 0 and 200 ms on one cell count 1 and 2, and the third at 300 starts again at 1.
  // Another cell also starts at 1, and so does a second press there 650 ms later. In the button
  // number 16 is Ctrl, 32 motion and 64 the wheel. The old form's "\042\052\045" is 34, 42 and 37,
  // less 32 each: button 2, column 10, row 5. Its release code 3 names no button and is reported
  // as Left.
  const Case kCases[] = {
      {"left press", "\033[<0;10;5M", 0, true, MouseReport::Left, 9, 4, 1, 0},
      {"its release", "\033[<0;10;5m", 50, true, MouseReport::Left, 9, 4, 1, 0, true},
      {"second press soon after: double click", "\033[<0;10;5M", 200, true, MouseReport::Left,
       9, 4, 2, 0},
      {"third press: a new single click", "\033[<0;10;5M", 300, true, MouseReport::Left, 9, 4,
       1, 0},
      {"press on another cell", "\033[<0;11;5M", 350, true, MouseReport::Left, 10, 4, 1, 0},
      {"press there again too late", "\033[<0;11;5M", 1000, true, MouseReport::Left, 10, 4, 1,
       0},
      {"right press", "\033[<2;1;1M", 2000, true, MouseReport::Right, 0, 0, 1, 0},
      {"Ctrl-click", "\033[<16;80;25M", 3000, true, MouseReport::Left, 79, 24, 1, 0x04},
      {"wheel up", "\033[<64;3;7M", 4000, true, MouseReport::WheelUp, 2, 6, 1, 0},
      {"wheel down", "\033[<65;3;7M", 4010, true, MouseReport::WheelDown, 2, 6, 1, 0},
      {"motion with a button held", "\033[<32;4;7M", 5000, false, MouseReport::Left, 0, 0, 0, 0},
      {"wheel sideways", "\033[<66;4;7M", 5000, false, MouseReport::Left, 0, 0, 0, 0},
      // The older three-byte form (values plus 32), where SGR reports are not known.
      {"old form: right press", "\033[M\042\052\045", 6000, true, MouseReport::Right, 9, 4, 1,
       0},
      {"old form: the release", "\033[M\043\052\045", 6050, true, MouseReport::Left, 9, 4, 1,
       0, true},
      {"a wheel step has no release", "\033[<64;3;7m", 6060, false, MouseReport::Left, 0, 0, 0, 0},
      {"old form: wheel down", "\033[M\141\041\041", 7000, true, MouseReport::WheelDown, 0, 0,
       1, 0},
  };
  KeyDecoder d;
  // Shared by all the cases, because a double click exists only in relation to the press before
  // it.
  KeyStream s(d);
  s.SetMouse(true);
  for (const Case& c : kCases) {
    s.Feed(c.bytes, c.atMs);
    uint16_t k = 0;
    const bool got = s.Next(c.atMs + kEscTimeoutMs, 0, k);
    ASSERT_EQ(got, c.event) << c.what;
    if (!got) continue;
    // The word in the key queue says just that a mouse event happened; its details are fetched
    // from LastMouse before the next report is read.
    EXPECT_EQ(k, kMouseKeyWord) << c.what;
    const MouseReport& m = s.LastMouse();
    EXPECT_EQ(m.button, c.button) << c.what;
    EXPECT_EQ(m.col, c.col) << c.what;
    EXPECT_EQ(m.row, c.row) << c.what;
    EXPECT_EQ(m.clicks, c.clicks) << c.what;
    EXPECT_EQ(m.shift, c.shift) << c.what;
    EXPECT_EQ(m.released, c.released) << c.what;
  }
  // With the mouse off, the reports vanish and the keys around them stay.
  KeyStream off(d);
  // A click between two letters: both the press and the release must go as a whole, or their
  // digits would show up as typed text.
  off.Feed("a\033[<0;10;5M\033[<0;10;5mb", 0);
  std::vector<uint16_t> keys;
  uint16_t k = 0;
  while (off.Next(kEscTimeoutMs, 0, k)) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<uint16_t>{CharKeyWord('a'), CharKeyWord('b')}));
}

// Pasted text and the strings a terminal sends unasked: what the stream hands on.
TEST(KeyDecoder, PastesAreTextAndUnaskedStringsVanish) {
  constexpr uint16_t S = kPasteStartWord, E = kPasteEndWord, Enter = 0x1C0D;
  // The cast to unsigned comes first, so a char above 127 would not be widened as a negative
  // number where char is signed.
  auto C = [](char c) { return CharKeyWord(static_cast<uint8_t>(c)); };
  struct Case {
    const char* what;
    std::string_view bytes;
    // Complete words in order, brackets included. They are compared exactly, so Enter needs its
    // scan code and the pasted e acute must be a bare 0x82.
    std::vector<uint16_t> keys;
  };
  // Between the brackets only text passes: CR and LF each become an Enter, a Tab becomes a blank,
  // and a cursor or Alt sequence is dropped whole rather than leaving its letters. A control
  // string outside a paste runs to BEL or ST, or breaks off at a new sequence, which is then read
  // normally. Bare "\033]" and "\033P" are still Alt keys, since nothing follows them.
  const Case kCases[] = {
      {"a pasted line", "\033[200~ab c\033[201~", {S, C('a'), C('b'), C(' '), C('c'), E}},
      {"pasted line breaks come as Enter between the brackets",
       "\033[200~ls\r\nrm\033[201~", {S, C('l'), C('s'), Enter, Enter, C('r'), C('m'), E}},
      {"a pasted Tab is a blank", "\033[200~a\tb\033[201~", {S, C('a'), C(' '), C('b'), E}},
      {"keys inside a paste are no keys", "\033[200~a\033[A\033OP\033b\033[201~",
       {S, C('a'), E}},
      {"control codes inside a paste vanish", "\033[200~a\001\033\177b\033[201~",
       {S, C('a'), C('b'), E}},
      {"UTF-8 in a paste", "\033[200~caf\303\251\033[201~", {S, C('c'), C('a'), C('f'), 0x82, E}},
      {"a sequence cut short by the paste's end still ends it", "\033[200~a\033O4\033[201~b",
       {S, C('a'), E, C('b')}},
      {"keys after the paste are keys again", "\033[200~x\033[201~\033[A\r",
       {S, C('x'), E, Ext(0x48), Enter}},
      {"a stray paste end is nothing", "\033[201~q", {C('q')}},
      {"OSC colour reply ended by BEL", "\033]11;rgb:0000/0000/0000\007x", {C('x')}},
      {"OSC ended by ST", "\033]10;rgb:ffff/ffff/ffff\033\\y", {C('y')}},
      {"OSC title holding UTF-8 (a 9Ch byte is no ST)", "\033]2;\303\234x\007q", {C('q')}},
      {"DCS reply", "\033P1+r736d6d=1b5b3f31303334\033\\z", {C('z')}},
      {"APC reply", "\033_Gi=1;OK\033\\a", {C('a')}},
      {"PM string", "\033^note\033\\b", {C('b')}},
      {"a string cut short by a new sequence", "\033]11;rgb\033[A", {Ext(0x48)}},
      {"an unfinished string at the timeout", "\033]11;rgb:00", {}},
      {"ESC ] alone is Alt-]", "\033]", {Ext(0x1B)}},
      {"ESC P alone is Alt-P", "\033P", {Ext(0x19)}},
  };
  KeyDecoder d;
  // Each case gets its own stream, so one that ends with a string or paste open does not affect
  // the following ones.
  for (const Case& c : kCases) EXPECT_EQ(DecodeAll(d, c.bytes), c.keys) << c.what;
  // A string still arriving waits for its end, and so does a paste's closing bracket.
  EXPECT_EQ(d.Decode("\033]11;rgb:00", false).status, KeyDecodeResult::NeedMore);
  // Once text follows ESC P it is a string and no longer Alt-P, so it must wait for its
  // terminator.
  EXPECT_EQ(d.Decode("\033P1+r", false).status, KeyDecodeResult::NeedMore);
}

TEST(KeyDecoder, APasteSplitOverReadsStaysOnePaste) {
  KeyDecoder d;
  KeyStream s(d);
  std::vector<uint16_t> keys;
  uint16_t k = 0;
  // Feeds at one time and drains at another, which allows a pause between the read and the look.
  // Keys gather in one vector over several calls, so the result shows the paste as a whole.
  auto feed = [&](std::string_view bytes, int64_t at, int64_t look) {
    s.Feed(bytes, at);
    while (s.Next(look, 0, k)) keys.push_back(k);
  };
  feed("\033[200~ab", 0, 0);
  // Looked at 40 ms after it came, beyond the 25 ms for Esc. Treating that Esc as a key would
  // break the closing bracket, and the paste would not be seen to end.
  feed("c\033[20", 10, 50);  // the closing bracket's start waits, even past the Esc time
  feed("1~d", 60, 60);
  EXPECT_EQ(keys, (std::vector<uint16_t>{kPasteStartWord, CharKeyWord('a'), CharKeyWord('b'),
                                         CharKeyWord('c'), kPasteEndWord, CharKeyWord('d')}));
  // A paste whose end never comes is over after a pause: typed keys are keys again.
  keys.clear();
  feed("\033[200~x", 1000, 1000);
  // The end word appears though no closing bracket came: the pause, with its limit included,
  // closes the paste before the arrow is decoded. Without this a lost bracket would swallow the
  // typing that follows.
  feed("\033[A", 1000 + kPastePauseMs, 1000 + kPastePauseMs);
  EXPECT_EQ(keys, (std::vector<uint16_t>{kPasteStartWord, CharKeyWord('x'), kPasteEndWord,
                                         Ext(0x48)}));
  // Keys inside a paste that arrive a byte at a time are dropped whole as when they arrive
  // together: F1's "ESC O P" leaves no P behind.
  KeyStream t(d);
  std::vector<uint16_t> one;
  for (char c : std::string_view("\033[200~a\033OP\033[201~")) {
    // The view covers the loop variable, so it is good for this pass only. Everything happens at
    // time 0, so no fragment is settled by a timeout; the stream has to recognise each sequence as
    // its bytes trickle in.
    t.Feed(std::string_view(&c, 1), 0);
    while (t.Next(0, 0, k)) one.push_back(k);
  }
  EXPECT_EQ(one, (std::vector<uint16_t>{kPasteStartWord, CharKeyWord('a'), kPasteEndWord}));
}

TEST(KeyDecoder, OverARemoteLinkEscWaitsLonger) {
  KeyDecoder d;
  KeyStream s(d);
  // Replaces the default wait for this stream. With 50 ms left at 50 the limit is 100 ms; under
  // the default 25 the Esc would have been given out before "[A" arrived, leaving two typed
  // characters.
  s.SetEscTimeout(kRemoteEscTimeoutMs);
  uint16_t k = 0;
  s.Feed("\033", 0);
  EXPECT_FALSE(s.Next(50, 0, k));
  EXPECT_EQ(s.MsUntilTimeout(50), 50);
  s.Feed("[A", 60);  // the rest of an arrow key, 60 ms later
  ASSERT_TRUE(s.Next(60, 0, k));
  EXPECT_EQ(k, Ext(0x48));
  s.Feed("\033", 1000);
  // One millisecond short of the limit there is still no key; at exactly 100 ms there is.
  EXPECT_FALSE(s.Next(1099, 0, k));
  ASSERT_TRUE(s.Next(1100, 0, k));
  EXPECT_EQ(k, 0x011B);
}

// Outside the key protocol the mouse is the one witness of the modifiers: each report (a
// release too) says which are held, until a key comes.
TEST(KeyDecoder, MouseReportsTellTheHeldModifiers) {
  // Bytes and the flags expected after them. The button number carries Shift as 4, Alt as 8 and
  // Ctrl as 16, which become 0x02, 0x08 and 0x04.
  struct Step {
    const char* what;
    std::string_view bytes;
    uint8_t flags;
  };
  // The steps build on each other: the plain x clears the Alt that the click before it reported,
  // because an ordinary key here says nothing of modifiers. In the last row "\044" is 36, less 32
  // leaves 4: Shift with the left button.
  const Step kSteps[] = {
      {"Ctrl-click", "\033[<16;5;25M", 0x04},
      {"its release, Ctrl still held", "\033[<16;5;25m", 0x04},
      {"a release without Ctrl", "\033[<0;5;25m", 0x00},
      {"Alt-click", "\033[<8;5;25M", 0x08},
      {"a key", "x", 0x00},
      {"Shift-click in the old form", "\033[M\044\045\071", 0x02},
  };
  KeyDecoder d;
  KeyStream s(d);
  // Modifier tracking stays off; reading the mouse reports is enough to keep these flags up to
  // date.
  s.SetMouse(true);
  uint16_t k = 0;
  for (const Step& step : kSteps) {
    s.Feed(step.bytes, 0);
    while (s.Next(kEscTimeoutMs, 0, k)) {
    }
    EXPECT_EQ(s.ShiftFlags(), step.flags) << step.what;
  }
}

// A terminal of 8-bit characters (a Latin-1 locale) types its accented letters as single
// high bytes: characters there, while a UTF-8 terminal's lone high byte stays Alt.
TEST(KeyDecoder, HighBytesOfAnEightBitTerminalAreCharacters) {
  struct Case {
    const char* what;
    std::string_view bytes;
    bool eightBit;
    uint16_t key;
  };
  // The byte 0xE9 appears under both settings. As Latin-1 it is e acute, 0x82 in code page 437;
  // otherwise its high bit is taken as Alt, and 0xE9 less 0x80 is 0x69, the letter i. The two-byte
  // row shows that UTF-8 still decodes when the setting is off.
  const Case kCases[] = {
      {"e acute in Latin-1", "\351", true, 0x82},
      {"u umlaut in Latin-1", "\374", true, 0x81},
      {"a non-breaking space in Latin-1 is CP437's FFh", "\240", true, 0xFF},
      {"the same byte from a UTF-8 terminal is Alt-i", "\351", false, Ext(0x17)},
      {"UTF-8 e acute", "\303\251", false, 0x82},
  };
  for (const Case& c : kCases) {
    KeyDecoder d;
    // The setting belongs to the decoder and not to a stream, so each case makes its own decoder
    // and sets it before any byte is decoded.
    d.SetEightBitText(c.eightBit);
    const std::vector<uint16_t> keys = DecodeAll(d, c.bytes);
    ASSERT_EQ(keys.size(), 1u) << c.what;
    ExpectKey(keys[0], c.key, c.what);
  }
}

}  // namespace
}  // namespace quim
