// Arbitrary bytes as a drive's tree log. Reading must never crash or leak, whatever the
// records claim; what it builds must be a proper tree (each child one level below its
// parent, every node reached once, the current directory one of them); and the tree saved
// again must read back as the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "dos/lfn.h"
#include "dos/stack_guard.h"
#include "fuzz_files.h"
#include "support/screen_dump.h"
#include "tree/tree_log.h"
#include "tree/tree_model.h"
#include "tui/window.h"

namespace {

using namespace quim;

uint8_t helpContext = 0, saveTree = 0;
ShortStr<26> verifyDrives;
std::unique_ptr<test::HeadlessScreen> screen;

DriveEntry& C() { return *DriveEntryOf('C'); }

// "path depth row long-name" of every node in pre-order; traps on a damaged structure.
std::vector<std::string> Check(std::size_t records) {
  std::vector<std::string> out;
  std::set<const TreeNode*> seen;
  bool currentSeen = C().currentNode == nullptr;
  std::vector<const TreeNode*> stack{C().treeRoot};
  while (!stack.empty()) {
    const TreeNode* n = stack.back();
    stack.pop_back();
    if (n->tag != '*' || !seen.insert(n).second || seen.size() > records + 1) __builtin_trap();
    currentSeen |= n == C().currentNode;
    out.push_back(NodePathUnchecked(n) + " " + std::to_string(n->depth) + " " +
                  std::to_string(n->row) + " " + std::string(NodeLongName(n)));
    std::vector<const TreeNode*> children;
    for (const TreeNode* c = n->down; c; c = c->next) {
      if (c->upper != n || c->depth != n->depth + 1) __builtin_trap();
      children.push_back(c);
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  if (!currentSeen) __builtin_trap();
  return out;
}

void FreshRoot() {
  FreeAllTrees();
  C().treeRoot = NewNode();
  C().treeRoot->name = "C:\\";
}

void WriteStart() {
  for (const char* d : {"Alpha Beta/Gamma Delta/x", "DOS/BIN", "ZED", "A/B/C/D/E/F/G", "A/H",
                        "Program Files/Common Files", "caf\xc3\xa9 long name of a directory"})
    screen->drive().MakeDir(d);
  LoadTree('C', false);  // a scan
  const std::string name = LogFileName('C', TreeVolumeLabel('C'));
  if (!SaveTreeLog('C')) __builtin_trap();
  fuzz::KeepStart(name, "tree-log");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  screen = std::make_unique<test::HeadlessScreen>();
  // A message waits for a key: Esc answers it.
  screen->keys().SetEmptyQueueHook([](HeadlessBackend& b) { b.PushChar(27); });
  DetectLfn();
  StackGuardInit();
  ResetWindows();
  SetFrameChars(kDoubleFrame);
  ClearDriveTable();
  InstallTreeServices({&helpContext, &saveTree, &verifyDrives, nullptr, nullptr, nullptr, nullptr});
  WriteStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = ProgramDir() + "QUIMC000.LOG";
  fuzz::PutFile(path, fuzz::AsText(data, size));
  FreshRoot();
  LoadTreeLog('C', path);
  const std::vector<std::string> first = Check(size / kTreeLogRecordSize);

  const std::string again = LogFileName('C', TreeVolumeLabel('C'));
  C().treeModified = 1;
  if (!SaveTreeLog('C')) __builtin_trap();
  FreshRoot();
  LoadTreeLog('C', again);
  const std::vector<std::string> second = Check(first.size());
  if (second != first) {
    for (const std::string& l : first) std::fprintf(stderr, "read:  %s\n", l.c_str());
    for (const std::string& l : second) std::fprintf(stderr, "again: %s\n", l.c_str());
    __builtin_trap();
  }
  FreeAllTrees();
  return 0;
}
