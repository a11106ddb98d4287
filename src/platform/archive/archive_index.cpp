// The index of an archive: its headers read in one pass, names made safe, the directories
// the paths imply, aliases by the host's rule.
#include "platform/archive/archive_index.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "base/strings.h"
#include "platform/cp437.h"
#include "platform/host/host_files.h"

namespace quim::arc {
namespace {

constexpr std::size_t kLargestBlock = 256 * 1024;

la_ssize_t ReadBlock(struct archive*, void* data, const void** out) {
  Reader& r = *static_cast<Reader*>(data);
  if (r.buf.size() < r.block) r.buf.resize(r.block);
  for (;;) {
    const ssize_t n = ::pread(r.source.fd, r.buf.data(), r.block, r.pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ARCHIVE_FATAL;
    r.pos += n;
    *out = r.buf.data();
    // Reads that follow each other ask for more each time; a seek starts small again, so
    // that hopping between the headers of a zip reads little around each.
    r.block = std::min(r.block * 2, kLargestBlock);
    return n;
  }
}

la_int64_t SeekTo(struct archive*, void* data, la_int64_t offset, int whence) {
  Reader& r = *static_cast<Reader*>(data);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r.pos : r.source.size;
  const int64_t to = base + offset;
  if (to < 0) return ARCHIVE_FATAL;
  r.pos = to;
  r.block = 4096;
  return to;
}

la_int64_t SkipBy(struct archive*, void* data, la_int64_t request) {
  Reader& r = *static_cast<Reader*>(data);
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(request, r.source.size - r.pos));
  r.pos += n;
  if (n > 0) r.block = 4096;  // a hop, as a seek is
  return n;
}

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// A name as the archive spells it, in UTF-8 where libarchive can tell the character set
// (the locale is UTF-8 while headers are read, so its own form is UTF-8 already). A zip
// name without the UTF-8 flag that is not UTF-8 either is in the DOS code page.
std::string EntryPath(struct archive_entry* e, bool zip, bool hardlink) {
  const char* own = hardlink ? archive_entry_hardlink(e) : archive_entry_pathname(e);
  if (!own) own = hardlink ? archive_entry_hardlink_utf8(e) : archive_entry_pathname_utf8(e);
  std::string s = own ? own : "";
  if (zip && !ValidUtf8(s)) return Cp437ToUtf8(s);
  return s;
}

std::string FsNameOf(int format) {
  switch (format & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP: return "ZIP";
    case ARCHIVE_FORMAT_TAR: return "TAR";
    case ARCHIVE_FORMAT_CPIO: return "CPIO";
    case ARCHIVE_FORMAT_ISO9660: return "ISO9660";
    case ARCHIVE_FORMAT_7ZIP: return "7ZIP";
    case ARCHIVE_FORMAT_RAR: case ARCHIVE_FORMAT_RAR_V5: return "RAR";
    default: return "ARCHIVE";
  }
}

// Nodes by parent and name while the index is built: a hash of both; the node tells the
// rest.
class ChildTable {
 public:
  explicit ChildTable(const std::vector<Node>& nodes) : nodes_(nodes) {}
  int32_t Find(int32_t parent, std::string_view name) const {
    auto [from, to] = map_.equal_range(HashOf(parent, name));
    for (auto it = from; it != to; ++it) {
      const Node& n = nodes_[static_cast<std::size_t>(it->second)];
      if (n.parent == parent && n.name == name) return it->second;
    }
    return -1;
  }
  void Add(int32_t parent, std::string_view name, int32_t node) { map_.emplace(HashOf(parent, name), node); }

