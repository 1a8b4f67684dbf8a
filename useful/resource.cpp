// Resource sets and single-resource files.
#include "useful/resource.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "useful/file.h"
#include "useful/kernel.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/strcase.h"
#include "useful/sync.h"
#include "useful/timer.h"

namespace {

struct ResNode;

// One resource of a node. Its address is kept in g_slots, so the array it lives in must not move
// while the node lives.
struct ResEntry {
  char name[RES_NAME_LEN];
  uint32_t type;
  uint32_t version;
  uint32_t size;  // data bytes; RES_FETCHED_MARK once fetched
  int ref_count;
  uint64_t block;  // file offset of the entry's 8-byte header
  uint8_t* hdr;    // header in our memory; null for a discardable entry
  ResNode* node;
  uint32_t slot;  // owner slot + 1 written into the header; 0 for none
};

// Either a resource set or a loose single file with one entry, told apart by singleton. A set has
// two views of its file: own for the loaded part, where owner slots are written, and map, through
// which the discardable blocks are read. Minimising moves map into kept, while last_map still
// gives the old range so that pointers into it can be recognised.
struct ResNode : MemObject {
  char name[RES_NAME_LEN] = {};
  ResNode* next = nullptr;
  uint8_t* block = nullptr;  // header, table and resident blocks (or a singleton's header and data)
  FileMapping own;           // a set's block: a private view of the file's loaded part
  ResEntry* entries = nullptr;
  uint32_t magic = 0, count = 0, resident = 0, loaded_size = 0;
  int ref_count = 0;
  FileMapping map;
  FileMapping kept;                   // while minimised: the addresses of the last view, held
  const uint8_t* last_map = nullptr;  // where the discardable part was last mapped
  size_t last_map_size = 0;
  uint64_t file_size = 0;
  file_id fid = FILEID_INVALID;
  bool singleton = false;
};

SyncCookie g_cookie = 0;
bool g_module_ok = false;
char g_main_dir[264];
char g_user_dir[264];
// Newest node first: both loaders push at the head, so a search meets a later set's resource
// before an older one of the same name.
ResNode* g_head = nullptr;

// Owner slots: a resident or singleton header's owner field holds the slot
// number + 1, the slot holds the entry (addresses do not fit in 32 bits).
std::vector<ResEntry*> g_slots;
std::vector<uint32_t> g_free_slots;

// Holds the module lock for a scope. ResourceSetMinimizeAll and ResourceSetMaximizeAll call
// functions that take it again, so the lock has to admit the same thread more than once.
struct Lock {
  Lock() { SyncSafeEnter(g_cookie, __FILE__, __LINE__); }
  ~Lock() { SyncSafeLeave(g_cookie, __FILE__, __LINE__); }
};

// Returns the index + 1, so that 0 can mean no owner in a header. The first entry goes to index 0
// and gets 1; released indices are reused before the table grows.
uint32_t SlotTake(ResEntry* e) {
  uint32_t s;
  if (!g_free_slots.empty()) {
    s = g_free_slots.back();
    g_free_slots.pop_back();
    g_slots[s] = e;
  } else {
    s = uint32_t(g_slots.size());
    g_slots.push_back(e);
  }
  return s + 1;
}

// Takes the index + 1 form. Discardable entries carry 0, so FreeNode can pass each entry without
// checking. The null makes a stale slot number find no entry until the slot is taken again.
void SlotRelease(uint32_t slot) {
  if (slot == 0 || slot > g_slots.size()) return;
  g_slots[slot - 1] = nullptr;
  g_free_slots.push_back(slot - 1);
}

// At most 258 characters are kept, so with the added separator and the NUL the result fills at
// most 260 of the 264 bytes. An empty dir becomes a lone backslash.
void StoreDir(char* out, const char* dir) {
  size_t n = strlen(dir);
  if (n > 258) n = 258;
  memcpy(out, dir, n);
  if (n == 0 || (out[n - 1] != '\\' && out[n - 1] != '/')) out[n++] = '\\';
  out[n] = 0;
}

// snprintf returns the length the whole text would need, so a result of cap or more means the path
// was cut, and callers do not open the shortened name.
bool JoinPath(char* out, size_t cap, const char* dir, const char* name) {
  int n = snprintf(out, cap, "%s%s", dir, name);
  return n > 0 && size_t(n) < cap;
}

const char* ConfigDir() { return ResourceUserFolder(); }

// A resident or singleton entry has its own header pointer, and its data starts 8 bytes after it.
// A discardable one is found in the file's view at its offset plus 8, so it has no address, and
// the result is null, while its set is minimised.
uint8_t* EntryData(ResEntry* e) {
  if (e->hdr) return e->hdr + RES_BLOCK_HEADER_SIZE;
  ResNode* n = e->node;
  if (!n->map.mem) return nullptr;
  return const_cast<uint8_t*>(static_cast<const uint8_t*>(n->map.mem)) + e->block + RES_BLOCK_HEADER_SIZE;
}

// A set's resource nobody holds gives the whole pages of its data back to
// the file they were read from.
void DropPages(ResEntry* e) {
  ResNode* n = e->node;
  if (n->singleton || (e->hdr && !n->own.mem)) return;
  if (uint8_t* data = EntryData(e)) FileViewDrop(data, e->size & ~RES_FETCHED_MARK);
}

// The same for every resident resource of the set nobody holds (reading the
// table and a neighbour's pages brings theirs in too).
void DropUnheldPages(ResNode* n) {
  // Limited to the resident entries: a discardable entry's count stays at 1 from its first fetch
  // on, so it does not tell who still holds it.
  for (uint32_t i = 0; i < n->resident; i++)
    if (n->entries[i].ref_count == 0) DropPages(&n->entries[i]);
}

// Every page of a set that reads the same from its file again, held or not
// (a resource read once, when it was decoded, leaves memory until it is read
// again).
void TrimSet(ResNode* n) {
  if (n->singleton) return;
  if (n->own.mem) FileViewDropClean(n->own.mem, n->own.size);
  if (n->map.mem) FileViewDropClean(n->map.mem, n->map.size);
}

void TrimAll() {
  for (ResNode* m = g_head; m; m = m->next) TrimSet(m);
}

// A resource nobody holds any more leaves memory, and so do the set's other
// pages that read the same again: one touch of a file's page can bring in a
// whole run of its neighbours (as much as the file's cache holds in one
// piece), which nobody read.
void DropForgotten(ResEntry* e) {
  DropPages(e);
  TrimSet(e->node);
}

// Copes with null members, so LoadSet can pass a set that failed its checks. The node must already
// be out of the list, or never have been in it, as nothing here unlinks it.
void FreeNode(ResNode* n) {
  if (n->entries)
    for (uint32_t i = 0; i < n->count; i++) SlotRelease(n->entries[i].slot);
  if (n->own.mem)
    FileUnmap(n->own);
  else
    MemFree(n->block);
  MemFree(n->entries);
  if (n->map.mem) FileUnmap(n->map);
  if (n->kept.mem) FileUnmap(n->kept);
  if (n->fid != FILEID_INVALID) FileClose(&n->fid);
  delete n;
}

void Unlink(ResNode* n) {
  for (ResNode** pp = &g_head; *pp; pp = &(*pp)->next) {
    if (*pp == n) {
      *pp = n->next;
      return;
    }
  }
  LogPanic("Resource node \"%.*s\" missing from the list", LOG_CLIP, n->entries[0].name);
}

ResNode* FindSet(const char* fname) {
  for (ResNode* n = g_head; n; n = n->next)
    if (!n->singleton && StrCaseCmp(n->name, fname) == 0) return n;
  return nullptr;
}

// MemAlloc gives raw memory, so each entry is constructed in place, which zeroes its count, slot
// and pointers. A count of 0 still allocates room for one.
ResEntry* AllocEntries(uint32_t count) {
  void* p = MemAlloc(sizeof(ResEntry) * (count ? count : 1));
  if (!p) LogPanic("Out of memory for resource entries");
  ResEntry* e = static_cast<ResEntry*>(p);
  for (uint32_t i = 0; i < count; i++) new (&e[i]) ResEntry{};
  return e;
}

// Checks the cookies (and empty owner fields) of the discardable blocks in
// the mapping.
bool DiscardableBlocksOk(ResNode* n, std::string* err) {
  const uint8_t* m = static_cast<const uint8_t*>(n->map.mem);
  // Tested before the loop, since the entries' offsets were checked against file_size and a
  // shorter view would be read past its end.
  if (n->map.size < n->file_size) {
    *err = "file shrank";
    return false;
  }
  for (uint32_t i = n->resident; i < n->count; i++) {
    const uint8_t* h = m + n->entries[i].block;
    if (ResRead32(h + 4) != RESOURCE_MEMORY_COOKIE) {
      *err = std::string("bad cookie before ") + n->entries[i].name;
      return false;
    }
    if (ResRead32(h) != 0) {
      *err = std::string("discardable resource ") + n->entries[i].name + " has an owner";
      return false;
    }
  }
  return true;
}

bool LoadSet(const char* fname) {
  size_t len = strlen(fname);
  if (len > RES_SET_NAME_MAX || !FileNameIsPlain(fname)) {
    LogReport("ResourceSetLoad(\"%.*s\"): not a valid set name", LOG_CLIP, fname);
    return false;
  }
  ResourceTimer whole, t;
  ResourceTimerStart(&whole, "Loading %s", fname);

  char path[600];
  file_id f = FILEID_INVALID;
  if (JoinPath(path, sizeof path, g_main_dir, fname)) f = FileOpenRead(path);
  if (f == FILEID_INVALID && JoinPath(path, sizeof path, g_user_dir, fname)) f = FileOpenRead(path);
  if (f == FILEID_INVALID) return false;

  // A new set starts a new scene: what the sets loaded before were read
  // for goes back to their files.
  TrimAll();

  ResourceTimerStart(&t, "Reading header %s", fname);
  uint64_t file_size = FileSize(f);
  uint8_t head[RES_HEADER_SIZE];
  std::string err;
  ResSetInfo info;
  if (file_size < RES_HEADER_SIZE) {
    err = "shorter than its header";
  } else {
    FileRead(f, head, sizeof head);
    // With just the 16 header bytes the parse stops before the table, unless the table is empty.
    // Success still means that the loaded size covers the table and fits in the file, as the view
    // made below needs.
    ResSetParse(head, sizeof head, file_size, &info, &err);
  }
  ResourceTimerStop(&t);
  if (!err.empty()) {
    LogReport("ResourceSetLoad(\"%.*s\"): %s", LOG_CLIP, fname, err.c_str());
    FileClose(&f);
    return false;
  }

  ResourceTimerStart(&t, "Alloc1 %s", fname);
  ResNode* n = new ResNode;
  memcpy(n->name, fname, len + 1);
  ResourceTimerStop(&t);

  // The loaded part is a private view of the file: a resident resource's
  // pages are read when first touched and given back when its last user
  // forgets it (they read from the file again when next touched).
  ResourceTimerStart(&t, "Alloc2 %s", fname);
  FileMapCopy(n->own, f, info.loaded_size);
  n->block = static_cast<uint8_t*>(const_cast<void*>(n->own.mem));
  ResourceTimerStop(&t);
  n->magic = RESOURCE_SET_MAGIC;
  n->count = info.count;
  n->resident = info.resident;
  n->loaded_size = info.loaded_size;
  n->file_size = file_size;
  n->ref_count = 1;
  // From here on the node owns the file handle: FreeNode closes it after a failure, and
  // ResourceSetMaximize needs it to map the file again.
  n->fid = f;

  // The table and the blocks' headers are read from the view.
  ResourceTimerStart(&t, "Reading %s", fname);
  // This parse can see the table and fills info.entries. Blocks that end beyond the loaded part
  // are left to DiscardableBlocksOk.
  bool ok = ResSetParse(n->block, n->loaded_size, file_size, &info, &err);
  if (ok && info.loaded_size != n->loaded_size) {
    err = "changed while it was read";
    ok = false;
  }
  ResourceTimerStop(&t);

  ResourceTimerStart(&t, "Fixing up %s", fname);
  if (ok) {
    n->entries = AllocEntries(n->count);
    for (uint32_t i = 0; i < n->count; i++) {
      ResEntry& e = n->entries[i];
      const ResSetEntryInfo& src = info.entries[i];
      memcpy(e.name, src.name, RES_NAME_LEN);
      e.type = src.type;
      e.version = src.version;
      e.size = src.size;
      e.block = src.block;
      e.node = n;
      // Resident entries come first in the table. Each gets an owner slot, written over the first
      // four bytes of its header, which is how ResourceForget gets from a data pointer back to the
      // entry. Discardable entries keep a null header and slot 0.
      if (i < n->resident) {
        e.hdr = n->block + src.block;
        e.slot = SlotTake(&e);
        ResPut32(e.hdr, e.slot);
      }
    }
    FileMap(n->map, f);
    n->last_map = static_cast<const uint8_t*>(n->map.mem);
    n->last_map_size = n->map.size;
    ok = DiscardableBlocksOk(n, &err);
    if (ok) DropUnheldPages(n);
  }
  ResourceTimerStop(&t);
  if (!ok) {
    LogReport("ResourceSetLoad(\"%.*s\"): %s", LOG_CLIP, fname, err.c_str());
    FreeNode(n);
    return false;
  }
  n->next = g_head;
  g_head = n;
  ResourceTimerStop(&whole);
  return true;
}

// Loads a single-resource file; null (reported) when it cannot be had.
ResNode* Hunt(const char* path, const char* dir1, const char* dir2) {
  // base ends up after the last separator: "cars\a.ens" is opened by its whole path, but its entry
  // is named "a.ens".
  const char* base = path;
  for (const char* s = path; *s; s++)
    if (*s == '\\' || *s == '/') base = s + 1;
  // A name longer than an entry holds is a miss with a report, not a stop:
  // callers build names from car names ("<car>e.ens") and fall back to the
  // common resource when it is missing.
  if (strlen(base) > size_t(RES_SINGLETON_NAME_MAX) || !*base) {
    LogReport("Resource \"%.*s\": file name too long for a single resource (%d characters, at most %d)", LOG_CLIP, path,
              int(strlen(base)), RES_SINGLETON_NAME_MAX);
    return nullptr;
  }
  char full[600];
  file_id f = FILEID_INVALID;
  if (JoinPath(full, sizeof full, dir1, path)) f = FileOpenRead(full);
  if (f == FILEID_INVALID && dir2 && JoinPath(full, sizeof full, dir2, path)) f = FileOpenRead(full);
  if (f == FILEID_INVALID) return nullptr;

  uint64_t fsize = FileSize(f);
  uint8_t hdr[RES_SINGLE_HEADER_SIZE];
  std::string err;
  uint32_t type = 0, version = 0, size = 0;
  if (fsize < RES_SINGLE_HEADER_SIZE) {
    // Too short to be one; a short stray file is not one of ours.
    if (fsize >= 4) {
      FileRead(f, hdr, 4);
      if (ResRead32(hdr) == RESOURCE_SINGLE_MAGIC) err = "shorter than its header";
    }
    FileClose(&f);
    if (!err.empty()) LogReport("Resource \"%.*s\": %s", LOG_CLIP, path, err.c_str());
    return nullptr;
  }
  FileRead(f, hdr, sizeof hdr);
  if (ResRead32(hdr) != RESOURCE_SINGLE_MAGIC) {
    // Zeroed or overwritten: the file is left as it is.
    FileClose(&f);
    LogReport("Resource \"%.*s\": not a single-resource file", LOG_CLIP, path);
    return nullptr;
  }
  // The size shares its word with RES_FETCHED_MARK, so it must stay below the mark, or GetImpl
  // would change it by setting the mark.
  if (fsize - RES_SINGLE_HEADER_SIZE >= RES_FETCHED_MARK) {
    err = "too large";
  } else if (ResRead32(hdr + 16) != RESOURCE_MEMORY_COOKIE) {
    err = "bad cookie";
  }
  if (!err.empty()) {
    LogReport("Resource \"%.*s\": %s", LOG_CLIP, path, err.c_str());
    FileClose(&f);
    return nullptr;
  }
  type = ResRead32(hdr + 4);
  version = ResRead32(hdr + 8);
  size = uint32_t(fsize - RES_SINGLE_HEADER_SIZE);

  ResNode* n = new ResNode;
  n->singleton = true;
  n->magic = RESOURCE_SINGLE_MAGIC;
  n->count = 1;
  n->resident = 1;
  // The block holds the 8 header bytes and the data, without the 12 bytes of magic, type and
  // version. A file of 120 bytes has a 20-byte header, so size is 100 and the block takes 108
  // bytes.
  n->block = static_cast<uint8_t*>(MemAlloc(size + RES_BLOCK_HEADER_SIZE));
  if (!n->block) LogPanic("Out of memory loading %.*s", LOG_CLIP, path);
  memcpy(n->block, hdr + 12, RES_BLOCK_HEADER_SIZE);
  if (size) FileRead(f, n->block + RES_BLOCK_HEADER_SIZE, size);
  FileClose(&f);
  n->entries = AllocEntries(1);
  ResEntry& e = n->entries[0];
  memcpy(e.name, base, strlen(base) + 1);
  e.type = type;
  e.version = version;
  e.size = size;
  e.hdr = n->block;
  e.node = n;
  e.slot = SlotTake(&e);
  ResPut32(e.hdr, e.slot);
  n->next = g_head;
  g_head = n;
  return n;
}

// With an empty set name every node is searched, singletons included, so a loose file still held
// is found again by its bare name. With a set name only that set counts. The first match wins,
// which is the one in the newest node.
ResEntry* Search(const char* set, const char* res) {
  for (ResNode* n = g_head; n; n = n->next) {
    if (*set && (n->singleton || StrCaseCmp(n->name, set) != 0)) continue;
    for (uint32_t i = 0; i < n->count; i++)
      if (StrCaseCmp(n->entries[i].name, res) == 0) return &n->entries[i];
  }
  return nullptr;
}

// Splits "set/resource" at the last '/'.
bool SplitName(const char* name, char* set, size_t set_cap, const char** res) {
  // Without a slash the set is left empty, which Search takes as any node. "a/b/c" gives set "a/b"
  // and resource "c".
  const char* slash = strrchr(name, '/');
  if (!slash) {
    set[0] = 0;
    *res = name;
    return true;
  }
  size_t n = size_t(slash - name);
  if (n >= set_cap) return false;
  memcpy(set, name, n);
  set[n] = 0;
  *res = slash + 1;
  return true;
}

void DropSingletonIfUnused(ResEntry* e) {
  ResNode* n = e->node;
  if (!n->singleton || e->ref_count != 0) return;
  Unlink(n);
  FreeNode(n);
}

// The common path behind the four ResourceGet functions: it finds or loads the resource, checks
// its type, counts the reference and returns the data pointer that ResourceForget later takes. The
// optional outputs may be null and are left untouched when null is returned. quiet silences just
// the final not-found report.
const void* GetImpl(const char* name, uint32_t type, int* version, int* size, bool* not_in_use, bool* first_fetch,
                    bool quiet) {
  if (!name) LogAssert(__LINE__, __FILE__, "name1");
  if (!g_module_ok) LogAssert(__LINE__, __FILE__, "module_ok");
  Lock lock;
  char set[264];
  const char* res = nullptr;
  ResEntry* e = nullptr;
  bool fresh = false;
  bool refused = !SplitName(name, set, sizeof set, &res);
  // A leading '*' asks for a file in the main or user folder, '~' for one in the config folder.
  // Both skip Search, so each such call loads a new copy with its own node.
  if (!refused && (res[0] == '*' || res[0] == '~')) {
    if (!FileNameIsPlain(res + 1)) {
      refused = true;
    } else {
      ResNode* n = res[0] == '*' ? Hunt(res + 1, g_main_dir, g_user_dir) : Hunt(res + 1, ConfigDir(), nullptr);
      if (n) e = &n->entries[0];
      fresh = true;
    }
  } else if (!refused) {
    // Loaded nodes are asked first; a miss falls through to a loose file, even when a set was
    // named.
    e = Search(set, res);
    if (!e) {
      if (!FileNameIsPlain(res) || strchr(res, '\\') || strchr(res, '/')) {
        refused = true;
      } else {
        ResNode* n = Hunt(res, g_main_dir, g_user_dir);
        if (n) e = &n->entries[0];
        fresh = true;
      }
    }
  }
  if (refused) {
    LogReport("ResourceGet(\"%.*s\"): not a resource name", LOG_CLIP, name);
    return nullptr;
  }
  if (e) {
    // fresh means the node was made by this very call and has no other holder, so it can be freed
    // at once.
    if (e->type != type && e->node->singleton && fresh) {
      // A loose file (a user's file among them) is refused as it is damaged.
      LogReport("Resource \"%.*s\": type 0x%x, not 0x%x", LOG_CLIP, name, unsigned(e->type), unsigned(type));
      DropSingletonIfUnused(e);
      return nullptr;
    }
    if (e->type != type) {
      // A resource of another type comes from a broken data file: stop here
      // rather than let the caller run on without it.
      LogPanic("ResourceGet(\"%.*s\"): Expected type 0x%x, got type 0x%x", LOG_CLIP, name, unsigned(type),
               unsigned(e->type));
    }
    uint8_t* data = EntryData(e);
    if (!data) {
      LogReport("ResourceGet(\"%.*s\"): its set is minimised", LOG_CLIP, name);
      return nullptr;
    }
    if (!e->hdr && ResRead32(data - RES_BLOCK_HEADER_SIZE) != 0)
      LogPanic("Discardable resource %.*s must set TOC to NULL", LOG_CLIP, e->name);
    // Read before the next line sets the mark, which then stays as long as the node does.
    if (first_fetch) *first_fetch = !(e->size & RES_FETCHED_MARK);
    e->size |= RES_FETCHED_MARK;
    if (size) *size = int(e->size & ~RES_FETCHED_MARK);
    if (not_in_use) *not_in_use = e->ref_count == 0;
    // Resident and singleton entries count each fetch. A discardable one goes from 0 to 1 and
    // stays there, because ResourceForget does not lower it.
    if (e->ref_count == 0 || e->hdr) e->ref_count++;
    if (version) *version = int(e->version);
    return data;
  }
  if (!quiet) LogReport("ResourceGet(\"%.*s\") returning NULL!", LOG_CLIP, name);
  return nullptr;
}

void TimerReport(ResourceTimer* t) {
  if (t->reported) return;
  t->reported = true;
  LogReport("%40.40s: %d", t->text, int(TimerGetMs() - t->start));
}

}  // namespace

