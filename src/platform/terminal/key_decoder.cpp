#include "platform/terminal/key_decoder.h"

#include <algorithm>

#include "platform/cp437.h"

namespace quim {
namespace {

// The keys that arrive as sequences, and what a PC keyboard gives for each with
// no modifier, Shift, Ctrl and Alt.
enum Base : uint8_t {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel, kTab, kEnter,
  kBaseCount
};

struct PcCodes {
  uint16_t plain, shift, ctrl, alt;
};

constexpr PcCodes E4(uint8_t p, uint8_t s, uint8_t c, uint8_t a) {
  return {ExtKey(p), ExtKey(s), ExtKey(c), ExtKey(a)};
}

constexpr PcCodes kCodes[kBaseCount] = {
    E4(0x3B, 0x54, 0x5E, 0x68), E4(0x3C, 0x55, 0x5F, 0x69), E4(0x3D, 0x56, 0x60, 0x6A),
    E4(0x3E, 0x57, 0x61, 0x6B), E4(0x3F, 0x58, 0x62, 0x6C), E4(0x40, 0x59, 0x63, 0x6D),
    E4(0x41, 0x5A, 0x64, 0x6E), E4(0x42, 0x5B, 0x65, 0x6F), E4(0x43, 0x5C, 0x66, 0x70),
    E4(0x44, 0x5D, 0x67, 0x71), E4(0x85, 0x87, 0x89, 0x8B), E4(0x86, 0x88, 0x8A, 0x8C),
    E4(0x47, 0x47, 0x77, 0x97),  // Home
    E4(0x48, 0x48, 0x8D, 0x98),  // Up
    E4(0x49, 0x49, 0x84, 0x99),  // PgUp
    E4(0x4B, 0x4B, 0x73, 0x9B),  // Left
    E4(0x4D, 0x4D, 0x74, 0x9D),  // Right
    E4(0x4F, 0x4F, 0x75, 0x9F),  // End
    E4(0x50, 0x50, 0x91, 0xA0),  // Down
    E4(0x51, 0x51, 0x76, 0xA1),  // PgDn
    E4(0x52, 0x52, 0x92, 0xA2),  // Ins
    E4(0x53, 0x53, 0x93, 0xA3),  // Del
    {0x0F09, ExtKey(0x0F), ExtKey(0x94), ExtKey(0xA5)},  // Tab
    {0x1C0D, 0x1C0D, 0x1C0A, ExtKey(0x1C)},              // Enter
};

// Modifier bits as xterm counts them (parameter - 1).
enum : uint8_t { kModShift = 1, kModAlt = 2, kModCtrl = 4, kModMeta = 8 };

uint8_t ModsFromParam(int param) {
  if (param < 2) return 0;
  uint8_t m = static_cast<uint8_t>((param - 1) & 0x0F);
  if (m & kModMeta) m = static_cast<uint8_t>((m & ~kModMeta) | kModAlt);
  return m;
}

uint8_t ModsFromHost(uint8_t shiftFlags) {
  uint8_t m = 0;
  if (shiftFlags & 0x03) m |= kModShift;
  if (shiftFlags & 0x04) m |= kModCtrl;
  if (shiftFlags & 0x08) m |= kModAlt;
  return m;
}

// The BIOS gives Alt the first say, then Ctrl, then Shift.
uint16_t PcCode(Base base, uint8_t mods) {
  const PcCodes& c = kCodes[base];
  if (mods & kModAlt) return c.alt;
  if (mods & kModCtrl) return c.ctrl;
  if (mods & kModShift) return c.shift;
  return c.plain;
}

// "CSI n ~" numbers: VT220/xterm, the Linux console and rxvt. The Linux console and rxvt
// send their F13-F20 for Shift-F3 to Shift-F10.
struct TildeKey {
  int number;
  Base base;
  uint8_t mods;
};
constexpr TildeKey kTilde[] = {
    {1, kHome, 0},  {2, kIns, 0},   {3, kDel, 0},   {4, kEnd, 0},   {5, kPgUp, 0},
    {6, kPgDn, 0},  {7, kHome, 0},  {8, kEnd, 0},   {11, kF1, 0},   {12, kF2, 0},
    {13, kF3, 0},   {14, kF4, 0},   {15, kF5, 0},   {17, kF6, 0},   {18, kF7, 0},
    {19, kF8, 0},   {20, kF9, 0},   {21, kF10, 0},  {23, kF11, 0},  {24, kF12, 0},
    {25, kF3, kModShift}, {26, kF4, kModShift}, {28, kF5, kModShift}, {29, kF6, kModShift},
    {31, kF7, kModShift}, {32, kF8, kModShift}, {33, kF9, kModShift}, {34, kF10, kModShift},
};

// Final letters of "CSI 1;m X" and "SS3 X".
bool LetterKey(char c, Base& base) {
  switch (c) {
    case 'A': base = kUp; return true;
    case 'B': base = kDown; return true;
    case 'C': base = kRight; return true;
    case 'D': base = kLeft; return true;
    case 'H': base = kHome; return true;
    case 'F': base = kEnd; return true;
    case 'P': base = kF1; return true;
    case 'Q': base = kF2; return true;
    case 'R': base = kF3; return true;
    case 'S': base = kF4; return true;
    default: return false;
  }
}

// US-layout scan codes of the printable ASCII characters 20h-7Eh.
constexpr uint8_t kAsciiScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34,
    0x35,  // space ! " # $ % & ' ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,  // 0-9
    0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, 0x03,                    // : ; < = > ? @
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // A-Z
    0x1A, 0x2B, 0x1B, 0x07, 0x0C, 0x29,                                            // [ \ ] ^ _ `
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // a-z
    0x1A, 0x2B, 0x1B, 0x29,                                                        // { | } ~
};

uint8_t LetterScan(char c) { return kAsciiScan[c - 0x20]; }

// Alt with a plain key, as an enhanced PC keyboard reports it.
bool AltKey(uint8_t c, uint16_t& key) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    key = ExtKey(LetterScan(static_cast<char>(c)));
    return true;
  }
  if (c >= '1' && c <= '9') {
    key = ExtKey(static_cast<uint8_t>(0x78 + (c - '1')));
    return true;
  }
  switch (c) {
    case '0': key = ExtKey(0x81); return true;
    case '-': key = ExtKey(0x82); return true;
    case '=': key = ExtKey(0x83); return true;
    case 0x7F: case 0x08: key = ExtKey(0x0E); return true;
    case 0x0D: key = ExtKey(0x1C); return true;
    case 0x09: key = ExtKey(0x0F); return true;  // the Linux console's Shift-Tab is Meta-Tab
    case '[': key = ExtKey(0x1A); return true;
    case ']': key = ExtKey(0x1B); return true;
    case ';': key = ExtKey(0x27); return true;
    case '\'': key = ExtKey(0x28); return true;
    case '`': key = ExtKey(0x29); return true;
    case '\\': key = ExtKey(0x2B); return true;
    case ',': key = ExtKey(0x33); return true;
    case '.': key = ExtKey(0x34); return true;
    case '/': key = ExtKey(0x35); return true;
    default: return false;
  }
}

