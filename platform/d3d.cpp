// 3D device stand-in over the software rasterizer.
#include "platform/d3d.h"

#include <cstring>
#include <unordered_map>
#include <vector>

struct DDDirect3D {
  VideoObject* dd = nullptr;
};

// A viewport belongs to at most one device; device is null while it is detached. Its data reaches
// the rasterizer when a draw, clear or transform applies it.
struct DDViewportObject {
  DDDevice3D* device = nullptr;
  D3DViewport2 data;
  bool data_set = false;
  uint32_t background = 0;  // material handle
};

struct DDMaterialObject {
  D3DMaterialDesc desc;
  uint32_t handle = 0;
};

// The device owns raster but neither the target nor the viewports. current is null or one of
// viewports.
struct DDDevice3D {
  DDDirect3D* d3d = nullptr;
  VideoSurface* target = nullptr;
  RasterContext* raster = nullptr;
  bool in_scene = false;
  // Kept as a bare handle and resolved at each draw, so a released or changed texture is noticed
  // there.
  uint32_t texture_handle = 0;
  std::vector<DDViewportObject*> viewports;
  DDViewportObject* current = nullptr;
};

namespace {

D3DSettings g_settings;
// A released material leaves a null slot and slots are not reused, so an old handle finds nothing
// instead of another material.
std::vector<DDMaterialObject*> g_materials;  // handle - 1 -> material

// surface records which surface the copy was built from, since a handle alone can't show that it
// now stands for another one. dirty asks Resolve for a rebuild at the next draw.
struct TexEntry {
  VideoSurface* surface = nullptr;
  RasterTexture tex;
  bool dirty = true;
};
std::unordered_map<uint32_t, TexEntry> g_textures;  // by texture handle

RasterTexFormat TexFormat(VideoFormat f) {
  switch (f) {
    case VIDEO_FMT_555:
      return RASTER_TEX_555;
    case VIDEO_FMT_4444:
      return RASTER_TEX_4444;
    case VIDEO_FMT_1555:
      return RASTER_TEX_1555;
    default:
      return RASTER_TEX_565;
  }
}

// The rasterizer's copy of a texture surface, rebuilt when its texels
// changed; the surface gives up its own texels to it.
const RasterTexture* Resolve(uint32_t handle) {
  if (!handle) return nullptr;
  VideoSurface* s = VideoTextureFromHandle(handle);
  // A surface without pixels is still usable when its texels are held elsewhere, as after an
  // earlier build dropped them.
  if (!s || s->lost || (!s->pixels && !s->texels_elsewhere)) return nullptr;
  // The pointer returned into this entry survives later inserts, because unordered_map does not
  // move its elements; erasing the entry in Sweep ends it.
  TexEntry& e = g_textures[handle];
  if (e.surface != s) {
    e.surface = s;
    e.dirty = true;
  }
  if (e.dirty) {
    // texels the copy holds are the surface's as they stand
    if (VideoTextureTakeTexels(s) != DD_OK) return e.tex.store ? &e.tex : nullptr;
    const uint16_t* pix[RASTER_MAX_LEVELS];
    int pitch[RASTER_MAX_LEVELS];
    int n = 0;
    // Levels count while each is half the width of the one before: widths 64, 32, 16 give n = 3,
    // but 64, 32, 20 stop at n = 2.
    for (VideoSurface* l = s; l && n < RASTER_MAX_LEVELS; l = l->mip_next) {
      if (!l->pixels || l->width != (s->width >> n)) break;
      pix[n] = (const uint16_t*)l->pixels;
      pitch[n] = l->pitch;
      ++n;
    }
    // A failed build leaves the entry dirty, so the next draw with this handle tries again.
    if (!n ||
        !RasterTextureBuild(&e.tex, s->width, n, TexFormat(s->format), pix, pitch, s->has_color_key, s->color_key)) {
      RasterTextureFree(&e.tex);
      return nullptr;
    }
    e.dirty = false;
    // The drop must follow the build, which reads through pix into the surfaces' own memory. Only
    // the n levels now in the copy are given up.
    VideoTextureDropTexels(s, n);
  }
  return &e.tex;
}

// A level of a texture whose texels the rasterizer's copy holds.
bool TexelsFromCopy(VideoSurface* top, int level, VideoSurface* s) {
  // find rather than [] keeps a query from adding an empty entry, and the surface check refuses a
  // copy built from another surface under the same handle.
  auto it = g_textures.find(top->texture_handle);
  if (it == g_textures.end() || it->second.surface != top) return false;
  const RasterTexture& t = it->second.tex;
  // The level must have the size the copy expects: a 64-texel texture has 16 at level 2.
  if (level >= t.levels || (t.size >> level) != s->width || !s->pixels) return false;
  RasterTextureTexels(&t, level, (uint16_t*)s->pixels, s->pitch);
  return true;
}

// Forget the copies of released textures.
void Sweep() {
  for (auto it = g_textures.begin(); it != g_textures.end();) {
    // Catches both a handle that no longer has a surface and one that now stands for a different
    // surface.
    if (VideoTextureFromHandle(it->first) != it->second.surface) {
      RasterTextureFree(&it->second.tex);
      // erase returns the next entry, so the iterator advances by itself only in the other branch.
      it = g_textures.erase(it);
    } else {
      ++it;
    }
  }
}

// Points the rasterizer at the target's current buffer; false when it
// cannot be drawn into.
bool BindTarget(DDDevice3D* dev) {
  // The buffer pointer is read anew for each draw and clear, so a target whose pixels have moved
  // is followed.
  VideoSurface* t = dev->target;
  if (!t || t->lost || !t->pixels) return false;
  RasterTarget rt;
  rt.pixels = (uint16_t*)t->pixels;
  rt.pitch = t->pitch;
  rt.width = t->width;
  rt.height = t->height;
  rt.is555 = t->format == VIDEO_FMT_555;
  VideoSurface* z = t->zbuffer;
  // A depth buffer is attached only if it matches the target's size; otherwise rt keeps its
  // default depth fields and drawing goes on.
  if (z && !z->lost && z->pixels && z->width == t->width && z->height == t->height) {
    rt.zbuf = (uint16_t*)z->pixels;
    rt.zpitch = z->pitch;
  }
  RasterSetTarget(dev->raster, rt);
  return true;
}

void ApplyViewport(DDDevice3D* dev) {
  // With no current viewport or no data, the rasterizer keeps the viewport it had.
  if (!dev->current || !dev->current->data_set) return;
  const D3DViewport2& d = dev->current->data;
  RasterViewport vp;
  vp.x = d.x;
  vp.y = d.y;
  vp.width = d.width;
  vp.height = d.height;
  vp.clip_x = d.clip_x;
  vp.clip_y = d.clip_y;
  vp.clip_w = d.clip_width;
  vp.clip_h = d.clip_height;
  vp.min_z = d.min_z;
  vp.max_z = d.max_z;
  RasterSetViewport(dev->raster, vp);
}

// The rasterizer's threads: as the settings ask, or chosen from the
// processors this process may run on.
int Threads() {
  const int n = VideoGetSettings().raster_threads;
  return n > 0 ? n : RasterAutoThreads();
}

// The threads, vector width and texel reads the settings ask for.
void ApplyRasterSettings(RasterContext* r) {
  const VideoSettings& st = VideoGetSettings();
  RasterSetThreads(r, Threads());
  // Zero or less means the default of 16 lanes; in the next call a fetch setting other than 1 or 2
  // means automatic.
  RasterSetVectorLanes(r, st.raster_lanes > 0 ? st.raster_lanes : 16);
  RasterSetFetch(r, st.raster_fetch == 1   ? RASTER_FETCH_GATHER
                    : st.raster_fetch == 2 ? RASTER_FETCH_LOADS
                                           : RASTER_FETCH_AUTO);
}

// Clamps to 0..1 and rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint8_t Byte(float v) {
  v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return (uint8_t)(v * 255.0f + 0.5f);
}

}  // namespace

