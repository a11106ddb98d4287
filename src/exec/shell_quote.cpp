#include "exec/shell_quote.h"

#include "platform/host_exec.h"

namespace quim {
namespace {

bool IsPlainShellChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_./+-,:@%=").find(ch) != std::string_view::npos;
}

std::size_t BodyEnd(std::string_view hostName) {
  std::size_t dot = hostName.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? hostName.size() : dot;
}

}  // namespace

std::string ShellQuote(std::string_view text) {
  bool plain = !text.empty();
  for (char ch : text) plain = plain && IsPlainShellChar(ch);
  if (plain) return std::string(text);
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') out += "'\\''";
    else out += ch;
  }
  out += '\'';
  return out;
}

std::string HostNameBody(std::string_view hostName) {
  return std::string(hostName.substr(0, BodyEnd(hostName)));
}

std::string HostNameExt(std::string_view hostName) {
  return std::string(hostName.substr(BodyEnd(hostName)));
}

std::string EntryDosName(const FileEntry& entry) { return EntryFileName(entry); }

std::string EntryDosPath(const FileEntry& entry) {
  std::string dir = CurrentPanel->path.str();
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir + EntryCallName(entry);
}

bool PanelHostDir(std::string& dir) {
  if (!HostPathOf(CurrentPanel->path.view(), dir)) return false;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return true;
}

bool EntryHostName(const FileEntry& entry, std::string& name) {
  std::string full;
  if (!HostPathOf(EntryDosPath(entry), full)) return false;
  std::size_t slash = full.rfind('/');
  name = slash == std::string::npos ? full : full.substr(slash + 1);
  return true;
}

}  // namespace quim