KeyDecodeResult Make(KeyDecodeResult::Status status, std::size_t used, uint16_t key) {
  KeyDecodeResult r;
  r.status = status;
  r.used = used;
  r.key = key;
  return r;
}
KeyDecodeResult MakeKey(std::size_t used, uint16_t key) {
  return Make(KeyDecodeResult::Key, used, key);
}
KeyDecodeResult MakeSkip(std::size_t used) { return Make(KeyDecodeResult::Skip, used, 0); }
KeyDecodeResult MakeNeedMore() { return Make(KeyDecodeResult::NeedMore, 0, 0); }

// BIOS shift bits of xterm's modifier bits.
uint8_t BiosShift(uint8_t mods) {
  uint8_t f = 0;
  if (mods & kModShift) f |= 0x02;
  if (mods & kModCtrl) f |= 0x04;
  if (mods & kModAlt) f |= 0x08;
  return f;
}

// A key event that also tells the modifiers held with it.
KeyDecodeResult MakeEvent(std::size_t used, uint16_t key, uint8_t mods, bool released) {
  KeyDecodeResult r = released ? MakeSkip(used) : MakeKey(used, key);
  r.modsKnown = true;
  r.heldShift = BiosShift(mods);
  r.released = released;
  return r;
}

// Parameters of a CSI sequence: fields separated by ';', each with sub-fields after ':'.
struct CsiFields {
  static constexpr int kFields = 4, kSubs = 4;
  int v[kFields][kSubs];
  int At(int field, int sub = 0) const { return v[field][sub]; }
};

// The modifier keys of the progressive protocol (its private-use code points).
uint8_t ModifierKeyBit(int code) {
  switch (code) {
    case 57441: return kHeldLeftShift;
    case 57447: return kHeldRightShift;
    case 57442: return kHeldLeftCtrl;
    case 57448: return kHeldRightCtrl;
    case 57443: case 57446: return kHeldLeftAlt;   // Alt, Meta
    case 57449: case 57452: return kHeldRightAlt;
    default: return 0;
  }
}

// What Shift makes of an unshifted key of the US layout, where the terminal gave no text.
int UsShifted(int c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  static constexpr std::string_view kFrom = "1234567890-=[]\\;',./`";
  static constexpr std::string_view kTo = "!@#$%^&*()_+{}|:\"<>?~";
  const std::size_t at = c < 128 ? kFrom.find(static_cast<char>(c)) : std::string_view::npos;
  return at == std::string_view::npos ? c : kTo[at];
}