// The user folder the entry derived; before that (tools, tests) the default.
const char* ResourceUserFolder() {
  const char* d = WinGetConfigDir();
  if (d && *d) return d;
  return "c:\\Config\\";
}

const char* ResourceStarUserFolder() { return g_user_dir; }

bool ResourceBegin(const char* main_dir, const char* user_dir) {
  if (!main_dir) LogAssert(__LINE__, __FILE__, "_main_dir");
  if (!user_dir) LogAssert(__LINE__, __FILE__, "_user_dir");
  g_cookie = SyncSafeBegin("Resource");
  StoreDir(g_main_dir, main_dir);
  StoreDir(g_user_dir, user_dir);
  g_module_ok = true;
  return g_module_ok;
}

// The flag drops first, so later loads and fetches meet their assertion. Nodes are not freed here:
// ResourceFreeAll does that under the lock ended below, so it has to run first.
void ResourceEnd() {
  g_module_ok = false;
  SyncSafeEnd(g_cookie, __FILE__, __LINE__);
}

void ResourceFreeAll() {
  Lock lock;
  while (ResNode* n = g_head) {
    g_head = n->next;
    FreeNode(n);
  }
}

// Loading the same set again just raises its count, so each load that returns true needs its own
// ResourceSetUnload.
bool ResourceSetTryLoad(const char* fname) {
  if (!fname || !*fname) LogAssert(__LINE__, __FILE__, "fname");
  if (!g_module_ok) LogAssert(__LINE__, __FILE__, "module_ok");
  Lock lock;
  if (ResNode* n = FindSet(fname)) {
    n->ref_count++;
    return true;
  }
  return LoadSet(fname);
}

