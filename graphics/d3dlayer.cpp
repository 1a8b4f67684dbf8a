// The Direct3D layer.
#include "graphics/d3dlayer.h"

#include <cstring>

#include "graphics/d3dlayer_local.h"
#include "graphics/model_local.h"
#include "graphics/mrfeature.h"
#include "graphics/mrfeature_local.h"
#include "graphics/texture_local.h"
#include "graphics/vid_local.h"
#include "useful/log.h"
#include "useful/mem.h"

// Runs one Direct3D device and viewport over the dd3d wrappers, with its state in the global dx.
// The order is dxBegin, dxDeviceBegin, scenes, dxDeviceEnd, dxEnd. Selecting a texture also
// decides blending: alpha_by_selection marks blending that a selection turned on and may turn off
// again, and rsFlush passes on the changed mr_render_state. dxSetAlpha leaves a recheck for a
// later selection to settle. The draw calls add to the submitted counts that dxGetStats returns
// beside the device's own.
DxState dx;
mrDriverCaps mr_driver_caps;

// dxDriverInfoFromFlags ranks this from 0, no texture alpha, to 2, the full set of blend factors.
int mrBlendLevel() { return mr_driver_caps.blend_level; }

// Stops the build if the two structs come to differ in size; it does not compare their fields.
static_assert(sizeof(mrDriverCaps) == sizeof(dx_driver_info));

void dxReportError(const char* label, VideoResult result) { ddReportError(label, result); }
const char* dxErrorName(VideoResult result) { return ddErrorName(result); }

bool dxBegin() {
  dx.direct_3d = nullptr;
  dx.ok = false;
  dx.direct_3d = dd3dCreate(vid_dd);
  dx.xform = D3DTransformData{};
  // The transform data points at buffers inside dx itself, so dxProject only has to fill xform_in
  // and read the results.
  dx.xform.in = &dx.xform_in;
  // The stride of one vertex in bytes: eight fields of four bytes.
  dx.xform.in_size = 32;
  dx.xform.out = &dx.xform_out;
  dx.xform.out_size = 32;
  dx.xform.hout = &dx.xform_hout;
  dx.xform.clip = RASTER_CLIP_ALL;
  dx.viewport_material = nullptr;
  dx.viewport = nullptr;
  dx.current_texture = TEXTURE_NULL;
  return true;
}

// Expects dxDeviceEnd to have run, since dd3dDestroy does not release the device.
void dxEnd() {
  ASSERT(dx.direct_3d != NULL);
  dd3dDestroy(dx.direct_3d);
  dx.direct_3d = nullptr;
  dx.ok = false;
}

namespace {
// Describes an opaque, untextured material whose diffuse colour is what a colour clear of the
// viewport shows. Components run from 0 to 1.
D3DMaterialDesc Background(float r, float g, float b) {
  D3DMaterialDesc m;
  m.diffuse[0] = r;
  m.diffuse[1] = g;
  m.diffuse[2] = b;
  m.diffuse[3] = 1.0f;
  m.power = 1.0f;
  m.texture_handle = 0;
  m.ramp_size = 1;
  return m;
}
}  // namespace

// On failure everything made here is undone and false is returned, leaving dx ready for another
// try.
bool dxDeviceBegin(mrDriverCaps* caps) {
  dx.ok = dd3dCreateDevice(dx.direct_3d, vid_3d);
  ASSERT(dx.direct_3d != NULL);
  D3DMaterialDesc m = Background(40.0f / 255.0f, 111.0f / 255.0f, 171.0f / 255.0f);
  // Made before the viewport, which takes its handle as the background.
  dx.viewport_material = ddMaterialCreate(dx.direct_3d, &m);
  dx.viewport = ddViewportCreate(dx.direct_3d, dx.viewport_material);
  // ddViewportCreate returns a record even on failure, so the interface inside it has to be tested
  // as well.
  if (!dx.viewport || !dx.viewport->viewport) {
    // ddViewportDestroy asserts a live interface, so such a record is freed directly.
    if (dx.viewport) {
      // a record without its interface
      MemFree(dx.viewport);
      dx.viewport = nullptr;
    }
    ddMaterialDestroy(dx.viewport_material);
    dx.viewport_material = nullptr;
    dd3dReleaseDevice(dx.direct_3d);
    dx.ok = false;
    return false;
  }
  dxSetViewport(0, 0, vid_screen_wid, vid_screen_hit);
  dx.current_texture = TEXTURE_NULL;
  dx.alpha_by_selection = false;
  dx.recheck_alpha = false;
  // Null caps skips the query. If the device query fails, the caller's struct stays as it was.
  if (caps) dxGetDriverInfo(caps);
  return dx.ok;
}

