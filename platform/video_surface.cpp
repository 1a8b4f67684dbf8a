// Video stand-in surfaces: the primary with its flip chain, z-buffers,
// textures with mip chains, plain surfaces; lock, copy, loss and restore,
// texture handles and the texture budget.
#include "platform/video_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace video_internal;

namespace {

// Builds surfaces as plain heap buffers of 16-bit pixels and keeps the head of each family (a flip
// chain or a mip chain) in its owner's list; family() reaches the other members through the links.
// Creation picks one of four builders by caps, and release takes the whole family down. A texture
// level may have no buffer while the texel source keeps its contents, so lock and copy first call
// VideoTextureTakeTexels to bring them back. Loss only sets a flag, which makes lock and copy fail
// until a restore clears it and fills in a pattern. Most entry points that touch pixels first wait
// for queued drawing.
std::vector<VideoSurface*> g_handles;  // texture handle - 1 -> surface
VideoTexelSourceFn g_texel_source = nullptr;

void* alloc_pixels(const VideoSurface* s) {
  // calloc may return null for zero bytes, which would look like a failed allocation, so at least
  // one byte is asked for.
  size_t n = (size_t)s->pitch * (size_t)s->height;
  return calloc(n ? n : 1, 1);
}

// A new surface is its own mip_top; create_texture points the lower levels at the real top
// afterwards. Listing it with the owner is left to the caller.
VideoSurface* new_surface(VideoObject* dd, uint32_t caps, int w, int h, int pitch, VideoFormat f) {
  auto* s = new VideoSurface;
  s->owner = dd;
  s->caps = caps;
  s->width = w;
  s->height = h;
  s->pitch = pitch;
  s->format = f;
  s->buffer = alloc_pixels(s);
  s->pixels = (uint8_t*)s->buffer;
  s->mip_top = s;
  return s;
}

void free_surface(VideoSurface* s) {
  // The slot is emptied but stays in the table, so an old handle resolves to null and the other
  // handles keep their numbers.
  if (s->texture_handle && s->texture_handle <= g_handles.size()) g_handles[s->texture_handle - 1] = nullptr;
  free(s->buffer);
  delete s;
}

void fill_pattern(VideoSurface* s) {
  // Contents after a restore are undefined: a checker of magenta and green
  // shows code that relies on them.
  for (int y = 0; y < s->height; ++y) {
    auto* row = (uint16_t*)(s->pixels + (size_t)y * s->pitch);
    for (int x = 0; x < s->width; ++x) {
      // Depth gets one constant value. Colour squares are 8 pixels wide: x 8, y 0 gives 1 and the
      // first colour, x 8, y 8 gives 0 and the second.
      if (s->format == VIDEO_FMT_Z16)
        row[x] = 0x5A5A;
      else
        row[x] = (((x >> 3) ^ (y >> 3)) & 1) ? 0xF81F : 0x07E0;
    }
  }
}

void fill_desc(const VideoSurface* s, VideoSurfaceDesc* d) {
  *d = VideoSurfaceDesc{};
  // The pixel pointer is not described here; only a lock adds it, with its flag.
  d->flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  d->width = (uint32_t)s->width;
  d->height = (uint32_t)s->height;
  d->pitch = s->pitch;
  d->caps = s->caps;
  d->pixel_format = VideoPixelFormatOf(s->format);
  if (s->format == VIDEO_FMT_Z16) {
    d->flags |= DDSD_ZBUFFERBITDEPTH;
    d->zbuffer_bit_depth = 16;
  }
  if (s->caps & DDSCAPS_PRIMARYSURFACE) {
    int n = 0;
    // The walk ends at null for a primary without back buffers, or back at the start of the ring,
    // so a chain of three surfaces reports 2.
    for (VideoSurface* c = s->chain_next; c && c != s; c = c->chain_next) ++n;
    d->flags |= DDSD_BACKBUFFERCOUNT;
    d->back_buffer_count = (uint32_t)n;
  }
  if (s->caps & DDSCAPS_MIPMAP) {
    d->flags |= DDSD_MIPMAPCOUNT;
    d->mip_map_count = (uint32_t)s->mip_count;
  }
  if (s->has_color_key) {
    d->flags |= DDSD_CKSRCBLT;
    d->src_color_key_low = d->src_color_key_high = s->color_key;
  }
}

// A buffer of its own for a level whose texels the texel source keeps, its
// contents not yet set; false when it does not fit.
bool own_buffer(VideoSurface* l) {
  // A level that got its buffer in an earlier attempt that then failed for another level keeps it,
  // so a retry allocates only what is still needed.
  if (l->buffer) return true;
  void* b = alloc_pixels(l);
  if (!b) return false;
  l->buffer = b;
  l->pixels = (uint8_t*)b;
  return true;
}

// The texels of both ends of a copy in their own buffers.
VideoResult take_both(VideoSurface* a, VideoSurface* b) {
  VideoResult r = VideoTextureTakeTexels(a);
  return r != DD_OK ? r : VideoTextureTakeTexels(b);
}

int screen_pitch(int w) {
  int pad = std::max(0, settings().pitch_pad);
  // The padding is rounded up to an even number to keep rows aligned for 16-bit pixels: width 640
  // with padding 3 gives 1280 + 4 = 1284 bytes.
  return w * 2 + (pad + 1) / 2 * 2;
}

// Attachments are bare pointers, and back buffers can hold them too, so the search covers whole
// families. It has to run before the z-buffer is freed, or they would dangle.
void detach_zbuffer_everywhere(VideoObject* dd, VideoSurface* z) {
  for (VideoSurface* top : dd->surfaces) {
    std::vector<VideoSurface*> fam;
    family(top, &fam);
    for (VideoSurface* s : fam)
      if (s->zbuffer == z) s->zbuffer = nullptr;
  }
}

VideoResult create_primary(VideoObject* dd, const VideoSurfaceDesc* d, VideoSurface** out) {
  const VideoSettings& st = settings();
  if (!dd->mode_w) return DDERR_NOEXCLUSIVEMODE;
  for (VideoSurface* s : dd->surfaces)
    if (s->caps & DDSCAPS_PRIMARYSURFACE) return DDERR_PRIMARYSURFACEALREADYEXISTS;
  uint32_t backs = (d->flags & DDSD_BACKBUFFERCOUNT) ? d->back_buffer_count : 0;
  if ((d->caps & DDSCAPS_FLIP) && (backs < 1 || backs > 2)) return DDERR_INVALIDPARAMS;
  // Without the flip bit a back buffer count is ignored, not refused.
  if (!(d->caps & DDSCAPS_FLIP)) backs = 0;
  if (st.fail_primary) return DDERR_GENERIC;
  // Only the request for two back buffers fails here; one with a single back buffer still goes
  // through.
  if (backs == 2 && st.fail_triple) return DDERR_OUTOFVIDEOMEMORY;
  int w = dd->mode_w, h = dd->mode_h, pitch = screen_pitch(w);
  VideoFormat f = st.screen_format == VIDEO_FMT_555 ? VIDEO_FMT_555 : VIDEO_FMT_565;
  uint32_t common = d->caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE);
  common |= DDSCAPS_VIDEOMEMORY;
  VideoSurface* front = new_surface(dd, common | DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER, w, h, pitch, f);
  VideoSurface* prev = front;
  for (uint32_t i = 0; i < backs; ++i) {
    uint32_t caps = common | (i == 0 ? DDSCAPS_BACKBUFFER : 0);
    VideoSurface* b = new_surface(dd, caps, w, h, pitch, f);
    // Marks a member that cannot be released by itself; it goes when the front buffer does.
    b->is_complex_child = true;
    prev->chain_next = b;
    if (i == 0) front->back = b;
    prev = b;
  }
  // Closes the ring: with two back buffers the front leads to the first, that to the second, and
  // that to the front again. Walks must therefore stop at their starting surface.
  if (backs) prev->chain_next = front;
  // Only the front is listed. Listing the back buffers too would make walks over the list visit
  // them twice.
  dd->surfaces.push_back(front);
  *out = front;
  return DD_OK;
}