void ResourceSetLoad(const char* fname) {
  if (!ResourceSetTryLoad(fname)) LogPanic("Can't load resource set \"%.*s\"", LOG_CLIP, fname);
}

void ResourceSetUnload(const char* fname) {
  if (!fname) LogAssert(__LINE__, __FILE__, "fname");
  if (!*fname) LogAssert(__LINE__, __FILE__, "*fname");
  if (!g_module_ok) LogAssert(__LINE__, __FILE__, "module_ok");
  Lock lock;
  ResNode* n = FindSet(fname);
  if (!n) {
    LogReport("Tried to unload absent resource set \"%.*s\"", LOG_CLIP, fname);
    return;
  }
  if (n->ref_count >= 2) {
    n->ref_count--;
    return;
  }
  // Holders are reported but do not stop the unload, and their pointers are dead after it.
  // Discardable entries are left out, since their count stays at 1 after one fetch.
  for (uint32_t i = 0; i < n->resident; i++)
    if (n->entries[i].ref_count != 0)
      LogReport("ResourceSetUnload(\"%s\"): \"%s\" still used by %d", n->name, n->entries[i].name,
                n->entries[i].ref_count);
  Unlink(n);
  FreeNode(n);
  // As at a load: the scene that needed the set is over.
  TrimAll();
}

