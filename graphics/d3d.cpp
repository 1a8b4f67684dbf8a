// The 3D device half of the wrapper records.
#include "graphics/d3d.h"

#include <new>

#include "graphics/vid.h"
#include "useful/log.h"
#include "useful/mem.h"

namespace {

// Wraps Direct3D calls in small heap records and keeps the latest result in dd_result, with most
// failures reported under a label by Failed. dd3dCreate comes first, then dd3dCreateDevice, which
// also publishes the device in the shared my_device_3d. Materials, viewports and textures use that
// global, so they need a live device, and viewports must be destroyed before it is released. The
// draw calls store their result without reporting it.
template <typename T>
T* NewRecord() {
  // Builds the record in MemAlloc memory with placement new, so it must be returned through
  // MemFree and not delete.
  return new (MemAlloc(sizeof(T))) T();
}

template <typename T>
void FreeRecord(T* p) {
  if (!p) return;
  // The destructor is run by hand because MemFree knows nothing of the type.
  p->~T();
  MemFree(p);
}

// Stores the result; reports a failure under the label. True on failure.
bool Failed(const char* label, VideoResult r) {
  // Stored on success too, so dd_result describes the latest call and not the latest failure.
  dd_result = r;
  if (r == D3D_OK) return false;
  if (label) ddReportError(label, r);
  return true;
}

}  // namespace

DD3D* dd3dCreate(DDObject* d) {
  ASSERT(d);
  DDDirect3D* d3d = nullptr;
  if (Failed("Can't find IDirect3D2", D3DCreate(d->dd, &d3d))) ddExitProcess(2);
  DD3D* r = NewRecord<DD3D>();
  r->direct_3d = d3d;
  return r;
}

// Does not release device_3d; dd3dReleaseDevice has to come before this.
void dd3dDestroy(DD3D* d) {
  if (!d) return;
  D3DRelease(d->direct_3d);
  FreeRecord(d);
}

// Only one device may exist at a time: the assert requires the previous one to have been released.
bool dd3dCreateDevice(DD3D* d, DDSurface* surface) {
  ASSERT(my_device_3d == NULL);
  ASSERT(d && surface && surface->surface);
  DDDevice3D* dev = nullptr;
  if (Failed("create device", D3DCreateDevice(d->direct_3d, surface->surface, &dev))) ddExitProcess(2);
  d->device_3d = dev;
  my_device_3d = dev;
  return true;
}

void dd3dReleaseDevice(DD3D* d) {
  ASSERT(d);
  if (d->device_3d) D3DDeviceRelease(d->device_3d);
  // The comparison needs the old pointer, so it comes before the field is cleared; otherwise
  // my_device_3d would keep pointing at a released device. A repeated call finds null and releases
  // nothing.
  if (my_device_3d == d->device_3d) my_device_3d = nullptr;
  d->device_3d = nullptr;
}

bool dd3dGetCaps(DD3D* d, D3DDeviceDesc* hw, D3DDeviceDesc* emu) {
  ASSERT(d && d->device_3d != NULL);
  return !Failed("d3d getcaps", D3DDeviceGetCaps(d->device_3d, hw, emu));
}

bool dd3dGetStats(DD3D* d, D3DStats* stats) {
  ASSERT(d && d->device_3d != NULL);
  return !Failed("get stats", D3DDeviceGetStats(d->device_3d, stats));
}

// A failure is reported but not returned; a caller that cares must look at dd_result.
void dd3dSetRenderState(DD3D* d, uint32_t state, uint32_t value) {
  ASSERT(d && d->device_3d != NULL);
  Failed("SetRenderState", D3DDeviceSetRenderState(d->device_3d, state, value));
}

void dd3dSetTransform(DD3D* d, uint32_t kind, const float* m) {
  ASSERT(d && d->device_3d != NULL);
  Failed("SetTransform", D3DDeviceSetTransform(d->device_3d, kind, m));
}

void dd3dEnumTextureFormats(DD3D* d, VideoTextureFormatFn fn, void* ctx) {
  ASSERT(d && d->device_3d != NULL);
  Failed("EnumTextureFormats", D3DDeviceEnumTextureFormats(d->device_3d, fn, ctx));
}

bool dd3dBeginScene(DD3D* d) {
  ASSERT(d && d->device_3d != NULL);
  return !Failed("BeginFrame", D3DDeviceBeginScene(d->device_3d));
}

bool dd3dEndScene(DD3D* d) {
  ASSERT(d && d->device_3d != NULL);
  return !Failed("EndFrame", D3DDeviceEndScene(d->device_3d));
}

// The vertices form a triangle list, three for each triangle. A failure shows only in dd_result.
void dd3dDrawPrimitive(DD3D* d, uint32_t vtype, const void* v, int count) {
  ASSERT(d && d->device_3d != NULL);
  dd_result = D3DDeviceDrawPrimitive(d->device_3d, D3DPT_TRIANGLELIST, vtype, v, count, D3DDP_DONOTUPDATEEXTENTS);
}

// icount counts indices, three for each triangle, while count is the number of vertices they refer
// to.
void dd3dDrawIndexedPrimitive(DD3D* d, uint32_t vtype, const void* v, int count, const uint16_t* idx, int icount) {
  ASSERT(d && d->device_3d != NULL);
  dd_result = D3DDeviceDrawIndexedPrimitive(d->device_3d, D3DPT_TRIANGLELIST, vtype, v, count, idx, icount,
                                            D3DDP_DONOTUPDATEEXTENTS);
}

