// The texture cache.
#include "graphics/texture.h"

#include <cstring>

#include "graphics/texture_local.h"
#include "graphics/tmap.h"
#include "useful/log.h"
#include "useful/strcase.h"

namespace {

// Shares textures between callers through a fixed table whose slot numbers are the ids. textureGet
// finds or claims a slot and loads the system copy, textureSelect uploads a video copy when one is
// needed, and the release that drops the count to zero frees both. textureBegin must run before
// the loads, since it starts the tmap layer that owns the surfaces. A failed upload sets
// out_of_space, which blocks further uploads until a de-rez, a reset or a new textureBegin clears
// it.
struct TextureEntry {
  bool in_use;
  int32_t count;
  char name[MAX_TEXTURE_NAME];
  // Part of the lookup key only: LoadSystem loads by name, so two variants of one name are
  // separate copies of the same file.
  int32_t variant;
  bool in_video;
  // Null when the load failed or the copy was dropped. The entry and its count live on without it.
  tmapTexture* sys;
  tmapTexture* vid;
};

TextureEntry texture_cache[TEXTURE_CACHE_SIZE];
TextureId grab_id = -1;
bool out_of_space = false;

bool Valid(TextureId id) { return id >= 0 && id < TEXTURE_CACHE_SIZE; }

TextureEntry& E(TextureId id) {
  ASSERT(Valid(id));
  return texture_cache[id];
}

// The name matches without regard to case, but the variant must be equal.
TextureId texture_find(const char* name, int variant) {
  ASSERT(*name != 0);
  for (int i = 0; i < TEXTURE_CACHE_SIZE; ++i) {
    const TextureEntry& e = texture_cache[i];
    if (e.in_use && e.variant == variant && StrCaseCmp(e.name, name) == 0) return i;
  }
  return TEXTURE_NULL;
}

// Adds a reference in both cases, found or new. When is_new comes back true the surfaces are still
// null and the caller has to supply them.
TextureId texture_add(const char* name, int variant, bool* is_new) {
  ASSERT(strlen(name) < MAX_TEXTURE_NAME);
  TextureId id = texture_find(name, variant);
  *is_new = false;
  if (id == TEXTURE_NULL) {
    for (int i = 0; i < TEXTURE_CACHE_SIZE && id == TEXTURE_NULL; ++i)
      if (!texture_cache[i].in_use) id = i;
    if (id == TEXTURE_NULL) LogPanic("out of texture cache entries");
    TextureEntry& e = texture_cache[id];
    e = TextureEntry{};
    e.in_use = true;
    e.variant = variant;
    snprintf(e.name, sizeof e.name, "%s", name);
    *is_new = true;
  }
  texture_cache[id].count++;
  return id;
}

// True when the last reference went. The slot is then already marked free but still holds its
// surfaces, so the caller must free them before another texture_add clears the entry.
bool texture_unref(TextureId id) {
  ASSERT(id != TEXTURE_NULL);
  TextureEntry& e = E(id);
  if (e.count <= 0) LogPanic("too many removes from cache entry");
  if (--e.count == 0) {
    e.in_use = false;
    return true;
  }
  return false;
}

void FreeVideo(TextureEntry& e) {
  if (e.vid) tmapFreeVideo(e.vid);
  e.vid = nullptr;
  e.in_video = false;
}

void FreeSystem(TextureEntry& e) {
  if (e.sys) tmapFreeSystem(e.sys);
  e.sys = nullptr;
}

void LoadSystem(TextureEntry& e) {
  tmapTexture* t = nullptr;
  if (tmapLoad(e.name, &t)) e.sys = t;
}

}  // namespace

bool textureBegin(int, int, int) {
  out_of_space = false;
  tmapBegin();
  tmapSetDerez(false);
  for (TextureEntry& e : texture_cache) e.in_video = false;
  return true;
}

void textureEnd() {
  for (TextureEntry& e : texture_cache) {
    // Entries still held are freed whatever their count, because tmapEnd asserts that no surface
    // is left in use.
    if (!e.in_use) continue;
    LogReport("freeing unreleased texture elements: %s", e.name);
    FreeVideo(e);
    FreeSystem(e);
    e.in_use = false;
    e.count = 0;
  }
  for (TextureEntry& e : texture_cache) e.in_video = false;
  if (grab_id != -1) {
    // a grab left open: its lock goes with the surface
    grab_id = -1;
  }
  tmapEnd();
}

TextureId textureGet(const char* name, int variant) {
  ASSERT(strlen(name) < MAX_TEXTURE_NAME);
  if (!*name) return TEXTURE_NULL;
  bool is_new;
  TextureId id = texture_add(name, variant, &is_new);
  // Only the first get loads. If that fails, later gets of the same pair return the id without
  // trying again; textureReloadAll does retry.
  if (is_new) LoadSystem(texture_cache[id]);
  return id;
}

void textureRelease(TextureId id) {
  if (id == TEXTURE_NULL) return;
  if (texture_unref(id)) {
    TextureEntry& e = E(id);
    FreeVideo(e);
    FreeSystem(e);
  }
}

TextureId textureCreate(const char* name, int variant, int size) {
  ASSERT(strlen(name) < MAX_TEXTURE_NAME);
  ASSERT(*name);
  bool is_new;
  TextureId id = texture_add(name, variant, &is_new);
  // A created texture needs a pair of its own, as an existing entry would already have a surface
  // that others use.
  if (!is_new) LogPanic("already there: can't create texture: %.*s", LOG_CLIP, name);
  tmapTexture* t = nullptr;
  if (tmapCreate(&t, size)) texture_cache[id].sys = t;
  return id;
}