const void* ResourceGet(const char* name, uint32_t type, int* version, int* size, bool* not_in_use, bool* first_fetch) {
  return GetImpl(name, type, version, size, not_in_use, first_fetch, false);
}
const void* ResourceGetBasic(const char* name, uint32_t type, int* version, int* size) {
  return GetImpl(name, type, version, size, nullptr, nullptr, false);
}
const void* ResourceGetQuiet(const char* name, uint32_t type, int* version, int* size, bool* not_in_use,
                             bool* first_fetch) {
  return GetImpl(name, type, version, size, not_in_use, first_fetch, true);
}
const void* ResourceGetQuietBasic(const char* name, uint32_t type, int* version, int* size) {
  return GetImpl(name, type, version, size, nullptr, nullptr, true);
}

bool ResourceExists(const char* name) {
  if (!name) LogAssert(__LINE__, __FILE__, "name1");
  if (!g_module_ok) LogAssert(__LINE__, __FILE__, "module_ok");
  Lock lock;
  char set[264];
  const char* res = nullptr;
  if (!SplitName(name, set, sizeof set, &res)) return false;
  if (res[0] == '*' || res[0] == '~') {
    if (!FileNameIsPlain(res + 1)) return false;
    char full[600];
    if (!JoinPath(full, sizeof full, res[0] == '*' ? "" : ConfigDir(), res + 1)) return false;
    file_id f = FileOpenRead(full);
    if (f == FILEID_INVALID) return false;
    FileClose(&f);
    return true;
  }
  return Search(set, res) != nullptr;
}