VideoResult create_zbuffer(VideoObject* dd, const VideoSurfaceDesc* d, VideoSurface** out) {
  const VideoSettings& st = settings();
  if (!(d->flags & DDSD_WIDTH) || !(d->flags & DDSD_HEIGHT) || d->width == 0 || d->height == 0 || d->width > 4096 ||
      d->height > 4096)
    return DDERR_INVALIDPARAMS;
  uint32_t depth = (d->flags & DDSD_ZBUFFERBITDEPTH) ? d->zbuffer_bit_depth : 16;
  if (depth != 16) return DDERR_INVALIDPIXELFORMAT;
  if (st.fail_zbuffer) return DDERR_NOZBUFFERHW;
  uint32_t caps = DDSCAPS_ZBUFFER;
  // The setting overrides a request for video memory. The choice also decides loss, since
  // VideoLoseSurfaces passes over surfaces in system memory.
  if ((d->caps & DDSCAPS_VIDEOMEMORY) && !st.zbuffer_in_system_memory)
    caps |= DDSCAPS_VIDEOMEMORY;
  else
    caps |= DDSCAPS_SYSTEMMEMORY;
  VideoSurface* z = new_surface(dd, caps, (int)d->width, (int)d->height, screen_pitch((int)d->width), VIDEO_FMT_Z16);
  dd->surfaces.push_back(z);
  *out = z;
  return DD_OK;
}