void dxDeviceEnd() {
  ASSERT(dx.viewport_material != NULL);
  ASSERT(dx.viewport != NULL);
  // The device goes last, because ddViewportDestroy still has to detach the viewport from it.
  ddMaterialDestroy(dx.viewport_material);
  ddViewportDestroy(dx.direct_3d, dx.viewport);
  dx.viewport_material = nullptr;
  dx.viewport = nullptr;
  ASSERT(dx.ok);
  ASSERT(dx.direct_3d != NULL);
  dx.ok = false;
  dd3dReleaseDevice(dx.direct_3d);
}

namespace {
// Spreads a word over 32 flags, so out must have room for 32; w = 5 sets out[0] and out[2].
void Bits(uint32_t w, bool* out) {
  for (int i = 0; i < 32; ++i) out[i] = (w >> i) & 1;
}
// Moves bits 14 down to 8 into bits 0 up to 6, reversing their order, and drops the rest: 0x0600
// becomes 0x30.
uint32_t DepthMask(uint32_t ddbd) {
  uint32_t m = 0;
  if (ddbd & 0x4000) m |= 0x01;
  if (ddbd & 0x2000) m |= 0x02;
  if (ddbd & 0x1000) m |= 0x04;
  if (ddbd & 0x0800) m |= 0x08;
  if (ddbd & 0x0400) m |= 0x10;
  if (ddbd & 0x0200) m |= 0x20;
  if (ddbd & 0x0100) m |= 0x40;
  return m;
}
// Gives the index of the lowest set bit, which is where Bits put that flag: 0x10 gives 4. A zero
// mask gives 31.
int Bit(uint32_t mask) {
  int i = 0;
  while (i < 31 && !((mask >> i) & 1)) ++i;
  return i;
}
}  // namespace

bool dxConvertDeviceDesc(const D3DDeviceDesc* desc, dxDeviceFlags* f) {
  const uint32_t need =
      D3DDD_COLORMODEL | D3DDD_DEVCAPS | D3DDD_TRICAPS | D3DDD_DEVICERENDERBITDEPTH | D3DDD_DEVICEZBUFFERBITDEPTH;
  // All five parts must be marked as present, and the colour model must be exactly RGB or exactly
  // mono; a value with both bits fails. f is not written in that case.
  if ((desc->flags & need) != need || !(desc->color_model == D3DCOLOR_RGB || desc->color_model == D3DCOLOR_MONO)) {
    LogReport("bad driver info!");
    return false;
  }
  f->rgb = desc->color_model == D3DCOLOR_RGB;
  f->mono = desc->color_model == D3DCOLOR_MONO;
  Bits(desc->dev_caps, f->dev_caps);
  const D3DPrimCaps& t = desc->tri_caps;
  Bits(t.misc, f->misc);
  Bits(t.raster, f->raster);
  Bits(t.z_cmp, f->z_cmp);
  Bits(t.src_blend, f->src_blend);
  Bits(t.dest_blend, f->dest_blend);
  Bits(t.alpha_cmp, f->alpha_cmp);
  Bits(t.shade, f->shade);
  Bits(t.texture, f->texture);
  Bits(t.texture_filter, f->texture_filter);
  Bits(t.texture_blend, f->texture_blend);
  Bits(t.texture_address, f->texture_address);
  f->render_depth = DepthMask(desc->render_depth);
  f->z_depth = DepthMask(desc->z_depth);
  f->max_buffer_size = desc->max_buffer_size;
  f->max_vertex_count = desc->max_vertex_count;
  return true;
}

