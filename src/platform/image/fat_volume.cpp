// The FAT file system of an image: boot sector, FAT, clusters and directory slots.
#include "platform/image/fat_volume.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "base/strings.h"
#include "platform/cp437.h"
#include "platform/host/host_files.h"
#include "platform/image/fat_names.h"

namespace quim::fat {
namespace {

using host::Fail;
using host::Succeed;

constexpr uint32_t kEnd = 0x0FFFFFFF;   // end of chain, as FatGet gives it
// FatGet gives this value for the bad mark of all three FAT types. Its low 12 or 16 bits are the
// mark of the narrower types, so FatSet can store it by masking.
constexpr uint32_t kBad = 0x0FFFFFF7;
// LoadDir reads no directory beyond this many slots (2 MiB at 32 bytes each), and GrowDir refuses
// to pass it.
constexpr uint32_t kMaxDirSlots = 65536;
constexpr uint64_t kMaxFatBytes = 64u << 20;

// Values are put together byte by byte, so neither the alignment of p nor the byte order of the
// host matters.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }
// Takes 32 bits and drops the upper half, which lets callers pass shifted or combined values
// without a cast.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// Zero is no power of two here, so a boot sector with 0 sectors per cluster is refused before
// anything divides by it.
bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

uint32_t NowPacked() { return host::PackTime(static_cast<int64_t>(std::time(nullptr))); }

// The 11 bytes of an 8.3 name that is already valid and upper case.
void ToName11(std::string_view name, uint8_t out[11]) {
  // Unused places stay blank: "A.B" becomes A, seven blanks, B, two blanks. Longer parts would be
  // cut without notice, hence the need for a valid name.
  std::memset(out, ' ', 11);
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  for (std::size_t i = 0; i < base.size() && i < 8; ++i) out[i] = static_cast<uint8_t>(base[i]);
  for (std::size_t i = 0; i < ext.size() && i < 3; ++i) out[8 + i] = static_cast<uint8_t>(ext[i]);
  // 0xE5 as first byte marks a free slot, so a name that starts with that character is stored with
  // 0x05. AliasOf turns it back.
  if (out[0] == 0xE5) out[0] = 0x05;
}

// The packed values hold the date in the upper 16 bits and the time in the lower. Byte 13, the
// fine part of the creation time, is cleared, also when UpdateEntry rewrites an old entry.
void PutTimes(uint8_t* s, const Entry& e) {
  s[13] = 0;
  Put16(s + 14, e.created & 0xFFFF);
  Put16(s + 16, e.created >> 16);
  Put16(s + 18, e.accessDate);
  Put16(s + 22, e.written & 0xFFFF);
  Put16(s + 24, e.written >> 16);
}

}  // namespace

// ---- Names ------------------------------------------------------------------------------


std::string AliasOf(const uint8_t* n) {
  std::string base(reinterpret_cast<const char*>(n), 8), ext(reinterpret_cast<const char*>(n + 8), 3);
  if (!base.empty() && static_cast<uint8_t>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

uint8_t ShortNameSum(const uint8_t* n) {
  uint8_t sum = 0;
  // Rotates the sum right by one bit and adds the next byte, modulo 256. For a name starting "AB":
  // 0x41, then 0x80 + 0x20 + 0x42 = 0xE2. The long-name slots carry this sum, which ties them to
  // their short entry.
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + n[i]);
  return sum;
}

bool ValidLongName(std::string_view name) {
  // The limit counts bytes of UTF-8, not characters. AddEntry checks the number of UTF-16 units on
  // its own.
  if (name.empty() || name.size() > 255) return false;
  bool onlyDotsBlanks = true;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || std::string_view("\"*/:<>?\\|").find(ch) != std::string_view::npos) return false;
    if (ch != '.' && ch != ' ') onlyDotsBlanks = false;
  }
  return !onlyDotsBlanks;
}

// ---- Boot sector ------------------------------------------------------------------------

