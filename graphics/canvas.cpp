// Canvases: records, creation, canvas files and resources, clip, page.
#include "graphics/canvas.h"

#include <cstring>
#include <map>

#include "graphics/canvas_local.h"
#include "graphics/draw2d.h"
#include "graphics/gx_local.h"
#include "graphics/stamp.h"
#include "graphics/vid_local.h"
#include "useful/file.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/resource.h"

// Makes pixel canvases over caller memory, fresh allocations or 'CANV' resources, and saves or
// reloads their pixels as files. Files and resources share one 36-byte record: gxCanvasGet checks
// it against the payload size, while CanvasRead demands that it match a canvas the caller has
// already set up. Canvases from gxCanvasGet are kept in a map keyed by payload address and go back
// through gxCanvasRelease; those from gxCanvasCreate own their pixels and go to gxCanvasFree. The
// clip helpers trim coordinates in place against a half-open rectangle.
Canvas* gx_page = nullptr;

namespace {

constexpr uint32_t kCanvType = RES_TAG("CANV");

// A canvas resource as handed out: the record over the payload's pixels
// (or over a private copy when the payload lies in a read-only mapping).
struct CanvasResource {
  const uint8_t* payload = nullptr;
  // Callers hold the address of this member, and gxCanvasRelease finds the record again by
  // comparing it.
  Canvas canvas;
  // Stays null when canvas.bits points straight into the payload.
  uint8_t* copy = nullptr;
};
std::map<const void*, CanvasResource*> g_canvas_resources;

// Leaves the payload alone; gxCanvasRelease hands that back through ResourceForget.
void free_resource_record(CanvasResource* r) {
  MemFree(r->copy);
  delete r;
}

// Bytes 2 to 7 carry no field and stay zero from the memset. The bits pointer is not stored, since
// the pixels follow the record.
void put_record(uint8_t* p, const Canvas* c) {
  memset(p, 0, CANVAS_RECORD_SIZE);
  p[0] = c->format;
  p[1] = c->info;
  ResPut32(p + 8, (uint32_t)c->wid);
  ResPut32(p + 12, (uint32_t)c->hit);
  ResPut32(p + 16, (uint32_t)c->wrap);
  ResPut32(p + 20, (uint32_t)c->clip_x1);
  ResPut32(p + 24, (uint32_t)c->clip_y1);
  ResPut32(p + 28, (uint32_t)c->clip_x2);
  ResPut32(p + 32, (uint32_t)c->clip_y2);
}

// Leaves bits null, so the caller must point it at pixels before anything draws. The values are
// taken as they stand; checking them is up to the caller.
void get_record(const uint8_t* p, Canvas* c) {
  c->format = p[0];
  c->info = p[1];
  c->bits = nullptr;
  c->wid = ResReadInt(p + 8);
  c->hit = ResReadInt(p + 12);
  c->wrap = ResReadInt(p + 16);
  c->clip_x1 = ResReadInt(p + 20);
  c->clip_y1 = ResReadInt(p + 24);
  c->clip_x2 = ResReadInt(p + 28);
  c->clip_y2 = ResReadInt(p + 32);
}

// Whether a record read from outside describes pixels that fit in `avail`
// bytes.
bool record_fits(const Canvas& c, uint64_t avail) {
  if (c.format < GX_4444 || c.format > GX_8888) return false;
  if (c.wid <= 0 || c.hit <= 0 || c.wrap <= 0) return false;
  // The row size is computed in 64 bits because a huge wid could overflow an int: 0x40000000
  // pixels of 4 bytes would wrap to 0 and pass. A wrap larger than the row is fine and means
  // padding.
  if ((int64_t)c.wrap < (int64_t)c.wid * BPP(c.format)) return false;
  return (uint64_t)c.hit * (uint64_t)c.wrap <= avail;
}

}  // namespace

// Without GX_ALLOC the pixels stay the caller's: they must outlive the canvas, and gxCanvasFree
// asserts on such a record.
void gxCanvasWrap(Canvas* cp, uint8_t format, void* bits, int wid, int hit, int wrap) {
  ASSERT(cp != NULL);
  cp->format = format;
  cp->info = GX_VALID;
  cp->bits = (uint8_t*)bits;
  cp->wid = wid;
  cp->hit = hit;
  cp->wrap = wrap;
  // Comes after wid and hit are set, because the clip is copied from them.
  gxResetClip(cp);
}

