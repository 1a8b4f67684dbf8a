// The 3D device half of the wrapper records: the Direct3D object and its
// device, the viewport and its background material, and texture load and
// selection. Each operation keeps its result in dd_result and reports a
// failure under its label followed by the result's name.
#pragma once

#include <cstdint>

#include "graphics/dd.h"
#include "platform/d3d.h"

// Direct3D object (failure: exit code 2) and its device.
DD3D* dd3dCreate(DDObject* d);
void dd3dDestroy(DD3D* d);
// Creates the device on `surface` (failure: exit code 2). True on success.
bool dd3dCreateDevice(DD3D* d, DDSurface* surface);
void dd3dReleaseDevice(DD3D* d);
bool dd3dGetCaps(DD3D* d, D3DDeviceDesc* hw, D3DDeviceDesc* emu);
bool dd3dGetStats(DD3D* d, D3DStats* stats);
void dd3dSetRenderState(DD3D* d, uint32_t state, uint32_t value);
void dd3dSetTransform(DD3D* d, uint32_t kind, const float* m);
void dd3dEnumTextureFormats(DD3D* d, VideoTextureFormatFn fn, void* ctx);
bool dd3dBeginScene(DD3D* d);  // reports "BeginFrame"
bool dd3dEndScene(DD3D* d);    // reports "EndFrame"
void dd3dDrawPrimitive(DD3D* d, uint32_t vtype, const void* v, int count);
void dd3dDrawIndexedPrimitive(DD3D* d, uint32_t vtype, const void* v, int count, const uint16_t* idx, int icount);

// Material: a new record (its interface null after a failure).
DDMaterial* ddMaterialCreate(DD3D* d, const D3DMaterialDesc* params);
void ddMaterialSet(DDMaterial* m, const D3DMaterialDesc* params);
void ddMaterialDestroy(DDMaterial* m);

// Viewport over the device, with `background` as its background material.
DDViewport* ddViewportCreate(DD3D* d, DDMaterial* background);
void ddViewportDestroy(DD3D* d, DDViewport* v);
bool ddViewportSet(DDViewport* v, int x, int y, int width, int height);
void ddViewportClear(DDViewport* v, int x1, int y1, int x2, int y2, bool with_color);
void ddViewportTransformVertices(DDViewport* v, int count, D3DTransformData* data, uint32_t flags, uint32_t* offscreen);

// Textures with the device.
uint32_t ddTextureLoad(DDTexture* dest, DDTexture* src);
void ddTextureSelect(DDTexture* t);
void ddTextureSelectWrap(DDTexture* t, bool wrap_u, bool wrap_v);
