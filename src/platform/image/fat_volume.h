#pragma once
// Internal to the platform layer: a FAT12/16/32 file system inside an image file (a whole
// floppy or the first FAT partition of a hard-disk image). The volume keeps the FAT in
// memory and writes every change in an order that leaves a consistent file system after
// each call: data clusters first, then the FAT copies, then the directory entry; space is
// released only after the entry that used it is gone.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quim::fat {

enum class FatType { k12, k16, k32 };

struct Geometry {
  uint64_t offset = 0;  // byte offset of the volume in the image (partition start)
  uint32_t bytesPerSector = 512;
  uint32_t sectorsPerCluster = 1;
  uint32_t reservedSectors = 1;
  uint32_t fats = 2;
  uint32_t rootEntries = 0;  // fixed root of FAT12/16
  uint32_t totalSectors = 0;
  uint32_t fatSectors = 0;
  uint8_t media = 0;
  uint32_t rootCluster = 0;  // FAT32
  uint32_t fsInfoSector = 0; // FAT32, 0 when none
  uint32_t backupBoot = 0;   // FAT32, 0 when none
  uint32_t rootStart = 0, rootSectors = 0, dataStart = 0;
  uint32_t clusters = 0;     // data clusters, numbered 2 .. clusters + 1
  uint32_t labelOffset = 0;  // of the boot sector's label field, 0 without one
  FatType type = FatType::k12;
  uint32_t ClusterBytes() const { return bytesPerSector * sectorsPerCluster; }
};

// Reads the figures of a volume from its boot sector; false with a reason when the bytes
// are no FAT file system that fits in imageBytes.
bool ParseBootSector(const uint8_t* sector, uint64_t offset, uint64_t imageBytes, Geometry& g, std::string& why);

// One entry of a directory as read from disk.
struct Entry {
  std::string longName;  // CP437; the alias when the entry has no long name
  std::string hostName;  // the name as the host shows it (UTF-8 of the long name or the alias)
  std::string alias;     // "NAME.EXT"
  uint8_t attr = 0;
  uint32_t cluster = 0;
  uint32_t size = 0;
  uint32_t written = 0, created = 0;  // packed DOS date/time
  uint16_t accessDate = 0;
  uint32_t firstSlot = 0, slot = 0;   // long-name slots from firstSlot, the short entry at slot
  bool unwritten = false;             // a new file whose slots reach the disk when it is complete
};

// A directory's slots and what they decode to. '.' and '..' are entries like the others.
struct Dir {
  uint32_t cluster = 0;               // 0 for the root
  std::vector<uint32_t> chain;        // its clusters (empty for a fixed root)
  std::vector<uint8_t> raw;           // every slot, 32 bytes each
  std::vector<Entry> entries;
  std::vector<uint32_t> unwritten;    // short slots of entries held in memory only
  // (first slot, count) of held entries that lie where the disk still shows the end of the
  // list: before anything is written behind them, they are written as free slots.
  std::vector<std::pair<uint32_t, uint32_t>> heldAtEnd;
  std::string label;                  // the root's volume label entry ("" when none)
  int labelSlot = -1;
  // Upper-cased aliases and long names; a long name that two entries show (names that
  // differ only in characters CP437 lacks) is -1 and finds neither. byHost holds the
  // folded host names, bySlot the entry of each short slot.
  std::unordered_map<std::string, int> byAlias, byLong, byHost;
  std::unordered_map<uint32_t, int> bySlot;
  uint32_t freeFrom = 0;              // no free slot lies before this one
  bool readable = true;               // false when its chain broke and only a part was read
  uint32_t Slots() const { return static_cast<uint32_t>(raw.size() / 32); }
  // The entry whose short slot is slot, or null.
  const Entry* AtSlot(uint32_t slot) const;
};

// The alias of an 11-byte directory name ("README  TXT" -> "README.TXT").
std::string AliasOf(const uint8_t* name11);
// Checksum of an 11-byte short name, as the long-name slots carry it.
uint8_t ShortNameSum(const uint8_t* name11);
// A name valid as a long name (no control characters or \/:*?"<>|, not only dots/blanks).
bool ValidLongName(std::string_view name);

// What identifies the image file as read: a change by anyone else shows in one of these.
struct FileStamp {
  uint64_t dev = 0, ino = 0;
  int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const struct stat& st);

class Volume {
 public:
  // Mounts the file system of an open image; null with a reason when it is not FAT.
  static std::unique_ptr<Volume> Mount(int fd, bool readOnly, std::string& why);
  ~Volume();

  const Geometry& geo() const { return g_; }
  bool readOnly() const { return readOnly_; }
  uint32_t FreeClusters() const { return free_; }
  // The image file as it was after the last read or write of Quim's own.
  const FileStamp& stamp() const { return stamp_; }
  // Why the file system was found damaged at the mount ("" when sound): then it is read-only.
  const std::string& damage() const { return damage_; }
  // Takes the image file's stamp when Quim wrote to it since the last time: at the end of
  // every call that writes, so that a change by another program afterwards is never taken
  // for Quim's own.
  void Settle();
  // The drive is given up: the FAT32 free count Quim kept to itself goes to the disk.
  void Finish();