constexpr uint16_t kNoKey = 0xFFFF;

// A key given by its Unicode code point (the "CSI code;mods u" and "CSI 27;mods;code ~"
// forms): shifted and text are the alternate and associated-text fields (-1 when absent).
uint16_t UnicodeKey(int code, uint8_t mods, int shifted, int text, bool capsLock) {
  switch (code) {
    case 13: return PcCode(kEnter, mods);
    case 9: return PcCode(kTab, mods);
    case 8: case 127:  // the terminal's Backspace; with Ctrl it is DOS 127 as Ctrl-H is
      if (mods & kModAlt) return ExtKey(0x0E);
      return (mods & kModCtrl) ? 0x0E7F : 0x0E08;
    case 27: return kKeyEsc;
    default: break;
  }
  if (code >= 57399 && code <= 57416) {  // the keypad's characters and Enter
    static constexpr std::string_view kPad = "0123456789./*-+\r=,";
    const char c = kPad[static_cast<std::size_t>(code - 57399)];
    return c == '\r' ? PcCode(kEnter, mods) : CharKeyWord(static_cast<uint8_t>(c));
  }
  if (code >= 57417 && code <= 57426) {  // the keypad's cursor block
    constexpr Base kNav[] = {kLeft, kRight, kUp, kDown, kPgUp, kPgDn, kHome, kEnd, kIns, kDel};
    return PcCode(kNav[code - 57417], mods);
  }
  if (code < 32 || code >= 57344 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
    return kNoKey;  // locks, media keys, F13 and beyond: nothing on a PC keyboard
  const int lower = (code >= 'A' && code <= 'Z') ? code + 32 : code;
  if ((mods & kModAlt) && lower < 128) {
    uint16_t k = 0;
    if (AltKey(static_cast<uint8_t>(lower), k)) return k;
  }
  if ((mods & kModCtrl) && lower < 128) {
    if (lower == 'h') return 0x0E7F;  // as the byte Ctrl-H is: DOS 127
    if (lower >= 'a' && lower <= 'z') return CharKeyWord(static_cast<uint8_t>(lower - 'a' + 1));
    switch (lower) {
      case '@': case '2': return ExtKey(0x03);
      case '[': return CharKeyWord(27);
      case '\\': return CharKeyWord(28);
      case ']': return CharKeyWord(29);
      case '^': case '6': return CharKeyWord(30);
      case '_': case '-': return CharKeyWord(31);
      default: break;
    }
  }
  int cp = code;
  if (text >= 32) {
    cp = text;
  } else if (mods & kModShift) {
    cp = shifted >= 32 ? shifted : UsShifted(code);
  } else if (capsLock && lower >= 'a' && lower <= 'z') {
    cp = lower - 32;
  }
  return CharKeyWord(UnicodeToCp437(static_cast<char32_t>(cp)));
}

// "CSI code;mods:event;text u", and xterm's "CSI 27;mods;code ~".
KeyDecodeResult UnicodeEvent(std::size_t used, int code, int modsParam, int event, int shifted,
                             int text, uint8_t extraMods) {
  const uint8_t mods = static_cast<uint8_t>(extraMods | ModsFromParam(modsParam));
  const bool released = event == 3;
  if (const uint8_t bit = ModifierKeyBit(code); bit != 0) {
    KeyDecodeResult r = MakeEvent(used, 0, mods, true);
    r.modifierKey = bit;
    r.released = released;
    return r;
  }
  const bool capsLock = modsParam >= 2 && ((modsParam - 1) & 64) != 0;
  const uint16_t key = UnicodeKey(code, mods, shifted, text, capsLock);
  if (key == kNoKey) {
    KeyDecodeResult r = MakeEvent(used, 0, mods, true);
    r.released = released;
    return r;
  }
  return MakeEvent(used, key, mods, released);
}

// "CSI < button;col;row M" (press) or "... m" (release); motion is not asked for.
KeyDecodeResult MouseEvent(std::size_t used, const CsiFields& f, char fin) {
  const int b = f.At(0), x = f.At(1), y = f.At(2);
  KeyDecodeResult r = MakeSkip(used);
  MouseReport& m = r.mouse;
  // Every report, a release too, tells which modifiers are held now.
  if (b >= 0) {
    m.shift = static_cast<uint8_t>(((b & 4) ? 0x02 : 0) | ((b & 16) ? 0x04 : 0) | ((b & 8) ? 0x08 : 0));
    r.mouseMods = true;
  }
  if (b < 0 || x < 1 || y < 1 || (b & 32)) return r;  // motion
  if (fin != 'M') {  // a release: which button, where (the old form names none: the left)
    if (b & 64) return r;
    m.button = (b & 3) == 3 ? MouseReport::Left : static_cast<MouseReport::Button>(b & 3);
    m.col = x - 1;
    m.row = y - 1;
    m.released = true;
    r.status = KeyDecodeResult::Mouse;
    return r;
  }
  if (b & 64) {
    if ((b & 3) > 1) return r;  // sideways
    m.button = (b & 3) == 0 ? MouseReport::WheelUp : MouseReport::WheelDown;
  } else {
    if ((b & 3) == 3) return r;
    m.button = static_cast<MouseReport::Button>(b & 3);
  }
  m.col = x - 1;
  m.row = y - 1;
  r.status = KeyDecodeResult::Mouse;
  return r;
}

// The older form "CSI M" and three bytes (button, column, row, each plus 32), from a
// terminal that knows the button reports but not their SGR form (the Linux console).
KeyDecodeResult X10Mouse(std::string_view b, std::size_t at, bool final) {
  if (b.size() < at + 3) return final ? MakeSkip(b.size()) : MakeNeedMore();
  CsiFields f;
  const int button = static_cast<uint8_t>(b[at]) - 32;
  f.v[0][0] = button;
  f.v[1][0] = static_cast<uint8_t>(b[at + 1]) - 32;
  f.v[2][0] = static_cast<uint8_t>(b[at + 2]) - 32;
  return MouseEvent(at + 3, f, (button & 3) == 3 && !(button & 64) ? 'm' : 'M');
}

// "CSI ..." starting at b[start] (just after ESC [). extraMods: Alt from a doubled ESC.
KeyDecodeResult ParseCsi(std::string_view b, std::size_t start, bool final, uint8_t extraMods,
                         uint8_t hostMods) {
  const std::size_t n = b.size();
  std::size_t i = start;
  if (i >= n) {
    if (!final) return MakeNeedMore();
    uint16_t k = 0;
    AltKey('[', k);
    return MakeKey(start, k);
  }
  if (b[i] == '[') {  // Linux console F1-F5
    if (i + 1 >= n) return final ? MakeSkip(n) : MakeNeedMore();
    char c = b[i + 1];
    if (c >= 'A' && c <= 'E') {
      Base base = static_cast<Base>(kF1 + (c - 'A'));
      return MakeKey(i + 2, PcCode(base, static_cast<uint8_t>(extraMods | hostMods)));
    }
    return MakeSkip(i + 2);
  }
  char marker = 0;  // private forms: replies and mouse reports, not keys
  if (b[i] == '<' || b[i] == '=' || b[i] == '>' || b[i] == '?') marker = b[i++];
  CsiFields f;
  for (auto& field : f.v)
    for (int& sub : field) sub = -1;
  int field = 0, sub = 0;
  bool intermediate = false;
  for (; i < n; ++i) {
    char c = b[i];
    if (i - start > 64) return MakeSkip(i);  // runaway garbage
    if (c >= '0' && c <= '9') {
      if (field < CsiFields::kFields && sub < CsiFields::kSubs) {
        int& v = f.v[field][sub];
        v = std::min(9999999, std::max(0, v) * 10 + (c - '0'));
      }
    } else if (c == ';') {
      ++field;
      sub = 0;
    } else if (c == ':') {
      ++sub;
    } else if (c >= 0x20 && c <= 0x2F && c != '$') {
      intermediate = true;
    } else {
      break;
    }
  }
  if (i >= n) return final ? MakeSkip(n) : MakeNeedMore();
  const char fin = b[i];
  const std::size_t used = i + 1;
  if (!((fin >= 0x40 && fin <= 0x7E) || fin == '$')) return MakeSkip(i);  // cut short
  if (intermediate) return MakeSkip(used);
  if (marker == '<' && (fin == 'M' || fin == 'm')) return MouseEvent(used, f, fin);
  if (marker == 0 && fin == 'M' && used == start + 1) return X10Mouse(b, used, final);
  // A private mode's state (DECRPM): "CSI ? mode ; state $ y".
  if (marker == '?' && fin == '$') {
    if (used >= n) return final ? MakeSkip(n) : MakeNeedMore();
    if (b[used] != 'y') return MakeSkip(used);
    KeyDecodeResult r = MakeSkip(used + 1);
    r.status = KeyDecodeResult::Reply;
    r.replyMode = f.At(0);
    r.replyModeState = f.At(1);
    return r;
  }
  if (marker == '?' && fin == 'u') {
    KeyDecodeResult r = MakeSkip(used);
    r.status = KeyDecodeResult::Reply;
    r.replyFlags = std::max(0, f.At(0));
    return r;
  }
  if (marker != 0) return MakeSkip(used);

  if (fin == '~' && (f.At(0) == 200 || f.At(0) == 201) && f.At(1) < 0) {
    KeyDecodeResult r = MakeSkip(used);
    r.status = f.At(0) == 200 ? KeyDecodeResult::PasteStart : KeyDecodeResult::PasteEnd;
    return r;
  }
  const int event = f.At(1, 1);
  if (fin == 'u')
    return UnicodeEvent(used, f.At(0), f.At(1), event, f.At(0, 1), f.At(2), extraMods);
  if (fin == '~' && f.At(0) == 27 && f.At(2) >= 0)
    return UnicodeEvent(used, f.At(2), f.At(1), event, -1, -1, extraMods);

  const bool explicitMods = f.At(1) >= 0;
  uint8_t mods = static_cast<uint8_t>(extraMods | (explicitMods ? ModsFromParam(f.At(1)) : 0));
  const bool released = event == 3;
  Base base;
  if (fin == '~' || fin == '^' || fin == '$' || fin == '@') {
    const TildeKey* hit = nullptr;
    for (const TildeKey& t : kTilde)
      if (t.number == f.At(0)) hit = &t;
    if (hit == nullptr) return MakeSkip(used);
    base = hit->base;
    const uint8_t given = mods;
    mods |= hit->mods;
    if (fin == '^') mods |= kModCtrl;
    if (fin == '$') mods |= kModShift;
    if (fin == '@') mods |= kModCtrl | kModShift;
    if (!explicitMods && fin == '~') {
      // The Linux console sends F11/F12's bytes for Shift-F1/F2.
      if ((hostMods & kModShift) && (base == kF11 || base == kF12) && hit->mods == 0)
        base = base == kF11 ? kF1 : kF2;
      mods |= hostMods;
    }
    return MakeEvent(used, PcCode(base, mods), given, released);
  }
  if (fin == 'Z') return MakeKey(used, PcCode(kTab, static_cast<uint8_t>(mods | kModShift)));
  if (LetterKey(fin, base)) {
    const uint8_t given = mods;
    if (!explicitMods) mods |= hostMods;
    return MakeEvent(used, PcCode(base, mods), given, released);
  }
  return MakeSkip(used);
}

// "SS3 ..." starting at b[start] (just after ESC O).
KeyDecodeResult ParseSs3(std::string_view b, std::size_t start, bool final, uint8_t extraMods,
                         uint8_t hostMods) {
  const std::size_t n = b.size();
  std::size_t i = start;
  uint16_t altO = 0;
  AltKey('O', altO);
  if (i >= n) return final ? MakeKey(start, altO) : MakeNeedMore();
  uint8_t mods = extraMods;
  bool explicitMods = false;
  if (b[i] >= '2' && b[i] <= '9') {  // older xterm and konsole: ESC O 5 P
    mods |= ModsFromParam(b[i] - '0');
    explicitMods = true;
    ++i;
    if (i >= n) return final ? MakeSkip(n) : MakeNeedMore();
  }
  const char c = b[i];
  const std::size_t used = i + 1;
  Base base;
  if (LetterKey(c, base)) {
    if (!explicitMods) mods |= hostMods;
    return MakeKey(used, PcCode(base, mods));
  }
  if (c >= 'a' && c <= 'd') {  // rxvt: Ctrl with the cursor keys
    const Base cursor[4] = {kUp, kDown, kRight, kLeft};
    return MakeKey(used, PcCode(cursor[c - 'a'], static_cast<uint8_t>(mods | kModCtrl)));
  }
  if (c == 'M') return MakeKey(used, PcCode(kEnter, mods));
  // The keypad in application mode.
  static constexpr std::string_view kPad = "*+,-./0123456789";  // ESC O j .. ESC O y
  if (c >= 'j' && c <= 'y') return MakeKey(used, CharKeyWord(static_cast<uint8_t>(kPad[c - 'j'])));
  if (c == 'X') return MakeKey(used, CharKeyWord('='));
  // An unknown final byte goes with its sequence; an Esc starts the next one.
  if (explicitMods) return MakeSkip(c == '\033' ? i : used);
  return MakeKey(start, altO);  // Alt-O, then the byte on its own
}

// A UTF-8 character at the start of b, or the lead byte as an 8th-bit Alt key.
KeyDecodeResult ParseHigh(std::string_view b, bool final) {
  const auto lead = static_cast<uint8_t>(b[0]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) { len = 2; cp = lead & 0x1F; }
  else if (lead >= 0xE0 && lead <= 0xEF) { len = 3; cp = lead & 0x0F; }
  else if (lead >= 0xF0 && lead <= 0xF4) { len = 4; cp = lead & 0x07; }
  bool valid = len != 0;
  for (std::size_t k = 1; valid && k < len; ++k) {
    if (k >= b.size()) {
      if (!final) return MakeNeedMore();
      valid = false;
      break;
    }
    const auto cont = static_cast<uint8_t>(b[k]);
    if ((cont & 0xC0) != 0x80) valid = false;
    cp = (cp << 6) | (cont & 0x3F);
  }
  if (valid) {
    const char32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) valid = false;
  }
  if (valid) return MakeKey(len, CharKeyWord(UnicodeToCp437(cp)));
  uint16_t k = 0;
  if (AltKey(lead & 0x7F, k)) return MakeKey(1, k);
  return MakeSkip(1);
}