VideoResult create_texture(VideoObject* dd, const VideoSurfaceDesc* d, VideoSurface** out) {
  const VideoSettings& st = settings();
  if (!(d->flags & DDSD_WIDTH) || !(d->flags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
  int edge = (int)d->width;
  // Edges are powers of two from 1 to 256, because such a number shares no bit with the one below
  // it: 64 & 63 is 0, while 96 & 95 is 64.
  if (d->width != d->height || edge < 1 || edge > 256 || (edge & (edge - 1))) return DDERR_INVALIDPARAMS;
  VideoFormat f = VIDEO_FMT_565;
  if (d->flags & DDSD_PIXELFORMAT) f = VideoFormatFromPixelFormat(d->pixel_format);
  if (f == VIDEO_FMT_NONE || f == VIDEO_FMT_Z16) return DDERR_INVALIDPIXELFORMAT;
  if (!format_offered(f)) return DDERR_UNSUPPORTEDFORMAT;
  int levels = 1;
  if (d->caps & DDSCAPS_MIPMAP) {
    if (st.no_mipmap) return DDERR_NOMIPMAPHW;
    levels = (d->flags & DDSD_MIPMAPCOUNT) ? (int)d->mip_map_count : 1;
    // The smallest level may not go below one pixel: edge 64 allows 7 levels, edge 256 allows 9.
    // Checking the count first keeps the shift in range.
    if (levels < 1 || levels > 9 || (edge >> (levels - 1)) < 1) return DDERR_INVALIDPARAMS;
  }
  uint32_t bytes = 0;
  for (int i = 0; i < levels; ++i) {
    int e = edge >> i;
    // Two bytes a pixel over the whole chain: edge 64 with 3 levels takes 8192 + 2048 + 512 =
    // 10752 bytes.
    bytes += (uint32_t)(e * e * 2);
  }
  bool video = (d->caps & DDSCAPS_VIDEOMEMORY) != 0;
  // The sum is made in 64 bits so that it cannot wrap past the budget. Textures in system memory
  // are not charged.
  if (video && (uint64_t)dd->texture_used + bytes > st.texture_budget) return DDERR_OUTOFVIDEOMEMORY;
  uint32_t caps = d->caps & (DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_ALLOCONLOAD |
                             DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY);
  if (!video) caps |= DDSCAPS_SYSTEMMEMORY;
  VideoSurface* top = nullptr;
  VideoSurface* prev = nullptr;
  for (int i = 0; i < levels; ++i) {
    int e = edge >> i;
    VideoSurface* s = new_surface(dd, caps, e, e, e * 2, f);
    // Counts the levels from this one down, so a chain of 3 holds 3, 2 and 1.
    s->mip_count = levels - i;
    if (d->flags & DDSD_CKSRCBLT) {
      s->has_color_key = true;
      s->color_key = d->src_color_key_low;
    }
    if (prev) {
      prev->mip_next = s;
      s->is_complex_child = true;
      s->mip_top = top;
    } else {
      top = s;
    }
    prev = s;
  }
  if (video) {
    // The top level carries the charge for its whole chain, and release gives back this same
    // amount.
    top->vram_bytes = bytes;
    dd->texture_used += bytes;
  }
  dd->surfaces.push_back(top);
  *out = top;
  return DD_OK;
}

VideoResult create_plain(VideoObject* dd, const VideoSurfaceDesc* d, VideoSurface** out) {
  if (!(d->flags & DDSD_WIDTH) || !(d->flags & DDSD_HEIGHT) || d->width == 0 || d->height == 0 || d->width > 4096 ||
      d->height > 4096)
    return DDERR_INVALIDPARAMS;
  VideoFormat f = settings().screen_format == VIDEO_FMT_555 ? VIDEO_FMT_555 : VIDEO_FMT_565;
  if (d->flags & DDSD_PIXELFORMAT) f = VideoFormatFromPixelFormat(d->pixel_format);
  if (f == VIDEO_FMT_NONE || f == VIDEO_FMT_Z16) return DDERR_INVALIDPIXELFORMAT;
  // The memory bits stay as the caller gave them, so a plain surface made without the system
  // memory bit can be lost.
  uint32_t caps = d->caps | DDSCAPS_OFFSCREENPLAIN;
  VideoSurface* s = new_surface(dd, caps, (int)d->width, (int)d->height, (int)d->width * 2, f);
  dd->surfaces.push_back(s);
  *out = s;
  return DD_OK;
}

}  // namespace

namespace video_internal {

// Every member of a surface's family: flip chain or mip levels (itself first).
void family(VideoSurface* s, std::vector<VideoSurface*>* out) {
  // The order matters to callers: a flip rotates the buffers along it, front first. Started from a
  // back buffer, the walk gives that surface alone.
  out->push_back(s);
  if (s->caps & DDSCAPS_PRIMARYSURFACE) {
    for (VideoSurface* c = s->chain_next; c && c != s; c = c->chain_next) out->push_back(c);
  }
  for (VideoSurface* m = s->mip_next; m; m = m->mip_next) out->push_back(m);
}

}  // namespace video_internal

VideoResult VideoCreateSurface(VideoObject* dd, const VideoSurfaceDesc* desc, VideoSurface** out) {
  if (!dd || !desc || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // Caps count only when the flags say they are filled in; otherwise the request ends up as a
  // plain surface.
  uint32_t caps = (desc->flags & DDSD_CAPS) ? desc->caps : 0;
  VideoSurfaceDesc d = *desc;
  d.caps = caps;
  // The order decides when several kinds are asked for: primary before z-buffer before texture.
  if (caps & DDSCAPS_PRIMARYSURFACE) return create_primary(dd, &d, out);
  if (caps & DDSCAPS_ZBUFFER) return create_zbuffer(dd, &d, out);
  if (caps & DDSCAPS_TEXTURE) return create_texture(dd, &d, out);
  return create_plain(dd, &d, out);
}

void VideoSurfaceRelease(VideoSurface* s) {
  RasterFinishAll();  // queued 3D drawing lands first
  // Back buffers and lower mip levels are left alone here, since their head frees them.
  if (!s || s->is_complex_child) return;
  VideoObject* dd = s->owner;
  auto it = std::find(dd->surfaces.begin(), dd->surfaces.end(), s);
  if (it == dd->surfaces.end()) return;
  dd->surfaces.erase(it);
  if (s->format == VIDEO_FMT_Z16) detach_zbuffer_everywhere(dd, s);
  // Clamped so that the unsigned total cannot wrap below zero.
  if (s->vram_bytes) dd->texture_used -= std::min(dd->texture_used, s->vram_bytes);
  // The members are gathered before the first is freed, because the links between them lie in the
  // surfaces being deleted.
  std::vector<VideoSurface*> fam;
  family(s, &fam);
  for (VideoSurface* m : fam) free_surface(m);
}

VideoResult VideoSurfaceLock(VideoSurface* s, VideoSurfaceDesc* desc) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!s || !desc) return DDERR_INVALIDPARAMS;
  // Injected faults come before the test for loss, and an injected loss marks the owner's surfaces
  // as well as failing this call.
  VideoResult r = injected(s->owner);
  if (r != DD_OK) return r;
  if (s->lost) return DDERR_SURFACELOST;
  // Locking one level brings back the texels of its whole chain, as pixels is null while the
  // source keeps them.
  r = VideoTextureTakeTexels(s);
  if (r != DD_OK) return r;
  // Raised only after the last check that can fail, so a failed lock needs no unlock. Locks nest,
  // and a flip is refused while a chain member has one open.
  ++s->lock_count;
  fill_desc(s, desc);
  desc->flags |= DDSD_LPSURFACE;
  desc->surface = s->pixels;
  return DD_OK;
}

