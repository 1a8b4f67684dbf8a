// The texture manager.
#include "graphics/tmap.h"

#include <cstring>

#include "graphics/d3d.h"
#include "graphics/d3dlayer.h"
#include "graphics/d3dlayer_local.h"
#include "graphics/draw2d.h"
#include "graphics/mrfeature_local.h"
#include "graphics/tex_local.h"
#include "graphics/vid_local.h"
#include "useful/log.h"
#include "useful/pool.h"

// Loads texture files into system memory surfaces and makes video memory twins of them for
// drawing. tmapBegin must come first: it records which 16-bit pixel layouts the device offers and
// creates the two record pools. Each finished record sits on the used list of its kind until it is
// freed, and tmapEnd asserts that both lists are empty. Mip levels are reached by stepping a
// texture's current surface along its chain, so each ddMipBegin is paired with a ddMipEnd. The
// de-rez level affects later loads only.
TextureFormat texture_formats[DX_MAX_TEXTURE_FORMATS];

namespace {

class TexturePool : public Pool {
 public:
  TexturePool(const char* name, int n) : Pool(name, n, (int)sizeof(tmapTexture)) {}
  // Accepts only the exact start of a block in this pool, so a video record handed to a system
  // function, or a pointer into the middle of a record, fails the assertion.
  bool is_member(const void* p) const {
    const char* a = (const char*)Area();
    const char* c = (const char*)p;
    return c >= a && c < a + (size_t)BlockCount() * BlockSize() && (size_t)(c - a) % BlockSize() == 0;
  }
  // Assigns the whole record, so nothing is left over from an earlier use of the block.
  tmapTexture* New() {
    tmapTexture* t = (tmapTexture*)Alloc();
    *t = tmapTexture{DX_TEXTURE_SOLID, 128, 7, nullptr, 0, 0, 0, 0, 0, 8, nullptr, nullptr};
    return t;
  }
};

TexturePool* sys_pool = nullptr;
TexturePool* vid_pool = nullptr;
tmapTexture* sys_used = nullptr;
tmapTexture* vid_used = nullptr;
tmapTexture* last_grab = nullptr;
int derez_level = 0;

int Bits(uint32_t m) { return __builtin_popcount(m); }

// Returns true on each path, also after a match, since a later format may fill another slot or
// replace 5:5:5 with 5:6:5.
bool FormatFound(const VideoPixelFormat* pf, void*) {
  tmapLogFormat(pf);
  const uint32_t indexed = 0x02 | 0x20 | 0x800 | 0x1000 | 0x2000;  // palette 1, 2, 4, 8, to 8
  const uint32_t compressed = 0x04, zonly = DDPF_ZBUFFER;
  if (!(pf->flags & DDPF_RGB) || (pf->flags & (indexed | compressed | zonly))) return true;
  if (pf->bit_count != 16) return true;
  int r = Bits(pf->r_mask), g = Bits(pf->g_mask), b = Bits(pf->b_mask), a = Bits(pf->a_mask);
  int slot = -1;
  uint8_t gx = 0;
  if ((pf->flags & DDPF_ALPHAPIXELS) && r == 4 && g == 4 && b == 4 && a == 4) {
    slot = DX_TEXTURE_ALPHA;
    gx = GX_4444;
  } else if (r == 5 && g == 5 && b == 5 && a == 1) {
    slot = DX_TEXTURE_TRANSPARENT;
    gx = GX_1555;
  } else if (pf->r_mask == 0xF800 && pf->g_mask == 0x07E0 && pf->b_mask == 0x001F) {
    slot = DX_TEXTURE_SOLID;
    gx = GX_565;
  } else if (pf->r_mask == 0x7C00 && pf->g_mask == 0x03E0 && pf->b_mask == 0x001F) {
    // 5:6:5 wins whatever the order: a 5:5:5 format found later is ignored here, while a 5:6:5 one
    // found later overwrites the slot.
    TextureFormat& s = texture_formats[DX_TEXTURE_SOLID];
    if (s.is_valid && s.gx_format == GX_565) return true;
    slot = DX_TEXTURE_SOLID;
    gx = GX_555;
  }
  if (slot >= 0) {
    texture_formats[slot].is_valid = true;
    texture_formats[slot].pixel_format = *pf;
    texture_formats[slot].gx_format = gx;
  }
  return true;
}

bool DeviceMips() { return mr_driver_caps.can_mip_linear != 0; }

uint16_t KeyFor(const tmapTexture* t) {
  uint16_t k = t->color_key;
  // Keys are stored as 5:6:5. Shifting moves red and green down one bit and drops green's lowest,
  // while blue keeps its place: 0xF81F becomes 0x7C1F.
  if (texture_formats[t->format].gx_format == GX_555) k = (uint16_t)(((k >> 1) & 0x7FE0) | (k & 0x1F));
  return k;
}

bool Keyed(const tmapTexture* t) { return t->tex_format == TEX_KEYED || t->tex_format == TEX_KEYED_ALPHA; }

// Fills in the slot's size, level count, format and surface only on success. After false the
// caller still owns the record and must give it back to its pool.
bool CreateSurface(int size, int levels, int format, bool sysmem, bool alloc_on_load, tmapTexture* slot) {
  ASSERT(slot);
  ASSERT(format >= DX_TEXTURE_SOLID && format < DX_MAX_TEXTURE_FORMATS);
  ASSERT(texture_formats[format].is_valid);
  VideoSurfaceDesc d;
  d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  d.width = d.height = (uint32_t)size;
  d.pixel_format = texture_formats[format].pixel_format;
  d.caps = DDSCAPS_TEXTURE;
  if (alloc_on_load) d.caps |= DDSCAPS_ALLOCONLOAD;
  if (sysmem)
    d.caps |= DDSCAPS_SYSTEMMEMORY;
  else if (VidHas3D())
    d.caps |= DDSCAPS_VIDEOMEMORY;
  // KeyFor reads slot->format, which is assigned only at the end of this function, so a keyed
  // record must arrive with a suitable format already in it.
  if (Keyed(slot)) {
    d.flags |= DDSD_CKSRCBLT;
    d.src_color_key_low = d.src_color_key_high = KeyFor(slot);
  }
  if (DeviceMips()) {
    d.flags |= DDSD_MIPMAPCOUNT;
    d.mip_map_count = (uint32_t)levels;
    d.caps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
  }
  DDTexture* t = ddCreateTextureSurface(vid_dd, &d);
  if (!t) return false;
  slot->size = size;
  slot->num = levels;
  slot->format = format;
  slot->dx_surface = t;
  return true;
}

// pp points at the link itself rather than at a record, so removing the head needs no special
// case. The record must be on the list.
void Unlink(tmapTexture** list, tmapTexture* t) {
  tmapTexture** pp = list;
  while (*pp && *pp != t) pp = &(*pp)->next;
  tmapTexture* p = *pp;
  ASSERT(p != NULL);
  *pp = t->next;
}

// Walks the mip chain from the top, at most `levels` levels; fn(level canvas).
template <class F>
void Walk(tmapTexture* t, int levels, F fn) {
  ddMipBegin(t->dx_surface);
  int edge = t->size;
  for (int l = 0; l < levels && edge > 0; ++l) {
    // Taken anew on each turn, because ddMipNext moves the texture on to its next surface.
    DDSurface view{t->dx_surface->surface};
    VideoSurfaceDesc d;
    // A level that can't be locked is skipped, but the edge is still halved below, so the
    // following level gets its right size. A 128 texture walked for three levels gives 128, 64 and
    // 32.
    if (ddSurfaceLock(&view, &d)) {
      Canvas c;
      gxCanvasWrap(&c, texture_formats[t->format].gx_format, d.surface, edge, edge, d.pitch);
      fn(&c, &view);
      ddSurfaceUnlock(&view);
    }
    edge /= 2;
    if (l + 1 < levels && !ddMipNext(t->dx_surface)) break;
  }
  ddMipEnd(t->dx_surface);
}

}  // namespace