// "ESC ]" (OSC), "ESC P" (DCS), "ESC _" (APC), "ESC ^" (PM): strings a
// terminal sends of its own (colour reports, replies to another program's questions) up to
// BEL or "ESC \". Skipped whole; cut short where another ESC starts something new, and at
// the timeout. Alone they are the Alt keys they also are.
bool StringIntroducer(uint8_t c) { return c == ']' || c == 'P' || c == '_' || c == '^'; }

KeyDecodeResult ControlString(std::string_view b, bool final) {
  constexpr std::size_t kLongest = 4096;
  if (b.size() == 2) {
    if (!final) return MakeNeedMore();
    uint16_t k = 0;
    return AltKey(static_cast<uint8_t>(b[1]), k) ? MakeKey(2, k) : MakeKey(1, kKeyEsc);
  }
  for (std::size_t i = 2; i < b.size(); ++i) {
    if (b[i] == '\a') return MakeSkip(i + 1);
    if (b[i] == 0x1B) {
      if (i + 1 >= b.size()) return final ? MakeSkip(b.size()) : MakeNeedMore();
      return MakeSkip(b[i + 1] == '\\' ? i + 2 : i);
    }
    if (i >= kLongest) return MakeSkip(i);
  }
  return final ? MakeSkip(b.size()) : MakeNeedMore();
}

