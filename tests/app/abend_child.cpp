// A small program that ends the way its argument says, so that the abend test can watch
// the fatal paths from outside: the report file, standard output and the exit code.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

#include "app/abend.h"
#include "app/settings.h"
#include "dos/lfn.h"
#include "platform/dos_calls.h"
#include "platform/process/fatal_signals.h"
#include "platform/process/host_events.h"

namespace {

uint8_t lastChar = 'C', lastScan = 0x2E;

void Restore() {
  const char text[] = "terminal restored\n";
  (void)!write(1, text, sizeof text - 1);
}

volatile bool keepGoing = true;

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return keepGoing ? Recurse(depth + 1) + frame[0] : 0;
}

__attribute__((noinline, no_sanitize("undefined"))) int Divide(int a, int b) {
  volatile int x = a, y = b;
  return x / y;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string_view mode = argv[1];
  quim::HostFilesInit();
  quim::DetectLfn();
  quim::Settings.editorFile = "C:\\BIN\\ED.EXE";
  quim::Settings.nameFilter = "*.*";
  quim::Settings.sortOrder = 3;
  quim::Settings.useIdleTime = 1;
  quim::Settings.printDevice = "PRN";
  quim::SetTerminalRestore(Restore);
  quim::AbendSources sources;
  sources.panelPath = [] { return std::string_view("C:\\WORK"); };
  sources.lastKeyChar = &lastChar;
  sources.lastKeyScan = &lastScan;
  quim::SetAbendSources(sources);
  quim::InstallAbendReport();
  std::fflush(stdout);

  if (mode == "segv") {
    volatile int* p = reinterpret_cast<int*>(16);
    *p = 1;
  } else if (mode == "fpe") {
    std::printf("%d\n", Divide(1, 0));
  } else if (mode == "stack") {
    return Recurse(0);
  } else if (mode == "bus") {
    raise(SIGBUS);
  } else if (mode == "ill") {
    raise(SIGILL);
  } else if (mode == "kill-segv") {
    kill(getpid(), SIGSEGV);
  } else if (mode == "abort") {
    std::abort();
  } else if (mode == "throw") {
    throw std::runtime_error("uncaught");
  } else if (mode == "bad-alloc") {
    throw std::bad_alloc();
  } else if (mode == "new-handler") {
    // What operator new does when memory is exhausted.
    std::get_new_handler()();
  } else if (mode == "terminate") {
    std::terminate();
  } else if (mode == "run-error") {
    quim::FatalRunError(255);
  } else if (mode == "term") {
    // SIGTERM asks for an orderly end; the next key wait runs the handler.
    quim::SetTerminationHandler([] { std::puts("saving"); });
    raise(SIGTERM);
    std::printf("pending %d\n", quim::TerminationPending() ? 1 : 0);
    quim::CheckTermination();
    return 0;
  } else if (mode == "normal") {
    return 0;
  }
  return 3;
}