 private:
  static uint64_t HashOf(int32_t parent, std::string_view name) {
    return std::hash<std::string_view>{}(name) ^ (static_cast<uint64_t>(parent) * 0x9E3779B97F4A7C15ull);
  }
  const std::vector<Node>& nodes_;
  std::unordered_multimap<uint64_t, int32_t> map_;
};

// A directory's entries in the order their data lies in the archive (a directory where its
// first file's data lies, an empty one where its header does), so that a walk in listing
// order reads the archive from front to back.
void InDataOrder(Index& index, std::vector<int64_t>& created) {
  const std::size_t count = index.nodes.size();
  created.resize(count, static_cast<int64_t>(index.ordinalNode.size()) - 1);
  // Children come after their parents: one pass from the end gathers every subtree.
  std::vector<int64_t> first(count, INT64_MAX);
  for (std::size_t i = count; i-- > 1;) {
    const Node& n = index.nodes[i];
    if (n.kind == Kind::kFile && n.ordinal >= 0) first[i] = std::min(first[i], n.ordinal);
    int64_t& up = first[static_cast<std::size_t>(n.parent)];
    up = std::min(up, first[i]);
  }
  for (std::size_t i = 0; i < count; ++i)
    if (first[i] == INT64_MAX) first[i] = created[i];
  for (Node& n : index.nodes)
    std::stable_sort(n.kids.begin(), n.kids.end(), [&](int32_t a, int32_t b) {
      return first[static_cast<std::size_t>(a)] < first[static_cast<std::size_t>(b)];
    });
}

}  // namespace

// ---- Readers ----------------------------------------------------------------------------------

Utf8Names::Utf8Names() {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  old_ = utf8 ? ::uselocale(utf8) : nullptr;
}

Utf8Names::~Utf8Names() {
  if (old_) ::uselocale(static_cast<locale_t>(old_));
}

Reader::~Reader() {
  if (a_) archive_read_free(a_);
}

std::unique_ptr<Reader> Reader::Open(const Source& source, std::string& why, bool quick) {
  std::unique_ptr<Reader> r(new Reader());
  r->source = source;
  r->a_ = archive_read_new();
  if (!r->a_) {
    why = "out of memory";
    return nullptr;
  }
  archive_read_support_filter_all(r->a_);
  if (quick) {
    for (auto add : {archive_read_support_format_7zip, archive_read_support_format_ar, archive_read_support_format_cab,
                     archive_read_support_format_cpio, archive_read_support_format_iso9660,
                     archive_read_support_format_lha, archive_read_support_format_mtree, archive_read_support_format_rar,
                     archive_read_support_format_rar5, archive_read_support_format_tar, archive_read_support_format_warc,
                     archive_read_support_format_xar, archive_read_support_format_zip_streamable})
      add(r->a_);
  } else {
    archive_read_support_format_all(r->a_);
  }
  archive_read_set_read_callback(r->a_, ReadBlock);
  archive_read_set_seek_callback(r->a_, SeekTo);
  archive_read_set_skip_callback(r->a_, SkipBy);
  archive_read_set_callback_data(r->a_, r.get());
  if (archive_read_open1(r->a_) != ARCHIVE_OK) {
    const char* text = archive_error_string(r->a_);
    why = text ? text : "cannot be read";
    return nullptr;
  }
  return r;
}

// ---- Names ------------------------------------------------------------------------------------

std::vector<std::string> SafeComponents(std::string_view path, bool backslashSeparates) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // A drive prefix is no part of the name, as a leading slash is not.
  if (path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') &&
      (path.size() == 2 || path[2] == '/' || path[2] == '\\'))
    i = 2;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && path[j] != '/' && !(backslashSeparates && path[j] == '\\')) ++j;
    std::string_view c = path.substr(i, j - i);
    if (c == "..") out.emplace_back("__");
    else if (!c.empty() && c != ".") out.emplace_back(c);
    i = j + 1;
  }
  return out;
}

DirNames& Index::NameDir(int32_t dir) {
  auto [it, fresh] = names.try_emplace(dir);
  if (!fresh) return it->second;
  std::vector<host::NameEntry> entries;
  const std::vector<int32_t>& kids = nodes[static_cast<std::size_t>(dir)].kids;
  entries.reserve(kids.size());
  for (int32_t k : kids) {
    host::NameEntry e;
    e.host = nodes[static_cast<std::size_t>(k)].name;
    e.dtype = nodes[static_cast<std::size_t>(k)].kind == Kind::kDir ? DT_DIR : DT_REG;
    entries.push_back(std::move(e));
  }
  host::AssignAliases(entries);
  for (std::size_t i = 0; i < kids.size(); ++i) {
    Node& n = nodes[static_cast<std::size_t>(kids[i])];
    if (entries[i].longName != n.name) n.longName = std::move(entries[i].longName);
    n.alias = std::move(entries[i].alias);
  }
  return it->second;
}