void dxDriverInfoFromFlags(const dxDeviceFlags* f, mrDriverCaps* info) {
  info->can_filter = f->texture_filter[Bit(D3DPTFILTERCAPS_LINEAR)];
  info->can_trilinear = f->texture_filter[Bit(D3DPTFILTERCAPS_LINEARMIPLINEAR)];
  const bool* s = f->src_blend;
  const bool* d = f->dest_blend;
  // Level 0 means no alpha in textures, whatever the blend factors. Level 2 needs all five source
  // and all five destination factors; one missing drops it to 1.
  if (!f->texture[Bit(D3DPTEXTURECAPS_ALPHA)])
    info->blend_level = 0;
  else if (s[Bit(D3DPBLENDCAPS_ZERO)] && s[Bit(D3DPBLENDCAPS_ONE)] && s[Bit(D3DPBLENDCAPS_DESTCOLOR)] &&
           s[Bit(D3DPBLENDCAPS_SRCALPHA)] && s[Bit(D3DPBLENDCAPS_INVSRCALPHA)] && d[Bit(D3DPBLENDCAPS_ZERO)] &&
           d[Bit(D3DPBLENDCAPS_ONE)] && d[Bit(D3DPBLENDCAPS_SRCCOLOR)] && d[Bit(D3DPBLENDCAPS_SRCALPHA)] &&
           d[Bit(D3DPBLENDCAPS_INVSRCALPHA)])
    info->blend_level = 2;
  else
    info->blend_level = 1;
  info->unused_1 = 0;
  info->can_mip_linear = f->texture_filter[Bit(D3DPTFILTERCAPS_MIPLINEAR)];
  info->unused_2 = 0;
}

// Both descriptions are fetched, but only the hardware one is used.
void dxGetDriverInfo(mrDriverCaps* info) {
  D3DDeviceDesc hw, emu;
  if (!dd3dGetCaps(dx.direct_3d, &hw, &emu)) return;
  dxDeviceFlags f;
  memset(&f, 0, sizeof f);
  // An unusable description is treated as a device with no abilities, which gives blend level 0
  // and no filtering.
  if (!dxConvertDeviceDesc(&hw, &f)) memset(&f, 0, sizeof f);
  dxDriverInfoFromFlags(&f, info);
}

bool dxSetViewport(int x, int y, int width, int height) {
  ASSERT(dx.viewport);
  return ddViewportSet(dx.viewport, x, y, width, height);
}

// Does nothing before dxDeviceBegin has made the material. The new colour shows from the next
// clear that includes the target.
void dxSetBackground(float red, float green, float blue) {
  if (!dx.viewport_material) return;
  D3DMaterialDesc m = Background(red, green, blue);
  ddMaterialSet(dx.viewport_material, &m);
}

void dxClearViewport(int x1, int y1, int x2, int y2, bool target) {
  ASSERT(dx.viewport);
  ddViewportClear(dx.viewport, x1, y1, x2, y2, target);
}

void dxBeginScene() {
  ASSERT(dx.direct_3d != NULL);
  dd3dBeginScene(dx.direct_3d);
}

// Brings the device and the cached state back to a known start while the scene is still open.
void dxEndScene() {
  ASSERT(dx.direct_3d != NULL);
  dxSetRenderState(RS_TEXTUREHANDLE, 0);
  // Must match the handle just cleared; otherwise selecting the same texture in the next scene
  // would be skipped as already current.
  dx.current_texture = TEXTURE_NULL;
  dxSetRenderState(27, 0);
  mr_render_state.alpha_blend = 0;
  // the cache must not believe blending is still on at the device
  rsForgetAlpha();
  dx.alpha_by_selection = false;
  dd3dEndScene(dx.direct_3d);
}

