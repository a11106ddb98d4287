// The screen on a real terminal through ncursesw. Keys are read from the terminal's bytes
// by our own decoder (ncurses only draws), so every sequence is under our control.
#define NCURSES_WIDECHAR 1
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <climits>
#include <deque>
#include <string>
#include <vector>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "platform/cp437.h"
#include "platform/process/host_events.h"
#include "platform/terminal/input_modes.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_backend.h"

namespace quim {
namespace {

constexpr int kInFd = STDIN_FILENO;
constexpr int kOutFd = STDOUT_FILENO;
// A wait without a limit where there is no terminal to watch still looks again now and then.
constexpr int kNoTerminalWaitMs = 1000;

// ---- Signals and the emergency restore (async-signal-safe parts) ----------------------------

// What the signal handlers and the emergency restore touch: plain data, set up beforehand.
// How much of the terminal is ours, as a stop must give it back.
enum Hold : sig_atomic_t { kHoldNothing, kHoldScreen, kHoldRawKeys };

struct SignalState {
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t breaks = 0;
  volatile sig_atomic_t haveModes = 0;
  volatile sig_atomic_t hold = kHoldNothing;
  volatile sig_atomic_t continued = 0;  // stopped and continued while holding the screen
  struct termios savedModes {};  // the shell's
  struct termios progModes {};   // ours (raw)
  char restoreBytes[512] = {};
  std::size_t restoreLen = 0;
};
SignalState gSig;

void OnResize(int) {
  gSig.resized = 1;
  WakeKeyWait();
}
void OnInterrupt(int) {
  gSig.breaks = gSig.breaks + 1;
  WakeKeyWait();
}

// Normal screen, plain attributes, visible cursor, the modes the shell had.
void EmergencyRestore() {
  InputModesEmergencyOff();
  std::size_t done = 0;
  while (done < gSig.restoreLen) {
    ssize_t n = write(kOutFd, gSig.restoreBytes + done, gSig.restoreLen - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (gSig.haveModes) tcsetattr(kOutFd, TCSANOW, &gSig.savedModes);
}

// While keys are read on the normal screen only the modes need putting back.
void EmergencyModesRestore() {
  if (gSig.haveModes) tcsetattr(kOutFd, TCSANOW, &gSig.savedModes);
}

void InstallStopHandler();

// SIGTSTP: the terminal goes back to the shell as at the end, the process stops; when it is
// continued the raw modes come back at once and the main flow takes the screen back.
void OnStop(int) {
  const int savedErrno = errno;
  const sig_atomic_t hold = gSig.hold;
  if (hold == kHoldScreen) EmergencyRestore();
  else if (hold == kHoldRawKeys) EmergencyModesRestore();
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);  // pending until unblocked
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  // Continued.
  InstallStopHandler();
  if (hold != kHoldNothing && gSig.haveModes) tcsetattr(kOutFd, TCSANOW, &gSig.progModes);
  if (hold == kHoldScreen) {
    gSig.continued = 1;
    gSig.resized = 1;  // the size may have changed meanwhile
  }
  WakeKeyWait();
  errno = savedErrno;
}

void InstallStopHandler() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGTSTP, &sa, nullptr);
}

int CollectRestoreByte(int c) {
  if (gSig.restoreLen < sizeof gSig.restoreBytes)
    gSig.restoreBytes[gSig.restoreLen++] = static_cast<char>(c);
  return c;
}

void AddRestoreCap(const char* name) {
  char* str = tigetstr(name);
  if (str != nullptr && str != reinterpret_cast<char*>(-1)) tputs(str, 1, CollectRestoreByte);
}

void AtExitRestore() { TerminalEmergencyRestore(); }

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a signal wakes the key wait's poll
  sigaction(sig, &sa, nullptr);
}

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// PC colour numbers to ANSI ones (blue and red, cyan and brown swap places).
constexpr short kAnsi[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                            COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class Palette { Mono, Eight, Sixteen };

class TerminalBackend final : public ScreenBackend {
 public:
  TerminalBackend() {
    KeyWaitWakeFd();  // before any handler may want to wake a wait
    Install(SIGINT, OnInterrupt);
    // Only the terminal description is read here; the terminal itself is left alone.
    int err = 0;
    if (setupterm(nullptr, kOutFd, &err) == OK) {
      mono_ = tigetnum("colors") < 8;
      del_curterm(cur_term);
    }
  }

  ~TerminalBackend() override {
    Leave();
    if (screen_ != nullptr) delscreen(screen_);
  }

  void HostSize(int& cols, int& rows) override {
    cols = 80;
    rows = 25;
    if (entered_) {
      HandleResize();
      cols = COLS;
      rows = LINES;
      return;
    }
    struct winsize ws;
    if (ioctl(kOutFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cols = ws.ws_col;
      rows = ws.ws_row;
    }
  }

  bool Monochrome() override { return mono_; }

  void Flush(const uint8_t* cells, int cols, int rows, const CursorState& cursor) override {
    const std::size_t size = static_cast<std::size_t>(cols) * rows * 2;
    if (cols != cellCols_ || rows != cellRows_) fullRedraw_ = true;
    cells_.assign(cells, cells + size);
    cellCols_ = cols;
    cellRows_ = rows;
    cursor_ = cursor;
    if (!entered_ && !Enter()) return;
    Draw();
  }

  void NoteScroll(int left, int top, int right, int bottom, int count) override {
    Scroll& p = scroll_;
    if (p.pending && p.left == left && p.top == top && p.right == right && p.bottom == bottom) {
      p.count += count;
      return;
    }
    p = {true, left, top, right, bottom, count};  // the last box moved is the one tried
  }

  bool KeyAvailable() override {
    if (!keys_.empty()) return true;
    if (!entered_ && !RawWhileLeft()) return false;
    HandleResize();
    ReadInput(0);
    Decode();
    return !keys_.empty();
  }

  bool TakeKey(uint16_t& keyWord) override {
    if (keys_.empty() && !KeyAvailable()) return false;
    keyWord = keys_.front();
    keys_.pop_front();
    if (keyWord == kMouseKeyWord && !mice_.empty()) {
      lastMouse_ = mice_.front();
      mice_.pop_front();
    }
    return true;
  }

  MouseReport LastMouse() override { return lastMouse_; }

  bool WaitInput(int maxMs) override {
    if (KeyAvailable()) return true;
    if (!entered_ && !RawWhileLeft()) {
      Sleep(maxMs < 0 ? kNoTerminalWaitMs : maxMs);
      return false;
    }
    int wait = maxMs;
    const int held = stream_.MsUntilTimeout(NowMs());
    if (held >= 0 && (wait < 0 || held < wait)) wait = held;
    ReadInput(wait);
    HandleResize();
    Decode();
    return !keys_.empty();
  }

  int HeldInputMs() override { return stream_.MsUntilTimeout(NowMs()); }

  bool TakeBreak() override {
    if (gSig.breaks <= 0) return false;
    gSig.breaks = gSig.breaks - 1;
    return true;
  }

  bool ShiftStatePolled() override {
    if (!entered_ || !linuxConsole_) return false;
    ShiftState();  // the first question tells whether the kernel answers at all
    return linuxConsole_;
  }

  uint8_t ShiftState() override {
    if (!linuxConsole_) return stream_.ShiftFlags();  // what the key protocol told, if any
    char arg = 6;  // TIOCLINUX subcode: the keyboard's shift state
    if (ioctl(kInFd, TIOCLINUX, &arg) != 0) {
      linuxConsole_ = false;  // not a virtual console: the kernel will not tell
      return 0;
    }
    const auto k = static_cast<uint8_t>(arg);
    // Kernel bits: 0 Shift, 2 Ctrl, 3 Alt, 4 left Shift, 5 right Shift.
    uint8_t flags = 0;
    if (k & 0x20) flags |= 0x01;
    if (k & 0x10) flags |= 0x02;
    if ((k & 0x01) && !(flags & 0x03)) flags |= 0x02;
    if (k & 0x04) flags |= 0x04;
    if (k & 0x08) flags |= 0x08;
    return flags;
  }

  void Bell() override {
    if (entered_) {
      beep();
    } else {
      ssize_t n = write(kOutFd, "\a", 1);
      (void)n;
    }
  }

  void Sleep(int milliseconds) override {
    if (milliseconds <= 0) return;
    struct timespec ts = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
  }

  void Leave() override {
    gSig.hold = kHoldNothing;
    if (rawWhileLeft_) {
      rawWhileLeft_ = false;
      SetTerminalRestore(nullptr);
      reset_shell_mode();
    }
    if (!entered_) return;
    inputModes_.Pop(stream_);
    entered_ = false;
    SetTerminalRestore(nullptr);
    meta(stdscr, FALSE);
    curs_set(1);
    cursorShown_ = -1;
    endwin();
    if (gSig.haveModes) tcsetattr(kOutFd, TCSANOW, &gSig.savedModes);
  }

 private:
  // Keys wanted while the normal screen is shown: raw modes, no screen switch. Only after
  // the terminal was ours once; before that nothing reads the keyboard.
  bool RawWhileLeft() {
    if (screen_ == nullptr || failed_) return false;
    if (!rawWhileLeft_) {
      rawWhileLeft_ = true;
      reset_prog_mode();
      SetTerminalRestore(EmergencyModesRestore);
      gSig.hold = kHoldRawKeys;
    }
    return true;
  }

  bool Enter() {
    if (failed_) return false;
    if (screen_ != nullptr) {  // back after Leave: curses picks up where it was
      entered_ = true;
      rawWhileLeft_ = false;
      SetTerminalRestore(EmergencyRestore);
      gSig.hold = kHoldScreen;
      fullRedraw_ = true;
      clearok(curscr, TRUE);
      refresh();
      MetaOn();
      return true;
    }
    if (!isatty(kInFd) || !isatty(kOutFd))
      return Fail("standard input and output must be a terminal");
    // The terminal shows what the locale says; one that is not UTF-8, and the VT100 and
    // VT220, draw frames with their line-drawing set.
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    const char* term = std::getenv("TERM");
    vtClassic_ = term != nullptr && (std::strncmp(term, "vt1", 3) == 0 || std::strncmp(term, "vt2", 3) == 0);
    narrow_ = vtClassic_ || std::strcmp(codeset, "UTF-8") != 0;
    // A locale of 8-bit characters (Latin-1 and its kin): a high byte typed is a character.
    eightBitText_ = std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "ANSI_X3.4-1968") != 0;
    decoder_.SetEightBitText(eightBitText_);
    if (tcgetattr(kOutFd, &gSig.savedModes) == 0) gSig.haveModes = 1;
    // Ours before curses looks, so that a stop also switches our input modes off.
    struct sigaction tstp;
    if (sigaction(SIGTSTP, nullptr, &tstp) == 0 && tstp.sa_handler != SIG_IGN) InstallStopHandler();
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) return Fail("the terminal type is unknown (TERM)");
    set_term(screen_);
    // A terminal that cannot place the cursor (TERM=dumb) would leave a blind program.
    const char* cup = tigetstr(const_cast<char*>("cup"));
    if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
      endwin();
      delscreen(screen_);
      screen_ = nullptr;
      return Fail("the terminal cannot place the cursor (TERM)");
    }
    raw();  // Ctrl-C, Ctrl-S, Ctrl-Z reach the program as keys
    noecho();
    nonl();
    MetaOn();
    keypad(stdscr, FALSE);
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    typeahead(-1);  // draw even while keys are waiting; our queue decides the order
    SetUpColours();
    if (gSig.haveModes) tcgetattr(kOutFd, &gSig.progModes);

    gSig.restoreLen = 0;
    AddRestoreCap("sgr0");
    AddRestoreCap("cnorm");
    AddRestoreCap("rmm");
    AddRestoreCap("rmcup");
    SetTerminalRestore(EmergencyRestore);
    gSig.hold = kHoldScreen;
    static bool atExitSet = false;
    if (!atExitSet) {
      atExitSet = std::atexit(AtExitRestore) == 0;
    }
    Install(SIGWINCH, OnResize);
    // Over ssh a key's bytes may come in pieces further apart.
    if (std::getenv("SSH_TTY") != nullptr || std::getenv("SSH_CONNECTION") != nullptr)
      stream_.SetEscTimeout(kRemoteEscTimeoutMs);
    AddFunctionKeys();
    ConfigureInputModes();
    linuxConsole_ = true;
    entered_ = true;
    fullRedraw_ = true;
    erase();
    return true;
  }

  bool Fail(const char* why) {
    failed_ = true;
    std::fprintf(stderr, "quim: cannot show the screen: %s\n", why);
    RequestTermination(1);
    return false;
  }

  void SetUpColours() {
    palette_ = Palette::Mono;
    if (mono_ || !has_colors() || start_color() != OK) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 128) palette_ = Palette::Sixteen;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64) palette_ = Palette::Eight;
    else return;
    const int fgCount = palette_ == Palette::Sixteen ? 16 : 8;
    // curses puts the terminal back into pair 0 at the end of every refresh. As the
    // terminal's own colours that costs only the reset itself; as black on black it costs
    // two colour changes more on every key. So black on black gets a pair of its own when
    // there is room for one, else pair 0 is black on black like every index fg + n x bg.
    const int blackPair = fgCount * 8;
    if (COLOR_PAIRS > blackPair && assume_default_colors(-1, -1) == OK) {
      blackPair_ = static_cast<short>(blackPair);
      init_pair(blackPair_, COLOR_BLACK, COLOR_BLACK);
    } else {
      blackPair_ = 0;
      assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    }
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < fgCount; ++fg) {
        const int pair = fg + fgCount * bg;
        if (pair == 0) continue;
        const short f = static_cast<short>(kAnsi[fg & 7] + (fg & 8));
        init_pair(static_cast<short>(pair), f, kAnsi[bg]);
      }
  }

  // Function keys the description knows beyond the built-in forms: kf1-12 plain, kf13-24
  // Shift, kf25-36 Ctrl, kf37-48 Ctrl-Shift (taken as Ctrl), kf49-60 Alt.
  void AddFunctionKeys() {
    static constexpr int kGroup[5] = {0, 1, 2, 2, 3};
    for (int i = 1; i <= 60; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "kf%d", i);
      char* str = tigetstr(name);
      if (str == nullptr || str == reinterpret_cast<char*>(-1) || *str == '\0') continue;
      decoder_.AddSequence(str, FunctionKeyWord((i - 1) % 12 + 1, kGroup[(i - 1) / 12]));
    }
  }

  void ReadInput(int timeoutMs) {
    if (inputDead_) {
      Sleep(timeoutMs < 0 ? kNoTerminalWaitMs : timeoutMs);
      return;
    }
    struct pollfd p = {kInFd, POLLIN, 0};
    if (!PollInputOrWake(p, timeoutMs)) return;
    if (p.revents & POLLIN) {
      char buf[256];
      const ssize_t n = read(kInFd, buf, sizeof buf);
      if (n > 0) {
        stream_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), NowMs());
        return;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    } else if (!(p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      return;
    }
    // The terminal went away: the program is asked to end.
    inputDead_ = true;
    RequestTermination();
  }

  // Sleeps in poll until the terminal has input, a signal handler wakes the wait, or the
  // time is up (negative: no limit). True when the terminal's side has something.
  static bool PollInputOrWake(struct pollfd& input, int timeoutMs) {
    struct pollfd fds[2] = {input, {KeyWaitWakeFd(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    const int r = poll(fds, count, timeoutMs);
    if (count == 2 && (fds[1].revents & POLLIN)) DrainKeyWaitWakes();
    input.revents = fds[0].revents;
    return r > 0 && input.revents != 0;  // else a timeout, a signal or a wake
  }

  void Decode() {
    uint16_t key = 0;
    const uint8_t shift = linuxConsole_ ? ShiftState() : 0;
    while (stream_.Next(NowMs(), shift, key)) {
      keys_.push_back(key);
      if (key == kMouseKeyWord) mice_.push_back(stream_.LastMouse());
    }
    inputModes_.TakeAnswer(stream_);
    int state = 0;
    if (stream_.TakeModeAnswer(kMarginMode, state)) margins_ = state >= 1 && state <= 3 ? 1 : 0;
  }

  // QUIM_MOUSE=0 leaves the terminal's input modes alone; the Linux console tells the
  // shift state itself and knows none of the key protocols.
  // A VT100 or VT220 knows none of them.
  void ConfigureInputModes() {
    const char* env = std::getenv("QUIM_MOUSE");
    const bool on = (env == nullptr || std::strcmp(env, "0") != 0) && !vtClassic_;
    const char* term = std::getenv("TERM");
    const bool console = term != nullptr && std::strncmp(term, "linux", 5) == 0;
    inputModes_.Configure(on, on && !console, on);
  }

  // The meta key sets the 8th bit, except where that bit makes characters of the locale.
  void MetaOn() { meta(stdscr, eightBitText_ ? FALSE : TRUE); }

  // The line-drawing character for a CP437 frame, block or arrow; 0 for the rest.
  static chtype AcsOf(uint8_t ch) {
    switch (ch) {
      case 0xB3: case 0xBA: return ACS_VLINE;
      case 0xC4: case 0xCD: return ACS_HLINE;
      case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
      case 0xBF: case 0xBB: case 0xB7: case 0xB8: return ACS_URCORNER;
      case 0xC0: case 0xC8: case 0xD3: case 0xD4: return ACS_LLCORNER;
      case 0xD9: case 0xBC: case 0xBD: case 0xBE: return ACS_LRCORNER;
      case 0xC3: case 0xCC: case 0xC6: case 0xC7: return ACS_LTEE;
      case 0xB4: case 0xB9: case 0xB5: case 0xB6: return ACS_RTEE;
      case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
      case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
      case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
      case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
      case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return ACS_BLOCK;
      case 0xF8: return ACS_DEGREE;
      case 0xF1: return ACS_PLMINUS;
      case 0xF9: case 0xFA: case 0xFE: case 0x07: return ACS_BULLET;
      case 0x04: return ACS_DIAMOND;
      case 0x10: case 0x1A: return ACS_RARROW;
      case 0x11: case 0x1B: return ACS_LARROW;
      case 0x18: case 0x1E: return ACS_UARROW;
      case 0x19: case 0x1F: return ACS_DARROW;
      case 0xF3: return ACS_LEQUAL;
      case 0xF2: return ACS_GEQUAL;
      case 0xE3: return ACS_PI;
      case 0x9C: return ACS_STERLING;
      default: return 0;
    }
  }

  // A character the terminal of a narrow locale can show: ASCII, the locale's own (not on
  // a VT100/VT220), else '?'.
  wchar_t NarrowChar(uint8_t ch) const {
    const auto u = static_cast<wchar_t>(Cp437ToUnicode(ch));
    if (u >= 0x20 && u < 0x7F) return u;
    if (!vtClassic_) {
      char buf[MB_LEN_MAX];
      std::mbstate_t state{};
      if (std::wcrtomb(buf, u, &state) != static_cast<std::size_t>(-1)) return u;
    }
    return L'?';
  }

  // Continued after a stop at our own screen: the alternate screen, the meta key and the
  // input modes come back, and everything is drawn again.
  void TakeBackAfterStop() {
    if (!gSig.continued) return;
    gSig.continued = 0;
    if (!entered_) return;
    // Curses still thinks it holds the screen: it leaves (on the normal screen already)
    // and comes back with its next refresh, as after any Leave.
    endwin();
    MetaOn();
    if (gSig.haveModes) tcsetattr(kOutFd, TCSANOW, &gSig.progModes);
    inputModes_.Forget(stream_);
    cursorShown_ = -1;
    fullRedraw_ = true;
    clearok(curscr, TRUE);
  }

  void HandleResize() {
    TakeBackAfterStop();
    if (!gSig.resized || !entered_) return;
    gSig.resized = 0;
    struct winsize ws;
    if (ioctl(kOutFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
      resizeterm(ws.ws_row, ws.ws_col);
    fullRedraw_ = true;
    if (!cells_.empty()) Draw();
  }

  void Style(uint8_t attr, attr_t& a, short& pair) const {
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    a = A_NORMAL;
    pair = 0;
    if (attr & 0x80) a |= A_BLINK;
    switch (palette_) {
      case Palette::Sixteen:
        pair = static_cast<short>(fg + 16 * bg);
        if (pair == 0) pair = blackPair_;
        break;
      case Palette::Eight:
        pair = static_cast<short>((fg & 7) + 8 * bg);
        if (pair == 0) pair = blackPair_;
        if (fg & 8) a |= A_BOLD;
        break;
      case Palette::Mono:
        // What the monochrome adapter shows: reverse, bright, underline (blue on black).
        if (bg != 0) a |= A_REVERSE;
        if (fg & 8) a |= A_BOLD;
        if ((fg & 7) == 1 && bg == 0) a |= A_UNDERLINE;
        break;
    }
  }

  void DrawCell(int row, int col, uint8_t ch, uint8_t attr) {
    attr_t a;
    short pair;
    Style(attr, a, pair);
    const bool blank = palette_ == Palette::Mono && (attr & 0x77) == 0;  // black on black
    if (narrow_ && !blank) {
      if (const chtype acs = AcsOf(ch)) {
        mvaddch(row, col, acs | a | COLOR_PAIR(pair));
        return;
      }
    }
    wchar_t text[2] = {narrow_ ? NarrowChar(ch) : static_cast<wchar_t>(Cp437ToUnicode(ch)), 0};
    if (blank) text[0] = L' ';
    cchar_t cc;
    setcchar(&cc, text, a, pair, nullptr);
    mvadd_wch(row, col, &cc);
  }

  void Draw() {
    HandleResize();
    if (COLS < cellCols_ || LINES < cellRows_) {
      DrawTooSmall();
      return;
    }
    if (tooSmall_) {
      tooSmall_ = false;
      fullRedraw_ = true;
    }
    if (fullRedraw_ || shown_.size() != cells_.size()) {
      erase();
      clearok(curscr, TRUE);
      shown_.assign(cells_.size(), 0);
    } else if (scroll_.pending && margins_ == 1) {
      MoveByScroll();
    }
    scroll_.pending = false;
    for (int r = 0; r < cellRows_; ++r)
      for (int c = 0; c < cellCols_; ++c) {
        const std::size_t i = (static_cast<std::size_t>(r) * cellCols_ + c) * 2;
        if (!fullRedraw_ && shown_[i] == cells_[i] && shown_[i + 1] == cells_[i + 1]) continue;
        DrawCell(r, c, cells_[i], cells_[i + 1]);
        shown_[i] = cells_[i];
        shown_[i + 1] = cells_[i + 1];
      }
    fullRedraw_ = false;
    const int want = cursor_.look == CursorLook::Hidden      ? 0
                     : cursor_.look == CursorLook::Prominent ? 2
                                                             : 1;
    if (want != cursorShown_) {
      if (curs_set(want) == ERR && want == 2) curs_set(1);
      cursorShown_ = want;
    }
    const bool fits =
        cursor_.row >= 0 && cursor_.col >= 0 && cursor_.row < LINES && cursor_.col < COLS;
    if (want != 0 && fits)
      move(cursor_.row, cursor_.col);
    refresh();
    inputModes_.Push(stream_);  // on the full screen now, drawn once
    AskForMargins();
  }

  // ---- Moving a box by the terminal's own scrolling -------------------------------------------
  // A box narrower than the screen scrolls within left and right margins (DECSLRM), which
  // only terminals that say they know the mode are given; curses, which knows only whole
  // lines, is told what the terminal shows then and sends the rows that still differ.

  static constexpr int kMarginMode = 69;  // DECLRMM
  static constexpr int kMoveCost = 40;    // bytes of the sequence that moves a box

  void AskForMargins() {
    if (marginsAsked_ || vtClassic_) return;
    marginsAsked_ = true;
    const char* smglr = tigetstr(const_cast<char*>("smglr"));
    const char* csr = tigetstr(const_cast<char*>("csr"));
    auto known = [](const char* cap) { return cap != nullptr && cap != reinterpret_cast<char*>(-1); };
    if (!known(smglr) || !known(csr)) {
      margins_ = 0;
      return;
    }
    WriteOut("\033[?69$p");
  }

  static void WriteOut(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(kOutFd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // What drawing rows top..bottom of the box costs, in bytes roughly, when the terminal
  // shows shown_'s row r + shift in row r (a blank outside the box).
  int RowsCost(int top, int bottom, int shift) const {
    const Scroll& p = scroll_;
    int cost = 0;
    for (int r = top; r <= bottom; ++r) {
      const int from = r + shift;
      bool inRun = false;
      for (int c = p.left; c <= p.right; ++c) {
        const std::size_t i = (static_cast<std::size_t>(r) * cellCols_ + c) * 2;
        bool same = false;
        if (from >= top && from <= bottom) {
          const std::size_t j = (static_cast<std::size_t>(from) * cellCols_ + c) * 2;
          same = shown_[j] == cells_[i] && shown_[j + 1] == cells_[i + 1];
        }
        if (!same) cost += inRun ? 1 : 9;  // a run starts with a cursor move
        inRun = !same;
      }
    }
    return cost;
  }

  // Moves the noted box on the terminal when that costs less than drawing it: the whole box,
  // or the box without the row the move brings in last (a highlight that stays on the last
  // row then changes a few cells where it is).
  void MoveByScroll() {
    const Scroll& p = scroll_;
    const int n = p.count;
    if (p.left < 0 || p.top < 0 || p.right >= cellCols_ || p.bottom >= cellRows_ || p.right >= COLS ||
        p.bottom >= LINES || p.left > p.right || n == 0 || std::abs(n) > p.bottom - p.top)
      return;
    int best = RowsCost(p.top, p.bottom, 0), bestTop = -1, bestBottom = -1;
    const int candidates[2][2] = {{p.top, p.bottom}, {n > 0 ? p.top : p.top + 1, n > 0 ? p.bottom - 1 : p.bottom}};
    for (const auto& cand : candidates) {
      const int t = cand[0], b = cand[1];
      if (b - t < std::abs(n)) continue;
      const int cost = kMoveCost + RowsCost(t, b, n) + (b < p.bottom ? RowsCost(b + 1, p.bottom, 0) : 0) +
                       (t > p.top ? RowsCost(p.top, t - 1, 0) : 0);
      if (cost < best) {
        best = cost;
        bestTop = t;
        bestBottom = b;
      }
    }
    if (bestTop < 0) return;
    char seq[96];
    std::snprintf(seq, sizeof seq, "\0337\033[?69h\033[%d;%dr\033[%d;%ds\033[%d%c\033[r\033[?69l\0338", bestTop + 1,
                  bestBottom + 1, p.left + 1, p.right + 1, std::abs(n), n > 0 ? 'S' : 'T');
    WriteOut(seq);
    // What the terminal shows now, for curses, which then sends what still differs. shown_
    // stays what curses was given, as the cells drawn next are compared with it.
    const int width = p.right - p.left + 1;
    const int height = bestBottom - bestTop + 1;
    std::vector<std::vector<cchar_t>> was(static_cast<std::size_t>(height),
                                          std::vector<cchar_t>(static_cast<std::size_t>(width) + 1));
    for (int k = 0; k < height; ++k) mvwin_wchnstr(curscr, bestTop + k, p.left, was[k].data(), width);
    // Curses compares lines by hashes it keeps of what it sent; the lines given here get
    // hashes of their own first (redrawing blots one cell of each), so that none is taken
    // for the line that was there before the move.
    if (WINDOW* probe = newwin(height, 1, bestTop, p.left)) {
      wredrawln(probe, 0, height);
      delwin(probe);
    }
    std::vector<cchar_t> blank(static_cast<std::size_t>(width) + 1);
    for (int c = 0; c < width; ++c) setcchar(&blank[static_cast<std::size_t>(c)], L" ", A_NORMAL, 0, nullptr);
    for (int k = 0; k < height; ++k) {
      const int from = k + n;
      const auto& line = from >= 0 && from < height ? was[static_cast<std::size_t>(from)] : blank;
      mvwadd_wchnstr(curscr, bestTop + k, p.left, line.data(), width);
    }
  }

  void DrawTooSmall() {
    tooSmall_ = true;
    erase();
    std::string msg = "Please enlarge the terminal to at least " + std::to_string(cellCols_) + "x" +
                      std::to_string(cellRows_) + " (now " + std::to_string(COLS) + "x" +
                      std::to_string(LINES) + ")";
    if (static_cast<int>(msg.size()) > COLS) msg.resize(COLS > 0 ? COLS : 0);
    attrset(A_NORMAL);
    mvaddnstr(0, 0, msg.c_str(), static_cast<int>(msg.size()));
    curs_set(0);
    cursorShown_ = 0;
    refresh();
    inputModes_.Push(stream_);
  }

  SCREEN* screen_ = nullptr;
  bool entered_ = false;
  bool failed_ = false;
  bool mono_ = false;
  bool linuxConsole_ = false;
  bool inputDead_ = false;
  bool rawWhileLeft_ = false;
  bool tooSmall_ = false;
  bool narrow_ = false;        // frames through the line-drawing set, no Unicode beyond the locale
  bool vtClassic_ = false;     // a VT100 or VT220: none of the newer modes either
  bool eightBitText_ = false;  // a locale of 8-bit characters
  bool fullRedraw_ = true;
  struct Scroll {
    bool pending = false;
    int left = 0, top = 0, right = 0, bottom = 0, count = 0;
  };
  Scroll scroll_;        // the box moved since the last Draw
  int margins_ = -1;     // the terminal scrolls within left and right margins: 1, 0 not, -1 unknown
  bool marginsAsked_ = false;
  Palette palette_ = Palette::Mono;
  short blackPair_ = 0;  // the pair of black on black
  int cursorShown_ = -1;
  std::vector<uint8_t> cells_, shown_;
  int cellCols_ = 0, cellRows_ = 0;
  CursorState cursor_;
  KeyDecoder decoder_;
  KeyStream stream_{decoder_};
  std::deque<uint16_t> keys_;
  std::deque<MouseReport> mice_;  // one for each kMouseKeyWord in keys_
  MouseReport lastMouse_;
  TerminalInputModes inputModes_;
};

}  // namespace

std::unique_ptr<ScreenBackend> MakeTerminalBackend() { return std::make_unique<TerminalBackend>(); }

}  // namespace quim
