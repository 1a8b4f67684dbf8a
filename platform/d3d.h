// 3D device stand-in: the Direct3D object, device, viewport and material
// over the video stand-in's surfaces, drawing with the software rasterizer.
// Single-thread: called from the task that owns graphics.
#pragma once

#include <cstdint>

#include "platform/raster.h"
#include "platform/video.h"

typedef RasterLVertex D3DLVERTEX;
typedef RasterTLVertex D3DTLVERTEX;
typedef RasterHVertex D3DHVERTEX;

// Device description flags (which fields are valid).
constexpr uint32_t D3DDD_COLORMODEL = 0x001;
constexpr uint32_t D3DDD_DEVCAPS = 0x002;
constexpr uint32_t D3DDD_TRICAPS = 0x040;
constexpr uint32_t D3DDD_DEVICERENDERBITDEPTH = 0x080;
constexpr uint32_t D3DDD_DEVICEZBUFFERBITDEPTH = 0x100;
constexpr uint32_t D3DCOLOR_MONO = 1;
constexpr uint32_t D3DCOLOR_RGB = 2;
// Filter caps.
constexpr uint32_t D3DPTFILTERCAPS_NEAREST = 0x01;
constexpr uint32_t D3DPTFILTERCAPS_LINEAR = 0x02;
constexpr uint32_t D3DPTFILTERCAPS_MIPNEAREST = 0x04;
constexpr uint32_t D3DPTFILTERCAPS_MIPLINEAR = 0x08;
constexpr uint32_t D3DPTFILTERCAPS_LINEARMIPNEAREST = 0x10;
constexpr uint32_t D3DPTFILTERCAPS_LINEARMIPLINEAR = 0x20;
// Texture caps.
constexpr uint32_t D3DPTEXTURECAPS_PERSPECTIVE = 0x01;
constexpr uint32_t D3DPTEXTURECAPS_POW2 = 0x02;
constexpr uint32_t D3DPTEXTURECAPS_ALPHA = 0x04;
constexpr uint32_t D3DPTEXTURECAPS_TRANSPARENCY = 0x08;
constexpr uint32_t D3DPTEXTURECAPS_SQUAREONLY = 0x20;
// Blend caps: bit (factor code - 1).
constexpr uint32_t D3DPBLENDCAPS_ZERO = 0x001;
constexpr uint32_t D3DPBLENDCAPS_ONE = 0x002;
constexpr uint32_t D3DPBLENDCAPS_SRCCOLOR = 0x004;
constexpr uint32_t D3DPBLENDCAPS_INVSRCCOLOR = 0x008;
constexpr uint32_t D3DPBLENDCAPS_SRCALPHA = 0x010;
constexpr uint32_t D3DPBLENDCAPS_INVSRCALPHA = 0x020;
constexpr uint32_t D3DPBLENDCAPS_DESTALPHA = 0x040;
constexpr uint32_t D3DPBLENDCAPS_INVDESTALPHA = 0x080;
constexpr uint32_t D3DPBLENDCAPS_DESTCOLOR = 0x100;
constexpr uint32_t D3DPBLENDCAPS_INVDESTCOLOR = 0x200;
// Bit depths.
constexpr uint32_t DDBD_8 = 0x800, DDBD_16 = 0x400, DDBD_24 = 0x200, DDBD_32 = 0x100;

struct D3DPrimCaps {
  uint32_t misc = 0, raster = 0, z_cmp = 0, src_blend = 0, dest_blend = 0, alpha_cmp = 0, shade = 0, texture = 0,
           texture_filter = 0, texture_blend = 0, texture_address = 0;
};

struct D3DDeviceDesc {
  uint32_t size = 204;
  uint32_t flags = 0;
  uint32_t color_model = 0;
  uint32_t dev_caps = 0;
  D3DPrimCaps tri_caps;
  uint32_t render_depth = 0;
  uint32_t z_depth = 0;
  uint32_t max_buffer_size = 0;
  uint32_t max_vertex_count = 0;
};

struct D3DStats {
  uint32_t size = 24;
  uint32_t triangles_drawn = 0;
  uint32_t lines_drawn = 0;
  uint32_t points_drawn = 0;
  uint32_t spans_drawn = 0;
  uint32_t vertices_processed = 0;
};

// Clear flags, draw flags, vertex types, transform kinds.
constexpr uint32_t D3DCLEAR_TARGET = 1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 2;
constexpr uint32_t D3DDP_DONOTUPDATEEXTENTS = 8;
constexpr uint32_t D3DPT_TRIANGLELIST = 4;
constexpr uint32_t D3DVT_VERTEX = 1, D3DVT_LVERTEX = 2, D3DVT_TLVERTEX = 3;
constexpr uint32_t D3DTRANSFORMSTATE_WORLD = 1, D3DTRANSFORMSTATE_VIEW = 2, D3DTRANSFORMSTATE_PROJECTION = 3;
constexpr uint32_t D3DTRANSFORM_CLIPPED = 1, D3DTRANSFORM_UNCLIPPED = 2;