KeyDecodeResult DecodeBuiltIn(std::string_view b, bool final, uint8_t hostShift) {
  if (b.empty()) return MakeNeedMore();
  const uint8_t hostMods = ModsFromHost(hostShift);
  const auto c = static_cast<uint8_t>(b[0]);
  if (c == 0x1B) {
    if (b.size() == 1) return final ? MakeKey(1, kKeyEsc) : MakeNeedMore();
    const auto c1 = static_cast<uint8_t>(b[1]);
    if (c1 == '[') return ParseCsi(b, 2, final, 0, hostMods);
    if (c1 == 'O') return ParseSs3(b, 2, final, 0, hostMods);
    if (StringIntroducer(c1)) return ControlString(b, final);
    if (c1 == 0x1B) {  // rxvt sends Alt with a special key as a doubled ESC
      if (b.size() == 2) return final ? MakeKey(1, kKeyEsc) : MakeNeedMore();
      if (b[2] == '[' || b[2] == 'O') {
        KeyDecodeResult r = b[2] == '[' ? ParseCsi(b, 3, final, kModAlt, hostMods)
                                        : ParseSs3(b, 3, final, kModAlt, hostMods);
        if (r.status == KeyDecodeResult::NeedMore) return r;
        if (r.status == KeyDecodeResult::Key && r.used > 3) return r;
      }
      return MakeKey(1, kKeyEsc);
    }
    uint16_t k = 0;
    if (AltKey(c1, k)) return MakeKey(2, k);
    return MakeKey(1, kKeyEsc);  // Esc, then the byte on its own
  }
  switch (c) {
    case 0x00: return MakeKey(1, ExtKey(0x03));         // Ctrl-@ as the BIOS reports it
    case 0x08: return MakeKey(1, 0x0E7F);               // Ctrl-H / Ctrl-Backspace
    case 0x09: return MakeKey(1, PcCode(kTab, hostMods));
    case 0x0A: return MakeKey(1, 0x1C0A);               // Ctrl-J / Ctrl-Enter
    case 0x7F: return MakeKey(1, 0x0E08);               // Backspace
    default: break;
  }
  if (c < 0x80) return MakeKey(1, CharKeyWord(c));
  return ParseHigh(b, final);
}

}  // namespace

