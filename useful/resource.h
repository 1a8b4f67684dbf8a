// Resource sets (".res"), single-resource files and their writers.
//
// A resource is named data of a four-character type. Names are either
// "resource" (newest loaded set first, then a loose single-resource file),
// "set.res/resource" (only that set), "*path" (a fresh copy of a
// single-resource file) or "~path" (the same, from the user folder).
// Returned data is read-only and 4-byte aligned at best: read fields with
// memcpy (ResRead32 and friends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "useful/file.h"

// Four-character tags as 32-bit constants: RES_TAG("RST0") is stored as the
// bytes '0', 'T', 'S', 'R'.
constexpr uint32_t RES_TAG(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

constexpr uint32_t RESOURCE_SET_MAGIC = RES_TAG("RST0");
constexpr uint32_t RESOURCE_SINGLE_MAGIC = RES_TAG("RES0");
constexpr uint32_t RESOURCE_MEMORY_COOKIE = RES_TAG("KTZ!");

constexpr int RES_NAME_LEN = 16;            // name field, NUL included
constexpr int RES_SET_NAME_MAX = 15;        // longest set file name
constexpr int RES_SINGLETON_NAME_MAX = 13;  // longest single-resource file name
constexpr size_t RES_HEADER_SIZE = 16;
constexpr size_t RES_TOC_ENTRY_SIZE = 36;
constexpr size_t RES_BLOCK_HEADER_SIZE = 8;
constexpr size_t RES_SINGLE_HEADER_SIZE = 20;
constexpr uint32_t RES_FETCHED_MARK = 0x80000000u;

inline uint32_t ResRead32(const void* p) {
  uint8_t b[4];
  memcpy(b, p, 4);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline int32_t ResReadInt(const void* p) { return int32_t(ResRead32(p)); }
inline void ResPut32(void* p, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  memcpy(p, b, 4);
}
inline void ResAppend32(std::vector<uint8_t>& out, uint32_t v) {
  size_t at = out.size();
  out.resize(at + 4);
  ResPut32(out.data() + at, v);
}

// ---- The module -----------------------------------------------------------

bool ResourceBegin(const char* main_dir, const char* user_dir);
void ResourceEnd();

// Frees every set and single resource still loaded (tests and tools that
// end the heap after the module).
void ResourceFreeAll();

void ResourceSetLoad(const char* fname);     // fatal when the set cannot be loaded
bool ResourceSetTryLoad(const char* fname);  // false when it cannot be loaded
void ResourceSetUnload(const char* fname);

const void* ResourceGet(const char* name, uint32_t type, int* version, int* size, bool* not_in_use, bool* first_fetch);
const void* ResourceGetBasic(const char* name, uint32_t type, int* version, int* size);
const void* ResourceGetQuiet(const char* name, uint32_t type, int* version, int* size, bool* not_in_use,
                             bool* first_fetch);
const void* ResourceGetQuietBasic(const char* name, uint32_t type, int* version, int* size);
bool ResourceExists(const char* name);
bool ResourceForget(const void* data);

void ResourceSetMinimize(const char* fname);
void ResourceSetMaximize(const char* fname);
// Every set's pages that read the same from its file again leave memory, held
// resources' too; they read again when touched.
void ResourceTrimAll();
void ResourceSetMinimizeAll();
void ResourceSetMaximizeAll();

// True when data (from ResourceGet) lives in memory of our own (a resident
// resource or a single-resource file), false for a discardable resource that
// lies in the read-only mapped file.
bool ResourceIsResident(const void* data);

// The user folder (ends in '\'): "~" names and the options file live there.
const char* ResourceUserFolder();

// The second folder of the '*' rule (ends in '\'): files the game writes
// for a later '*' lookup go there.
const char* ResourceStarUserFolder();

// Nothing in the game calls this; kept with the rest of the interface.
// Writes the 20-byte single-resource header; the caller writes the data.
void ResourceWriteHeader(file_id id, uint32_t type, uint32_t version);

// True for a name that can only name a resource: not empty, no leading '*'
// or '~', no '/', '\', ':' and no "..". Names from data files, saves and the
// network must pass this before they are looked up.
bool ResourceNameIsPlain(const char* name);

struct ResourceTimer {
  char text[64];
  uint32_t start;
  bool reported;
};
void ResourceTimerStart(ResourceTimer* t, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void ResourceTimerStop(ResourceTimer* t);  // reports "%40.40s: %d" once

// ---- Parsing (no file access; used by the loader and the fuzz targets) -----

struct ResSetEntryInfo {
  char name[RES_NAME_LEN];
  uint32_t type;
  uint32_t version;
  uint32_t size;
  uint64_t block;  // file offset of the entry's 8-byte header
};

struct ResSetInfo {
  uint32_t count = 0;
  uint32_t resident = 0;
  uint32_t loaded_size = 0;
  std::vector<ResSetEntryInfo> entries;
};

// Checks a set's header, table of contents and block layout. `image` holds
// at least the first `have` bytes of a file of `file_size` bytes; have must
// cover the header (16 bytes), and when it covers the loaded size the
// resident cookies are checked too. On failure `err` tells why.
bool ResSetParse(const uint8_t* image, size_t have, uint64_t file_size, ResSetInfo* out, std::string* err);

// Checks a whole single-resource file image.
bool ResSingleParse(const uint8_t* image, size_t n, uint32_t* type, uint32_t* version, uint32_t* size,
                    std::string* err);

// ---- Writers --------------------------------------------------------------

class ResourceSetWriter {
 public:
  // False (and err set) for an empty or too long name, a duplicate name
  // (without regard to case) or a payload too large.
  bool Add(const std::string& name, uint32_t type, uint32_t version, const void* data, size_t n, bool discardable,
           std::string* err);
  size_t Count() const { return items_.size(); }
  // The file image: resident entries first, each group in the order added.
  std::vector<uint8_t> Build() const;

 private:
  struct Item {
    std::string name;
    uint32_t type, version;
    bool discardable;
    std::vector<uint8_t> data;
  };
  std::vector<Item> items_;
};

// A single-resource file image: the 20-byte header, then the data.
std::vector<uint8_t> ResourceSingleImage(uint32_t type, uint32_t version, const void* data, size_t n);