VideoResult VideoSurfaceUnlock(VideoSurface* s) {
  if (!s) return DDERR_INVALIDPARAMS;
  if (s->lock_count <= 0) return DDERR_NOTLOCKED;
  --s->lock_count;
  return DD_OK;
}

VideoResult VideoSurfaceGetDesc(VideoSurface* s, VideoSurfaceDesc* desc) {
  if (!s || !desc) return DDERR_INVALIDPARAMS;
  fill_desc(s, desc);
  return DD_OK;
}

// The caps bits are tried in turn and the first one set decides. For mip levels the answer is the
// next level down, so a caller walks the chain one call at a time.
VideoResult VideoSurfaceGetAttached(VideoSurface* s, uint32_t caps, VideoSurface** out) {
  if (!s || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (caps & DDSCAPS_BACKBUFFER) {
    if (!s->back) return DDERR_NOTFOUND;
    *out = s->back;
    return DD_OK;
  }
  if (caps & DDSCAPS_MIPMAP) {
    if (!s->mip_next) return DDERR_NOTFOUND;
    *out = s->mip_next;
    return DD_OK;
  }
  if (caps & DDSCAPS_ZBUFFER) {
    if (!s->zbuffer) return DDERR_NOTFOUND;
    *out = s->zbuffer;
    return DD_OK;
  }
  return DDERR_NOTFOUND;
}

VideoResult VideoSurfaceAddAttached(VideoSurface* s, VideoSurface* zbuffer) {
  if (!s || !zbuffer) return DDERR_INVALIDPARAMS;
  if (zbuffer->format != VIDEO_FMT_Z16) return DDERR_CANNOTATTACHSURFACE;
  // Depth and colour must match in size exactly.
  if (zbuffer->width != s->width || zbuffer->height != s->height) return DDERR_CANNOTATTACHSURFACE;
  if (s->zbuffer) return DDERR_SURFACEALREADYATTACHED;
  // The link does not own the z-buffer: releasing this surface leaves it alive.
  s->zbuffer = zbuffer;
  return DD_OK;
}

VideoResult VideoSurfaceRestore(VideoSurface* s) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!s) return DDERR_INVALIDPARAMS;
  // Buffers are obtained for the whole family before a flag changes, so running out of memory
  // leaves the lost levels lost and the restore can be tried again.
  std::vector<VideoSurface*> fam;
  family(s, &fam);
  // A lost level's contents are undefined after the restore: one whose
  // texels the source keeps needs a buffer, not its old texels.
  for (VideoSurface* m : fam)
    if (m->lost && m->texels_elsewhere && !own_buffer(m)) return DDERR_OUTOFMEMORY;
  for (VideoSurface* m : fam) {
    if (m->lost) {
      m->lost = false;
      // The level now owns its contents, so a later take does not fetch the old texels over them.
      m->texels_elsewhere = false;
      fill_pattern(m);
    }
  }
  return DD_OK;
}