struct D3DViewport2 {
  uint32_t size = 44;
  int x = 0, y = 0, width = 0, height = 0;
  float clip_x = -1.0f, clip_y = 1.0f, clip_width = 2.0f, clip_height = 2.0f;
  float min_z = 0.0f, max_z = 1.0f;
};

struct D3DMaterialDesc {
  uint32_t size = 80;
  float diffuse[4] = {0, 0, 0, 0};
  float ambient[4] = {0, 0, 0, 0};
  float specular[4] = {0, 0, 0, 0};
  float emissive[4] = {0, 0, 0, 0};
  float power = 0.0f;
  uint32_t texture_handle = 0;
  uint32_t ramp_size = 0;
};

struct D3DRect {
  int x1, y1, x2, y2;
};

// The transform record of TransformVertices.
struct D3DTransformData {
  uint32_t size = 52;
  const void* in = nullptr;
  uint32_t in_size = 32;
  void* out = nullptr;
  uint32_t out_size = 32;
  D3DHVERTEX* hout = nullptr;
  uint32_t clip = 0;
  uint32_t clip_union = 0;
  uint32_t clip_intersection = 0;
};

// Settings of the stand-in that tests change (beside VideoGetSettings()).
struct D3DSettings {
  bool fail_begin_scene = false;  // BeginScene answers a failure
  bool fail_stats = false;        // GetStats answers a failure
  bool fail_caps = false;         // GetCaps answers a failure
};
D3DSettings& D3DGetSettings();

struct DDDirect3D;
struct DDDevice3D;
struct DDViewportObject;
struct DDMaterialObject;

VideoResult D3DCreate(VideoObject* dd, DDDirect3D** out);
void D3DRelease(DDDirect3D* d3d);
// The device draws into `target` and the z-buffer attached to it.
VideoResult D3DCreateDevice(DDDirect3D* d3d, VideoSurface* target, DDDevice3D** out);
void D3DDeviceRelease(DDDevice3D* dev);
VideoResult D3DDeviceGetCaps(DDDevice3D* dev, D3DDeviceDesc* hw, D3DDeviceDesc* emu);
VideoResult D3DDeviceGetStats(DDDevice3D* dev, D3DStats* stats);
VideoResult D3DDeviceSetRenderState(DDDevice3D* dev, uint32_t state, uint32_t value);
uint32_t D3DDeviceGetRenderState(DDDevice3D* dev, uint32_t state);
VideoResult D3DDeviceSetTransform(DDDevice3D* dev, uint32_t kind, const float* m);
VideoResult D3DDeviceGetTransform(DDDevice3D* dev, uint32_t kind, float* m);
VideoResult D3DDeviceEnumTextureFormats(DDDevice3D* dev, VideoTextureFormatFn fn, void* ctx);
VideoResult D3DDeviceBeginScene(DDDevice3D* dev);
VideoResult D3DDeviceEndScene(DDDevice3D* dev);
VideoResult D3DDeviceDrawPrimitive(DDDevice3D* dev, uint32_t prim, uint32_t vtype, const void* v, int count,
                                   uint32_t flags);
VideoResult D3DDeviceDrawIndexedPrimitive(DDDevice3D* dev, uint32_t prim, uint32_t vtype, const void* v, int count,
                                          const uint16_t* idx, int icount, uint32_t flags);
// The device's rasterizer (tests and tools).
RasterContext* D3DDeviceRaster(DDDevice3D* dev);

VideoResult D3DCreateMaterial(DDDirect3D* d3d, DDMaterialObject** out);
VideoResult D3DMaterialSet(DDMaterialObject* m, const D3DMaterialDesc* desc);
VideoResult D3DMaterialGetHandle(DDMaterialObject* m, DDDevice3D* dev, uint32_t* handle);
void D3DMaterialRelease(DDMaterialObject* m);

VideoResult D3DCreateViewport(DDDirect3D* d3d, DDViewportObject** out);
VideoResult D3DDeviceAddViewport(DDDevice3D* dev, DDViewportObject* vp);
VideoResult D3DDeviceDeleteViewport(DDDevice3D* dev, DDViewportObject* vp);
VideoResult D3DDeviceSetCurrentViewport(DDDevice3D* dev, DDViewportObject* vp);
VideoResult D3DViewportSetBackground(DDViewportObject* vp, uint32_t material_handle);
VideoResult D3DViewportSet2(DDViewportObject* vp, const D3DViewport2* data);
VideoResult D3DViewportClear(DDViewportObject* vp, int count, const D3DRect* rects, uint32_t flags);
// Transforms data->in (count vertices) by the device's transforms into
// data->out and data->hout; flags D3DTRANSFORM_CLIPPED fills the clip flags.
VideoResult D3DViewportTransformVertices(DDViewportObject* vp, int count, D3DTransformData* data, uint32_t flags,
                                         uint32_t* offscreen);
void D3DViewportRelease(DDViewportObject* vp);

// Textures: Load copies a system texture's mip chain into a video texture;
// the device notices changed texels through Load or TextureChanged.
VideoResult D3DTextureLoad(VideoSurface* dest, VideoSurface* src);
VideoResult D3DTextureGetHandle(VideoSurface* tex, DDDevice3D* dev, uint32_t* handle);
void D3DTextureChanged(VideoSurface* tex);
