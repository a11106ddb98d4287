// Volume labels of directory drives, kept in QUIM.VOL in the program directory as one
// line "X LABEL" per drive.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "base/strings.h"
#include "platform/cp437.h"
#include "platform/host/host_files.h"

namespace quim {
namespace host {
namespace {

std::string StorePath() { return ProgramDirHost() + "/QUIM.VOL"; }

// A missing or unreadable file gives an empty map, malformed lines are skipped, and a later line
// for a drive replaces an earlier one. Keys count from 0 for A.
std::map<int, std::string> ReadStore() {
  std::map<int, std::string> labels;
  std::ifstream in(StorePath());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 3 || line[1] != ' ') continue;
    char c = line[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') continue;
    std::string label = TrimRight(Utf8ToCp437(line.substr(2)));
    // Cut after the conversion to CP437, where a character is one byte, so the cut cannot split a
    // UTF-8 sequence.
    if (!label.empty()) labels[c - 'A'] = label.substr(0, 11);
  }
  return labels;
}

// The text goes to a second file that is then renamed over the store, so a failed write leaves the
// old labels in place.
bool WriteStore(const std::map<int, std::string>& labels) {
  std::string path = StorePath();
  std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const auto& [drive, label] : labels)
      out << static_cast<char>('A' + drive) << ' ' << Cp437ToUtf8(label) << '\n';
    // Buffered output may fail only when flushed, so the check has to follow.
    out.flush();
    if (!out) {
      ::unlink(temp.c_str());
      return Fail(kErrWriteProtect);
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Kept because unlink may change errno.
    int err = errno;
    ::unlink(temp.c_str());
    return FailErrno(err);
  }
  return true;
}

}  // namespace

// Splits after eight characters: "MYDISKLABEL" becomes "MYDISKLA.BEL", while "DATA" gets no dot.
std::string LabelAs83(std::string_view label) {
  std::string base = TrimRight(label.substr(0, 8));
  std::string ext = label.size() > 8 ? TrimRight(label.substr(8, 3)) : std::string();
  return ext.empty() ? base : base + "." + ext;
}

// One file holds the labels, so they share its modification time; 0 means there is none.
uint32_t LabelStoreTime() {
  struct stat st;
  if (::stat(StorePath().c_str(), &st) != 0) return 0;
  return PackTime(st.st_mtim.tv_sec);
}

}  // namespace host

using namespace host;

bool host::FolderDrives::GetLabel(int drive, std::string& label) {
  auto labels = ReadStore();
  auto it = labels.find(drive);
  if (it == labels.end()) return Fail(kErrNoMoreFiles);
  label = it->second;
  return Succeed();
}

bool host::FolderDrives::SetLabel(int drive, std::string_view label) {
  auto labels = ReadStore();
  if (label.empty()) labels.erase(drive);
  else labels[drive] = std::string(label);
  if (!WriteStore(labels)) return false;
  return Succeed();
}

}  // namespace quim