// Drops one reference and returns true when that was the last one. For a discardable resource the
// result is false, whether or not its set is mapped at the moment.
bool ResourceForget(const void* data) {
  if (!data) LogAssert(__LINE__, __FILE__, "data");
  Lock lock;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // A discardable resource: in a set's mapping (current or last one). Its
  // pages go back to the file; they read again when next touched.
  for (ResNode* n = g_head; n; n = n->next) {
    // This range test comes before the header is read: while a set is minimised its addresses are
    // held without the file behind them, so no cookie can be read there.
    if (n->singleton || !n->last_map || p < n->last_map || p >= n->last_map + n->last_map_size) continue;
    if (n->map.mem == n->last_map)
      for (uint32_t i = n->resident; i < n->count; i++)
        if (EntryData(&n->entries[i]) == p) DropForgotten(&n->entries[i]);
    return false;
  }
  if (ResRead32(p - 4) != RESOURCE_MEMORY_COOKIE)
    LogPanic("Attempted to forget bad-cookie resource at 0x%lx", (unsigned long)(uintptr_t)data);
  uint32_t slot = ResRead32(p - 8);
  if (slot == 0) return false;
  // The slot number is checked both ways: it must lie inside the table, and the entry it names
  // must have its data at exactly p.
  ResEntry* e = slot <= g_slots.size() ? g_slots[slot - 1] : nullptr;
  if (!e || EntryData(e) != p)
    LogPanic("Attempted to forget bad-cookie resource at 0x%lx", (unsigned long)(uintptr_t)data);
  if (e->ref_count == 0) LogPanic("Someone tried to forget \"%s\" too many times!", e->name);
  e->ref_count--;
  if (!e->node->singleton) {
    if (e->ref_count == 0) DropForgotten(e);
    return e->ref_count == 0;
  }
  if (e->ref_count != 0) return false;
  ResNode* n = e->node;
  bool listed = false;
  for (ResNode* m = g_head; m; m = m->next) listed |= m == n;
  if (!listed) LogPanic("Singleton Resource \"%s\" had no set entry! What the?", e->name);
  Unlink(n);
  FreeNode(n);
  return true;
}