bool ParseBootSector(const uint8_t* b, uint64_t offset, uint64_t imageBytes, Geometry& g, std::string& why) {
  g = Geometry();
  g.offset = offset;
  // Either mark is enough, the jump at the start or the signature at the end. The figures below
  // decide whether it really is a FAT file system.
  if (!(b[0] == 0xEB || b[0] == 0xE9) && !(b[510] == 0x55 && b[511] == 0xAA)) {
    why = "no boot sector";
    return false;
  }
  g.bytesPerSector = U16(b + 11);
  g.sectorsPerCluster = b[13];
  g.reservedSectors = U16(b + 14);
  g.fats = b[16];
  g.rootEntries = U16(b + 17);
  // A 16-bit count of 0 means that the 32-bit field holds the number of sectors.
  g.totalSectors = U16(b + 19) ? U16(b + 19) : U32(b + 32);
  g.media = b[21];
  uint32_t fat16 = U16(b + 22);
  g.fatSectors = fat16 ? fat16 : U32(b + 36);
  if (g.bytesPerSector < 512 || g.bytesPerSector > 4096 || !PowerOfTwo(g.bytesPerSector) ||
      !PowerOfTwo(g.sectorsPerCluster) || g.reservedSectors == 0 || g.fats == 0 || g.fats > 4 ||
      g.fatSectors == 0 || g.totalSectors == 0) {
    why = "no FAT file system (bad boot sector figures)";
    return false;
  }
  // A 16-bit FAT size of 0 is what marks FAT32; the number of clusters then decides between FAT12
  // and FAT16.
  const bool fat32 = fat16 == 0;
  g.rootSectors = (g.rootEntries * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
  if (fat32 && g.rootEntries != 0) {
    why = "no FAT file system (bad boot sector figures)";
    return false;
  }
  // Added up in 64 bits so that absurd figures cannot wrap. Once the sum is known to be below
  // totalSectors, the 32-bit sums that follow hold as well.
  uint64_t data = uint64_t{g.reservedSectors} + uint64_t{g.fats} * g.fatSectors + g.rootSectors;
  if (data >= g.totalSectors) {
    why = "no FAT file system (no room for data)";
    return false;
  }
  g.rootStart = g.reservedSectors + g.fats * g.fatSectors;
  g.dataStart = static_cast<uint32_t>(data);
  // Example with 2880 sectors of 512 bytes, 1 per cluster, 1 reserved, two FATs of 9 and 224 root
  // entries: the root takes 14 sectors, data starts at 1 + 18 + 14 = 33, and 2847 clusters remain,
  // which makes it FAT12.
  g.clusters = (g.totalSectors - g.dataStart) / g.sectorsPerCluster;
  if (fat32) {
    g.type = FatType::k32;
    // Keeps the highest cluster number, clusters + 1, below the values FatGet uses for bad
    // clusters and the end of a chain.
    g.clusters = std::min<uint32_t>(g.clusters, 0x0FFFFFF5u - 1);
    g.rootCluster = U32(b + 44);
    g.fsInfoSector = U16(b + 48);
    g.backupBoot = U16(b + 50);
    if (g.rootCluster < 2 || g.rootCluster > g.clusters + 1) {
      why = "damaged FAT32 file system (root directory outside the disk)";
      return false;
    }
    // The label field is there only if this byte is 0x29. SetLabel leaves the boot sector alone
    // when labelOffset is 0.
    if (b[66] == 0x29) g.labelOffset = 71;
  } else {
    g.type = g.clusters < 4085 ? FatType::k12 : FatType::k16;
    if (g.clusters >= 65525) {
      why = "no FAT file system (too many clusters for FAT16)";
      return false;
    }
    if (b[38] == 0x29) g.labelOffset = 43;
  }
  // The FAT has two entries ahead of cluster 2, hence the + 2. For 2847 clusters of FAT12 that is
  // 2849 * 3 / 2 + 1 = 4274 bytes, which fit into 9 sectors (4608 bytes).
  uint64_t needBytes = g.type == FatType::k12 ? (uint64_t{g.clusters} + 2) * 3 / 2 + 1
                       : g.type == FatType::k16 ? (uint64_t{g.clusters} + 2) * 2
                                                : (uint64_t{g.clusters} + 2) * 4;
  uint64_t fatBytes = uint64_t{g.fatSectors} * g.bytesPerSector;
  if (fatBytes < needBytes) {
    // A FAT too small for the disk: only the clusters it can describe are used.
    uint64_t per = g.type == FatType::k12 ? 0 : g.type == FatType::k16 ? 2 : 4;
    uint64_t fits = per ? fatBytes / per : (fatBytes * 2) / 3;
    if (fits < 3) {
      why = "no FAT file system (FAT too small)";
      return false;
    }
    // The type was chosen from the size of the disk and stays as it is; just the usable range
    // shrinks. A FAT16 table of 8192 bytes has 4096 entries and so serves 4094 clusters.
    g.clusters = static_cast<uint32_t>(std::min<uint64_t>(g.clusters, fits - 2));
  }
  if (fatBytes > kMaxFatBytes) {
    why = "FAT too large";
    return false;
  }
  // Checked against the real length of the file, so that a cut-off image is refused at mount and
  // not found out by a failing read later.
  if (offset + uint64_t{g.totalSectors} * g.bytesPerSector > imageBytes) {
    why = "damaged FAT file system (the image is shorter than its file system)";
    return false;
  }
  return true;
}

// Together these tell whether the image is still the file that was read. The change time also
// shows a write whose modification time was set back afterwards.
FileStamp StampOf(const struct stat& st) {
  FileStamp f;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.size = st.st_size;
  f.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  f.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return f;
}

const Entry* Dir::AtSlot(uint32_t slot) const {
  auto it = bySlot.find(slot);
  // The pointer goes into the entries vector: adding or removing an entry of this directory makes
  // it stale.
  return it == bySlot.end() ? nullptr : &entries[static_cast<std::size_t>(it->second)];
}

// ---- Mount --------------------------------------------------------------------------------

std::unique_ptr<Volume> Volume::Mount(int fd, bool readOnly, std::string& why) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    why = "cannot be read";
    return nullptr;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  uint8_t boot[512];
  if (size < 512 || ::pread(fd, boot, 512, 0) != 512) {
    why = "no FAT file system (too short)";
    return nullptr;
  }
  std::unique_ptr<Volume> v(new Volume());
  v->fd_ = fd;
  v->readOnly_ = readOnly;
  v->stamp_ = StampOf(st);
  // The reason why the image as a whole was refused is kept apart, since it is reported only when
  // no partition is found either.
  std::string whole;
  if (!ParseBootSector(boot, 0, size, v->g_, whole)) {
    // A hard-disk image: its first FAT partition.
    bool found = false;
    if (boot[510] == 0x55 && boot[511] == 0xAA) {
      for (int i = 0; i < 4 && !found; ++i) {
        const uint8_t* p = boot + 446 + 16 * i;
        switch (p[4]) {
          case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
          case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E: break;
          default: continue;
        }
        // Partition starts are counted in units of 512 bytes, whatever sector size the file system
        // inside uses.
        uint64_t off = uint64_t{U32(p + 8)} * 512;
        uint8_t pb[512];
        if (off == 0 || off + 512 > size || ::pread(fd, pb, 512, static_cast<off_t>(off)) != 512) continue;
        // The first partition of a matching type settles the matter: if its boot sector is bad,
        // the mount fails with that reason and later partitions are not tried.
        if (!ParseBootSector(pb, off, size, v->g_, why)) return nullptr;
        found = true;
      }
    }
    if (!found) {
      why = whole;
      return nullptr;
    }
  }
  const Geometry& g = v->g_;
  // The first FAT is read whole and kept in memory. Look-ups use this copy, FatSet changes it, and
  // FlushFat carries the changed sectors to every FAT on the disk.
  v->fat_.resize(uint64_t{g.fatSectors} * g.bytesPerSector);
  if (!v->PRead(g.offset + uint64_t{g.reservedSectors} * g.bytesPerSector, v->fat_.data(), v->fat_.size())) {
    why = "cannot be read";
    return nullptr;
  }
  v->fatDirty_.assign(g.fatSectors, 0);
  v->free_ = 0;
  // Counted from the FAT itself; the count stored on a FAT32 disk is not trusted. FatSet keeps
  // free_ right from here on.
  for (uint32_t c = 2; c < g.clusters + 2; ++c)
    if (v->FatGet(c) == 0) ++v->free_;
  if (g.type == FatType::k32 && g.fsInfoSector && g.fsInfoSector < g.reservedSectors) {
    uint8_t info[512];
    uint64_t at = g.offset + uint64_t{g.fsInfoSector} * g.bytesPerSector;
    // FlushFat and Finish write into this sector only if both of its marks were found. Without
    // them it is left untouched.
    v->fsInfoOk_ = v->PRead(at, info, 512) && U32(info) == 0x41615252 && U32(info + 484) == 0x61417272;
  }
  v->CheckChains();
  // A damaged file system can still be read, but PWrite and the changing methods refuse it.
  if (!v->damage_.empty()) v->readOnly_ = true;
  // The walk through the directories may have set an error although the mount worked.
  LastDosError = 0;
  return v;
}

// Every chain once, from the root down: one that crosses another, loops, or runs into a
// free, bad or missing cluster means a file system that changes would damage further.
void Volume::CheckChains() {
  const uint32_t last = g_.clusters + 1;
  // One bit per cluster number from 0 to last. With last = 2848 that is 2856 / 8 = 357 bytes, for
  // numbers up to 2855.
  std::vector<uint8_t> used((uint64_t{last} + 8) / 8, 0);
  std::vector<uint32_t> mine;
  // Marks the chain's clusters as it goes and returns false at the first fault, with the reason in
  // damage_. The list mine holds the current chain alone: a marked cluster found there means a
  // loop, one not found there belongs to an earlier chain.
  auto follow = [&](uint32_t c, const std::string& name) {
    mine.clear();
    for (;;) {
      if (c < 2 || c > last) {
        damage_ = name + " runs outside the disk";
        return false;
      }
      uint8_t& byte = used[c >> 3];
      const uint8_t bit = static_cast<uint8_t>(1u << (c & 7));
      if (byte & bit) {
        const bool loop = std::find(mine.begin(), mine.end(), c) != mine.end();
        damage_ = name + (loop ? " loops on itself" : " shares clusters with another file");
        return false;
      }
      byte |= bit;
      mine.push_back(c);
      const uint32_t next = FatGet(c);
      if (next == kEnd) return true;
      if (next == 0 || next == kBad) {
        damage_ = name + (next == 0 ? " runs into a free cluster" : " runs into a bad cluster");
        return false;
      }
      c = next;
    }
  };
  if (g_.type == FatType::k32 && !follow(g_.rootCluster, "the root directory")) return;
  // Directories still to be read, with the path used in messages; cluster 0 stands for the root on
  // all FAT types. A directory gets here only after follow accepted its chain, so none comes up
  // twice and the walk ends.
  std::vector<std::pair<uint32_t, std::string>> todo{{0, ""}};
  while (!todo.empty()) {
    auto [cluster, path] = todo.back();
    todo.pop_back();
    const Dir* d = LoadDir(cluster);
    if (!d) continue;
    for (const Entry& e : d->entries) {
      // The dot entries point back at directories whose chains are marked already and would be
      // reported as shared clusters. Cluster 0 is an empty file without a chain.
      if (e.alias == "." || e.alias == ".." || e.cluster == 0) continue;
      std::string name = path + "\\" + e.longName;
      if (!follow(e.cluster, name)) return;
      if (e.attr & kAttrDirectory) todo.emplace_back(e.cluster, std::move(name));
    }
  }
}

// If fstat fails, the old stamp stays; the flag is cleared either way.
void Volume::TakeStamp() {
  struct stat st;
  if (::fstat(fd_, &st) == 0) stamp_ = StampOf(st);
  stampDue_ = false;
}