D3DSettings& D3DGetSettings() { return g_settings; }

VideoResult D3DCreate(VideoObject* dd, DDDirect3D** out) {
  if (!dd || !out) return DDERR_INVALIDPARAMS;
  *out = new DDDirect3D;
  (*out)->dd = dd;
  // Registered before a device can exist, hence before Resolve can drop the first texels, so a
  // surface can get them back from the copy.
  VideoSetTexelSource(&TexelsFromCopy);
  return D3D_OK;
}

void D3DRelease(DDDirect3D* d3d) { delete d3d; }

VideoResult D3DCreateDevice(DDDirect3D* d3d, VideoSurface* target, DDDevice3D** out) {
  if (!d3d || !target || !out) return DDERR_INVALIDPARAMS;
  if (VideoGetSettings().fail_device) return DDERR_GENERIC;
  // Depth buffers and textures are refused as render targets.
  if (target->format == VIDEO_FMT_Z16 || (target->caps & DDSCAPS_TEXTURE)) return D3DERR_INVALID_DEVICE;
  DDDevice3D* dev = new DDDevice3D;
  dev->d3d = d3d;
  dev->target = target;
  dev->raster = RasterCreate();
  ApplyRasterSettings(dev->raster);
  *out = dev;
  return D3D_OK;
}