void tmapLogFormat(const VideoPixelFormat* pf) {
  char words[160] = "";
  // The size passed is the room left less one, which keeps space for the terminator that strncat
  // adds.
  auto add = [&](const char* w) { strncat(words, w, sizeof words - strlen(words) - 1); };
  if (pf->flags & 0x04) add("(compressed)");
  if (pf->flags & DDPF_ZBUFFER) add("(zbuffer only)");
  if (pf->flags & 0x02) add("(alpha only)");
  if (pf->flags & DDPF_RGB) add("(rgb)");
  if (pf->flags & DDPF_ALPHAPIXELS) add("(alpha)");
  if (pf->flags & 0x800) add("(index 1)");
  if (pf->flags & 0x1000) add("(index 2)");
  if (pf->flags & 0x08) add("(index 4)");
  if (pf->flags & 0x10) add("(index to 8)");
  if (pf->flags & 0x20) add("(index 8)");
  LogReport("texture %s", words);
  if (pf->flags & DDPF_RGB)
    LogReport("bits: %d, r: %x, g: %x, b: %x, a: %x", (int)pf->bit_count, (unsigned)pf->r_mask, (unsigned)pf->g_mask,
              (unsigned)pf->b_mask, (unsigned)pf->a_mask);
}

void tmapBegin() {
  ASSERT(dx.ok);
  ASSERT(dx.direct_3d != NULL);
  for (TextureFormat& f : texture_formats) f = TextureFormat{};
  dd3dEnumTextureFormats(dx.direct_3d, &FormatFound, nullptr);
  if (!texture_formats[DX_TEXTURE_ALPHA].is_valid) LogReport("couldn't find compatible alpha format!");
  if (!texture_formats[DX_TEXTURE_TRANSPARENT].is_valid) LogReport("couldn't find compatible transparent format!");
  // Only the solid format is required. Without an alpha format tmapLoad puts alpha textures into
  // the solid one.
  if (!texture_formats[DX_TEXTURE_SOLID].is_valid) {
    LogReport("couldn't find compatible solid format!");
    LogReport("Your video card does not support required texture mapping.");
    ddExitProcess(3);
  }
  sys_pool = new TexturePool("sys texture pool", 200);
  vid_pool = new TexturePool("vid texture pool", 128);
  sys_used = vid_used = last_grab = nullptr;
  derez_level = 0;
}