// The first two counts come from the device and the seen ones from the draw calls here. All four
// are zero without a device or when the query fails. The submitted counts are not reset here.
void dxGetStats(int* tri_cnt, int* vert_cnt, int* seen_tri_cnt, int* seen_vert_cnt) {
  D3DStats s;
  if (dx.direct_3d && dx.direct_3d->device_3d && dd3dGetStats(dx.direct_3d, &s)) {
    *tri_cnt = (int)s.triangles_drawn;
    *vert_cnt = (int)s.vertices_processed;
    *seen_tri_cnt = dx.triangles_submitted;
    *seen_vert_cnt = dx.vertices_submitted;
  } else {
    *tri_cnt = *vert_cnt = *seen_tri_cnt = *seen_vert_cnt = 0;
  }
}

bool dxProject(const Point3D* point, Point3D* out, bool clip) {
  ASSERT(dx.viewport);
  dx.xform_in = D3DLVERTEX{point->x, point->y, point->z, 0, 0, 0, 0, 0};
  uint32_t offscreen = 0;
  ddViewportTransformVertices(dx.viewport, 1, &dx.xform, clip ? D3DTRANSFORM_CLIPPED : D3DTRANSFORM_UNCLIPPED,
                              &offscreen);
  // A point outside the view returns homogeneous coordinates with false, so x and y must not be
  // used as screen positions then.
  if (offscreen) {
    out->x = dx.xform_hout.hx;
    out->y = dx.xform_hout.hy;
    out->z = dx.xform_hout.hz;
    return false;
  }
  out->x = dx.xform_out.sx;
  out->y = dx.xform_out.sy;
  out->z = dx.xform_out.sz;
  return true;
}

// Switching off changes nothing at once; it only asks for a recheck. Switching on takes hold in
// mr_render_state but is provisional: the recheck keeps it only if model alpha is on or the
// current texture has alpha.
void dxSetAlpha(bool on) {
  if (on) {
    mr_render_state.alpha_blend = 1;
    dx.alpha_by_selection = true;
  }
  dx.recheck_alpha = true;
}

namespace {

// Steps 2 and 3 of both selections.
void Recheck() {
  if (!dx.recheck_alpha) return;
  // Takes back only blending that a selection turned on; a value set by other code is left alone.
  if (dx.alpha_by_selection) {
    dx.alpha_by_selection = false;
    mr_render_state.alpha_blend = 0;
  }
  // Decided afresh from the current texture and model alpha, so a pending request from dxSetAlpha
  // ends in the true state.
  if (mrModelAlphaIsOn() || (dx.current_texture != TEXTURE_NULL && textureHasAlpha(dx.current_texture))) {
    dx.alpha_by_selection = true;
    mr_render_state.alpha_blend = 1;
  }
  rsFlush();
  dx.recheck_alpha = false;
}

}  // namespace

// A change of texture redoes the handle and blending; the same texture costs nothing unless a
// recheck is pending.
void dxSelectModelTexture(TextureId texture) {
  if (texture != dx.current_texture) {
    // Recorded before textureSelect runs, so a texture that fails to select is not tried again
    // until another one has been chosen.
    dx.current_texture = texture;
    if (dx.alpha_by_selection) {
      dx.alpha_by_selection = false;
      mr_render_state.alpha_blend = 0;
    }
    if (texture == TEXTURE_NULL) {
      dxSetRenderState(RS_TEXTUREHANDLE, 0);
      // Model alpha needs blending even with no texture selected.
      if (mrModelAlphaIsOn()) {
        dx.alpha_by_selection = true;
        mr_render_state.alpha_blend = 1;
      }
    } else if (textureSelect(texture) && (textureHasAlpha(texture) || mrModelAlphaIsOn())) {
      dx.alpha_by_selection = true;
      mr_render_state.alpha_blend = 1;
    }
    rsFlush();
    return;
  }
  Recheck();
}

