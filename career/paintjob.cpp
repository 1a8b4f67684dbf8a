// Paint job files and their installation.
#include "career/paintjob.h"

#include <cstdio>
#include <cstring>

#include "career/career_api.h"
#include "graphics/graphics_api.h"
#include "useful/file.h"
#include "useful/file_shown.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/strcase.h"

namespace {

// Builds the paths of paint files, turns a 16-bit canvas into a texture record with all its
// smaller levels, and writes that as a resource file. PaintKitInstall uses the same path and write
// functions to create the default car's textures that are not there yet.
const char kDefaultCar[] = "zorvo";
const char kPaintKitSet[] = "paintkit.res";

}  // namespace

// Ignores case; a null car is not the default one.
bool PaintIsDefaultCar(const char* car) { return car && StrCaseCmp(car, kDefaultCar) == 0; }

// slot counts only for the default car; another car has a single painting, whatever slot is
// passed.
std::string PaintCanvasPath(const char* car, int slot) {
  char buf[600];
  if (PaintIsDefaultCar(car))
    snprintf(buf, sizeof buf, "%spaint\\paint%d.cvs", ResourceUserFolder(), slot);
  else
    snprintf(buf, sizeof buf, "%spaint\\%s.cvs", ResourceUserFolder(), car);
  return buf;
}

std::string PaintTexturePath(const char* car, int slot) {
  char buf[600];
  if (PaintIsDefaultCar(car))
    snprintf(buf, sizeof buf, "%spaint%d.tex", ResourceUserFolder(), slot);
  else
    snprintf(buf, sizeof buf, "%s%s.tex", ResourceUserFolder(), car);
  return buf;
}

std::vector<uint8_t> PaintTexRecord(const Canvas* canvas) {
  std::vector<std::vector<uint16_t>> levels(9);
  for (int i = 0; i < 9; i++) {
    // Level i is n pixels wide. At level 3, n is 8 and step 32, so pixel (2, 1) is taken from
    // column 64 of row 32.
    int n = 1 << i, step = PAINT_TEX_SIZE / n;
    levels[(size_t)i].resize((size_t)n * n);
    for (int y = 0; y < n; y++) {
      const uint16_t* row = (const uint16_t*)gx_pixel_address(canvas, 0, y * step);
      for (int x = 0; x < n; x++) levels[(size_t)i][(size_t)y * n + x] = row[x * step];
    }
  }
  TexWriteInfo info;
  info.format = TEX_SOLID;
  info.mipmapped = 0;
  info.kind = 1;
  info.max_mip = 9;
  std::vector<uint8_t> rec = texImagePayload(info, levels);
  // Brings the record to its fixed length, filling any rest with zeros.
  rec.resize(PAINT_TEX_RECORD_SIZE, 0);
  return rec;
}

bool PaintTexWrite(Canvas* canvas, const char* path) {
  // Rows must be packed, 256 pixels of 2 bytes each.
  ASSERT(canvas->wrap == PAINT_TEX_SIZE * 2);
  ASSERT(canvas->wid == PAINT_TEX_SIZE && canvas->hit == PAINT_TEX_SIZE && canvas->format == GX_565);
  std::vector<uint8_t> rec = PaintTexRecord(canvas);
  std::vector<uint8_t> file = ResourceSingleImage(TEX_TYPE, TEX_VERSION, rec.data(), rec.size());
  // A crash or a full disk must not leave a half-written paint job.
  if (!FileSaveAtomic(path, file.data(), file.size())) {
    LogReport("Can't create %.*s", LOG_CLIP, FileShownPath(path).c_str());
    return false;
  }
  return true;
}

void PaintKitInstall() {
  bool missing[PAINT_SLOTS];
  bool any = false;
  for (int i = 0; i < PAINT_SLOTS; i++) {
    char name[32];
    snprintf(name, sizeof name, "~paint%d.tex", i);
    missing[i] = !ResourceExists(name);
    any |= missing[i];
  }
  // Returns before the paint kit set is loaded, so a start with nothing missing costs only the
  // lookups.
  if (!any) return;
  LogReport("Installing paint jobs...");
  ResourceSetLoad(kPaintKitSet);
  Canvas* shade = gxCanvasGet("shade.cvs");
  Canvas work;
  // The shade is blended at 32 bits; the result is reduced to 5:6:5 only in the final copy.
  gxCanvasCreate(&work, PAINT_TEX_SIZE, PAINT_TEX_SIZE, GX_8888);
  for (int i = 0; i < PAINT_SLOTS; i++) {
    if (!missing[i]) continue;
    char name[32];
    snprintf(name, sizeof name, "paint%d.cvs", i);
    Canvas* painting = gxCanvasGet(name);
    Canvas* old = gxSetPage(&work);
    gxBlit(painting, 0, 0);
    gxAlphaBlit(shade, 0, 0);
    Canvas tex;
    gxCanvasCreate(&tex, PAINT_TEX_SIZE, PAINT_TEX_SIZE, GX_565);
    gxSetPage(&tex);
    gxBlit(&work, 0, 0);
    // The former page comes back before tex, the current page until here, is freed.
    gxSetPage(old);
    PaintTexWrite(&tex, PaintTexturePath(kDefaultCar, i).c_str());
    gxCanvasFree(&tex);
    gxCanvasRelease(painting);
  }
  gxCanvasRelease(shade);
  gxCanvasFree(&work);
  ResourceSetUnload(kPaintKitSet);
}