VideoResult VideoSurfaceBlt(VideoSurface* dest, VideoSurface* src, uint32_t flags) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!dest || !src) return DDERR_INVALIDPARAMS;
  if (dest->lost || src->lost) return DDERR_SURFACELOST;
  if (dest->width != src->width || dest->height != src->height || dest->format != src->format)
    return DDERR_INVALIDPARAMS;
  // Both ends need real buffers before the rows are copied; a dropped level has a null pixel
  // pointer.
  VideoResult taken = take_both(dest, src);
  if (taken != DD_OK) return taken;
  // Only the pixels of a row are copied, since the two pitches may differ by padding.
  size_t row = (size_t)src->width * 2;
  for (int y = 0; y < src->height; ++y)
    memmove(dest->pixels + (size_t)y * dest->pitch, src->pixels + (size_t)y * src->pitch, row);
  return DD_OK;
}

VideoResult VideoSurfaceBltFast(VideoSurface* dest, int x, int y, VideoSurface* src, int x1, int y1, int x2, int y2,
                                uint32_t flags) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!dest || !src) return DDERR_INVALIDPARAMS;
  if (dest->lost || src->lost) return DDERR_SURFACELOST;
  if (dest->format != src->format) return DDERR_INVALIDPIXELFORMAT;
  // The rectangle is half open: x2 and y2 lie just outside it, so they may equal the source's
  // size, and an empty one is refused.
  if (x1 < 0 || y1 < 0 || x2 > src->width || y2 > src->height || x1 >= x2 || y1 >= y2) return DDERR_INVALIDRECT;
  int w = x2 - x1, h = y2 - y1;
  // There is no clipping; the copy has to fit. A piece 64 wide fits a 640 wide destination up to x
  // 576.
  if (x < 0 || y < 0 || x + w > dest->width || y + h > dest->height) return DDERR_INVALIDRECT;
  VideoResult taken = take_both(dest, src);
  if (taken != DD_OK) return taken;
  for (int r = 0; r < h; ++r)
    memmove(dest->pixels + (size_t)(y + r) * dest->pitch + (size_t)x * 2,
            src->pixels + (size_t)(y1 + r) * src->pitch + (size_t)x1 * 2, (size_t)w * 2);
  return DD_OK;
}

