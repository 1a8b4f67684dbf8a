// The texture operations of the front: the texture cache's bodies between
// the module checks.
#include "graphics/gx.h"
#include "graphics/gx_local.h"
#include "graphics/texture.h"
#include "graphics/texture_local.h"

// Wraps the texture cache so that callers of the front reach it only inside the module check. Each
// function enters the module through GX_CHECK, passes its arguments on unchanged and leaves again
// when the check goes out of scope. No state is kept here, and results come straight from the
// cache.
TextureId gxTextureGet(const char* name, int variant) {
  GX_CHECK();
  return textureGet(name, variant);
}
void gxTextureRelease(TextureId id) {
  GX_CHECK();
  textureRelease(id);
}
TextureId gxTextureCreate(const char* name, int variant, int size) {
  GX_CHECK();
  return textureCreate(name, variant, size);
}
void gxTextureDestroy(TextureId id) {
  GX_CHECK();
  textureDestroy(id);
}
void gxTextureFlushAll() {
  GX_CHECK();
  textureFlushAll();
}
void gxTextureCopy(TextureId src, TextureId dest, float left, float top, float right, float bottom) {
  GX_CHECK();
  textureCopy(src, dest, left, top, right, bottom);
}
void gxTextureAlphaBlit(const char* alpha_src_name, TextureId id) {
  GX_CHECK();
  textureAlphaBlit(alpha_src_name, id);
}
void gxTextureRefresh(TextureId id) {
  GX_CHECK();
  textureRefresh(id);
}
void gxTextureEvict(TextureId id) {
  GX_CHECK();
  textureEvict(id);
}
bool gxTextureGrab(TextureId id, Canvas* cp) {
  GX_CHECK();
  // The result is worked out before gx_check_ is destroyed, so the leaving check follows the
  // cache's work.
  return textureGrab(id, cp);
}
void gxTextureUngrab() {
  GX_CHECK();
  textureUngrab();
}
void gxTextureReload(TextureId id) {
  GX_CHECK();
  textureReload(id);
}
int gxTextureSize(TextureId id) {
  GX_CHECK();
  return textureSize(id);
}
