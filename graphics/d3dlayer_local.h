// The Direct3D layer: the Direct3D object, the device, the viewport with its
// background material, texture selection and the alpha blending that follows
// from it, the draw calls with their counters, the device's capabilities as
// the renderer's record, and the names of result codes.
#pragma once

#include <cstdint>

#include "graphics/d3d.h"
#include "graphics/d3dlayer.h"
#include "useful/geom.h"

struct mrDriverCaps {
  uint8_t can_filter;
  uint8_t can_trilinear;
  int32_t blend_level;
  uint8_t unused_1;
  uint8_t can_mip_linear;
  uint8_t unused_2;
};

// The capabilities the renderer keeps (zero until a device was read).
extern mrDriverCaps mr_driver_caps;

// The layer's name for the capabilities record it fills.
using dx_driver_info = mrDriverCaps;

// The device description as booleans, one per capability bit.
struct dxDeviceFlags {
  bool rgb, mono;
  bool dev_caps[32];
  bool misc[32], raster[32], z_cmp[32], src_blend[32], dest_blend[32], alpha_cmp[32], shade[32], texture[32],
      texture_filter[32], texture_blend[32], texture_address[32];
  uint32_t render_depth, z_depth;  // 0x01 1 bit ... 0x10 16 bits, 0x20 24, 0x40 32
  uint32_t max_buffer_size, max_vertex_count;
};

struct DxState {
  DD3D* direct_3d = nullptr;
  bool ok = false;
  DDMaterial* viewport_material = nullptr;
  DDViewport* viewport = nullptr;
  D3DTransformData xform;
  D3DLVERTEX xform_in;
  D3DTLVERTEX xform_out;
  D3DHVERTEX xform_hout;
  TextureId current_texture = TEXTURE_NULL;
  bool alpha_by_selection = false;
  bool recheck_alpha = false;
  int triangles_submitted = 0;
  int vertices_submitted = 0;
};
extern DxState dx;

bool dxBegin();
void dxEnd();
bool dxDeviceBegin(mrDriverCaps* caps);
void dxDeviceEnd();
void dxGetDriverInfo(mrDriverCaps* info);
bool dxConvertDeviceDesc(const D3DDeviceDesc* desc, dxDeviceFlags* flags);
void dxDriverInfoFromFlags(const dxDeviceFlags* f, mrDriverCaps* info);

bool dxSetViewport(int x, int y, int width, int height);
void dxSetBackground(float red, float green, float blue);
void dxClearViewport(int x1, int y1, int x2, int y2, bool target);

void dxBeginScene();
void dxEndScene();
void dxGetStats(int* tri_cnt, int* vert_cnt, int* seen_tri_cnt, int* seen_vert_cnt);
bool dxProject(const Point3D* point, Point3D* out, bool clip);

void dxSetAlpha(bool on);
void dxSetTexture(TextureId texture);
void dxSelectModelTexture(TextureId texture);

void dxDrawSurface(const D3DLVERTEX* v, int vertex_count, const uint16_t* idx, int index_count);
void dxDrawIndexed(const D3DLVERTEX* v, int vertex_count, const uint16_t* idx, int index_count);
void dxDrawTLIndexed(const D3DTLVERTEX* v, int vertex_count, const uint16_t* idx, int index_count);
void dxDrawTriangle(const D3DLVERTEX* v);
void dxDrawList(const D3DLVERTEX* v, int count);
void dxEndDraw();
void dxModelSurfaceDone();

// Device calls of the render-state and transform modules.
void dxSetRenderState(uint32_t state, uint32_t value);
void dxSetTransform(uint32_t kind, const float* m);

// Nothing in the game calls this; kept with the rest of the interface.
void dxReportError(const char* label, VideoResult result);
const char* dxErrorName(VideoResult result);