void Volume::Settle() {
  if (stampDue_) TakeStamp();
}

Volume::~Volume() = default;

// ---- Raw I/O ------------------------------------------------------------------------------

bool Volume::PRead(uint64_t off, void* p, std::size_t n) {
  auto* out = static_cast<uint8_t*>(p);
  while (n) {
    ssize_t r = ::pread(fd_, out, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    // An end of file in the middle of the range counts as an error too, so success means that all
    // n bytes were read.
    if (r <= 0) return Fail(kErrGeneralFailure);
    out += r;
    off += static_cast<uint64_t>(r);
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Writes of the volume to the image go through here, which makes this the last barrier for a
// read-only or damaged one. On failure, some of the bytes may be on the disk already.
bool Volume::PWrite(uint64_t off, const void* p, std::size_t n) {
  if (readOnly_) return Fail(kErrWriteProtect);
  auto* in = static_cast<const uint8_t*>(p);
  while (n) {
    ssize_t r = ::pwrite(fd_, in, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    // The host's disk can be full although the image has free clusters, for instance when the
    // image is a sparse file. DOS gets this as its own disk-full error.
    if (r <= 0) return Fail(r < 0 && (errno == ENOSPC || errno == EDQUOT) ? kErrDiskFull : kErrGeneralFailure);
    in += r;
    off += static_cast<uint64_t>(r);
    n -= static_cast<std::size_t>(r);
  }
  // The file's times moved with Quim's own write: Settle takes them at the end of the call.
  stampDue_ = true;
  return true;
}

uint64_t Volume::ClusterOffset(uint32_t c) const {
  // Clusters are numbered from 2, so c must not be less. With data from sector 33 and one 512-byte
  // sector per cluster, cluster 5 lies at sector 36, byte 18432 of the file system; offset adds
  // the start of the partition.
  return g_.offset + (uint64_t{g_.dataStart} + uint64_t{c - 2} * g_.sectorsPerCluster) * g_.bytesPerSector;
}

bool Volume::ReadSectors(uint64_t first, uint32_t count, void* out) {
  if (first + count > g_.totalSectors) return Fail(kErrGeneralFailure);
  return PRead(g_.offset + first * g_.bytesPerSector, out, std::size_t{count} * g_.bytesPerSector);
}

// Goes past fat_ and the directories in dirs_: neither takes note of sectors changed this way.
bool Volume::WriteSectors(uint64_t first, uint32_t count, const void* data) {
  if (first + count > g_.totalSectors) return Fail(kErrGeneralFailure);
  return PWrite(g_.offset + first * g_.bytesPerSector, data, std::size_t{count} * g_.bytesPerSector);
}

// ---- FAT ------------------------------------------------------------------------------------

uint32_t Volume::FatGet(uint32_t c) const {
  uint32_t v;
  switch (g_.type) {
    case FatType::k12: {
      // An entry takes 12 bits, so two share three bytes. Cluster 3 starts at byte 3 + 1 = 4 and,
      // being odd, uses the upper 12 of the 16 bits there; cluster 2 starts at byte 3 and uses the
      // lower 12.
      uint64_t at = uint64_t{c} + c / 2;
      if (at + 1 >= fat_.size()) return kBad;
      v = U16(&fat_[at]);
      v = (c & 1) ? v >> 4 : v & 0xFFF;
      if (v >= 0xFF8) return kEnd;
      if (v == 0xFF7) return kBad;
      return v;
    }
    case FatType::k16:
      if (uint64_t{c} * 2 + 1 >= fat_.size()) return kBad;
      v = U16(&fat_[uint64_t{c} * 2]);
      if (v >= 0xFFF8) return kEnd;
      if (v == 0xFFF7) return kBad;
      return v;
    default:
      if (uint64_t{c} * 4 + 3 >= fat_.size()) return kBad;
      // The top four bits are not part of the cluster number. FatSet keeps them as they were.
      v = U32(&fat_[uint64_t{c} * 4]) & 0x0FFFFFFF;
      if (v >= 0x0FFFFFF8) return kEnd;
      return v;
  }
}

// Changes the copy in memory only; nothing reaches the disk before FlushFat.
void Volume::FatSet(uint32_t c, uint32_t v) {
  uint32_t old = FatGet(c);
  // Each change is recorded with the old value until FlushFat or RollbackFat empties the list. A
  // rollback therefore takes back everything since the last flush, not just the caller's own
  // changes.
  undo_.emplace_back(c, old);
  if (old == 0 && v != 0) --free_;
  if (old != 0 && v == 0) ++free_;
  uint64_t at, len;
  switch (g_.type) {
    case FatType::k12: {
      at = uint64_t{c} + c / 2;
      len = 2;
      uint32_t raw = v == kEnd ? 0xFFF : v & 0xFFF;
      uint32_t w = U16(&fat_[at]);
      // The four bits that belong to the neighbouring entry must survive: the low ones for an odd
      // cluster, the high ones for an even one.
      w = (c & 1) ? (w & 0x000F) | (raw << 4) : (w & 0xF000) | raw;
      Put16(&fat_[at], w);
      break;
    }
    case FatType::k16:
      at = uint64_t{c} * 2;
      len = 2;
      Put16(&fat_[at], v == kEnd ? 0xFFFF : v & 0xFFFF);
      break;
    default:
      at = uint64_t{c} * 4;
      len = 4;
      Put32(&fat_[at], (U32(&fat_[at]) & 0xF0000000) | (v == kEnd ? 0x0FFFFFFF : v & 0x0FFFFFFF));
      break;
  }
  fatDirty_[at / g_.bytesPerSector] = 1;
  // A FAT12 entry can lie across two sectors: with 512-byte sectors, cluster 341 uses bytes 511
  // and 512, so sectors 0 and 1 both have to be written.
  fatDirty_[(at + len - 1) / g_.bytesPerSector] = 1;
}

void Volume::RollbackFat() {
  // FatSet keeps the free count; its own undo records are dropped at the end.
  std::vector<std::pair<uint32_t, uint32_t>> undo;
  // Emptied first, because FatSet below adds records of its own.
  undo.swap(undo_);
  // Newest change first: a cluster that went from free to end of chain and then to a link has two
  // records, and only the older one, applied last, makes it free again.
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) FatSet(it->first, it->second);
  undo_.clear();
  // What the disk holds is still the old FAT: nothing left to write.
  std::fill(fatDirty_.begin(), fatDirty_.end(), 0);
}

bool Volume::FlushFat() {
  const uint32_t bps = g_.bytesPerSector;
  for (uint32_t i = 0; i < g_.fatSectors;) {
    if (!fatDirty_[i]) {
      ++i;
      continue;
    }
    // Changed sectors that follow each other are written in one go, to each copy of the FAT in
    // turn. They stay marked until all copies have them.
    uint32_t j = i;
    while (j < g_.fatSectors && fatDirty_[j]) ++j;
    for (uint32_t k = 0; k < g_.fats; ++k) {
      uint64_t at = g_.offset + (uint64_t{g_.reservedSectors} + uint64_t{k} * g_.fatSectors + i) * bps;
      if (!PWrite(at, &fat_[uint64_t{i} * bps], std::size_t{j - i} * bps)) return false;
    }
    std::fill(fatDirty_.begin() + i, fatDirty_.begin() + j, 0);
    i = j;
  }
  undo_.clear();
  // The free count of FAT32 is a hint: while Quim changes the FAT it says "unknown", which
  // every tool takes as "count them", and Finish writes the count. One write less per call.
  if (fsInfoOk_ && !fsInfoUnknown_) {
    // The free count and the place to search from are neighbours, at bytes 488 and 492 of that
    // sector.
    uint8_t v[8];
    Put32(v, 0xFFFFFFFF);
    Put32(v + 4, nextFree_);
    if (!PWrite(g_.offset + uint64_t{g_.fsInfoSector} * bps + 488, v, 8)) return false;
    fsInfoUnknown_ = true;
  }
  return true;
}

void Volume::Finish() {
  // The stamp compared below must include Quim's own last write, so Settle has to come before
  // this. Otherwise the image looks changed by someone else and the count stays "unknown".
  if (!fsInfoUnknown_ || readOnly_) return;
  struct stat st;
  // Only onto the disk Quim knows: after anyone else's change the count may be wrong.
  if (::fstat(fd_, &st) != 0 || !(StampOf(st) == stamp_)) return;
  uint8_t v[8];
  Put32(v, free_);
  Put32(v + 4, nextFree_);
  if (PWrite(g_.offset + uint64_t{g_.fsInfoSector} * g_.bytesPerSector + 488, v, 8)) fsInfoUnknown_ = false;
  Settle();
}

// Returns true even if fewer than n clusters were free: callers must look at out.size(). The
// clusters come linked in order and ended, but are not yet tied to a file or written to the disk.
bool Volume::Allocate(uint32_t n, std::vector<uint32_t>& out) {
  out.clear();
  const uint32_t last = g_.clusters + 1;
  // The search goes on where the last one stopped and wraps once round the disk. With clusters 2
  // to 4, a start at 4 and 3 in use, two clusters come out as 4, 2 and the next search starts at
  // 3.
  uint32_t c = nextFree_ >= 2 && nextFree_ <= last ? nextFree_ : 2;
  for (uint32_t seen = 0; seen < g_.clusters && out.size() < n; ++seen) {
    if (FatGet(c) == 0) {
      if (!out.empty()) FatSet(out.back(), c);
      FatSet(c, kEnd);
      out.push_back(c);
    }
    c = c == last ? 2 : c + 1;
  }
  nextFree_ = c;
  return true;
}

// On failure out still holds the front part that could be followed, which LoadDir and FreeChain
// make use of. Cluster 0, an empty file, gives an empty chain and success.
bool Volume::Chain(uint32_t first, std::vector<uint32_t>& out) const {
  out.clear();
  if (first == 0) return true;
  // No chain that ends is longer than the clusters in use: a longer one loops.
  const std::size_t inUse = g_.clusters - std::min(free_, g_.clusters);
  uint32_t c = first;
  for (;;) {
    // Free and bad marks are caught here as well: 0 is below 2, and kBad lies above the last
    // cluster.
    if (c < 2 || c > g_.clusters + 1) return Fail(kErrGeneralFailure);
    if (out.size() >= inUse) {
      // The list has gone round the loop, perhaps more than once; it is cut before the first
      // repeated cluster. A chain 2, 3, 4 that leads back to 3 comes out as 2, 3, 4.
      std::unordered_set<uint32_t> seen;
      std::size_t k = 0;
      while (k < out.size() && seen.insert(out[k]).second) ++k;
      out.resize(k);
      return Fail(kErrGeneralFailure);
    }
    out.push_back(c);
    uint32_t next = FatGet(c);
    if (next == kEnd) return true;
    c = next;
  }
}

bool Volume::FreeChain(uint32_t first) {
  // A broken chain frees what can be followed: it must not stop the entry's removal.
  std::vector<uint32_t> chain;
  Chain(first, chain);
  for (uint32_t c : chain)
    if (FatGet(c) != 0) FatSet(c, 0);
  return true;
}

// ---- File data ------------------------------------------------------------------------------

bool Volume::ReadData(const std::vector<uint32_t>& chain, uint64_t pos, uint8_t* out, uint32_t count) {
  const uint32_t cb = g_.ClusterBytes();
  while (count) {
    uint64_t idx = pos / cb;
    if (idx >= chain.size()) return Fail(kErrGeneralFailure);
    uint32_t in = static_cast<uint32_t>(pos % cb);
    uint32_t n = std::min(count, cb - in);
    // Read across clusters that follow each other on disk in one go.
    while (n < count && idx + 1 < chain.size() && chain[idx + 1] == chain[idx] + 1) {
      // With 512-byte clusters and the chain 5, 6, 7, 12, a read of 1500 bytes from 100 grows from
      // 412 to 924 to 1436 bytes in one piece; the other 64 come from cluster 12.
      ++idx;
      n = std::min(count, n + cb);
    }
    if (!PRead(ClusterOffset(chain[pos / cb]) + in, out, n)) return false;
    out += n;
    pos += n;
    count -= n;
  }
  return true;
}

// Clusters are first claimed in memory, then the data is written, then the FAT, then the entry, so
// a failure while writing data can be undone by dropping the claim. A full disk is not an error:
// done just comes out smaller than count. With count 0 and pos past the end, the file grows to
// pos.
bool Volume::WriteData(uint32_t dir, Entry& e, std::vector<uint32_t>& chain, uint64_t pos, const uint8_t* data,
                       uint32_t count, uint32_t& done) {
  done = 0;
  if (readOnly_) return Fail(kErrWriteProtect);
  const uint32_t cb = g_.ClusterBytes();
  const uint64_t maxSize = 0xFFFFFFFFu;
  if (pos > maxSize) return Fail(kErrDiskFull);
  // The bytes between the old end and pos. They have to be zeroed, because the clusters there
  // still hold whatever was last stored in them.
  uint64_t gapFrom = e.size < pos ? e.size : pos;
  uint64_t end = std::min<uint64_t>(pos + count, maxSize);
  // With 512-byte clusters, a file of 600 bytes and 100 bytes written at 2000: end is 2100 and 5
  // clusters are needed. The file has 2, so 3 are added, and the gap from 600 to 2000 is filled
  // with zeros.
  uint64_t need = (std::max<uint64_t>(end, e.size) + cb - 1) / cb;
  const bool firstWasZero = e.cluster == 0;
  const std::size_t keepChain = chain.size();
  if (need > chain.size()) {
    std::vector<uint32_t> more;
    Allocate(static_cast<uint32_t>(need - chain.size()), more);
    if (!more.empty()) {
      if (!chain.empty()) FatSet(chain.back(), more.front());
      chain.insert(chain.end(), more.begin(), more.end());
    }
    uint64_t room = uint64_t{static_cast<uint32_t>(chain.size())} * cb;
    if (room < pos) {
      // Not even the gap before pos fits: nothing is written, as on a full disk.
      RollbackFat();
      chain.resize(keepChain);
      return Succeed();
    }
    // Some of the data fits: write that much and report it through done.
    if (end > room) end = room;
  }
  if (end < pos) end = pos;
  auto undoChain = [&](std::size_t keep) {
    RollbackFat();
    chain.resize(keep);
  };
  const std::size_t before = keepChain;
  // Data first: the gap a seek past the end left, then the bytes.
  if (gapFrom < pos && gapFrom < end) {
    static const std::vector<uint8_t> zeros(64 * 1024, 0);
    const uint64_t gapEnd = std::min(pos, end);
    for (uint64_t p = gapFrom; p < gapEnd;) {
      uint32_t in = static_cast<uint32_t>(p % cb);
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({gapEnd - p, uint64_t{cb} - in, zeros.size()}));
      if (!PWrite(ClusterOffset(chain[p / cb]) + in, zeros.data(), n)) {
        uint16_t err = LastDosError;
        undoChain(before);
        return Fail(err);
      }
      p += n;
    }
  }
  uint64_t p = pos;
  while (p < end) {
    uint64_t idx = p / cb;
    uint32_t in = static_cast<uint32_t>(p % cb);
    uint64_t n = std::min<uint64_t>(end - p, cb - in);
    while (p + n < end && idx + 1 < chain.size() && chain[idx + 1] == chain[idx] + 1) {
      ++idx;
      n = std::min<uint64_t>(end - p, n + cb);
    }
    if (!PWrite(ClusterOffset(chain[p / cb]) + in, data + (p - pos), static_cast<std::size_t>(n))) {
      uint16_t err = LastDosError;
      undoChain(before);
      return Fail(err);
    }
    p += n;
  }
  // Then the FAT, then the entry.
  if (!FlushFat()) return false;
  done = static_cast<uint32_t>(end - pos);
  // The entry changes only after the FAT is on the disk. Stopped in between, Quim leaves clusters
  // that belong to no file, but no entry that points at clusters marked free.
  if (firstWasZero && !chain.empty()) e.cluster = chain.front();
  if (end > e.size) e.size = static_cast<uint32_t>(end);
  return UpdateEntry(dir, e) ? Succeed() : false;
}

// The opposite order to WriteData: the entry lets go of the clusters before the FAT frees them, so
// no entry on the disk points at free ones. Nothing is allocated here, so size must lie within the
// chain.
bool Volume::Truncate(uint32_t dir, Entry& e, std::vector<uint32_t>& chain, uint32_t size) {
  if (readOnly_) return Fail(kErrWriteProtect);
  const uint32_t cb = g_.ClusterBytes();
  // Rounded up to whole clusters: with 512-byte clusters 1025 bytes keep 3, and 0 keeps none,
  // which also resets the first cluster.
  std::size_t keep = (uint64_t{size} + cb - 1) / cb;
  e.size = size;
  if (keep == 0) e.cluster = 0;
  if (!UpdateEntry(dir, e)) return false;
  if (keep < chain.size()) {
    if (keep > 0) FatSet(chain[keep - 1], kEnd);
    for (std::size_t i = keep; i < chain.size(); ++i) FatSet(chain[i], 0);
    chain.resize(keep);
    if (!FlushFat()) return false;
  }
  return Succeed();
}

// ---- Directories --------------------------------------------------------------------------

uint64_t Volume::SlotOffset(const Dir& d, uint32_t slot) const {
  // An empty chain stands for the fixed root directory of FAT12 and FAT16, which lies in one piece
  // ahead of the data.
  if (d.chain.empty()) return g_.offset + uint64_t{g_.rootStart} * g_.bytesPerSector + uint64_t{slot} * 32;
  const uint32_t cb = g_.ClusterBytes();
  uint64_t byte = uint64_t{slot} * 32;
  // With 512-byte clusters slot 20 is byte 640, so byte 128 of the second cluster in the chain.
  return ClusterOffset(d.chain[byte / cb]) + byte % cb;
}

// Writes slots from d.raw, which the caller has changed beforehand. Example: an entry is held back
// at slots 10 to 12 and slot 13 is written. The disk still has its end marker at slot 10, which
// would hide slot 13, so 10 to 12 go out as free slots first.
bool Volume::WriteSlots(Dir& d, uint32_t first, uint32_t count) {
  // Entries held back before these slots become free ones on the disk first: the end
  // marker must not lie in front of what is written now.
  for (std::size_t k = 0; k < d.heldAtEnd.size();) {
    auto [at, n] = d.heldAtEnd[k];
    if (at >= first) {
      ++k;
      continue;
    }
    std::vector<uint8_t> keep(d.raw.begin() + std::ptrdiff_t{at} * 32, d.raw.begin() + std::ptrdiff_t{at + n} * 32);
    for (uint32_t j = 0; j < n; ++j) {
      std::memset(&d.raw[std::size_t{at + j} * 32], 0, 32);
      d.raw[std::size_t{at + j} * 32] = 0xE5;
    }
    const bool ok = PutSlots(d, at, n);
    // Memory gets the held entry back, even after a failed write: only the disk is to see free
    // slots.
    std::copy(keep.begin(), keep.end(), d.raw.begin() + std::ptrdiff_t{at} * 32);
    if (!ok) return false;
    d.heldAtEnd.erase(d.heldAtEnd.begin() + static_cast<std::ptrdiff_t>(k));
  }
  return PutSlots(d, first, count);
}

bool Volume::PutSlots(Dir& d, uint32_t first, uint32_t count) {
  uint32_t i = first;
  while (i < first + count) {
    uint64_t at = SlotOffset(d, i);
    // Slots that are neighbours on the disk are joined into one write; the run breaks where the
    // next cluster lies elsewhere.
    uint32_t j = i + 1;
    while (j < first + count && SlotOffset(d, j) == at + uint64_t{j - i} * 32) ++j;
    if (!PWrite(at, &d.raw[std::size_t{i} * 32], std::size_t{j - i} * 32)) return false;
    i = j;
  }
  return true;
}

namespace {

// Decodes the slots [from, to) of a directory into entries, as far as its end marker.
void DecodeSlots(Dir& d, uint32_t from, uint32_t to, bool fat32) {
  std::vector<char16_t> name;
  // Long names stand in front of their short entry, last piece first. expect is the number of the
  // next piece, 0 outside a name, and -1 once piece 1 has been read. A name in two pieces goes 2,
  // 1, -1.
  int expect = 0, first = -1;
  uint8_t sum = 0;
  for (uint32_t i = from; i < to; ++i) {
    const uint8_t* s = &d.raw[std::size_t{i} * 32];
    if (s[0] == 0) break;
    if (s[0] == 0xE5) {
      expect = 0;
      continue;
    }
    if ((s[11] & 0x3F) == 0x0F) {
      int ord = s[0] & 0x3F;
      if (s[0] & 0x40) {
        if (ord < 1 || ord > 20) {
          expect = 0;
          continue;
        }
        name.assign(static_cast<std::size_t>(ord) * 13, 0xFFFF);
        expect = ord;
        first = static_cast<int>(i);
        sum = s[13];
      } else if (ord != expect || s[13] != sum) {
        expect = 0;
        continue;
      }
      // The 13 units of a piece are spread over three areas of the slot, around the attribute,
      // checksum and cluster fields.
      static constexpr int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
      for (int k = 0; k < 13; ++k) name[static_cast<std::size_t>((ord - 1) * 13 + k)] = U16(s + kAt[k]);
      --expect;
      if (expect == 0) expect = -1;  // complete: the short entry must follow
      continue;
    }
    // The long name counts only if it was complete and its checksum fits this short entry. A tool
    // that knows no long names may have replaced the short entry and left the pieces behind.
    const bool longOk = expect == -1 && ShortNameSum(s) == sum;
    expect = 0;
    if (s[11] & 0x08) {
      // Only the first label in the root directory counts; other volume entries are passed over.
      if (!(s[11] & 0x10) && d.cluster == 0 && d.labelSlot < 0) {
        std::string l(reinterpret_cast<const char*>(s), 11);
        while (!l.empty() && l.back() == ' ') l.pop_back();
        d.label = l;
        d.labelSlot = static_cast<int>(i);
      }
      continue;
    }
    Entry e;
    e.alias = AliasOf(s);
    if (e.alias.empty()) continue;
    e.attr = s[11] & 0x3F;
    // The upper half of the cluster number is read on FAT32 alone; the narrower types do not use
    // that field for it.
    e.cluster = U16(s + 26) | (fat32 ? static_cast<uint32_t>(U16(s + 20)) << 16 : 0);
    e.size = (e.attr & kAttrDirectory) ? 0 : U32(s + 28);
    e.written = (static_cast<uint32_t>(U16(s + 24)) << 16) | U16(s + 22);
    e.created = (static_cast<uint32_t>(U16(s + 16)) << 16) | U16(s + 14);
    e.accessDate = U16(s + 18);
    e.slot = e.firstSlot = i;
    // Decoding makes a fresh Entry, so the mark for an entry held back has to come from the
    // directory's own list.
    e.unwritten = std::find(d.unwritten.begin(), d.unwritten.end(), i) != d.unwritten.end();
    if (longOk) {
      std::u16string units;
      for (char16_t u : name) {
        if (u == 0 || u == 0xFFFF) break;
        units += u;
      }
      e.hostName = Utf16ToUtf8(units);
      e.longName = Utf8ToCp437(e.hostName);
      e.firstSlot = static_cast<uint32_t>(first);
    }
    if (e.alias == "." || e.alias == "..") {
      e.longName = e.hostName = e.alias;
    } else if (e.longName.empty()) {
      // Names in lower case keep it through the two case bits of the short entry.
      std::string base = e.alias.substr(0, e.alias.find('.'));
      std::string ext = e.alias.size() > base.size() ? e.alias.substr(base.size() + 1) : "";
      auto lower = [](std::string t) {
        for (char& c : t)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return t;
      };
      // README.TXT with just the second bit set shows as README.txt.
      if (s[12] & 0x08) base = lower(base);
      if (s[12] & 0x10) ext = lower(ext);
      e.longName = ext.empty() ? base : base + "." + ext;
      e.hostName = Cp437ToUtf8(e.longName);
    }
    d.entries.push_back(std::move(e));
  }
}

// i is a position in d.entries. If two names fall together in upper case or in CP437, their key
// gets -1: such a name finds neither entry, and Lookup goes on to the alias. For the alias itself
// the first entry wins.
void IndexEntry(Dir& d, int i) {
  const Entry& e = d.entries[static_cast<std::size_t>(i)];
  d.byAlias.emplace(UpcaseText(e.alias), i);
  auto [it, fresh] = d.byLong.emplace(UpcaseText(e.longName), i);
  if (!fresh && it->second != i) it->second = -1;
  auto [h, freshHost] = d.byHost.emplace(FoldName(e.hostName), i);
  if (!freshHost && h->second != i) h->second = -1;
  d.bySlot[e.slot] = i;
}

// Needed after an entry is removed, since the positions of those behind it have moved.
void Reindex(Dir& d) {
  d.byAlias.clear();
  d.byLong.clear();
  d.byHost.clear();
  d.bySlot.clear();
  for (int i = 0; i < static_cast<int>(d.entries.size()); ++i) IndexEntry(d, i);
}

}  // namespace

// Rebuilds what is derived from raw. The lists of entries held back are left alone, because raw
// still contains those entries.
void Volume::Decode(Dir& d) {
  d.freeFrom = 0;
  d.entries.clear();
  d.label.clear();
  d.labelSlot = -1;
  DecodeSlots(d, 0, d.Slots(), g_.type == FatType::k32);
  Reindex(d);
}

// Reads a directory once and keeps it in dirs_. The pointer stays good until the directory is
// erased from there. The root has the key 0 on all types, also on FAT32, where its real first
// cluster comes from the boot sector.
Dir* Volume::LoadDir(uint32_t cluster) {
  auto it = dirs_.find(cluster);
  if (it != dirs_.end()) return it->second.get();
  auto d = std::make_unique<Dir>();
  d->cluster = cluster;
  // The chain of the fixed root stays empty, which SlotOffset and GrowDir rely on to recognise it.
  if (cluster == 0 && g_.type != FatType::k32) {
    d->raw.resize(std::size_t{g_.rootEntries} * 32);
    if (!PRead(g_.offset + uint64_t{g_.rootStart} * g_.bytesPerSector, d->raw.data(), d->raw.size())) return nullptr;
  } else {
    // A broken chain gives what can be read of the directory; it never grows.
    if (!Chain(cluster == 0 ? g_.rootCluster : cluster, d->chain)) {
      if (d->chain.empty()) return nullptr;
      d->readable = false;
    }
    const uint32_t cb = g_.ClusterBytes();
    if (uint64_t{d->chain.size()} * cb > uint64_t{kMaxDirSlots} * 32) {
      d->chain.resize(uint64_t{kMaxDirSlots} * 32 / cb);
      d->readable = false;
    }
    d->raw.resize(d->chain.size() * cb);
    for (std::size_t i = 0; i < d->chain.size(); ++i)
      if (!PRead(ClusterOffset(d->chain[i]), &d->raw[i * cb], cb)) return nullptr;
  }
  Decode(*d);
  Dir* out = d.get();
  dirs_[cluster] = std::move(d);
  return out;
}

const Dir* Volume::ReadDir(uint32_t cluster) {
  Dir* d = LoadDir(cluster);
  // LoadDir can hand out a partly readable directory after a failed Chain, so the error state is
  // set to success here.
  if (d) Succeed();
  return d;
}

// Long names go before aliases. The result is an index into d.entries that holds until an entry is
// added or removed, or -1.
int Volume::Lookup(const Dir& d, std::string_view component) {
  std::string key = UpcaseText(component);
  auto it = d.byLong.find(key);
  if (it != d.byLong.end() && it->second >= 0) return it->second;
  it = d.byAlias.find(key);
  return it == d.byAlias.end() ? -1 : it->second;
}

int Volume::LookupHost(const Dir& d, std::string_view hostName) {
  auto it = d.byHost.find(FoldName(hostName));
  // -1 stands both for a name that is missing and for one that several entries share.
  return it == d.byHost.end() ? -1 : it->second;
}

bool Volume::GrowDir(Dir& d, uint32_t slotsNeeded) {
  if (d.chain.empty() || !d.readable) return Fail(kErrAccessDenied);  // the fixed root is full
  const uint32_t cb = g_.ClusterBytes();
  uint32_t per = cb / 32;
  // Rounded up to whole clusters: with 512-byte clusters, 16 slots each, 3 more slots cost one
  // cluster.
  uint32_t n = (slotsNeeded + per - 1) / per;
  if (d.Slots() + n * per > kMaxDirSlots) return Fail(kErrAccessDenied);
  std::vector<uint32_t> more;
  Allocate(n, more);
  if (more.size() < n) {
    RollbackFat();
    return Fail(kErrDiskFull);
  }
  // The new clusters are zeroed on the disk before they are linked in. Old contents would
  // otherwise be read as entries; zeros are end markers.
  std::vector<uint8_t> zeros(cb, 0);
  for (uint32_t c : more)
    if (!PWrite(ClusterOffset(c), zeros.data(), cb)) {
      uint16_t err = LastDosError;
      RollbackFat();
      return Fail(err);
    }
  FatSet(d.chain.back(), more.front());
  if (!FlushFat()) return false;
  d.chain.insert(d.chain.end(), more.begin(), more.end());
  d.raw.resize(d.raw.size() + std::size_t{n} * cb, 0);
  return true;
}

bool Volume::FindFreeRun(Dir& d, uint32_t n, uint32_t& at) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    uint32_t run = 0;
    bool ended = false, seenFree = false;
    // No free slot lies before freeFrom. It may point at a slot taken since, in which case this
    // scan moves it on; RemoveEntry moves it back.
    for (uint32_t i = d.freeFrom; i < d.Slots(); ++i) {
      uint8_t b = d.raw[std::size_t{i} * 32];
      // Behind the end marker every slot is free, whatever bytes it holds.
      if (b == 0) ended = true;
      if (ended || b == 0xE5) {
        if (!seenFree) d.freeFrom = i;
        seenFree = true;
        if (++run == n) {
          at = i + 1 - n;
          return true;
        }
      } else {
        run = 0;
      }
    }
    if (!seenFree) d.freeFrom = d.Slots();
    // Free slots at the very end count towards the run: if 3 are needed and the last slot is free,
    // the directory grows for 2 and the second scan finds them together.
    if (attempt == 0 && !GrowDir(d, n - run)) return false;
  }
  return Fail(kErrAccessDenied);
}

