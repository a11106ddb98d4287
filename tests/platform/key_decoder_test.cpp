#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quim {
namespace {

constexpr uint16_t Ext(uint8_t scan) { return ExtKey(scan); }
constexpr uint16_t Ch(uint8_t c) { return c; }
// Shift states the Linux console reports (BIOS bits): it tells the modifiers its bytes lack.
constexpr uint8_t kShift = 0x02, kCtrl = 0x04;

struct Row {
  const char* terminal;
  const char* key;
  std::string_view bytes;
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
  KeyStream s(d);
  s.Feed(bytes, 0);
  std::vector<uint16_t> keys;
  uint16_t k = 0;
  while (s.Next(kEscTimeoutMs, host, k)) keys.push_back(k);
  return keys;
}

void ExpectKey(uint16_t got, uint16_t expect, const std::string& what) {
  if ((expect & 0xFF) != 0) EXPECT_EQ(got & 0xFF, expect & 0xFF) << what;
  else EXPECT_EQ(got, expect) << what << std::hex << " got " << got;
}

TEST(KeyDecoder, TerminalSequencesBecomePcKeys) {
  KeyDecoder d;
  for (const Row& r : kRows) {
    const std::string what = std::string(r.terminal) + " " + r.key;
    std::vector<uint16_t> keys = DecodeAll(d, r.bytes, r.hostShift);
    ASSERT_EQ(keys.size(), 1u) << what;
    ExpectKey(keys[0], r.expect, what);
    // A complete sequence needs no wait, except where it could be the start of a longer one.
    KeyDecodeResult now = d.Decode(r.bytes, false, r.hostShift);
    if (r.bytes != "\033" && r.bytes != "\341") {
      EXPECT_EQ(now.status, KeyDecodeResult::Key) << what;
      EXPECT_EQ(now.used, r.bytes.size()) << what;
    }
  }
}

TEST(KeyDecoder, PrefixesWaitForMoreBytes) {
  KeyDecoder d;
  for (std::string_view p : {"\033", "\033[", "\033[1;5", "\033O", "\033[[", "\303", "\342\225",
                             "\033\033", "\033[15"}) {
    EXPECT_EQ(d.Decode(p, false).status, KeyDecodeResult::NeedMore) << p.size();
  }
  EXPECT_EQ(d.Decode("\033O", true).key, Ext(0x18));   // Alt-O
  EXPECT_EQ(d.Decode("\033[", true).key, Ext(0x1A));   // Alt-[
  EXPECT_EQ(d.Decode("\033\033", true).key, 0x011B);   // Esc, then another
}

TEST(KeyDecoder, BurstsSplitIntoKeysAndUnknownSequencesVanish) {
  KeyDecoder d;
  const std::vector<uint16_t> keys = DecodeAll(d, "ab\033[A\033[200~\033[<0;3;4Mc\033x\033");
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_EQ(keys[0] & 0xFF, 'a');
  EXPECT_EQ(keys[1] & 0xFF, 'b');
  EXPECT_EQ(keys[2], Ext(0x48));
  EXPECT_EQ(keys[3] & 0xFF, 'c');
  EXPECT_EQ(keys[4], Ext(0x2D));
  EXPECT_EQ(keys[5], 0x011B);
  // Esc followed by a byte that makes no Alt key: Esc, then the byte.
  const std::vector<uint16_t> two = DecodeAll(d, "\033!");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], 0x011B);
  EXPECT_EQ(two[1] & 0xFF, '!');
}

TEST(KeyDecoder, LoneEscIsEscAfterTheTimeout) {
  KeyDecoder d;
  KeyStream s(d);
  uint16_t k = 0;
  s.Feed("\033", 1000);
  EXPECT_FALSE(s.Next(1010, 0, k));
  EXPECT_EQ(s.MsUntilTimeout(1010), 15);
  EXPECT_TRUE(s.Next(1025, 0, k));
  EXPECT_EQ(k, 0x011B);
  EXPECT_EQ(s.MsUntilTimeout(1025), -1);

  // A sequence split over two reads within the timeout is one key.
  s.Feed("\033[1", 2000);
  EXPECT_FALSE(s.Next(2005, 0, k));
  s.Feed("5;2~", 2010);
  EXPECT_TRUE(s.Next(2010, 0, k));
  EXPECT_EQ(k, Ext(0x58));

  // An Esc that sat past the timeout stays Esc even when a letter arrives before we look.
  s.Feed("\033", 3000);
  s.Feed("x", 3040);
  EXPECT_TRUE(s.Next(3040, 0, k));
  EXPECT_EQ(k, 0x011B);
  EXPECT_TRUE(s.Next(3040, 0, k));
  EXPECT_EQ(k & 0xFF, 'x');
}

TEST(KeyDecoder, DescriptionSequencesOnlyWhereTheBuiltInFormsDoNotKnowThem) {
  KeyDecoder d;
  d.AddSequence("\033[99z", FunctionKeyWord(1, 1));
  d.AddSequence("\033[25~", FunctionKeyWord(1, 1));  // kf13 of the console's description
  EXPECT_EQ(DecodeAll(d, "\033[99z"), std::vector<uint16_t>{Ext(0x54)});
  EXPECT_EQ(DecodeAll(d, "\033[25~"), std::vector<uint16_t>{Ext(0x56)});  // what it sends: Shift-F3
}

}  // namespace
}  // namespace quim