void D3DDeviceRelease(DDDevice3D* dev) {
  if (!dev) return;
  // The viewports outlive the device and are released on their own; with the link cleared,
  // D3DViewportRelease does not reach into the deleted device.
  for (DDViewportObject* v : dev->viewports) v->device = nullptr;
  RasterDestroy(dev->raster);
  delete dev;
  Sweep();
}

// Describes the device in hw, shaped by the video settings, and leaves emu blank.
VideoResult D3DDeviceGetCaps(DDDevice3D* dev, D3DDeviceDesc* hw, D3DDeviceDesc* emu) {
  if (!dev || !hw || !emu) return DDERR_INVALIDPARAMS;
  if (g_settings.fail_caps) return DDERR_GENERIC;
  const VideoSettings& vs = VideoGetSettings();
  D3DDeviceDesc d;
  d.flags = D3DDD_COLORMODEL | D3DDD_DEVCAPS | D3DDD_TRICAPS | D3DDD_DEVICERENDERBITDEPTH | D3DDD_DEVICEZBUFFERBITDEPTH;
  d.color_model = D3DCOLOR_RGB;
  d.dev_caps = 0x00000FFF;
  D3DPrimCaps& t = d.tri_caps;
  t.misc = 0x7F;
  t.raster = 0x1FF;
  t.z_cmp = 0xFF;
  t.alpha_cmp = 0xFF;
  t.shade = 0x1FFFFF;
  t.texture_filter = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR;
  if (!vs.no_mipmap)
    t.texture_filter |= D3DPTFILTERCAPS_MIPNEAREST | D3DPTFILTERCAPS_MIPLINEAR | D3DPTFILTERCAPS_LINEARMIPNEAREST |
                        D3DPTFILTERCAPS_LINEARMIPLINEAR;
  t.texture =
      D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_TRANSPARENCY | D3DPTEXTURECAPS_SQUAREONLY;
  // blend_level widens the blend caps in steps: 0 has no alpha textures, 1 adds them, and 2 or
  // more adds the modes that multiply by a colour.
  if (vs.blend_level > 0) t.texture |= D3DPTEXTURECAPS_ALPHA;
  t.src_blend = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA;
  t.dest_blend = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA;
  if (vs.blend_level >= 2) {
    t.src_blend |= D3DPBLENDCAPS_DESTCOLOR;
    t.dest_blend |= D3DPBLENDCAPS_SRCCOLOR;
  }
  t.texture_blend = 0x7F;
  t.texture_address = 0x07;
  d.render_depth = DDBD_16;
  d.z_depth = DDBD_16;
  d.max_buffer_size = 0;
  d.max_vertex_count = 65535;
  *hw = d;
  *emu = D3DDeviceDesc{};
  return D3D_OK;
}

VideoResult D3DDeviceGetStats(DDDevice3D* dev, D3DStats* stats) {
  if (!dev || !stats) return DDERR_INVALIDPARAMS;
  if (g_settings.fail_stats) return DDERR_GENERIC;
  RasterStats s = RasterGetStats(dev->raster);
  *stats = D3DStats{};
  stats->triangles_drawn = s.triangles_drawn;
  stats->vertices_processed = s.vertices_processed;
  return D3D_OK;
}

VideoResult D3DDeviceSetRenderState(DDDevice3D* dev, uint32_t state, uint32_t value) {
  // Valid states run from 1 to RS_COUNT - 1.
  if (!dev || state == 0 || state >= RS_COUNT) return DDERR_INVALIDPARAMS;
  // The handle is not checked here; a bad one becomes a null texture at the draw.
  if (state == RS_TEXTUREHANDLE) dev->texture_handle = value;
  RasterSetState(dev->raster, (int)state, value);
  return D3D_OK;
}

uint32_t D3DDeviceGetRenderState(DDDevice3D* dev, uint32_t state) {
  return dev ? RasterGetState(dev->raster, (int)state) : 0;
}