void tmapEnd() {
  ASSERT(vid_used == NULL);
  ASSERT(sys_used == NULL);
  delete sys_pool;
  delete vid_pool;
  sys_pool = vid_pool = nullptr;
  ASSERT(last_grab == NULL);
}

void tmapSetDerez(bool raise) { derez_level = raise ? derez_level + 1 : 0; }
int tmapGetDerez() { return derez_level; }

// Works in three steps: choose level count, size and format, create the surface, then fill each
// level through the canvas code. A name without ".tex" does not fail but yields a 128 x 128 blue
// texture. False means that the surface could not be made, and then the record and the file image
// have been given back.
bool tmapLoad(const char* name, tmapTexture** out) {
  if (*name == '=') ++name;
  tmapTexture* t = sys_pool->New();
  int levels;
  bool is_tex = strstr(name, ".tex") || strstr(name, ".TEX");
  if (is_tex) {
    t->tex = texGet(name);
    t->tex_format = t->tex->format;
    t->mipmapped = t->tex->mipmapped;
    t->wrap = t->tex->wrap;
    t->kind = t->tex->kind;
    t->color_key = t->tex->color_key;
    t->max_mip = t->tex->max_mip;
    levels = t->max_mip;
    if (t->kind == 2 && VidVramMegs() < 8 && levels > 1) levels--;
    if (derez_level > 0) {
      // Kinds other than 0 lose their first level one step later. With 8 levels and derez_level 2,
      // kind 0 goes to 6 levels (edge 32) and the others to 7 (edge 64); at derez_level 6, kind 0
      // stops at 4 (edge 8).
      int d = t->kind != 0 ? derez_level - 1 : derez_level;
      // the floor is 4 levels, or what the file holds when it holds fewer
      if (d > 0) levels = std::max(levels - d, std::min(4, levels));
    }
    switch (t->tex_format) {
      case TEX_ALPHA:
      case TEX_ALPHA_OF:
        t->format = DX_TEXTURE_ALPHA;
        break;
      case TEX_SOLID:
      case TEX_KEYED:
      case TEX_KEYED_ALPHA:
        t->format = DX_TEXTURE_SOLID;
        break;
      default:
        LogPanic("tmap: unknown texture format");
    }
    t->num = levels;
    ASSERT(t->num < 10);
    // Must come before levels is cut to 1 for an unmipmapped texture or a device without mips.
    // Those cuts drop the smaller levels but keep the edge; taken afterwards, the edge would be 1.
    t->size = 1 << (levels - 1);
    if (!t->mipmapped) levels = 1;
  } else {
    LogReport("bad texture name: %.*s", LOG_CLIP, name);
    levels = 1;
    t->format = DX_TEXTURE_SOLID;
    t->size = 128;
  }
  if (!(DeviceMips() && mr_render_state.mipmap)) levels = 1;
  // Comes before CreateSurface, which asserts that the chosen format is valid.
  if (t->format == DX_TEXTURE_ALPHA && (mr_driver_caps.blend_level == 0 || !texture_formats[DX_TEXTURE_ALPHA].is_valid))
    t->format = DX_TEXTURE_SOLID;
  if (!CreateSurface(t->size, levels, t->format, true, false, t)) {
    LogReport("can't create system texture surface: %.*s", LOG_CLIP, name);
    if (t->tex) texRelease(t->tex);
    sys_pool->Free(t);
    return false;
  }
  // Drawing into the levels changes the global page, so it is saved here and put back once they
  // are filled.
  Canvas* old = gx_page;
  if (is_tex) {
    const bool keyed = Keyed(t);
    const uint16_t key = KeyFor(t);
    const TexImage* img = t->tex;
    // t->num now holds the count CreateSurface was given, not the one set from the file.
    Walk(t, t->num, [&](Canvas* c, DDSurface* s) {
      gxSetPage(c);
      gxClear(GX_YELLOW);
      texTransfer(img, c);
      if (keyed) ddSurfaceSetColorKey(s, key);
    });
  } else {
    Canvas c;
    if (tmapGrab(t, &c)) {
      gxSetPage(&c);
      gxClear(GX_BLUE);
      if (strstr(name, ".bmp") || strstr(name, ".BMP"))
        LogReport("obsolete .bmp texture support: %.*s", LOG_CLIP, name);
      else if (strstr(name, ".stp") || strstr(name, ".STP"))
        LogReport("obsolete .stp texture support: %.*s", LOG_CLIP, name);
      else
        LogReport("obsolete empty texture support: %.*s", LOG_CLIP, name);
      tmapUngrab();
    }
  }
  gxSetPage(old);
  // The pixels are in the surface now. Clearing the pointer afterwards keeps tmapFreeSystem from
  // releasing the image a second time.
  if (t->tex) texRelease(t->tex);
  t->tex = nullptr;
  t->next = sys_used;
  sys_used = t;
  *out = t;
  return true;
}