// Goes by address alone: what lies in a set's current or last whole-file view is not resident,
// anything else counts as resident. Using the last range keeps the answer the same while the set
// is minimised.
bool ResourceIsResident(const void* data) {
  Lock lock;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (ResNode* n = g_head; n; n = n->next) {
    if (n->last_map && p >= n->last_map && p < n->last_map + n->last_map_size) return false;
  }
  return true;
}

// Gives up the view that discardable resources are read through. The set stays listed and its
// resident resources stay usable, but fetching a discardable one returns null until
// ResourceSetMaximize.
void ResourceSetMinimize(const char* fname) {
  Lock lock;
  ResNode* n = fname ? FindSet(fname) : nullptr;
  if (!n) LogPanic("ResourceSetMinimize: Can't find %.*s", LOG_CLIP, fname ? fname : "");
  DropUnheldPages(n);
  TrimSet(n);
  // The addresses stay held, so that maximising maps the file where it was:
  // data fetched before stays where its users (and ResourceForget) expect it.
  if (n->map.mem) {
    n->kept = n->map;
    FileUnmapKeepPlace(n->kept);
  }
  n->map = FileMapping{};
}

void ResourceSetMaximize(const char* fname) {
  Lock lock;
  ResNode* n = fname ? FindSet(fname) : nullptr;
  if (!n) LogPanic("ResourceSetMaximize: Can't find %.*s", LOG_CLIP, fname ? fname : "");
  if (n->map.mem) LogAssert(__LINE__, __FILE__, "m.mem == NULL");
  if (n->fid == FILEID_INVALID) LogAssert(__LINE__, __FILE__, "h != FILEID_INVALID");
  // Mapping the file into the held range makes discardable pointers fetched earlier usable again.
  // A set with nothing held gets an ordinary new view.
  if (n->kept.mem) {
    n->map = n->kept;
    n->kept = FileMapping{};
    FileRemap(n->map, n->fid);
  } else {
    FileMap(n->map, n->fid);
  }
  n->last_map = static_cast<const uint8_t*>(n->map.mem);
  n->last_map_size = n->map.size;
  std::string err;
  if (!DiscardableBlocksOk(n, &err)) LogPanic("ResourceSetMaximize(\"%s\"): %s", n->name, err.c_str());
}