VideoResult VideoSurfaceSetColorKey(VideoSurface* s, uint32_t flags, uint16_t low, uint16_t high) {
  if (!s) return DDERR_INVALIDPARAMS;
  if (!(flags & DDCKEY_SRCBLT)) return DDERR_UNSUPPORTED;
  if (low != high) return DDERR_NOCOLORKEYHW;  // only single keys
  s->has_color_key = true;
  s->color_key = low;
  return DD_OK;
}

// Only the flag is set. Buffers stay allocated, and surfaces in system memory are passed over.
void VideoLoseSurfaces(VideoObject* dd) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!dd) return;
  for (VideoSurface* top : dd->surfaces) {
    std::vector<VideoSurface*> fam;
    family(top, &fam);
    for (VideoSurface* s : fam)
      if (!(s->caps & DDSCAPS_SYSTEMMEMORY)) s->lost = true;
  }
}

VideoResult VideoTextureLoad(VideoSurface* dest, VideoSurface* src) {
  if (!dest || !src) return DDERR_INVALIDPARAMS;
  if (!(dest->caps & DDSCAPS_TEXTURE) || !(src->caps & DDSCAPS_TEXTURE)) return D3DERR_TEXTURE_LOAD_FAILED;
  // Heights need no test of their own, because create_texture makes square levels only.
  if (dest->width != src->width || dest->format != src->format || dest->mip_count != src->mip_count)
    return D3DERR_TEXTURE_LOAD_FAILED;
  VideoSurface* d = dest;
  // Both chains go down in step, one copy a level. If a level fails, the larger ones before it
  // have already been copied.
  for (VideoSurface* s = src; s && d; s = s->mip_next, d = d->mip_next) {
    if (d->lost || s->lost) return DDERR_SURFACELOST;
    VideoResult r = VideoSurfaceBlt(d, s, 0);
    if (r != DD_OK) return r;
  }
  return DD_OK;
}