bool Volume::MakeShortName(const Dir& d, std::string_view name, bool longNames, uint8_t out[11], bool& needLong,
                           int replacing) {
  // replacing is the slot of an entry whose own names do not count as taken, so a name can be
  // given anew to the entry that has it.
  auto takenBy = [&](const std::string& alias) {
    // An alias must not be any other entry's alias, nor read as its long name.
    for (const auto* index : {&d.byAlias, &d.byLong}) {
      auto it = index->find(alias);
      if (it == index->end()) continue;
      // -1 means that several entries share this long name, so it is taken.
      if (it->second < 0) return true;
      if (static_cast<int>(d.entries[static_cast<std::size_t>(it->second)].slot) != replacing) return true;
    }
    return false;
  };
  needLong = false;
  if (name == "." || name == "..") return Fail(kErrPathNotFound);
  if (!longNames) {
    const std::string up = UpcaseText(name);
    if (!host::IsValid83(up)) return Fail(kErrPathNotFound);
    // A device's name cannot be an 8.3 name of its own.
    if (DeviceBase(up)) return Fail(kErrAccessDenied);
    // Whether the name exists already is not checked on this path; callers without long names must
    // have looked it up.
    ToName11(up, out);
    return true;
  }
  if (!ValidLongName(name)) return Fail(kErrPathNotFound);
  const std::string up = UpcaseText(Utf8ToCp437(name));
  // Device names (CON, AUX.C, NUL.TXT, ...) are long names with a numeric tail, as Windows
  // stores them: an 8.3 entry of that name would be the device to DOS.
  if (host::IsValid83(up) && !DeviceBase(up)) {
    // "README.TXT" needs no long name. "Readme.txt" gets the same alias, but its spelling has to
    // be kept in long-name slots.
    needLong = Cp437ToUtf8(up) != name;
    if (!takenBy(up)) {
      ToName11(up, out);
      return true;
    }
  }
  needLong = true;
  // The numeric tail: the basis of the name, as on every drive, then ~1, ~2, ... until free.
  std::string base, ext;
  host::TailParts(up, base, ext);
  for (uint32_t n = 1; n < 1000000; ++n) {
    std::string tail = "~" + std::to_string(n);
    // The base gives way as the tail grows: ~1 leaves room for 6 characters, ~10 for 5, and
    // ~999999 for one.
    std::string alias = base.substr(0, std::min(base.size(), 8 - tail.size())) + tail;
    if (!ext.empty()) alias += "." + ext;
    if (!takenBy(alias)) {
      ToName11(alias, out);
      return true;
    }
  }
  return Fail(kErrAccessDenied);
}