// Rows are packed with no padding, and the pixels are not initialised, so clear or fill them
// before use.
void gxCanvasCreate(Canvas* cp, int wid, int hit, uint8_t format) {
  GX_CHECK();
  ASSERT(cp != NULL);
  ASSERT(wid > 0);
  ASSERT(hit > 0);
  size_t n = (size_t)wid * (size_t)hit * (size_t)BPP(format);
  cp->format = format;
  cp->info = GX_VALID | GX_ALLOC;
  cp->bits = (uint8_t*)MemAlloc(n);
  cp->wid = wid;
  cp->hit = hit;
  cp->wrap = wid * BPP(format);
  gxResetClip(cp);
}

void gxCanvasCreateScreen(Canvas* cp, int wid, int hit) {
  GX_CHECK();
  gxCanvasCreate(cp, wid, hit, vid_screen_format);
}

// Resetting the record drops GX_VALID, so page_valid rejects it from then on and a second free
// trips the assert. gx_page is not changed, even if it points here.
void gxCanvasFree(Canvas* cp) {
  GX_CHECK();
  ASSERT(cp != NULL);
  // clang-format off
  ASSERT(cp->info&GX_VALID);
  // clang-format on
  // clang-format off
  ASSERT(cp->info&GX_ALLOC);
  // clang-format on
  MemFree(cp->bits);
  *cp = Canvas{};
}

void gxCanvasDestroy(Canvas* dest) {
  GX_CHECK();
  ASSERT(dest != NULL);
  gxCanvasFree(dest);
}

// The canvas has to become the page before the clear and the draw, as both go to the current page.
// It is still the page on return; a caller that needs the earlier one must save it first.
void gxCanvasFromStamp(Canvas* cp, const char* stamp_name) {
  GX_CHECK();
  Stamp* s = gxStampGet(stamp_name);
  if (!s) LogPanic("unable to load canvas from non-existent stamp");
  gxCanvasCreateScreen(cp, gxStampWidth(s), gxStampHeight(s));
  gxSetPage(cp);
  // The stamp's skip runs leave pixels untouched: start from black rather
  // than from whatever the allocation held.
  gxClear(GX_BLACK);
  gxStampDraw(s, 0, 0, 0, nullptr);
  gxStampRelease(s);
}

// Panics on a missing, wrongly versioned or malformed resource, so a returned pointer needs no
// null check. Pair each call with gxCanvasRelease.
Canvas* gxCanvasGet(const char* name) {
  int version = 0, size = 0;
  bool not_in_use = false, first = false;
  const void* data = ResourceGet(name, kCanvType, &version, &size, &not_in_use, &first);
  if (!data) LogPanic("gxCanvasGet(%.*s) fails", LOG_CLIP, name);
  if (version != (int)CANVAS_VERSION)
    LogPanic("gxCanvasGet(%.*s): wrong ver (%x != %x)", LOG_CLIP, name, version, CANVAS_VERSION);
  auto it = g_canvas_resources.find(data);
  // Repeated gets of the same payload share one Canvas, including its clip and pixels.
  if (it != g_canvas_resources.end() && !first) return &it->second->canvas;
  // A record under this address with `first` set describes an earlier load, so it is dropped and
  // rebuilt from the present payload.
  if (it != g_canvas_resources.end()) {
    free_resource_record(it->second);
    g_canvas_resources.erase(it);
  }
  auto* r = new CanvasResource;
  r->payload = (const uint8_t*)data;
  // Must precede get_record, which reads all 36 bytes, and the subtraction below, where a negative
  // result would turn into a huge unsigned size.
  if (size < CANVAS_RECORD_SIZE) LogPanic("gxCanvasGet(%.*s): bad canvas record", LOG_CLIP, name);
  get_record(r->payload, &r->canvas);
  if (!record_fits(r->canvas, (uint64_t)(size - CANVAS_RECORD_SIZE)))
    LogPanic("gxCanvasGet(%.*s): bad canvas record", LOG_CLIP, name);
  size_t n = (size_t)r->canvas.hit * (size_t)r->canvas.wrap;
  // A resident payload is used in place, so drawing into the canvas changes the resource's own
  // bytes. Otherwise the canvas gets a writable copy.
  if (ResourceIsResident(data)) {
    r->canvas.bits = const_cast<uint8_t*>(r->payload + CANVAS_RECORD_SIZE);
  } else {
    r->copy = (uint8_t*)MemAlloc(n);
    memcpy(r->copy, r->payload + CANVAS_RECORD_SIZE, n);
    r->canvas.bits = r->copy;
  }
  g_canvas_resources[data] = r;
  return &r->canvas;
}