uint16_t CharKeyWord(uint8_t ch) {
  uint8_t scan = 0;
  if (ch >= 0x20 && ch <= 0x7E) scan = kAsciiScan[ch - 0x20];
  else if (ch >= 1 && ch <= 26) scan = LetterScan(static_cast<char>('a' + ch - 1));
  switch (ch) {
    case 0x08: case 0x7F: scan = 0x0E; break;
    case 0x09: scan = 0x0F; break;
    case 0x0A: case 0x0D: scan = 0x1C; break;
    case 0x1B: scan = 0x01; break;
    case 0x1C: scan = 0x2B; break;
    case 0x1D: scan = 0x1B; break;
    case 0x1E: scan = 0x07; break;
    case 0x1F: scan = 0x0C; break;
    default: break;
  }
  return static_cast<uint16_t>(scan << 8 | ch);
}

uint16_t FunctionKeyWord(int number, int group) {
  if (number < 1 || number > 12) return 0;
  const PcCodes& c = kCodes[kF1 + number - 1];
  switch (group) {
    case 1: return c.shift;
    case 2: return c.ctrl;
    case 3: return c.alt;
    default: return c.plain;
  }
}

void KeyDecoder::AddSequence(std::string_view bytes, uint16_t key) {
  if (bytes.empty()) return;
  KeyDecodeResult known = DecodeBuiltIn(bytes, true, 0);
  if (known.status == KeyDecodeResult::Key && known.used == bytes.size()) return;
  for (auto& e : extras_)
    if (e.first == bytes) return;
  extras_.emplace_back(std::string(bytes), key);
}