bool Volume::AddEntry(uint32_t dirCluster, std::string_view name, bool longNames, uint8_t attr, uint32_t cluster,
                      uint32_t size, Entry& out, int replacing, bool deferred) {
  if (readOnly_) return Fail(kErrWriteProtect);
  Dir* d = LoadDir(dirCluster);
  if (!d) return false;
  uint8_t n11[11];
  bool needLong = false;
  if (!MakeShortName(*d, name, longNames, n11, needLong, replacing)) return false;
  std::u16string units;
  if (needLong && (!Utf8ToUtf16(name, units) || units.size() > 255)) return Fail(kErrPathNotFound);
  // 13 units go into a slot: a name of 20 takes 2 slots and the short entry a third.
  uint32_t longSlots = needLong ? static_cast<uint32_t>((units.size() + 12) / 13) : 0;
  uint32_t at = 0;
  if (!FindFreeRun(*d, longSlots + 1, at)) return false;
  bool wasEnd = d->raw[std::size_t{at + longSlots} * 32] == 0;
  uint8_t sum = ShortNameSum(n11);
  for (uint32_t k = 0; k < longSlots; ++k) {
    uint32_t ord = longSlots - k;
    uint8_t* s = &d->raw[std::size_t{at + k} * 32];
    std::memset(s, 0, 32);
    // The last piece of the name comes first and carries the 0x40 mark. For two pieces the slots
    // start with 0x42 and 0x01.
    s[0] = static_cast<uint8_t>(ord | (k == 0 ? 0x40 : 0));
    s[11] = 0x0F;
    s[13] = sum;
    static constexpr int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int j = 0; j < 13; ++j) {
      std::size_t pos = (ord - 1) * 13 + static_cast<std::size_t>(j);
      // The name ends with a zero unit, then 0xFFFF as filler: 20 units leave 7 in the second
      // piece, one zero and 5 fillers. A name that fills its last piece exactly has neither.
      uint16_t u = pos < units.size() ? units[pos] : pos == units.size() ? 0 : 0xFFFF;
      Put16(s + kAt[j], u);
    }
  }
  Entry e;
  e.attr = attr;
  e.cluster = cluster;
  e.size = size;
  e.written = e.created = NowPacked();
  e.accessDate = static_cast<uint16_t>(e.written >> 16);
  uint8_t* s = &d->raw[std::size_t{at + longSlots} * 32];
  std::memset(s, 0, 32);
  std::memcpy(s, n11, 11);
  s[11] = attr;
  Put16(s + 20, g_.type == FatType::k32 ? cluster >> 16 : 0);
  Put16(s + 26, cluster & 0xFFFF);
  Put32(s + 28, size);
  PutTimes(s, e);
  uint32_t count = longSlots + 1;
  // Slots past the end marker may hold old bytes: the one after the new entry ends the list.
  uint32_t after = at + count;
  if (wasEnd && after < d->Slots() && d->raw[std::size_t{after} * 32] != 0) {
    std::memset(&d->raw[std::size_t{after} * 32], 0, 32);
    if (!WriteSlots(*d, after, 1)) return false;
  }
  bool written = true;
  if (!deferred) {
    written = WriteSlots(*d, at, count);
  } else {
    // Held back until the file is complete: on the disk the slots stay free ones.
    d->unwritten.push_back(at + longSlots);
    if (wasEnd) d->heldAtEnd.emplace_back(at, count);
  }
  if (!written) {
    // raw already holds slots the disk may lack. Dropping the directory makes the next LoadDir
    // read it afresh; Dir pointers taken before are dead.
    dirs_.erase(dirCluster);
    return false;
  }
  std::size_t before = d->entries.size();
  // Just the new slots are decoded, and the entry goes to the end of the list. entries is
  // therefore not in slot order once a freed slot has been used again.
  DecodeSlots(*d, at, at + count, g_.type == FatType::k32);
  if (d->entries.size() != before + 1) {
    Decode(*d);
  } else {
    IndexEntry(*d, static_cast<int>(before));
  }
  for (const Entry& x : d->entries)
    if (x.slot == at + longSlots) out = x;
  return Succeed();
}