// Makes a single-level solid texture for callers that draw its contents themselves. Only edges 128
// and 256 are accepted; others panic.
bool tmapCreate(tmapTexture** out, int size) {
  tmapTexture* t = sys_pool->New();
  t->tex_format = 0;
  t->color_key = 0;
  if (size == 256)
    t->max_mip = 9;
  else if (size == 128)
    t->max_mip = 8;
  else
    LogPanic("hmm, not used as intended?");
  if (!CreateSurface(size, 1, DX_TEXTURE_SOLID, true, false, t)) {
    LogReport("can't create system texture surface");
    sys_pool->Free(t);
    return false;
  }
  t->next = sys_used;
  sys_used = t;
  *out = t;
  return true;
}

// Takes size, level count and format from the system texture so that the two chains match level
// for level. False leaves sys untouched, and textureSelect treats it as being out of texture
// memory.
bool tmapToVideo(tmapTexture* sys, tmapTexture** out) {
  ASSERT(sys_pool->is_member(sys));
  tmapTexture* v = vid_pool->New();
  v->tex = sys->tex;
  v->tex_format = sys->tex_format;
  v->mipmapped = sys->mipmapped;
  v->wrap = sys->wrap;
  v->kind = sys->kind;
  v->color_key = sys->color_key;
  v->max_mip = sys->max_mip;
  // The last true asks for allocation on load: the surface gets its memory when ddTextureLoad
  // fills it.
  if (!CreateSurface(sys->size, sys->num, sys->format, false, true, v)) {
    vid_pool->Free(v);
    return false;
  }
  ddTextureLoad(v->dx_surface, sys->dx_surface);
  if (Keyed(v)) {
    uint16_t key = KeyFor(v);
    // Each level is a surface of its own, so the key is set on all of them.
    Walk(v, v->num, [&](Canvas*, DDSurface* s) { ddSurfaceSetColorKey(s, key); });
  }
  v->next = vid_used;
  vid_used = v;
  *out = v;
  return true;
}

void tmapFreeSystem(tmapTexture* t) {
  ASSERT(t);
  ASSERT(sys_pool->is_member(t));
  // Unlinked before the block goes back to the pool, as a reused block would have its next pointer
  // overwritten and the list broken.
  Unlink(&sys_used, t);
  ddDestroyTextureSurface(t->dx_surface);
  if (t->tex) texRelease(t->tex);
  sys_pool->Free(t);
}

void tmapFreeVideo(tmapTexture* t) {
  ASSERT(t);
  ASSERT(vid_pool->is_member(t));
  Unlink(&vid_used, t);
  ddDestroyTextureSurface(t->dx_surface);
  vid_pool->Free(t);
}

// Writes into the existing video surface, so vid stays valid and no new upload through tmapToVideo
// is needed.
void tmapRefresh(tmapTexture* sys, tmapTexture* vid) {
  DDSurface d{vid->dx_surface->surface}, s{sys->dx_surface->surface};
  ddSurfaceBlitWhole(&d, &s);
  D3DTextureChanged(vid->dx_surface->surface);
}