VideoResult D3DDeviceSetTransform(DDDevice3D* dev, uint32_t kind, const float* m) {
  // Kinds 1 to 3 are accepted, here and in the getter below.
  if (!dev || !m || kind < 1 || kind > 3) return DDERR_INVALIDPARAMS;
  RasterSetTransform(dev->raster, (int)kind, m);
  return D3D_OK;
}

VideoResult D3DDeviceGetTransform(DDDevice3D* dev, uint32_t kind, float* m) {
  if (!dev || !m || kind < 1 || kind > 3) return DDERR_INVALIDPARAMS;
  RasterGetTransform(dev->raster, (int)kind, m);
  return D3D_OK;
}

VideoResult D3DDeviceEnumTextureFormats(DDDevice3D* dev, VideoTextureFormatFn fn, void* ctx) {
  if (!dev || !fn) return DDERR_INVALIDPARAMS;
  // Goes through the Direct3D object, so that must still exist when a device enumerates formats.
  return VideoEnumTextureFormats(dev->d3d->dd, fn, ctx);
}

VideoResult D3DDeviceBeginScene(DDDevice3D* dev) {
  if (!dev) return DDERR_INVALIDPARAMS;
  // Both failures leave in_scene as it was, so a refused begin needs no matching end.
  if (g_settings.fail_begin_scene) return D3DERR_SCENE_BEGIN_FAILED;
  if (dev->in_scene) return D3DERR_SCENE_IN_SCENE;
  dev->in_scene = true;
  ApplyRasterSettings(dev->raster);  // a changed setting holds from this scene on
  return D3D_OK;
}

VideoResult D3DDeviceEndScene(DDDevice3D* dev) {
  if (!dev) return DDERR_INVALIDPARAMS;
  if (!dev->in_scene) return D3DERR_SCENE_NOT_IN_SCENE;
  dev->in_scene = false;
  // Copies of textures released during the scene are freed here, in one pass.
  Sweep();
  return D3D_OK;
}

RasterContext* D3DDeviceRaster(DDDevice3D* dev) { return dev ? dev->raster : nullptr; }

namespace {

// Shared by both draw calls. Target, viewport and texture are set again for each draw, since
// clears, other viewports and texture changes may have come between. A null idx means the vertices
// are taken in order.
VideoResult Draw(DDDevice3D* dev, uint32_t prim, uint32_t vtype, const void* v, int count, const uint16_t* idx,
                 int icount) {
  if (!dev || !v || count < 0 || icount < 0) return DDERR_INVALIDPARAMS;
  if (prim != D3DPT_TRIANGLELIST) return D3DERR_INVALIDPRIMITIVETYPE;
  if (vtype != D3DVT_LVERTEX && vtype != D3DVT_TLVERTEX) return D3DERR_INVALIDVERTEXTYPE;
  if (!dev->in_scene) return D3DERR_SCENE_NOT_IN_SCENE;
  if (!dev->current) return D3DERR_NOCURRENTVIEWPORT;
  if (!BindTarget(dev)) return DDERR_SURFACELOST;
  ApplyViewport(dev);
  // Resolve may give null, and the draw then goes on without a texture.
  RasterSetTexture(dev->raster, Resolve(dev->texture_handle));
  // Lit vertices still go through the transforms, while screen vertices arrive already
  // transformed. The data is cast as it stands, so its layout must match the rasterizer's vertex
  // types.
  if (vtype == D3DVT_LVERTEX)
    RasterDrawLit(dev->raster, (const RasterLVertex*)v, count, idx, idx ? icount : 0);
  else
    RasterDrawScreen(dev->raster, (const RasterTLVertex*)v, count, idx, idx ? icount : 0);
  return D3D_OK;
}

}  // namespace

VideoResult D3DDeviceDrawPrimitive(DDDevice3D* dev, uint32_t prim, uint32_t vtype, const void* v, int count, uint32_t) {
  return Draw(dev, prim, vtype, v, count, nullptr, 0);
}

VideoResult D3DDeviceDrawIndexedPrimitive(DDDevice3D* dev, uint32_t prim, uint32_t vtype, const void* v, int count,
                                          const uint16_t* idx, int icount, uint32_t) {
  // Draw would take a null index list as a plain vertex list, so it is refused here.
  if (!idx) return DDERR_INVALIDPARAMS;
  return Draw(dev, prim, vtype, v, count, idx, icount);
}

VideoResult D3DCreateMaterial(DDDirect3D* d3d, DDMaterialObject** out) {
  if (!d3d || !out) return DDERR_INVALIDPARAMS;
  *out = new DDMaterialObject;
  return D3D_OK;
}