// Returns a record even on failure, so callers must test its contents and not the pointer.
DDMaterial* ddMaterialCreate(DD3D* d, const D3DMaterialDesc* params) {
  ASSERT(params != NULL);
  ASSERT(my_device_3d);
  ASSERT(d);
  DDMaterial* m = NewRecord<DDMaterial>();
  DDMaterialObject* o = nullptr;
  if (Failed("create material", D3DCreateMaterial(d->direct_3d, &o))) return m;
  // The handle belongs to my_device_3d, which is why the device must exist before any material is
  // made.
  if (Failed("set material", D3DMaterialSet(o, params)) ||
      Failed("get handle", D3DMaterialGetHandle(o, my_device_3d, &m->handle))) {
    D3DMaterialRelease(o);
    // Clears whatever the failed call may have left, so that the record reads as having no handle.
    m->handle = 0;
    return m;
  }
  m->material = o;
  return m;
}

void ddMaterialSet(DDMaterial* m, const D3DMaterialDesc* params) {
  ASSERT(m != NULL && m->material != NULL);
  ASSERT(params != NULL);
  Failed("set material", D3DMaterialSet(m->material, params));
}

void ddMaterialDestroy(DDMaterial* m) {
  ASSERT(m);
  D3DMaterialRelease(m->material);
  FreeRecord(m);
}

// Like ddMaterialCreate, returns a record even when a step fails; its viewport is set only once
// the whole setup has succeeded.
DDViewport* ddViewportCreate(DD3D* d, DDMaterial* background) {
  ASSERT(d);
  ASSERT(d->direct_3d);
  ASSERT(my_device_3d);
  DDViewport* v = NewRecord<DDViewport>();
  DDViewportObject* o = nullptr;
  if (Failed("create viewport", D3DCreateViewport(d->direct_3d, &o))) return v;
  // The device must know the viewport before it can be made current.
  if (Failed("add viewport", D3DDeviceAddViewport(my_device_3d, o))) {
    D3DViewportRelease(o);
    return v;
  }
  if (Failed("set current viewport", D3DDeviceSetCurrentViewport(my_device_3d, o))) {
    D3DViewportRelease(o);
    return v;
  }
  // A null background, or a material whose creation failed, gives handle 0 and so no background
  // material.
  D3DViewportSetBackground(o, background ? background->handle : 0);
  v->viewport = o;
  return v;
}

void ddViewportDestroy(DD3D*, DDViewport* v) {
  ASSERT(v);
  ASSERT(v->viewport);
  ASSERT(my_device_3d);
  // Detached from the device first, while the interface is still held.
  D3DDeviceDeleteViewport(my_device_3d, v->viewport);
  D3DViewportRelease(v->viewport);
  FreeRecord(v);
}

bool ddViewportSet(DDViewport* v, int x, int y, int width, int height) {
  ASSERT(v && v->viewport);
  D3DViewport2 vp;
  vp.x = x;
  vp.y = y;
  vp.width = width;
  vp.height = height;
  // Scales the vertical clip range to the window's shape so that both axes keep the same scale. At
  // 640 by 480 the aspect is 0.75: x runs from -1 to 1 and y from 0.75 down to -0.75. A width of
  // zero falls back to 1 and avoids the division.
  float aspect = width > 0 ? (float)height / (float)width : 1.0f;
  vp.clip_x = -1.0f;
  vp.clip_y = aspect;
  vp.clip_width = 2.0f;
  vp.clip_height = 2.0f * aspect;
  vp.min_z = 0.0f;
  vp.max_z = 1.0f;
  return !Failed("set viewport", D3DViewportSet2(v->viewport, &vp));
}

// The depth buffer is cleared in either case; with_color adds the colour target, which is filled
// from the background material.
void ddViewportClear(DDViewport* v, int x1, int y1, int x2, int y2, bool with_color) {
  ASSERT(v && v->viewport != NULL);
  D3DRect r{x1, y1, x2, y2};
  Failed("clearing zbuffer",
         D3DViewportClear(v->viewport, 1, &r, with_color ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER : D3DCLEAR_ZBUFFER));
}

void ddViewportTransformVertices(DDViewport* v, int count, D3DTransformData* data, uint32_t flags,
                                 uint32_t* offscreen) {
  ASSERT(v && v->viewport);
  Failed("transform_verts", D3DViewportTransformVertices(v->viewport, count, data, flags, offscreen));
}

uint32_t ddTextureLoad(DDTexture* dest, DDTexture* src) {
  ASSERT(my_device_3d != NULL);
  ASSERT(dest && src);
  // A failed load keeps the handle dest already had, and that is what the caller gets back.
  if (Failed("texture load", D3DTextureLoad(dest->texture, src->texture))) return dest->handle;
  // Fetched into a local so that a failed call cannot spoil dest->handle.
  uint32_t h = 0;
  if (!Failed("texture get handle", D3DTextureGetHandle(dest->texture, my_device_3d, &h))) dest->handle = h;
  return dest->handle;
}

// Needs a texture; to select none, set RS_TEXTUREHANDLE to 0 as dxSetTexture does.
void ddTextureSelect(DDTexture* t) {
  ASSERT(my_device_3d != NULL);
  ASSERT(t);
  Failed("set texture handle", D3DDeviceSetRenderState(my_device_3d, RS_TEXTUREHANDLE, t->handle));
}

// The address modes are device state and stay in force for later draws until changed.
void ddTextureSelectWrap(DDTexture* t, bool wrap_u, bool wrap_v) {
  ddTextureSelect(t);
  Failed("texture address u", D3DDeviceSetRenderState(my_device_3d, RS_TEXTUREADDRESSU,
                                                      wrap_u ? RASTER_ADDRESS_WRAP : RASTER_ADDRESS_CLAMP));
  Failed("texture address v", D3DDeviceSetRenderState(my_device_3d, RS_TEXTUREADDRESSV,
                                                      wrap_v ? RASTER_ADDRESS_WRAP : RASTER_ADDRESS_CLAMP));
}