DirNames& Index::SortedDir(int32_t dir) {
  DirNames& d = NameDir(dir);
  if (d.sorted) return d;
  d.sorted = true;
  d.byHost = d.byAlias = d.byLong = nodes[static_cast<std::size_t>(dir)].kids;
  std::sort(d.byHost.begin(), d.byHost.end(), [&](int32_t a, int32_t b) { return At(a).name < At(b).name; });
  std::sort(d.byAlias.begin(), d.byAlias.end(), [&](int32_t a, int32_t b) { return At(a).alias < At(b).alias; });
  std::sort(d.byLong.begin(), d.byLong.end(),
            [&](int32_t a, int32_t b) { return FoldLess(LongOf(At(a)), LongOf(At(b))); });
  return d;
}

int32_t Index::LookupHost(int32_t dir, const std::string& hostName) {
  const std::vector<int32_t>& v = SortedDir(dir).byHost;
  auto it = std::lower_bound(v.begin(), v.end(), hostName,
                             [&](int32_t k, const std::string& s) { return At(k).name < s; });
  return it != v.end() && At(*it).name == hostName ? *it : -1;
}

int32_t Index::Lookup(int32_t dir, std::string_view component) {
  DirNames& d = SortedDir(dir);
  {
    auto it = std::lower_bound(d.byHost.begin(), d.byHost.end(), component,
                               [&](int32_t k, std::string_view s) { return std::string_view(At(k).name) < s; });
    if (it != d.byHost.end() && At(*it).name == component) return *it;
  }
  {
    // A long name that two entries share names neither.
    auto [from, to] = std::equal_range(d.byLong.begin(), d.byLong.end(), component, LongOrder{this});
    if (to - from == 1) return *from;
  }
  const std::string upper = UpcaseText(component);
  auto it = std::lower_bound(d.byAlias.begin(), d.byAlias.end(), upper,
                             [&](int32_t k, const std::string& s) { return At(k).alias < s; });
  return it != d.byAlias.end() && At(*it).alias == upper ? *it : -1;
}