void ResourceTrimAll() {
  Lock lock;
  TrimAll();
}

// A set that is already minimised has an empty map, so its kept range is not overwritten.
void ResourceSetMinimizeAll() {
  Lock lock;
  for (ResNode* n = g_head; n; n = n->next)
    if (!n->singleton) ResourceSetMinimize(n->name);
}

void ResourceSetMaximizeAll() {
  Lock lock;
  for (ResNode* n = g_head; n; n = n->next)
    if (!n->singleton && !n->map.mem) ResourceSetMaximize(n->name);
}

// Writes the 20-byte header: magic, type, version, an empty owner and the cookie. The data has to
// follow directly; its size is not stored, and the loader takes it from the file length.
void ResourceWriteHeader(file_id id, uint32_t type, uint32_t version) {
  if (id == FILEID_INVALID) LogAssert(__LINE__, __FILE__, "id != FILEID_INVALID");
  uint8_t h[RES_SINGLE_HEADER_SIZE];
  ResPut32(h, RESOURCE_SINGLE_MAGIC);
  ResPut32(h + 4, type);
  ResPut32(h + 8, version);
  ResPut32(h + 12, 0);
  ResPut32(h + 16, RESOURCE_MEMORY_COOKIE);
  FileWrite(id, h, sizeof h);
}

bool ResourceNameIsPlain(const char* name) {
  if (!name || !*name || *name == '*' || *name == '~') return false;
  if (strpbrk(name, "/\\:")) return false;
  return strstr(name, "..") == nullptr;
}

void ResourceTimerStart(ResourceTimer* t, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(t->text, sizeof t->text, fmt, ap);
  va_end(ap);
  t->start = TimerGetMs();
  t->reported = false;
}

void ResourceTimerStop(ResourceTimer* t) { TimerReport(t); }

// ---- Parsing ----------------------------------------------------------------

bool ResSetParse(const uint8_t* image, size_t have, uint64_t file_size, ResSetInfo* out, std::string* err) {
  if (have < RES_HEADER_SIZE || file_size < RES_HEADER_SIZE) {
    *err = "shorter than its header";
    return false;
  }
  if (ResRead32(image) != RESOURCE_SET_MAGIC) {
    *err = "not a resource set";
    return false;
  }
  out->count = ResRead32(image + 4);
  out->resident = ResRead32(image + 8);
  out->loaded_size = ResRead32(image + 12);
  out->entries.clear();
  // The table starts after the 16-byte header and each entry takes 36 bytes, so 2 entries end at
  // 16 + 72 = 88. The product is formed in 64 bits, so a huge count fails the test below instead
  // of wrapping to a small number.
  const uint64_t toc_end = RES_HEADER_SIZE + uint64_t(out->count) * RES_TOC_ENTRY_SIZE;
  if (out->resident > out->count) {
    *err = "more resident entries than entries";
    return false;
  }
  if (toc_end > file_size || out->loaded_size > file_size) {
    *err = "table or loaded part beyond the end of the file";
    return false;
  }
  if (out->loaded_size < toc_end) {
    *err = "loaded size does not cover the table";
    return false;
  }
  if (have < toc_end) return true;  // header only: the caller reads more
  out->entries.resize(out->count);
  // Block offsets are not stored but added up. With the table ending at 88, a resident resource of
  // 100 bytes has its header at 88 and ends at 196; a discardable one of 50 bytes then runs from
  // 196 to 254.
  uint64_t at = toc_end;
  for (uint32_t i = 0; i < out->count; i++) {
    const uint8_t* t = image + RES_HEADER_SIZE + size_t(i) * RES_TOC_ENTRY_SIZE;
    ResSetEntryInfo& e = out->entries[i];
    memcpy(e.name, t, RES_NAME_LEN);
    if (!memchr(e.name, 0, RES_NAME_LEN)) {
      *err = "entry name without its NUL";
      return false;
    }
    e.type = ResRead32(t + 16);
    e.version = ResRead32(t + 20);
    e.size = ResRead32(t + 24);
    if (e.size & RES_FETCHED_MARK) {
      *err = std::string("bad size of ") + e.name;
      return false;
    }
    e.block = at;
    uint64_t end = at + RES_BLOCK_HEADER_SIZE + e.size;
    uint64_t limit = i < out->resident ? out->loaded_size : file_size;
    if (end > limit) {
      *err = std::string(i < out->resident ? "resident" : "discardable") + " block of " + e.name + " beyond its part";
      return false;
    }
    // The cookie can be checked only if the image reaches that far; given just the loaded part,
    // blocks that end beyond it pass here unread.
    if (end <= have && ResRead32(image + at + 4) != RESOURCE_MEMORY_COOKIE) {
      *err = std::string("bad cookie before ") + e.name;
      return false;
    }
    if (i >= out->resident && end <= have && ResRead32(image + at) != 0) {
      *err = std::string("discardable resource ") + e.name + " has an owner";
      return false;
    }
    at = end;
  }
  return true;
}