void tmapSelect(tmapTexture* vid) {
  bool wu, wv;
  switch (vid->wrap) {
    case 0:
      wu = true;
      wv = true;
      break;
    case 1:
      wu = true;
      wv = false;
      break;
    case 2:
      wu = false;
      wv = true;
      break;
    case 3:
      wu = false;
      wv = false;
      break;
    default:
      LogPanic("unknown wrap mode");
  }
  ddTextureSelectWrap(vid->dx_surface, wu, wv);
}

// The edges are fractions of the picture, and the same region is copied in both textures, level by
// level. Nothing is scaled: the source must be at least as large and have a level of the
// destination's size.
void tmapCopyRegion(tmapTexture* src_p, tmapTexture* dest_p, float left, float top, float right, float bottom) {
  ASSERT(src_p->size >= dest_p->size);
  ASSERT(src_p->num >= dest_p->num);
  ddMipBegin(src_p->dx_surface);
  ddMipBegin(dest_p->dx_surface);
  // Skips source levels that are larger than the destination's top: from 128 to 64 takes one step.
  int src_sz = src_p->size, sz = dest_p->size;
  while (src_sz > sz && ddMipNext(src_p->dx_surface)) src_sz /= 2;
  ASSERT(src_sz == sz);
  for (int level = 0;; ++level) {
    int x1 = (int)(sz * left), y1 = (int)(sz * top), x2 = (int)(sz * right), y2 = (int)(sz * bottom);
    // Stops once the region shrinks to nothing. For 0.25 to 0.5 across, edge 64 copies columns 16
    // to 32 and edge 2 copies 0 to 1, but edge 1 gives 0 to 0.
    if (x1 == x2 || y1 == y2) break;
    DDSurface d{dest_p->dx_surface->surface}, s{src_p->dx_surface->surface};
    ddSurfaceBlitFast(&d, x1, y1, &s, x1, y1, x2, y2);
    if (level + 1 >= dest_p->num || sz / 2 == 0) break;
    if (!ddMipNext(src_p->dx_surface) || !ddMipNext(dest_p->dx_surface)) break;
    sz /= 2;
  }
  ddMipEnd(src_p->dx_surface);
  ddMipEnd(dest_p->dx_surface);
}

// Locks the texture's surface and leaves it locked on success, until tmapUngrab. On failure page
// becomes an empty canvas and no unlock is due.
bool tmapGrab(tmapTexture* t, Canvas* page) {
  ASSERT(page);
  DDSurface view{t->dx_surface->surface};
  VideoSurfaceDesc d;
  bool locked = ddSurfaceLock(&view, &d);
  if (!locked) {
    // A texture surface lost with the display (a window shown or restored)
    // is restored and tried once more; its owner rewrites what it grabs.
    ddSurfaceRestore(&view);
    locked = ddSurfaceLock(&view, &d);
  }
  if (locked) {
    gxCanvasWrap(page, texture_formats[t->format].gx_format, d.surface, t->size, t->size, d.pitch);
    // tmapUngrab takes no argument and unlocks what is stored here. A second grab before it would
    // overwrite the pointer and leave the first surface locked.
    last_grab = t;
    return true;
  }
  gxCanvasWrap(page, 0, nullptr, 0, 0, 0);
  return false;
}

void tmapUngrab() {
  tmapTexture* tip = last_grab;
  ASSERT(tip);
  ASSERT(tip->dx_surface);
  DDSurface view{tip->dx_surface->surface};
  ddSurfaceUnlock(&view);
  last_grab = nullptr;
}

// Goes by the surface and not the file, so an alpha texture that fell back to the solid format
// counts as having none.
bool tmapHasAlpha(const tmapTexture* t) { return texture_formats[t->format].gx_format == GX_4444; }

// The edge of the full picture in the file: max_mip 8 gives 128 even when a de-rez made the
// surface smaller.
int tmapSize(const tmapTexture* t) { return 1 << (t->max_mip - 1); }

void tmapAlphaBlit(const char* alpha_name, tmapTexture* t) {
  TexImage* img = texGet(alpha_name);
  Canvas* old = gx_page;
  // 9 is only an upper bound, the most levels a texture can have; Walk ends earlier when the chain
  // runs out.
  Walk(t, 9, [&](Canvas* c, DDSurface*) {
    gxSetPage(c);
    texAlphaBlit(img, c);
  });
  texRelease(img);
  gxSetPage(old);
}