// Unlike dxSelectModelTexture, a change of texture here ignores model alpha and does not clear
// blending left by an earlier selection.
void dxSetTexture(TextureId texture) {
  if (texture != dx.current_texture) {
    dx.current_texture = texture;
    if (dx.alpha_by_selection) {
      // blending stays on for the next draw
      dx.alpha_by_selection = false;
      // Going from an alpha texture to an opaque one keeps alpha_blend at 1 but gives up the mark,
      // so the next opaque selection does not clear it either. dxEndScene sets it back to 0.
      mr_render_state.alpha_blend = 1;
    }
    if (texture == TEXTURE_NULL) {
      dxSetRenderState(RS_TEXTUREHANDLE, 0);
    } else if (textureSelect(texture) && textureHasAlpha(texture)) {
      dx.alpha_by_selection = true;
      mr_render_state.alpha_blend = 1;
    }
    rsFlush();
    return;
  }
  // With the texture unchanged, model alpha does count, as Recheck is shared by both selections.
  Recheck();
}

void dxDrawSurface(const D3DLVERTEX* v, int vertex_count, const uint16_t* idx, int index_count) {
  ASSERT(dx.direct_3d != NULL);
  dd3dDrawIndexedPrimitive(dx.direct_3d, D3DVT_LVERTEX, v, vertex_count, idx, index_count);
  // Three indices make a triangle, so 36 add 12. The counts grow even if the device refuses the
  // draw.
  dx.triangles_submitted += index_count / 3;
  dx.vertices_submitted += vertex_count;
}

void dxDrawIndexed(const D3DLVERTEX* v, int vertex_count, const uint16_t* idx, int index_count) {
  ASSERT(dx.direct_3d != NULL);
  dd3dDrawIndexedPrimitive(dx.direct_3d, D3DVT_LVERTEX, v, vertex_count, idx, index_count);
  dx.triangles_submitted += index_count / 3;
  dx.vertices_submitted += vertex_count;
}

// These vertices are already transformed and lit, so the matrices from dxSetTransform do not
// affect them.
void dxDrawTLIndexed(const D3DTLVERTEX* v, int vertex_count, const uint16_t* idx, int index_count) {
  ASSERT(dx.direct_3d != NULL);
  dd3dDrawIndexedPrimitive(dx.direct_3d, D3DVT_TLVERTEX, v, vertex_count, idx, index_count);
  dx.triangles_submitted += index_count / 3;
  dx.vertices_submitted += vertex_count;
}

void dxDrawTriangle(const D3DLVERTEX* v) {
  ASSERT(dx.direct_3d != NULL);
  dd3dDrawPrimitive(dx.direct_3d, D3DVT_LVERTEX, v, 3);
  dx.triangles_submitted += 1;
  dx.vertices_submitted += 3;
}

// count should be a multiple of three: 7 vertices count as 2 triangles, though all 7 are added to
// the vertex total.
void dxDrawList(const D3DLVERTEX* v, int count) {
  ASSERT(dx.direct_3d != NULL);
  dd3dDrawPrimitive(dx.direct_3d, D3DVT_LVERTEX, v, count);
  dx.triangles_submitted += count / 3;
  dx.vertices_submitted += count;
}

// Each draw goes straight to the device, so there is nothing held back to send at the end.
void dxEndDraw() {}
void dxModelSurfaceDone() {}

// Dropped without a report when there is no device, so it may be called before dxDeviceBegin or
// after dxDeviceEnd. Such a value is not kept for later.
void dxSetRenderState(uint32_t state, uint32_t value) {
  if (dx.direct_3d && dx.direct_3d->device_3d) dd3dSetRenderState(dx.direct_3d, state, value);
}

// Ignored without a device, like dxSetRenderState, so matrices must be set again once one exists.
void dxSetTransform(uint32_t kind, const float* m) {
  if (dx.direct_3d && dx.direct_3d->device_3d) dd3dSetTransform(dx.direct_3d, kind, m);
}