// Makes the same checks of the contents as Hunt, but on an image already in memory. The outputs
// are written only when all of them pass.
bool ResSingleParse(const uint8_t* image, size_t n, uint32_t* type, uint32_t* version, uint32_t* size,
                    std::string* err) {
  if (n < RES_SINGLE_HEADER_SIZE) {
    *err = "shorter than its header";
    return false;
  }
  if (ResRead32(image) != RESOURCE_SINGLE_MAGIC) {
    *err = "not a single-resource file";
    return false;
  }
  if (ResRead32(image + 16) != RESOURCE_MEMORY_COOKIE) {
    *err = "bad cookie";
    return false;
  }
  if (n - RES_SINGLE_HEADER_SIZE >= RES_FETCHED_MARK) {
    *err = "too large";
    return false;
  }
  *type = ResRead32(image + 4);
  *version = ResRead32(image + 8);
  *size = uint32_t(n - RES_SINGLE_HEADER_SIZE);
  return true;
}

// ---- Writers ----------------------------------------------------------------

bool ResourceSetWriter::Add(const std::string& name, uint32_t type, uint32_t version, const void* data, size_t n,
                            bool discardable, std::string* err) {
  if (name.empty() || name.size() >= size_t(RES_NAME_LEN) || name.find('\0') != std::string::npos) {
    *err = "resource name \"" + name + "\" must have 1 to 15 characters";
    return false;
  }
  // Search compares names with StrCaseCmp too, so of two names it cannot tell apart the second
  // would never be found.
  for (const Item& it : items_) {
    if (StrCaseCmp(it.name.c_str(), name.c_str()) == 0) {
      *err = "duplicate resource name \"" + name + "\"";
      return false;
    }
  }
  if (n >= RES_FETCHED_MARK) {
    *err = "resource \"" + name + "\" is too large";
    return false;
  }
  Item it{name, type, version, discardable, {}};
  const uint8_t* b = static_cast<const uint8_t*>(data);
  it.data.assign(b, b + n);
  items_.push_back(std::move(it));
  return true;
}

std::vector<uint8_t> ResourceSetWriter::Build() const {
  // Resident items go first, then discardable ones, each group in the order of adding, because the
  // format has just a count of residents to tell them apart.
  std::vector<const Item*> order;
  for (const Item& it : items_)
    if (!it.discardable) order.push_back(&it);
  size_t resident = order.size();
  for (const Item& it : items_)
    if (it.discardable) order.push_back(&it);

  // For one resident of 100 bytes and one discardable of 50 this gives 16 + 72 + 108 = 196, which
  // is where the discardable block begins.
  uint64_t loaded = RES_HEADER_SIZE + RES_TOC_ENTRY_SIZE * order.size();
  for (size_t i = 0; i < resident; i++) loaded += order[i]->data.size() + RES_BLOCK_HEADER_SIZE;

  std::vector<uint8_t> out;
  ResAppend32(out, RESOURCE_SET_MAGIC);
  ResAppend32(out, uint32_t(order.size()));
  ResAppend32(out, uint32_t(resident));
  ResAppend32(out, uint32_t(loaded));
  for (const Item* it : order) {
    uint8_t name[RES_NAME_LEN] = {};
    memcpy(name, it->name.data(), it->name.size());
    out.insert(out.end(), name, name + RES_NAME_LEN);
    ResAppend32(out, it->type);
    ResAppend32(out, it->version);
    ResAppend32(out, uint32_t(it->data.size()));
    // ResSetParse does not read these two words, but they belong to the 36 bytes it steps by.
    ResAppend32(out, 0);
    ResAppend32(out, 0);
  }
  for (const Item* it : order) {
    // LoadSet fills in the owner of resident blocks in memory; that of a discardable block must
    // stay 0 or the set is refused.
    ResAppend32(out, 0);
    ResAppend32(out, RESOURCE_MEMORY_COOKIE);
    out.insert(out.end(), it->data.begin(), it->data.end());
  }
  return out;
}

std::vector<uint8_t> ResourceSingleImage(uint32_t type, uint32_t version, const void* data, size_t n) {
  std::vector<uint8_t> out;
  ResAppend32(out, RESOURCE_SINGLE_MAGIC);
  ResAppend32(out, type);
  ResAppend32(out, version);
  ResAppend32(out, 0);
  ResAppend32(out, RESOURCE_MEMORY_COOKIE);
  const uint8_t* b = static_cast<const uint8_t*>(data);
  out.insert(out.end(), b, b + n);
  return out;
}