bool Volume::UpdateEntry(uint32_t dirCluster, const Entry& e) {
  if (readOnly_) return Fail(kErrWriteProtect);
  Dir* d = LoadDir(dirCluster);
  if (!d) return false;
  if (e.slot >= d->Slots()) return Fail(kErrFileNotFound);
  auto at = d->bySlot.find(e.slot);
  uint8_t* s = &d->raw[std::size_t{e.slot} * 32];
  // The alias must still match: a copy of an entry that was deleted since, with its slot reused
  // under another name, must not overwrite the newcomer.
  if (at == d->bySlot.end() || AliasOf(s) != e.alias) return Fail(kErrFileNotFound);
  s[11] = e.attr;
  Put16(s + 20, g_.type == FatType::k32 ? e.cluster >> 16 : 0);
  Put16(s + 26, e.cluster & 0xFFFF);
  Put32(s + 28, (e.attr & kAttrDirectory) ? 0 : e.size);
  PutTimes(s, e);
  Entry& x = d->entries[static_cast<std::size_t>(at->second)];
  // An entry held back changes in memory alone until CommitEntry writes it.
  if (!x.unwritten && !WriteSlots(*d, e.slot, 1)) return false;
  // Names and slot stay as they are, so the indexes need no update.
  x.attr = e.attr;
  x.cluster = e.cluster;
  x.size = e.size;
  x.written = e.written;
  x.created = e.created;
  x.accessDate = e.accessDate;
  return Succeed();
}

