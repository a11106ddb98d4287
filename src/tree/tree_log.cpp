// Tree logs: writing a drive's tree to its log file and reading it back.
#include "tree/tree_log.h"

#include <unordered_map>
#include <vector>

#include "dos/drives.h"
#include "dos/lfn.h"
#include "dos/number_format.h"
#include "panel/dir_read.h"
#include "platform/dos_calls.h"
#include "tree/tree_model.h"
#include "tui/colors.h"
#include "tui/window.h"

namespace quim {
namespace {

// Turns a drive's directory tree into fixed-size records and rebuilds the tree from them. Saving
// finds the log file by volume label, encodes the linked nodes into one buffer and writes that in
// a single call. Loading attaches each record as it is read, and the stored row and depth are all
// that tell it where a node belongs. The rows must therefore be as Renumber leaves them when a
// tree is saved: a first child shares its parent's row, and further siblings get rows of their
// own.
static_assert(kTreeLogRecordSize == 1 + 2 + 14 + 1, "depth, row, counted name, long length");

// Stands for an empty label both in the header written and in the search for the file, so a disk
// without a label finds its own log again.
constexpr std::string_view kNoLabel = "            ";  // twelve blanks

// Always fills max + 1 bytes: longer text is cut, shorter text is padded with blanks that the
// count leaves out. "DOS\" with max 13 gives the count 4, the four characters and nine blanks.
void PutCounted(uint8_t* out, std::string_view text, std::size_t max) {
  const std::size_t n = std::min(text.size(), max);
  out[0] = static_cast<uint8_t>(n);
  for (std::size_t i = 0; i < max; ++i) out[1 + i] = i < n ? static_cast<uint8_t>(text[i]) : ' ';
}

std::string_view GetCounted(const uint8_t* in, std::size_t max) {
  // The count comes from the file, so it is capped to keep a damaged record from reading past its
  // field. The result points into the caller's buffer and lasts only as long as that does.
  const std::size_t n = std::min<std::size_t>(in[0], max);
  return {reinterpret_cast<const char*>(in + 1), n};
}

bool ReadExactly(uint16_t handle, void* buffer, uint32_t count) {
  uint32_t done = 0;
  return DosRead(handle, buffer, count, done) && done == count;
}

// The long name a log stores for a node: only under long names and when it differs.
std::string_view LoggedLongName(const TreeNode* node) {
  if (!LfnActive) return {};
  std::string_view l = NodeLongName(node);
  return l == node->name.view() ? std::string_view() : l;
}

using Rows = std::unordered_map<const TreeNode*, int16_t>;

const TreeNode* Kept(const TreeNode* n) {
  while (n && n->gone) n = n->next;
  return n;
}

// The rows Renumber gives the tree once its gone nodes are left out: a gone node is not
// written, and the rows of a log must still lead every block to its parent.
void KeptRows(const TreeNode* node, int& counter, Rows& rows) {
  rows[node] = static_cast<int16_t>(counter);
  const TreeNode* first = Kept(node->down);
  if (first) counter -= 1;
  for (const TreeNode* c = first; c; c = Kept(c->next)) {
    counter += 1;
    KeptRows(c, counter, rows);
  }
}

void AppendRecordsOf(const TreeNode* node, int16_t row, std::vector<uint8_t>& out) {
  TreeLogNodeRecord r;
  r.depth = node->depth;
  r.row = row;
  r.name = node->name.view();
  std::string_view l = LoggedLongName(node);
  l = l.substr(0, std::min<std::size_t>(l.size(), 255));
  r.longLength = static_cast<uint8_t>(l.size());
  TreeLogRecord bytes{};
  EncodeTreeLogNode(r, bytes.data());
  out.insert(out.end(), bytes.begin(), bytes.end());
  if (r.longLength > 0) {
    out.push_back(r.longLength);
    out.insert(out.end(), l.begin(), l.end());
  }
}

// Each parent's children as one block, the blocks in pre-order of their parents; an
// explicit stack keeps deep trees off the call stack.
std::vector<uint8_t> EncodeTree(const TreeNode* root, std::string_view label) {
  std::vector<uint8_t> out(kTreeLogRecordSize);
  TreeLogHeader h;
  h.label = label.empty() ? kNoLabel : label;
  EncodeTreeLogHeader(h, out.data());
  Rows rows;
  int counter = 0;
  KeptRows(root, counter, rows);
  std::vector<const TreeNode*> parents{root};
  while (!parents.empty()) {
    const TreeNode* p = parents.back();
    parents.pop_back();
    std::vector<const TreeNode*> withChildren;
    for (const TreeNode* c = Kept(p->down); c; c = Kept(c->next)) {
      AppendRecordsOf(c, rows[c], out);
      if (Kept(c->down)) withChildren.push_back(c);
    }
    for (auto it = withChildren.rbegin(); it != withChildren.rend(); ++it) parents.push_back(*it);
  }
  return out;
}

void FileMessage(std::string_view l1, std::string_view l2, std::string_view l3) {
  ShowMessage(MessageColors, l1, l2, l3);
}

}  // namespace

// ---- Records ------------------------------------------------------------------------------------

void EncodeTreeLogHeader(const TreeLogHeader& header, uint8_t* out) {
  out[0] = 0;
  out[1] = static_cast<uint8_t>(header.version & 0xFF);
  out[2] = static_cast<uint8_t>(header.version >> 8);
  PutCounted(out + 3, header.label.view(), 13);
  out[17] = 0;
}

void DecodeTreeLogHeader(const uint8_t* in, TreeLogHeader& header) {
  header.version = static_cast<uint16_t>(in[1] | (in[2] << 8));
  header.label = GetCounted(in + 3, 13);
}

void EncodeTreeLogNode(const TreeLogNodeRecord& record, uint8_t* out) {
  const uint16_t row = static_cast<uint16_t>(record.row);
  out[0] = record.depth;
  out[1] = static_cast<uint8_t>(row & 0xFF);
  out[2] = static_cast<uint8_t>(row >> 8);
  PutCounted(out + 3, record.name.view(), 13);
  out[17] = record.longLength;
}

void DecodeTreeLogNode(const uint8_t* in, TreeLogNodeRecord& record) {
  record.depth = in[0];
  // Going through 16 unsigned bits first brings negative rows back: the bytes FF FF give -1.
  record.row = static_cast<int16_t>(static_cast<uint16_t>(in[1] | (in[2] << 8)));
  record.name = GetCounted(in + 3, 13);
  record.longLength = in[17];
}

// ---- Files --------------------------------------------------------------------------------------

std::string TreeVolumeLabel(char drive) { return VolumeLabelOf(UpcaseChar(drive)).str(); }

std::string LogFileName(char drive, std::string_view label) {
  const std::string wanted(label.empty() ? kNoLabel : label);
  const std::string dir = ProgramDir();
  std::string name;
  for (int n = 0; n <= 999; ++n) {
    ShortStr<4> digits = NumStr(n, 3);
    ZeroPad(digits, 3);
    name = dir + "QUIM" + UpcaseChar(drive) + digits.str() + ".LOG";
    uint16_t h = 0;
    // A number whose file cannot be opened counts as free and ends the search.
    if (!DosOpen(name, kOpenRead, h)) break;
    TreeLogRecord bytes{};
    // Stays in place when the file is too short for a header, so such a file is passed over unless
    // the wanted label is this very text.
    std::string found = "Unkown";
    if (ReadExactly(h, bytes.data(), kTreeLogRecordSize)) {
      TreeLogHeader header;
      DecodeTreeLogHeader(bytes.data(), header);
      found = header.label.str();
    }
    DosClose(h);
    if (found == wanted) break;
  }
  return name;
}

bool SaveTreeLog(char drive) {
  drive = UpcaseChar(drive);
  DriveEntry* e = DriveEntryOf(drive);
  if (!e || !e->treeRoot || e->treeCut) return true;
  const std::string label = TreeVolumeLabel(drive);
  const std::string name = LogFileName(drive, label);
  const std::vector<uint8_t> bytes = EncodeTree(e->treeRoot, label);
  uint16_t h = 0;
  if (!DosCreate(name, 0, h, LfnActive != 0)) {
    FileMessage("Cannot save directory tree in file:", name, TreeErrorText(LastDosError));
    return false;
  }
  uint32_t done = 0;
  const bool written = DosWrite(h, bytes.data(), static_cast<uint32_t>(bytes.size()), done) &&
                       done == bytes.size();
  const uint16_t writeError = written ? 0 : (LastDosError ? LastDosError : uint16_t{kErrDiskFull});
  const bool closed = DosClose(h);
  if (!written || !closed) {
    // A log cut short would be taken for the whole tree next time: say so, keep the flag.
    FileMessage("Cannot save directory tree in file:", name,
                TreeErrorText(written ? LastDosError : writeError));
    return false;
  }
  e->treeModified = 0;
  return true;
}

// Finds the first node in pre-order with this row, then follows first children down to the last
// one, which is where the next child on that row would be attached. Returns nullptr when no node
// has the row.
TreeNode* FindRowEnd(TreeNode* root, int row) {
  std::vector<TreeNode*> stack;
  if (root) stack.push_back(root);
  while (!stack.empty()) {
    TreeNode* n = stack.back();
    stack.pop_back();
    if (n->row == row) {
      while (n->down) n = n->down;
      return n;
    }
    // The sibling is pushed before the child so that the child is visited first. The root's own
    // next is not followed.
    if (n->next && n->upper) stack.push_back(n->next);
    if (n->down) stack.push_back(n->down);
  }
  return nullptr;
}

void LoadTreeLog(char drive, std::string_view fileName) {
  drive = UpcaseChar(drive);
  DriveEntry* e = DriveEntryOf(drive);
  if (!e || !e->treeRoot) return;
  TreeNode* root = e->treeRoot;
  uint16_t h = 0;
  if (!DosOpen(fileName, kOpenRead, h)) {
    FileMessage("", std::string("Log file not found for drive ") + drive, "");
    Renumber(root);
    return;
  }
  TreeLogRecord bytes{};
  TreeLogHeader header;
  if (!ReadExactly(h, bytes.data(), kTreeLogRecordSize) ||
      (DecodeTreeLogHeader(bytes.data(), header), header.version != kTreeLogVersion)) {
    DosClose(h);
    return;
  }

  const std::string curDir = GetCurrentDir(CurDirDrive::Letter(drive)).str() + "\\";
  // The end of the first-child chain of each row, as FindRowEnd would find it: rows of a
  // valid log belong to one chain each, so the lookup needs no walk per record.
  std::unordered_map<int, TreeNode*> rowEnd{{root->row, FindRowEnd(root, root->row)}};
  TreeNode* previous = nullptr;
  bool previousInTree = false;
  int previousDepth = 1;
  bool currentFound = false;
  std::vector<TreeNode*> strays;  // records that fitted nowhere, freed at the end

  while (ReadExactly(h, bytes.data(), kTreeLogRecordSize)) {
    if (LowOnMemory()) FreeOtherTrees(drive);
    TreeLogNodeRecord r;
    DecodeTreeLogNode(bytes.data(), r);
    std::string longName;
    if (r.longLength > 0) {
      std::vector<uint8_t> l(r.longLength + 1u);
      if (!ReadExactly(h, l.data(), static_cast<uint32_t>(l.size()))) break;
      longName = GetCounted(l.data(), r.longLength);
    }
    TreeNode* node = NewNode();
    node->name = r.name.view();
    node->depth = r.depth;
    node->row = r.row;
    node->verified = 0;
    if (LfnActive) {
      // An empty long name would show the directory as its parent: it has none then.
      if (!longName.empty()) SetNodeLongCopy(node, longName);
      else node->longKind = kLongOwnName;
    }

    bool inTree = true;
    // A child is one level below its parent: a damaged log never nests deeper than that.
    auto end = rowEnd.find(r.row);
    if (end != rowEnd.end() && end->second->depth + 1 == node->depth) {
      TreeNode* parent = end->second;
      parent->down = node;
      node->upper = parent;
    } else if (previous && previousDepth == node->depth) {
      node->upper = previous->upper;
      previous->next = node;
      inTree = previousInTree;
    } else {
      FileMessage("", "Cannot find previous directory of", node->name.view());
      strays.push_back(node);
      inTree = false;
    }
    if (inTree) rowEnd[r.row] = node;

    if (!currentFound && inTree) {
      const std::string p = LfnActive ? NodeDisplayPath(node) : NodePathUnchecked(node);
      if (p == curDir) {
        e->currentNode = node;
        currentFound = true;
      }
    }
    previous = node;
    previousInTree = inTree;
    previousDepth = r.depth;
  }
  DosClose(h);
  for (TreeNode* s : strays) FreeSubtree(s);
  Renumber(root);
}

void ShutdownTrees(bool save) {
  if (save)
    for (char d = 'C'; d <= 'Z'; ++d) {
      DriveEntry* e = DriveEntryOf(d);
      // Unchanged trees are not written again. Saving has to come before FreeAllTrees, which drops
      // the nodes and clears the flags.
      if (e->treeRoot && e->treeModified) SaveTreeLog(d);
    }
  FreeAllTrees();
}

}  // namespace quim