void gxCanvasRelease(Canvas* cp) {
  if (!cp) return;
  // The map is keyed by payload, not by canvas, hence the walk through its entries.
  for (auto it = g_canvas_resources.begin(); it != g_canvas_resources.end(); ++it) {
    if (&it->second->canvas != cp) continue;
    CanvasResource* r = it->second;
    // The record goes only when ResourceForget returns true; until then other holders may still
    // use the same pointer.
    if (ResourceForget(r->payload)) {
      free_resource_record(r);
      g_canvas_resources.erase(it);
    }
    return;
  }
  LogError("gxCanvasRelease: not a canvas resource");
}

// Pixels are copied with their row padding. A 4 by 2 canvas of 16-bit pixels with wrap 8 gives 20
// + 36 + 16 = 72 bytes with the header and 52 without.
std::vector<uint8_t> CanvasImage(const Canvas* cp, bool with_header) {
  std::vector<uint8_t> out;
  size_t head = with_header ? RES_SINGLE_HEADER_SIZE : 0;
  size_t n = (size_t)cp->wrap * (size_t)cp->hit;
  out.resize(head + CANVAS_RECORD_SIZE + n);
  uint8_t* p = out.data();
  if (with_header) {
    ResPut32(p, RESOURCE_SINGLE_MAGIC);
    ResPut32(p + 4, kCanvType);
    ResPut32(p + 8, CANVAS_VERSION);
    ResPut32(p + 12, 0);
    ResPut32(p + 16, RESOURCE_MEMORY_COOKIE);
    p += head;
  }
  put_record(p, cp);
  // An empty canvas may have null bits, which memcpy must not be given even for zero bytes.
  if (n) memcpy(p + CANVAS_RECORD_SIZE, cp->bits, n);
  return out;
}

// The target must already have its pixels and dimensions. Its clip is kept; the one in the file is
// ignored.
bool CanvasRead(Canvas* target, const char* fname) {
  GX_CHECK();
  ASSERT(target != NULL);
  file_id f = FileOpenRead(fname);
  if (f == FILEID_INVALID) return false;
  uint8_t head[12], cookie[8], rec[CANVAS_RECORD_SIZE];
  // The reads run in file order and stop at the first failure: 12 bytes, then 8, then the record.
  // The cookie sits at offset 16 of the file, which is byte 4 of the second read.
  bool ok = FileReadUser(f, head, sizeof head) && ResRead32(head) == RESOURCE_SINGLE_MAGIC &&
            ResRead32(head + 4) == kCanvType && ResRead32(head + 8) == CANVAS_VERSION &&
            FileReadUser(f, cookie, sizeof cookie) && ResRead32(cookie + 4) == RESOURCE_MEMORY_COOKIE &&
            FileReadUser(f, rec, sizeof rec);
  if (!ok) {
    LogReport("CanvasRead: can't load header");
    FileClose(&f);
    return false;
  }
  Canvas file;
  get_record(rec, &file);
  struct Field {
    const char* name;
    // info takes part in the match, so a file saved from a gxCanvasCreate canvas (0x82) does not
    // load into a gxCanvasWrap one (0x80).
    int found, want;
  } fields[] = {
      {"format", file.format, target->format}, {"info", file.info, target->info}, {"wid", file.wid, target->wid},
      {"hit", file.hit, target->hit},          {"wrap", file.wrap, target->wrap},
  };
  bool same = true;
  for (const Field& fd : fields) {
    if (fd.found != fd.want) {
      LogReport("CanvasRead: bad %s (%d != %d)", fd.name, fd.found, fd.want);
      same = false;
    }
  }
  if (!same) {
    FileClose(&f);
    return false;
  }
  // Read whole before touching the target: a short file leaves it as it was.
  size_t n = (size_t)target->hit * (size_t)target->wrap;
  // The read below takes an unsigned length, and a larger n would be cut short by the cast.
  if (n > 0xFFFFFFFFu) {
    FileClose(&f);
    return false;
  }
  uint8_t* buf = (uint8_t*)MemAlloc(n ? n : 1);
  bool got = FileReadUser(f, buf, (unsigned)n);
  FileClose(&f);
  if (!got) {
    LogReport("CanvasRead: %.*s is too short", LOG_CLIP, fname);
    MemFree(buf);
    return false;
  }
  memcpy(target->bits, buf, n);
  MemFree(buf);
  return true;
}

