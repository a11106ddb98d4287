// Quim's entry: start the layers, run the main loop, shut down.
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/cp437.h"

int main(int argc, char** argv) {
  quim::StartupOptions options;
  for (int i = 1; i < argc; ++i) options.args.push_back(quim::Utf8ToCp437(argv[i]));
  int exitCode = 0;
  if (!quim::Startup(std::move(options), exitCode)) return exitCode;
  quim::MainLoop();
  return quim::Shutdown();
}