  // The directory starting at cluster (0 = root); null with the DOS error left when it
  // cannot be read. The pointer stays valid until the next change of that directory.
  const Dir* ReadDir(uint32_t cluster);
  // Index of the entry a component names in a directory (long name or alias), or -1.
  static int Lookup(const Dir& d, std::string_view component);
  // Index of the entry with that host name (UTF-8, compared folded), or -1.
  static int LookupHost(const Dir& d, std::string_view hostName);

  // Makes an entry: the long name as given in UTF-8 (longNames) or the 8.3 name (CP437);
  // attr, cluster, size as given. out receives the new entry. Error 5 when the directory
  // is full. The entry at slot `replacing` (a rename that only changes case) gives up its
  // alias. A deferred entry holds its slots in memory only, until CommitEntry.
  bool AddEntry(uint32_t dir, std::string_view name, bool longNames, uint8_t attr, uint32_t cluster,
                uint32_t size, Entry& out, int replacing = -1, bool deferred = false);
  // Rewrites the short slot of an entry (attributes, cluster, size, times); an unwritten
  // entry changes in memory only.
  bool UpdateEntry(uint32_t dir, const Entry& e);
  // Writes the slots of an unwritten entry as e now says: the file is complete.
  bool CommitEntry(uint32_t dir, const Entry& e);
  // Removes the slots of an entry; frees its clusters afterwards when freeChain.
  bool RemoveEntry(uint32_t dir, const Entry& e, bool freeChain);
  // Frees a chain no entry uses any more.
  bool FreeUnused(uint32_t first);
  // A new empty directory below parent: its cluster is written before the entry.
  bool MakeDir(uint32_t parent, std::string_view name, bool longNames, Entry& out);
  // Points a moved directory's '..' at its new parent.
  bool SetParentOf(uint32_t dirCluster, uint32_t parent);
  // The volume label in the root and the boot sector; "" deletes it.
  bool SetLabel(std::string_view label);

  // The clusters of a chain; false (error 31) for a chain that leaves the disk, loops or
  // runs into a free cluster: out then holds the part that can be read.
  bool Chain(uint32_t first, std::vector<uint32_t>& out) const;
  // File data.
  bool ReadData(const std::vector<uint32_t>& chain, uint64_t pos, uint8_t* out, uint32_t count);
  // Writes data at pos of a file whose entry is e, growing its chain as needed (chain is
  // the file's chain, updated); the entry's size, cluster and time follow. done may fall
  // short of count when the disk fills.
  bool WriteData(uint32_t dir, Entry& e, std::vector<uint32_t>& chain, uint64_t pos, const uint8_t* data,
                 uint32_t count, uint32_t& done);
  // Cuts a file to size bytes: the entry first, then the clusters it no longer uses.
  bool Truncate(uint32_t dir, Entry& e, std::vector<uint32_t>& chain, uint32_t size);

  // Raw sectors of the volume (relative to its first sector).
  bool ReadSectors(uint64_t first, uint32_t count, void* out);
  bool WriteSectors(uint64_t first, uint32_t count, const void* data);

 private:
  Volume() = default;
  uint32_t FatGet(uint32_t c) const;
  void FatSet(uint32_t c, uint32_t v);
  bool FlushFat();
  void RollbackFat();
  bool Allocate(uint32_t n, std::vector<uint32_t>& out);
  bool FreeChain(uint32_t first);
  bool PRead(uint64_t off, void* p, std::size_t n);
  bool PWrite(uint64_t off, const void* p, std::size_t n);
  uint64_t ClusterOffset(uint32_t c) const;
  uint64_t SlotOffset(const Dir& d, uint32_t slot) const;
  bool WriteSlots(Dir& d, uint32_t first, uint32_t count);
  bool PutSlots(Dir& d, uint32_t first, uint32_t count);
  Dir* LoadDir(uint32_t cluster);
  void Decode(Dir& d);
  bool GrowDir(Dir& d, uint32_t slotsNeeded);
  bool FindFreeRun(Dir& d, uint32_t n, uint32_t& at);
  bool MakeShortName(const Dir& d, std::string_view name, bool longNames, uint8_t out[11], bool& needLong,
                     int replacing = -1);
  void CheckChains();
  void TakeStamp();

  int fd_ = -1;
  bool readOnly_ = false;
  Geometry g_;
  std::vector<uint8_t> fat_;                 // the first FAT, as on disk
  std::vector<uint8_t> fatDirty_;            // per FAT sector: must be written
  std::vector<std::pair<uint32_t, uint32_t>> undo_;  // (cluster, old value) since the last flush
  uint32_t free_ = 0, nextFree_ = 2;
  bool fsInfoOk_ = false;
  bool fsInfoUnknown_ = false;  // the free count on the disk says "unknown" since Quim wrote
  std::unordered_map<uint32_t, std::unique_ptr<Dir>> dirs_;
  FileStamp stamp_;
  bool stampDue_ = false;
  std::string damage_;
};

}  // namespace quim::fat