KeyDecodeResult KeyDecoder::Decode(std::string_view bytes, bool final, uint8_t hostShift) const {
  const std::pair<std::string, uint16_t>* best = nullptr;
  bool longer = false;
  for (const auto& e : extras_) {
    if (bytes.substr(0, e.first.size()) == e.first) {
      if (best == nullptr || e.first.size() > best->first.size()) best = &e;
    } else if (e.first.size() > bytes.size() && e.first.compare(0, bytes.size(), bytes) == 0) {
      longer = true;
    }
  }
  if (longer && !final) return MakeNeedMore();
  if (best != nullptr) return MakeKey(best->first.size(), best->second);
  if (eightBit_ && !bytes.empty() && static_cast<uint8_t>(bytes[0]) >= 0xA0)
    return MakeKey(1, CharKeyWord(UnicodeToCp437(static_cast<uint8_t>(bytes[0]))));
  return DecodeBuiltIn(bytes, final, hostShift);
}

void KeyStream::Feed(std::string_view bytes, int64_t nowMs) {
  if (bytes.empty()) return;
  // A paste whose end never came (a terminal that lost it) ends at a pause, so that typed
  // keys are keys again.
  if (pasting_ && buffer_.empty() && nowMs - lastByteMs_ >= kPastePauseMs) {
    pasting_ = false;
    pasteEndDue_ = true;
  }
  // Bytes held past the timeout were complete before these came: decode them on their own.
  // (Inside a paste only its closing bracket is held, and that waits longer.)
  if (!buffer_.empty() && !pasting_ && nowMs - lastByteMs_ >= escTimeoutMs_)
    staleEnd_ = buffer_.size();
  buffer_.append(bytes);
  lastByteMs_ = nowMs;
}

// Inside a paste the bytes are text up to "ESC [201~": characters as they are, a line
// break as Enter (the screen layer decides what a pasted one may do), Tab as a blank, other
// control codes and escape sequences dropped.
bool KeyStream::NextPasted(bool final, bool quiet, uint16_t& key) {
  static constexpr std::string_view kEnd = "\033[201~";
  while (!buffer_.empty()) {
    const std::string_view b = buffer_;
    const auto c = static_cast<uint8_t>(b[0]);
    std::size_t used = 1;
    bool give = false;
    if (c == 0x1B) {
      if (b.substr(0, kEnd.size()) == kEnd) {
        buffer_.erase(0, kEnd.size());
        staleEnd_ = 0;
        pasting_ = false;
        key = kPasteEndWord;
        return true;
      }
      // The start of the closing bracket waits for its rest as long as the paste may; when
      // that never comes, the paste is over.
      if (kEnd.substr(0, b.size()) == b) {
        if (!quiet) return false;
        buffer_.clear();
        staleEnd_ = 0;
        pasting_ = false;
        key = kPasteEndWord;
        return true;
      }
      // A sequence inside: dropped whole, once it is whole (or its time is up), so that
      // bytes that arrive one at a time are read as when they arrive together.
      KeyDecodeResult r = decoder_.Decode(b, final, 0);
      if (r.status == KeyDecodeResult::NeedMore) return false;
      used = r.used;
    } else if (c == '\r' || c == '\n') {
      key = CharKeyWord(0x0D);
      give = true;
    } else if (c == '\t') {
      key = CharKeyWord(' ');
      give = true;
    } else if (c >= 0x20 && c != 0x7F) {
      KeyDecodeResult r = decoder_.Decode(b, final, 0);
      if (r.status == KeyDecodeResult::NeedMore) return false;
      used = r.used;
      give = r.status == KeyDecodeResult::Key && (r.key & 0xFF) != 0;
      key = r.key;
    }
    buffer_.erase(0, std::clamp<std::size_t>(used, 1, buffer_.size()));
    staleEnd_ = staleEnd_ > used ? staleEnd_ - used : 0;
    if (give) return true;
  }
  return false;
}