VideoResult D3DMaterialSet(DDMaterialObject* m, const D3DMaterialDesc* desc) {
  if (!m || !desc) return DDERR_INVALIDPARAMS;
  m->desc = *desc;
  return D3D_OK;
}

VideoResult D3DMaterialGetHandle(DDMaterialObject* m, DDDevice3D* dev, uint32_t* handle) {
  if (!m || !dev || !handle) return DDERR_INVALIDPARAMS;
  // The handle is given on first request and then kept: with two slots in the list the next
  // material gets slot 2 and handle 3.
  if (!m->handle) {
    g_materials.push_back(m);
    m->handle = (uint32_t)g_materials.size();
  }
  *handle = m->handle;
  return D3D_OK;
}

void D3DMaterialRelease(DDMaterialObject* m) {
  if (!m) return;
  // Viewports may still hold this handle as background; the null slot makes their clears fall back
  // to black.
  if (m->handle && m->handle <= g_materials.size()) g_materials[m->handle - 1] = nullptr;
  delete m;
}

VideoResult D3DCreateViewport(DDDirect3D* d3d, DDViewportObject** out) {
  if (!d3d || !out) return DDERR_INVALIDPARAMS;
  *out = new DDViewportObject;
  return D3D_OK;
}

VideoResult D3DDeviceAddViewport(DDDevice3D* dev, DDViewportObject* vp) {
  if (!dev || !vp) return DDERR_INVALIDPARAMS;
  // A viewport already attached is refused even on its own device, so the list holds each one
  // once.
  if (vp->device) return DDERR_INVALIDPARAMS;
  vp->device = dev;
  dev->viewports.push_back(vp);
  return D3D_OK;
}

VideoResult D3DDeviceDeleteViewport(DDDevice3D* dev, DDViewportObject* vp) {
  if (!dev || !vp || vp->device != dev) return DDERR_INVALIDPARAMS;
  for (size_t i = 0; i < dev->viewports.size(); ++i)
    if (dev->viewports[i] == vp) dev->viewports.erase(dev->viewports.begin() + (long)i);
  // Draws then report that no viewport is current, instead of using one that may be deleted next.
  if (dev->current == vp) dev->current = nullptr;
  vp->device = nullptr;
  return D3D_OK;
}

VideoResult D3DDeviceSetCurrentViewport(DDDevice3D* dev, DDViewportObject* vp) {
  if (!dev || !vp) return DDERR_INVALIDPARAMS;
  if (vp->device != dev) return D3DERR_VIEWPORTHASNODEVICE;
  dev->current = vp;
  return D3D_OK;
}

VideoResult D3DViewportSetBackground(DDViewportObject* vp, uint32_t material_handle) {
  if (!vp) return DDERR_INVALIDPARAMS;
  // The handle is looked up at clear time, so it may name a material that is changed or released
  // later.
  vp->background = material_handle;
  return D3D_OK;
}

VideoResult D3DViewportSet2(DDViewportObject* vp, const D3DViewport2* data) {
  if (!vp || !data) return DDERR_INVALIDPARAMS;
  if (!vp->device) return D3DERR_VIEWPORTHASNODEVICE;
  // Refused data leaves the earlier viewport as it was. Clip sizes may be negative but not zero.
  if (data->width <= 0 || data->height <= 0 || data->clip_width == 0.0f || data->clip_height == 0.0f)
    return DDERR_INVALIDPARAMS;
  vp->data = *data;
  vp->data_set = true;
  return D3D_OK;
}