// Unlike textureRelease, this insists on dropping the last reference and panics if others remain.
void textureDestroy(TextureId id) {
  ASSERT(id != TEXTURE_NULL);
  if (texture_unref(id)) {
    TextureEntry& e = E(id);
    FreeVideo(e);
    FreeSystem(e);
  } else {
    LogPanic("not last texture: can't destroy texture: %s", E(id).name);
  }
}

// Ignores the counts, so ids held by callers go stale: releasing one while its slot is still
// unused panics in texture_unref.
void textureFlushAll() {
  for (TextureEntry& e : texture_cache) {
    if (!e.in_use) continue;
    FreeVideo(e);
    FreeSystem(e);
    e.in_use = false;
    e.count = 0;
  }
  for (TextureEntry& e : texture_cache) e.in_video = false;
}

// Ids and counts stay valid. Video copies return at the next textureSelect, but dropped system
// copies need textureReloadAll.
void textureDropVideoAll(bool also_system) {
  for (TextureEntry& e : texture_cache) {
    if (!e.in_use) continue;
    FreeVideo(e);
    if (also_system) FreeSystem(e);
  }
}

void textureReloadAll(bool yes) {
  if (!yes) return;
  for (TextureEntry& e : texture_cache)
    if (e.in_use && !e.sys) LoadSystem(e);
}

void textureCopy(TextureId src, TextureId dest, float left, float top, float right, float bottom) {
  if (src == TEXTURE_NULL || dest == TEXTURE_NULL) return;
  TextureEntry &s = E(src), &d = E(dest);
  if (s.sys && d.sys) tmapCopyRegion(s.sys, d.sys, left, top, right, bottom);
}

void textureAlphaBlit(const char* alpha_src_name, TextureId id) {
  ASSERT(alpha_src_name != NULL);
  if (id == TEXTURE_NULL) return;
  TextureEntry& e = E(id);
  if (e.sys) tmapAlphaBlit(alpha_src_name, e.sys);
}

void textureRefresh(TextureId id) {
  if (id == TEXTURE_NULL) return;
  TextureEntry& e = E(id);
  if (e.in_video && e.sys && e.vid) tmapRefresh(e.sys, e.vid);
}

void textureEvict(TextureId id) {
  if (id == TEXTURE_NULL) return;
  TextureEntry& e = E(id);
  if (e.in_video) FreeVideo(e);
}

// After true the caller must call textureUngrab before the next grab. On failure cp is an empty 0
// x 0 canvas.
bool textureGrab(TextureId id, Canvas* cp) {
  if (id == TEXTURE_NULL) return false;
  ASSERT(grab_id == -1);
  TextureEntry& e = E(id);
  if (!e.sys) {
    gxCanvasWrap(cp, 0, nullptr, 0, 0, 0);
    return false;
  }
  if (!tmapGrab(e.sys, cp)) return false;  // nothing locked: no grab to release
  grab_id = id;
  return true;
}

void textureUngrab() {
  if (grab_id == -1) {
    LogReport("releasing no texture?");
    return;
  }
  // The lock is released first, because the refresh then blits from the same surface to carry the
  // edits into the video copy.
  tmapUngrab();
  TextureId id = grab_id;
  grab_id = -1;
  if (E(id).in_video) textureRefresh(id);
}

void textureReload(TextureId id) {
  if (id == TEXTURE_NULL) return;
  textureRefresh(id);
}

int textureSize(TextureId id) {
  if (id == TEXTURE_NULL) return 4;
  TextureEntry& e = E(id);
  return e.sys ? tmapSize(e.sys) : 4;
}

bool textureSelect(TextureId id) {
  if (id == TEXTURE_NULL) return false;
  TextureEntry& e = E(id);
  if (!e.in_video) {
    // Textures already in video skip this test and can still be selected while the flag is up.
    if (out_of_space || !e.sys) return false;
    tmapTexture* v = nullptr;
    if (!tmapToVideo(e.sys, &v)) {
      out_of_space = true;
      return false;
    }
    e.vid = v;
    e.in_video = true;
  }
  tmapSelect(e.vid);
  return true;
}

bool textureHasAlpha(TextureId id) {
  if (id == TEXTURE_NULL) return false;
  TextureEntry& e = E(id);
  ASSERT(texture_cache[id].in_use);
  return e.sys && tmapHasAlpha(e.sys);
}

bool textureOutOfSpace() { return out_of_space; }

void textureResetDerez() {
  out_of_space = false;
  tmapSetDerez(false);
}

void textureDerez() {
  bool had[TEXTURE_CACHE_SIZE];
  for (int i = 0; i < TEXTURE_CACHE_SIZE; ++i) {
    TextureEntry& e = texture_cache[i];
    // Remembers who had a system copy, since the loop frees it. Surfaces keep the detail they were
    // loaded with, so the new level takes effect only through this reload; video copies follow at
    // their next selection.
    had[i] = e.in_use && e.sys;
    if (!e.in_use) continue;
    FreeVideo(e);
    FreeSystem(e);
  }
  tmapSetDerez(true);
  for (int i = 0; i < TEXTURE_CACHE_SIZE; ++i)
    if (had[i]) LoadSystem(texture_cache[i]);
  out_of_space = false;
}

bool textureCanDerez() {
  // beyond nine levels (and the one step later of kinds other than 0) a
  // de-rez lowers nothing
  return tmapGetDerez() <= 9;
}

void textureFrame() {}

// These three accept any id and answer 0 or false for one out of range, where E would assert.
int textureRefCount(TextureId id) { return Valid(id) && texture_cache[id].in_use ? texture_cache[id].count : 0; }
bool textureInVideo(TextureId id) { return Valid(id) && texture_cache[id].in_video; }
int textureLevels(TextureId id) { return Valid(id) && texture_cache[id].sys ? texture_cache[id].sys->num : 0; }