bool Volume::CommitEntry(uint32_t dirCluster, const Entry& e) {
  if (!UpdateEntry(dirCluster, e)) return false;
  Dir* d = LoadDir(dirCluster);
  if (!d) return false;
  auto held = std::find(d->unwritten.begin(), d->unwritten.end(), e.slot);
  // The entry was not held back, so UpdateEntry has written it already.
  if (held == d->unwritten.end()) return Succeed();
  Entry& x = d->entries[static_cast<std::size_t>(d->bySlot[e.slot])];
  // Left in the list, these slots would be stored as free ones by the next write behind them, and
  // the committed file would vanish from the disk.
  std::erase_if(d->heldAtEnd, [&](const auto& h) { return h.first == x.firstSlot; });
  if (!WriteSlots(*d, x.firstSlot, x.slot - x.firstSlot + 1)) return false;
  d->unwritten.erase(held);
  x.unwritten = false;
  return Succeed();
}

// e must be a copy, not a reference into the directory's entries, because it is still read after
// the entry is erased. With freeChain false the clusters stay allocated, for a caller that has
// given them to another entry. Whether a directory is empty is not checked here.
bool Volume::RemoveEntry(uint32_t dirCluster, const Entry& e, bool freeChain) {
  if (readOnly_) return Fail(kErrWriteProtect);
  Dir* d = LoadDir(dirCluster);
  if (!d) return false;
  if (e.slot >= d->Slots() || AliasOf(&d->raw[std::size_t{e.slot} * 32]) != e.alias) return Fail(kErrFileNotFound);
  // The long-name slots go together with the short entry.
  for (uint32_t i = e.firstSlot; i <= e.slot; ++i) d->raw[std::size_t{i} * 32] = 0xE5;
  std::erase_if(d->heldAtEnd, [&](const auto& h) { return h.first == e.firstSlot; });
  if (!WriteSlots(*d, e.firstSlot, e.slot - e.firstSlot + 1)) return false;
  d->unwritten.erase(std::remove(d->unwritten.begin(), d->unwritten.end(), e.slot), d->unwritten.end());
  d->freeFrom = std::min(d->freeFrom, e.firstSlot);
  d->entries.erase(std::remove_if(d->entries.begin(), d->entries.end(), [&](const Entry& x) { return x.slot == e.slot; }),
                   d->entries.end());
  Reindex(*d);
  // The cluster may soon belong to something else, so the directory cached under its number must
  // go.
  if (e.attr & kAttrDirectory) dirs_.erase(e.cluster);
  if (freeChain && e.cluster) {
    // Freed after the entry is gone from the disk: stopped in between, Quim leaves lost clusters
    // and no name that points at free ones.
    FreeChain(e.cluster);
    return FlushFat() ? Succeed() : false;
  }
  return Succeed();
}