uint32_t VideoTextureGetHandle(VideoSurface* t) {
  if (!t) return 0;
  if (!t->texture_handle) {
    // The handle is the table's size after the push, so the first is 1 and 0 is left to mean no
    // texture. Later calls return the same number.
    g_handles.push_back(t);
    t->texture_handle = (uint32_t)g_handles.size();
  }
  return t->texture_handle;
}

VideoSurface* VideoTextureFromHandle(uint32_t handle) {
  if (handle == 0 || handle > g_handles.size()) return nullptr;
  // Null for a texture that has been released, so callers must check even a handle that was once
  // good.
  return g_handles[handle - 1];
}

void VideoTextureMemory(VideoObject* dd, uint32_t* total, uint32_t* free) {
  uint32_t t = settings().texture_budget;
  uint32_t used = dd ? dd->texture_used : 0;
  if (total) *total = t;
  // The budget can be set below what is already in use; free memory then reads 0 and does not
  // wrap.
  if (free) *free = t > used ? t - used : 0;
}

void VideoSetTexelSource(VideoTexelSourceFn fn) { g_texel_source = fn; }

bool VideoTextureDropTexels(VideoSurface* top, int levels) {
  // Texels may go only when a source is set to ask for them later, and only counted from the top
  // level.
  if (!g_texel_source || !top || !(top->caps & DDSCAPS_TEXTURE) || top->mip_top != top) return false;
  // The levels are checked in a pass of their own, so a refusal leaves the chain untouched. A
  // count beyond the chain's end simply stops there.
  VideoSurface* l = top;
  for (int i = 0; i < levels && l; ++i, l = l->mip_next)
    if (l->lost || l->lock_count > 0) return false;
  l = top;
  for (int i = 0; i < levels && l; ++i, l = l->mip_next) {
    free(l->buffer);
    l->buffer = nullptr;
    l->pixels = nullptr;
    // This mark tells a dropped level from one that has its own texels, and makes the next take
    // ask the source.
    l->texels_elsewhere = true;
  }
  return true;
}

VideoResult VideoTextureTakeTexels(VideoSurface* s) {
  if (!s || !(s->caps & DDSCAPS_TEXTURE)) return DD_OK;
  // A call for a lower level starts from the top as well, so the chain comes back as a whole.
  VideoSurface* top = s->mip_top ? s->mip_top : s;
  for (VideoSurface* l = top; l; l = l->mip_next)
    if (l->texels_elsewhere && !own_buffer(l))
      return DDERR_OUTOFMEMORY;  // the levels still without theirs stay with the source
  // Level 0 is the top; levels that still have their texels are skipped but counted, so the number
  // given to the source stays right.
  int level = 0;
  for (VideoSurface* l = top; l; l = l->mip_next, ++level) {
    if (!l->texels_elsewhere) continue;
    // Cleared before the source is called, so a take reached from inside it passes over this
    // level.
    l->texels_elsewhere = false;
    // Without a source, or when it reports failure, the level gets the checker pattern and the
    // take still succeeds.
    if (!g_texel_source || !g_texel_source(top, level, l)) fill_pattern(l);
  }
  return DD_OK;
}