bool CanvasWrite(Canvas* cp, const char* fname) {
  ASSERT(cp != NULL);
  std::vector<uint8_t> img = CanvasImage(cp, true);
  if (!FileSaveAtomic(fname, img.data(), img.size())) {
    LogReport("CanvasWrite: can't create file %.*s", LOG_CLIP, fname);
    return false;
  }
  return true;
}

// The clip is cut to the canvas: on 100 by 50, (-5, 10, 200, 40) becomes (0, 10, 100, 40). A
// rectangle wholly outside leaves an empty clip, which makes gx_clip_rect return false.
void gxSetClip(Canvas* cp, int x1, int y1, int x2, int y2) {
  ASSERT(x1 < x2);
  ASSERT(y1 < y2);
  cp->clip_x1 = x1 > 0 ? x1 : 0;
  cp->clip_y1 = y1 > 0 ? y1 : 0;
  cp->clip_x2 = x2 < cp->wid ? x2 : cp->wid;
  cp->clip_y2 = y2 < cp->hit ? y2 : cp->hit;
}

void gxResetClip(Canvas* cp) {
  cp->clip_x1 = 0;
  cp->clip_y1 = 0;
  cp->clip_x2 = cp->wid;
  cp->clip_y2 = cp->hit;
}

// Returns the previous page so that the caller can put it back.
Canvas* gxSetPage(Canvas* cp) {
  GX_CHECK();
  Canvas* old = gx_page;
  gx_page = cp;
  return old;
}

bool gx_clip_rect(const Canvas* c, int* x1, int* y1, int* x2, int* y2) {
  if (*x1 >= c->clip_x2 || *y1 >= c->clip_y2) return false;
  if (*x1 < c->clip_x1) *x1 = c->clip_x1;
  if (*y1 < c->clip_y1) *y1 = c->clip_y1;
  if (*x2 > c->clip_x2) *x2 = c->clip_x2;
  if (*y2 > c->clip_y2) *y2 = c->clip_y2;
  // Catches what the first test lets through: rectangles that end left of or above the clip, and
  // empty ones. The coordinates may already be changed when this returns false.
  return *x1 < *x2 && *y1 < *y2;
}

// Trims the destination and moves the source start by the same amount, so the pixels stay aligned.
// With clip_x1 10, dx 4, sx 0 and w 20, k is 6, giving dx 10, sx 6 and w 14.
bool gx_clip_blit(const Canvas* d, int* dx, int* dy, int* sx, int* sy, int* w, int* h) {
  if (*dx + *w < d->clip_x1 || *dy + *h < d->clip_y1 || *dx >= d->clip_x2 || *dy >= d->clip_y2) return false;
  if (*dx < d->clip_x1) {
    int k = d->clip_x1 - *dx;
    *sx += k;
    *w -= k;
    *dx = d->clip_x1;
  }
  if (*dy < d->clip_y1) {
    int k = d->clip_y1 - *dy;
    *sy += k;
    *h -= k;
    *dy = d->clip_y1;
  }
  // Uses dx and w as already trimmed on the left, so the left edge has to be handled first.
  if (*dx + *w > d->clip_x2) *w = d->clip_x2 - *dx;
  if (*dy + *h > d->clip_y2) *h = d->clip_y2 - *dy;
  // A block that only touches the left or top edge passes the first test and ends here with a zero
  // size.
  return *w > 0 && *h > 0;
}