VideoResult D3DViewportClear(DDViewportObject* vp, int count, const D3DRect* rects, uint32_t flags) {
  // A null rects is fine with count 0, which clears nothing.
  if (!vp || (count > 0 && !rects) || count < 0) return DDERR_INVALIDPARAMS;
  DDDevice3D* dev = vp->device;
  if (!dev) return D3DERR_VIEWPORTHASNODEVICE;
  if (!vp->data_set) return D3DERR_VIEWPORTDATANOTSET;
  if (!BindTarget(dev)) return DDERR_SURFACELOST;
  DDViewportObject* keep = dev->current;
  // Lends the viewport to ApplyViewport, which reads current; the device's own choice is put back
  // at once and applied again after the clear.
  dev->current = vp;
  ApplyViewport(dev);
  dev->current = keep;
  uint32_t color = 0xFF000000u;
  if (vp->background && vp->background <= g_materials.size() && g_materials[vp->background - 1]) {
    const float* d = g_materials[vp->background - 1]->desc.diffuse;
    // Diffuse (1, 0.5, 0) becomes 0xFFFF8000. Without a usable material the clear is opaque black.
    color = 0xFF000000u | (uint32_t)Byte(d[0]) << 16 | (uint32_t)Byte(d[1]) << 8 | Byte(d[2]);
  }
  // The flags choose colour, depth or both for each rectangle; depth is cleared to 1.0.
  for (int i = 0; i < count; ++i)
    RasterClear(dev->raster, rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2, (flags & D3DCLEAR_TARGET) != 0, color,
                (flags & D3DCLEAR_ZBUFFER) != 0, 1.0f);
  if (keep) ApplyViewport(dev);
  return D3D_OK;
}

VideoResult D3DViewportTransformVertices(DDViewportObject* vp, int count, D3DTransformData* data, uint32_t flags,
                                         uint32_t* offscreen) {
  // Both vertex layouts must be 32 bytes, as the arrays are cast straight to the rasterizer's
  // types. No scene or target is needed.
  if (!vp || !data || !data->in || !data->out || count < 0 || data->in_size != 32 || data->out_size != 32)
    return DDERR_INVALIDPARAMS;
  DDDevice3D* dev = vp->device;
  if (!dev) return D3DERR_VIEWPORTHASNODEVICE;
  if (!vp->data_set) return D3DERR_VIEWPORTDATANOTSET;
  DDViewportObject* keep = dev->current;
  dev->current = vp;
  ApplyViewport(dev);
  dev->current = keep;
  std::vector<RasterHVertex> h((size_t)count);
  uint32_t uni =
      RasterTransform(dev->raster, (const RasterLVertex*)data->in, count, (RasterTLVertex*)data->out, h.data());
  // Starting from all bits, the AND keeps the planes that every vertex is outside of. Clip codes 5
  // and 4 leave 4, so all lie beyond one plane; 1 and 2 leave 0, though their union is 3.
  uint32_t inter = count ? (uint32_t)RASTER_CLIP_ALL : 0u;
  for (const RasterHVertex& hv : h) inter &= hv.clip;
  bool clipped = (flags & D3DTRANSFORM_CLIPPED) != 0;
  // hout is optional and must hold count entries; without D3DTRANSFORM_CLIPPED its clip codes are
  // zeroed.
  if (data->hout) {
    for (int i = 0; i < count; ++i) {
      data->hout[i] = h[(size_t)i];
      if (!clipped) data->hout[i].clip = 0;
    }
  }
  data->clip_union = clipped ? uni : 0;
  data->clip_intersection = clipped ? inter : 0;
  // An empty batch is not reported as offscreen.
  if (offscreen) *offscreen = clipped ? (count && inter ? 1u : 0u) : 0u;
  if (keep) ApplyViewport(dev);
  return D3D_OK;
}

void D3DViewportRelease(DDViewportObject* vp) {
  if (!vp) return;
  // Detaching first takes the viewport out of the device's list and current slot, which would
  // otherwise keep a dangling pointer.
  if (vp->device) D3DDeviceDeleteViewport(vp->device, vp);
  delete vp;
}

VideoResult D3DTextureLoad(VideoSurface* dest, VideoSurface* src) {
  VideoResult r = VideoTextureLoad(dest, src);
  // A failed load leaves the existing copy in use.
  if (r == DD_OK) D3DTextureChanged(dest);
  return r;
}

VideoResult D3DTextureGetHandle(VideoSurface* tex, DDDevice3D* dev, uint32_t* handle) {
  if (!tex || !dev || !handle || !(tex->caps & DDSCAPS_TEXTURE)) return DDERR_INVALIDPARAMS;
  *handle = VideoTextureGetHandle(tex);
  return *handle ? D3D_OK : DDERR_GENERIC;
}

void D3DTextureChanged(VideoSurface* tex) {
  if (!tex) return;
  // Copies are filed under the top level's handle, so a change to a smaller level marks the whole
  // chain.
  VideoSurface* top = tex->mip_top ? tex->mip_top : tex;
  if (!top->texture_handle) return;
  auto it = g_textures.find(top->texture_handle);
  // Marking is cheap: several changes between draws cost one rebuild, done by Resolve when the
  // texture is next used.
  if (it != g_textures.end()) it->second.dirty = true;
}