bool FoldLess(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(UpcaseChar(a[i])), y = static_cast<unsigned char>(UpcaseChar(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool Index::LongOrder::operator()(int32_t a, std::string_view b) const { return FoldLess(LongOf(index->At(a)), b); }
bool Index::LongOrder::operator()(std::string_view a, int32_t b) const { return FoldLess(a, LongOf(index->At(b))); }

bool Index::Within(int32_t node, int32_t dir) const {
  for (int32_t n = node; n >= 0; n = nodes[static_cast<std::size_t>(n)].parent)
    if (n == dir) return true;
  return false;
}

// ---- Reading the headers ----------------------------------------------------------------------

bool ReadIndex(const Source& source, Index& index, std::string& why) {
  index = Index();
  index.nodes.emplace_back();  // the root
  Utf8Names utf8;
  std::unique_ptr<Reader> r = Reader::Open(source, why);
  if (!r) return false;
  struct archive* a = r->get();
  ChildTable children(index.nodes);
  std::vector<int64_t> created;  // the header that made each node
  std::vector<std::string> wayNames;  // the directories of the last entry
  std::vector<int32_t> wayNodes;
  bool zip = false;
  for (int64_t ordinal = 0;; ++ordinal) {
    struct archive_entry* e = nullptr;
    int rc = ARCHIVE_RETRY;
    for (int tries = 0; rc == ARCHIVE_RETRY && tries < 8; ++tries) rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      const char* text = archive_error_string(a);
      why = text ? text : "damaged archive";
      index = Index();
      return false;
    }
    if (ordinal == 0) {
      const int format = archive_format(a);
      zip = (format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
      const int base = format & ARCHIVE_FORMAT_BASE_MASK;
      const char* name = archive_format_name(a);
      index.format = name ? name : "";
      index.fsName = FsNameOf(format);
      index.streamed = archive_filter_count(a) > 1 || base == ARCHIVE_FORMAT_7ZIP || base == ARCHIVE_FORMAT_RAR ||
                       base == ARCHIVE_FORMAT_RAR_V5;
    }
    index.ordinalNode.push_back(-1);
    created.resize(index.nodes.size(), ordinal - 1);
    std::vector<std::string> parts = SafeComponents(EntryPath(e, zip, false), zip);
    if (parts.empty()) continue;
    const mode_t type = archive_entry_filetype(e);
    const char* hardlink = archive_entry_hardlink(e);
    Kind kind = type == AE_IFDIR ? Kind::kDir : type == AE_IFLNK ? Kind::kLink
              : (type == AE_IFREG || (hardlink && type == 0)) ? Kind::kFile : Kind::kOther;
    // The directories on the way; an entry that was a file before and holds others now is
    // a directory.
    // Entries come by directory: the way the last one took is known.
    std::size_t same = 0;
    while (same + 1 < parts.size() && same < wayNames.size() && parts[same] == wayNames[same]) ++same;
    int32_t parent = same ? wayNodes[same - 1] : 0;
    wayNames.resize(same);
    wayNodes.resize(same);
    for (std::size_t i = same; i + 1 < parts.size(); ++i) {
      int32_t k = children.Find(parent, parts[i]);
      if (k < 0) {
        k = static_cast<int32_t>(index.nodes.size());
        Node d;
        d.name = parts[i];
        d.parent = parent;
        d.mtime = -1;
        index.nodes[static_cast<std::size_t>(parent)].kids.push_back(k);
        index.nodes.push_back(std::move(d));
        children.Add(parent, parts[i], k);
      } else if (Node& d = index.nodes[static_cast<std::size_t>(k)]; d.kind != Kind::kDir) {
        if (d.kind == Kind::kFile) index.dataBytes -= d.size;
        d.kind = Kind::kDir;
        d.size = 0;
        d.ordinal = -1;
        d.encrypted = false;
      }
      parent = k;
      wayNames.push_back(parts[i]);
      wayNodes.push_back(parent);
    }
    int32_t leaf = children.Find(parent, parts.back());
    const bool added = leaf < 0;
    if (added) {
      leaf = static_cast<int32_t>(index.nodes.size());
      Node n;
      n.name = std::move(parts.back());
      n.parent = parent;
      index.nodes[static_cast<std::size_t>(parent)].kids.push_back(leaf);
      index.nodes.push_back(std::move(n));
      children.Add(parent, index.nodes.back().name, leaf);
    }
    Node& n = index.nodes[static_cast<std::size_t>(leaf)];
    // A directory stays one whatever comes later under its name; a later file replaces an
    // earlier one, as extracting does.
    if (!added && n.kind == Kind::kDir && kind != Kind::kDir) continue;
    if (!added && n.kind == Kind::kFile) index.dataBytes -= n.size;
    n.kind = kind;
    n.mtime = archive_entry_mtime_is_set(e) ? archive_entry_mtime(e) : -1;
    n.atime = archive_entry_atime_is_set(e) ? archive_entry_atime(e) : -1;
    n.btime = archive_entry_birthtime_is_set(e) ? archive_entry_birthtime(e) : -1;
    n.size = 0;
    n.ordinal = -1;
    n.encrypted = false;
    if (kind != Kind::kFile) continue;
    const int64_t size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
    n.size = static_cast<uint64_t>(std::max<int64_t>(0, size));
    n.ordinal = ordinal;
    n.encrypted = archive_entry_is_encrypted(e) != 0;
    // A hard link without data of its own reads as the file it names.
    if (hardlink && size <= 0) {
      int32_t t = 0;
      for (const std::string& p : SafeComponents(EntryPath(e, zip, true), zip)) {
        t = children.Find(t, p);
        if (t < 0) break;
      }
      if (t > 0 && index.nodes[static_cast<std::size_t>(t)].kind == Kind::kFile) {
        const Node& target = index.nodes[static_cast<std::size_t>(t)];
        n.size = target.size;
        n.ordinal = target.ordinal;
        n.encrypted = target.encrypted;
      } else {
        n.kind = Kind::kOther;  // a link to nothing the archive holds
        n.ordinal = -1;
        continue;
      }
    }
    index.dataBytes += n.size;
    if (n.ordinal == ordinal) index.ordinalNode.back() = leaf;
  }
  InDataOrder(index, created);
  return true;
}

}  // namespace quim::arc