bool KeyStream::Next(int64_t nowMs, uint8_t hostShift, uint16_t& key) {
  if (pasteEndDue_) {
    pasteEndDue_ = false;
    key = kPasteEndWord;
    return true;
  }
  while (!buffer_.empty()) {
    if (pasting_) {
      const int64_t idle = nowMs - lastByteMs_;
      if (NextPasted(staleEnd_ > 0 || idle >= escTimeoutMs_, idle >= kPastePauseMs, key))
        return true;
      if (pasting_ || buffer_.empty()) return false;
      continue;
    }
    KeyDecodeResult r;
    if (staleEnd_ > 0) {
      r = decoder_.Decode(std::string_view(buffer_).substr(0, staleEnd_), true, hostShift);
    } else {
      r = decoder_.Decode(buffer_, nowMs - lastByteMs_ >= escTimeoutMs_, hostShift);
      if (r.status == KeyDecodeResult::NeedMore) return false;
    }
    const std::size_t used = std::clamp<std::size_t>(r.used, 1, buffer_.size());
    buffer_.erase(0, used);
    staleEnd_ = staleEnd_ > used ? staleEnd_ - used : 0;
    if (tracking_ && r.modsKnown) FollowModifiers(r);
    // Without the key protocol only the mouse tells modifiers: held as its last report says,
    // until a key comes.
    if (r.mouseMods && mouseOn_) mouseShift_ = r.mouse.shift;
    else if (r.status == KeyDecodeResult::Key) mouseShift_ = 0;
    switch (r.status) {
      case KeyDecodeResult::Key:
        key = r.key;
        return true;
      case KeyDecodeResult::Mouse:
        if (!mouseOn_) break;
        if (r.mouse.released) mouse_ = r.mouse;  // no part of a double click
        else NoteClick(r.mouse, nowMs);
        key = kMouseKeyWord;
        return true;
      case KeyDecodeResult::Reply:
        if (r.replyMode >= 0) {
          answeredMode_ = r.replyMode;
          answeredModeState_ = r.replyModeState;
        } else {
          answer_ = r.replyFlags;
        }
        break;
      case KeyDecodeResult::PasteStart:
        pasting_ = true;
        key = kPasteStartWord;
        return true;
      default:
        break;
    }
  }
  return false;
}

void KeyStream::FollowModifiers(const KeyDecodeResult& r) {
  if (r.modifierKey != 0) {
    if (r.released) held_ = static_cast<uint8_t>(held_ & ~r.modifierKey);
    else held_ = static_cast<uint8_t>(held_ | r.modifierKey);
  }
  // Each modifier the event does not concern itself follows the event's own report, so a
  // release that went to another window is made good by the next key.
  struct Group {
    uint8_t bits, left, bios;
  };
  constexpr Group kGroups[] = {{kHeldLeftShift | kHeldRightShift, kHeldLeftShift, 0x02},
                               {kHeldLeftCtrl | kHeldRightCtrl, kHeldLeftCtrl, 0x04},
                               {kHeldLeftAlt | kHeldRightAlt, kHeldLeftAlt, 0x08}};
  for (const Group& g : kGroups) {
    if (g.bits & r.modifierKey) continue;
    if (!(r.heldShift & g.bios)) held_ = static_cast<uint8_t>(held_ & ~g.bits);
    else if (!(held_ & g.bits)) held_ = static_cast<uint8_t>(held_ | g.left);
  }
}

void KeyStream::NoteClick(MouseReport& m, int64_t nowMs) {
  const bool again = m.button == lastPress_.button && m.col == lastPress_.col &&
                     m.row == lastPress_.row && m.button <= MouseReport::Right &&
                     nowMs - lastPressMs_ <= kDoubleClickMs && lastPress_.clicks == 1;
  m.clicks = again ? 2 : 1;
  lastPress_ = m;
  lastPressMs_ = nowMs;
  mouse_ = m;
}

uint8_t KeyStream::ShiftFlags() const {
  if (!tracking_) return mouseShift_;
  uint8_t f = static_cast<uint8_t>(held_ & (kHeldLeftShift | kHeldRightShift));
  if (held_ & (kHeldLeftCtrl | kHeldRightCtrl)) f |= 0x04;
  if (held_ & (kHeldLeftAlt | kHeldRightAlt)) f |= 0x08;
  return f;
}

bool KeyStream::TakeProgressiveAnswer(int& flags) {
  if (answer_ < 0) return false;
  flags = answer_;
  answer_ = -1;
  return true;
}

bool KeyStream::TakeModeAnswer(int mode, int& state) {
  if (answeredMode_ != mode) return false;
  state = answeredModeState_;
  answeredMode_ = -1;
  return true;
}

int KeyStream::MsUntilTimeout(int64_t nowMs) const {
  if (buffer_.empty()) return -1;
  if (pasting_) {
    const int64_t left = lastByteMs_ + kPastePauseMs - nowMs;
    return static_cast<int>(std::clamp<int64_t>(left, 0, kPastePauseMs));
  }
  int64_t left = lastByteMs_ + escTimeoutMs_ - nowMs;
  return static_cast<int>(std::clamp<int64_t>(left, 0, escTimeoutMs_));
}

}  // namespace quim