// For a chain that no entry refers to any more. Cluster 0 means there is nothing to free.
bool Volume::FreeUnused(uint32_t first) {
  if (readOnly_) return Fail(kErrWriteProtect);
  if (first == 0) return Succeed();
  FreeChain(first);
  return FlushFat() ? Succeed() : false;
}

bool Volume::MakeDir(uint32_t parent, std::string_view name, bool longNames, Entry& out) {
  if (readOnly_) return Fail(kErrWriteProtect);
  Dir* pd = LoadDir(parent);
  if (!pd) return false;
  uint8_t n11[11];
  bool needLong;
  // AddEntry works the name out again; this early check refuses a bad one before a cluster is
  // claimed.
  if (!MakeShortName(*pd, name, longNames, n11, needLong)) return false;
  std::vector<uint32_t> c;
  Allocate(1, c);
  if (c.empty()) return Fail(kErrDiskFull);
  const uint32_t cb = g_.ClusterBytes();
  std::vector<uint8_t> block(cb, 0);
  Entry dot;
  dot.written = dot.created = NowPacked();
  dot.accessDate = static_cast<uint16_t>(dot.written >> 16);
  for (int k = 0; k < 2; ++k) {
    uint8_t* s = &block[static_cast<std::size_t>(k) * 32];
    std::memset(s, ' ', 11);
    s[0] = '.';
    if (k == 1) s[1] = '.';
    s[11] = kAttrDirectory;
    // "." holds the directory's own cluster and ".." that of its parent, which is 0 for the root,
    // on FAT32 as well.
    uint32_t target = k == 0 ? c[0] : parent;
    Put16(s + 20, g_.type == FatType::k32 ? target >> 16 : 0);
    Put16(s + 26, target & 0xFFFF);
    PutTimes(s, dot);
  }
  // The contents and the FAT reach the disk before the entry that points at them. The flush also
  // empties the undo list, so a rollback in GrowDir, called through AddEntry, cannot take this
  // cluster back.
  if (!PWrite(ClusterOffset(c[0]), block.data(), cb) || !FlushFat()) {
    uint16_t err = LastDosError;
    RollbackFat();
    return Fail(err);
  }
  if (!AddEntry(parent, name, longNames, kAttrDirectory, c[0], 0, out)) {
    uint16_t err = LastDosError;
    // The FAT has been flushed, so a rollback would find nothing to undo: the cluster is freed by
    // a change of its own. err was saved because FlushFat may set another error.
    FatSet(c[0], 0);
    FlushFat();
    return Fail(err);
  }
  return Succeed();
}

bool Volume::SetParentOf(uint32_t dirCluster, uint32_t parent) {
  Dir* d = LoadDir(dirCluster);
  if (!d) return false;
  // Works on a copy, since UpdateEntry takes over the changed fields itself. A directory without a
  // ".." entry is left as it is and counts as success.
  for (Entry e : d->entries)
    if (e.alias == "..") {
      e.cluster = parent;
      return UpdateEntry(dirCluster, e);
    }
  return Succeed();
}

bool Volume::SetLabel(std::string_view label) {
  if (readOnly_) return Fail(kErrWriteProtect);
  Dir* d = LoadDir(0);
  if (!d) return false;
  uint8_t n11[11];
  std::memset(n11, ' ', 11);
  // A longer label is cut to 11 bytes without an error.
  std::string up = UpcaseText(label.substr(0, 11));
  std::memcpy(n11, up.data(), up.size());
  if (d->labelSlot >= 0) {
    uint32_t at = static_cast<uint32_t>(d->labelSlot);
    uint8_t* s = &d->raw[std::size_t{at} * 32];
    // An empty label frees the slot.
    if (up.empty()) s[0] = 0xE5;
    else std::memcpy(s, n11, 11);
    if (!WriteSlots(*d, at, 1)) return false;
  } else if (!up.empty()) {
    uint32_t at = 0;
    if (!FindFreeRun(*d, 1, at)) return false;
    uint8_t* s = &d->raw[std::size_t{at} * 32];
    bool wasEnd = s[0] == 0;
    std::memset(s, 0, 32);
    std::memcpy(s, n11, 11);
    s[11] = kAttrVolume;
    Entry t;
    t.written = NowPacked();
    Put16(s + 22, t.written & 0xFFFF);
    Put16(s + 24, t.written >> 16);
    // The label takes the place of the end marker. The next slot becomes the new marker, and is
    // written first, so that old bytes behind it are not read as entries.
    if (wasEnd && at + 1 < d->Slots() && d->raw[std::size_t{at + 1} * 32] != 0) {
      std::memset(&d->raw[std::size_t{at + 1} * 32], 0, 32);
      if (!WriteSlots(*d, at + 1, 1)) return false;
    }
    if (!WriteSlots(*d, at, 1)) return false;
  }
  // Sets label and labelSlot again and lets the search for free slots start from the beginning, as
  // a slot may have been freed.
  Decode(*d);
  if (g_.labelOffset) {
    // The boot sector has a copy of the label, which must fill its 11 bytes, so a missing label is
    // written as this text. On FAT32 the backup boot sector gets the same if it lies within the
    // reserved sectors.
    const uint8_t* boot = up.empty() ? reinterpret_cast<const uint8_t*>("NO NAME    ") : n11;
    if (!PWrite(g_.offset + g_.labelOffset, boot, 11)) return false;
    if (g_.type == FatType::k32 && g_.backupBoot && g_.backupBoot < g_.reservedSectors &&
        !PWrite(g_.offset + uint64_t{g_.backupBoot} * g_.bytesPerSector + g_.labelOffset, boot, 11))
      return false;
  }
  return Succeed();
}

}  // namespace quim::fat
