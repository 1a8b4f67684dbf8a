// Texture files.
#include "graphics/tex.h"

#include <cstring>
#include <new>

#include "graphics/blit.h"
#include "graphics/blit_local.h"
#include "graphics/d3dlayer.h"
#include "graphics/d3dlayer_local.h"
#include "graphics/draw2d.h"
#include "graphics/tex_local.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/resource.h"

namespace {

// Loads texture files, finds their mip levels, and copies, blends or reads those levels; it also
// builds such payloads and their smaller levels. texGet validates a resource through texParse and
// returns a small TexImage whose levels stay in the resource, so the resource is held until
// texRelease. When loading fails, callers get a shared placeholder that the drawing functions
// paint light red. The level offsets below are shared by the size check, the lookup and the
// writer, so the three have to change together.
const size_t kOffset[10] = {12, 44, 76, 108, 236, 748, 2796, 10988, 43756, 174828};

// One static object serves every failed load; its flag tells texRelease not to free it.
TexImage g_placeholder = {TEX_SOLID, 1, 0, 0, 0, 3, nullptr, nullptr, true};

bool ReadHeader(const uint8_t* p, size_t avail, TexImage* out, std::string* err) {
  if (avail < TEX_HEADER_SIZE) {
    *err = "too short for its header";
    return false;
  }
  out->format = p[0];
  out->mipmapped = p[1];
  out->wrap = p[2];
  out->kind = p[3];
  out->color_key = (uint16_t)(p[4] | p[5] << 8);
  out->max_mip = (int32_t)ResRead32(p + 8);
  out->placeholder = false;
  if (out->format > TEX_ALPHA_OF) {
    *err = "unknown format " + std::to_string(out->format);
    return false;
  }
  if (out->wrap > 3) {
    *err = "unknown wrap mode " + std::to_string(out->wrap);
    return false;
  }
  // Has to come before the size check, because texImageSize returns 0 for a count out of range and
  // any length would then pass.
  if (out->max_mip < 1 || out->max_mip > 9) {
    *err = "level count " + std::to_string(out->max_mip) + " outside 1 to 9";
    return false;
  }
  if (avail < texImageSize(out->max_mip)) {
    *err = "shorter than its " + std::to_string(out->max_mip) + " levels";
    return false;
  }
  // Points at the image's header, not its first level, since the offsets in kOffset already
  // include the header.
  out->levels = p;
  return true;
}

// The stand-in for a texture that could not be loaded paints its whole
// destination light red; true when tex is that stand-in.
bool PaintPlaceholder(const TexImage* tex, Canvas* dest) {
  if (!tex->placeholder) return false;
  // Drawing goes through the current page, so dest remains the page after the call.
  gxSetPage(dest);
  gxClear(GX_LIGHTRED);
  return true;
}

}  // namespace

// An entry of kOffset is both the start of that level and the size of an image with that many
// levels. Four levels take 236 bytes: a 12-byte header, three blocks of 32 and one of 128.
size_t texImageSize(int max_mip) { return (max_mip >= 1 && max_mip <= 9) ? kOffset[max_mip] : 0; }

bool texParse(const void* data, size_t size, bool want_alpha, TexImage* out, std::string* err) {
  const uint8_t* p = (const uint8_t*)data;
  TexImage first;
  if (!ReadHeader(p, size, &first, err)) return false;
  if (first.format == TEX_ALPHA_OF) {
    *err = "an alpha image without its solid image";
    return false;
  }
  size_t isz = texImageSize(first.max_mip);
  if (first.format == TEX_KEYED_ALPHA) {
    // The two images lie one after the other with equal level counts, so a pair with four levels
    // is 472 bytes long.
    if (size != 2 * isz) {
      *err = "a keyed image with alpha must hold two images of equal size";
      return false;
    }
    TexImage second;
    if (!ReadHeader(p + isz, size - isz, &second, err)) return false;
    if (second.format != TEX_ALPHA_OF || second.max_mip != first.max_mip) {
      *err = "the second image is not the alpha version of the first";
      return false;
    }
    // The alpha image replaces the solid one completely, and its levels pointer leads into the
    // second half.
    if (want_alpha) first = second;
  } else if (size != isz) {
    *err = "size " + std::to_string(size) + " does not match " + std::to_string(first.max_mip) + " levels";
    return false;
  }
  // Keeps the start of the whole payload even when the second image was chosen, because texRelease
  // passes this address to ResourceForget.
  first.resource = data;
  *out = first;
  return true;
}

// Never returns null: a missing or damaged file gives the placeholder, so callers can draw the
// result without a check.
TexImage* texGet(const char* name) {
  int version = 0, size = 0;
  const void* data = ResourceGetBasic(name, TEX_TYPE, &version, &size);
  if (!data) {
    LogReport("tex not found: %.*s", LOG_CLIP, name);
    return &g_placeholder;
  }
  TexImage img;
  std::string err;
  // A damaged file is refused with its name and drawn light red; the file
  // itself is left alone.
  if (version != TEX_VERSION) err = "version " + std::to_string(version) + ", not " + std::to_string(TEX_VERSION);
  // The version error is tested first, so texParse does not run on another version or overwrite
  // the message.
  if (!err.empty() || !texParse(data, (size_t)size, mr_driver_caps.blend_level != 0, &img, &err)) {
    LogReport("bad tex file %.*s: %s", LOG_CLIP, name, err.c_str());
    // Gives back the fetch made above, since releasing the placeholder will not do it.
    ResourceForget(data);
    return &g_placeholder;
  }
  // texRelease frees this memory with MemFree and runs no destructor, so a TexImage must not gain
  // a member that needs one.
  TexImage* p = new (MemAlloc(sizeof(TexImage))) TexImage(img);
  return p;
}

// Each successful texGet makes its own TexImage and holds its own fetch, so each needs one
// release.
void texRelease(TexImage* p) {
  ASSERT(p != NULL);
  if (p->placeholder) return;
  if (p->max_mip < 1 || p->max_mip > 9) LogPanic("unhandled max_mip: %d", p->max_mip);
  ResourceForget(p->resource);
  MemFree(p);
}

// The index is the base-2 logarithm of edge. Levels are stored at least 4 texels wide, so edges 1
// and 2 report an actual of 4. A file with four levels holds edges 1 to 8; asking it for 16
// returns null.
const uint16_t* get_mip_level(const TexImage* tex, int edge, int* actual) {
  ASSERT(tex);
  ASSERT(actual);
  int i;
  switch (edge) {
    case 1:
      i = 0;
      break;
    case 2:
      i = 1;
      break;
    case 4:
      i = 2;
      break;
    case 8:
      i = 3;
      break;
    case 16:
      i = 4;
      break;
    case 32:
      i = 5;
      break;
    case 64:
      i = 6;
      break;
    case 128:
      i = 7;
      break;
    case 256:
      i = 8;
      break;
    default:
      LogPanic("get_mip_level: can't handle this size dest: %d", edge);
  }
  *actual = edge < 4 ? 4 : edge;
  // a level the file does not hold reads as nothing
  if (!tex->levels || i >= tex->max_mip) return nullptr;
  return (const uint16_t*)(tex->levels + kOffset[i]);
}

void texTransfer(const TexImage* tex, Canvas* dest) {
  ASSERT(tex != NULL);
  ASSERT(dest != NULL);
  if (PaintPlaceholder(tex, dest)) return;
  if (dest->format != GX_4444 && dest->format != GX_555 && dest->format != GX_565) {
    LogReport("texTransfer: can't handle this format: %d", dest->format);
    return;
  }
  ASSERT(dest->wid == dest->hit);
  int actual = 0;
  const uint16_t* lv = get_mip_level(tex, dest->wid, &actual);
  gxSetPage(dest);
  // A level the file lacks is shown in light red, whereas texAlphaBlit leaves dest as it was.
  if (!lv) {
    gxClear(GX_LIGHTRED);
    return;
  }
  Canvas level;
  // The level is wrapped in place under the destination's own format. For a 2 by 2 destination the
  // wrapped canvas is 4 by 4 with rows of 8 bytes.
  gxCanvasWrap(&level, dest->format, (void*)lv, actual, actual, 2 * actual);
  gxBlit(&level, 0, 0);
  // The file stores 5:6:5 texels, so a 5:5:5 destination is reduced after the blit has put them
  // there.
  if (dest->format == GX_555) gxCanvasReduce(dest);
}

void texAlphaBlit(const TexImage* tex, Canvas* dest) {
  ASSERT(tex != NULL);
  ASSERT(dest != NULL);
  if (PaintPlaceholder(tex, dest)) return;
  if (tex->format != TEX_ALPHA) {
    LogReport("Can't alpha blit non-alpha textures");
    return;
  }
  if (dest->format != GX_4444 && dest->format != GX_555 && dest->format != GX_565) {
    LogReport("texAlphaBlit: can't handle this format: %d", dest->format);
    return;
  }
  ASSERT(dest->wid == dest->hit);
  // GX_4444 passes the format test above but ends here in a panic, not a report.
  if (dest->format == GX_4444) LogPanic("unsupported alpha blit format");
  int actual = 0;
  const uint16_t* lv = get_mip_level(tex, dest->wid, &actual);
  if (!lv) return;
  Canvas level;
  // The texels are labelled 4:4:4:4 whatever the destination is, because they carry their own
  // alpha.
  gxCanvasWrap(&level, GX_4444, (void*)lv, actual, actual, 2 * actual);
  gxSetPage(dest);
  gxAlphaBlit(&level, 0, 0);
}

const uint16_t* texRead(const TexImage* tex, int edge, uint8_t format) {
  ASSERT(tex != NULL);
  if (format != GX_4444 && format != GX_555 && format != GX_565)
    LogPanic("texRead: can't handle this format: %d", format);
  if (tex->placeholder) return nullptr;
  bool ok = false;
  // Accepts the powers of two from 1 to 256, so a wrong edge gives a report and null before
  // get_mip_level can panic on it.
  for (int e = 1; e <= 256; e *= 2) ok |= e == edge;
  if (!ok) {
    LogReport("texRead: can't handle this size dest: %d", edge);
    return nullptr;
  }
  int actual = 0;
  const uint16_t* lv = get_mip_level(tex, edge, &actual);
  // Other formats get a pointer straight into the resource, which must not be written and ends
  // with the texture's release.
  if (!lv || format != GX_555) return lv;
  // the resource is read-only: the reduced level is a copy, kept until the next call
  static std::vector<uint16_t> reduced;
  reduced.assign(lv, lv + (size_t)actual * actual);
  // Red and the upper five green bits move down by one, the lowest green bit is dropped and blue
  // stays: 0x07E0 becomes 0x03E0.
  for (uint16_t& p : reduced) p = (uint16_t)(((p >> 1) & 0x7FE0) | (p & 0x1F));
  return reduced.data();
}

std::vector<uint8_t> texImagePayload(const TexWriteInfo& info, const std::vector<std::vector<uint16_t>>& levels,
                                     const std::vector<std::vector<uint16_t>>* alpha_levels) {
  auto image = [&](uint8_t format, const std::vector<std::vector<uint16_t>>& lv) {
    // max_mip must be 1 to 9; outside that range the buffer is empty and the header writes below
    // would miss it.
    std::vector<uint8_t> out(texImageSize(info.max_mip), 0);
    out[0] = format;
    out[1] = info.mipmapped;
    out[2] = info.wrap;
    out[3] = info.kind;
    out[4] = (uint8_t)info.color_key;
    out[5] = (uint8_t)(info.color_key >> 8);
    ResPut32(&out[8], (uint32_t)info.max_mip);
    for (int i = 0; i < info.max_mip && i < (int)lv.size(); ++i) {
      // Levels run from the 1-texel edge upwards, padded to 4 texels per row. In level 1, the
      // first texel of row 1 goes to 44 + 4 * 2 = 52.
      int e = 1 << i, stride = e < 4 ? 4 : e;
      for (int y = 0; y < e; ++y)
        for (int x = 0; x < e; ++x) {
          size_t at = kOffset[i] + ((size_t)y * stride + x) * 2;
          // Texels missing from a level are written as 0.
          uint16_t p = (size_t)(y * e + x) < lv[i].size() ? lv[i][(size_t)y * e + x] : 0;
          out[at] = (uint8_t)p;
          out[at + 1] = (uint8_t)(p >> 8);
        }
    }
    return out;
  };
  std::vector<uint8_t> out = image(info.format, levels);
  // A keyed image needs alpha_levels here, as texParse accepts that format only with its second
  // image.
  if (info.format == TEX_KEYED_ALPHA && alpha_levels) {
    std::vector<uint8_t> second = image(TEX_ALPHA_OF, *alpha_levels);
    out.insert(out.end(), second.begin(), second.end());
  }
  return out;
}

std::vector<std::vector<uint16_t>> texMakeMips(const std::vector<uint16_t>& top, int max_mip, bool is4444) {
  std::vector<std::vector<uint16_t>> lv((size_t)max_mip);
  // top belongs to the largest level and must have an edge of 1 << (max_mip - 1): 8 by 8 texels
  // for four levels.
  lv[(size_t)max_mip - 1] = top;
  auto unpack = [&](uint16_t p, int* c) {
    if (is4444) {
      c[0] = (p >> 12) & 15;
      c[1] = (p >> 8) & 15;
      c[2] = (p >> 4) & 15;
      c[3] = p & 15;
    } else {
      c[0] = 0;
      c[1] = p >> 11;
      c[2] = (p >> 5) & 63;
      c[3] = p & 31;
    }
  };
  auto pack = [&](const int* c) {
    return is4444 ? (uint16_t)(c[0] << 12 | c[1] << 8 | c[2] << 4 | c[3]) : (uint16_t)(c[1] << 11 | c[2] << 5 | c[3]);
  };
  // Works downwards because each level is averaged from the one just above it, which must be
  // complete.
  for (int i = max_mip - 2; i >= 0; --i) {
    int e = 1 << i, pe = e * 2;
    const std::vector<uint16_t>& up = lv[(size_t)i + 1];
    std::vector<uint16_t>& d = lv[(size_t)i];
    d.resize((size_t)e * e);
    for (int y = 0; y < e; ++y)
      for (int x = 0; x < e; ++x) {
        int sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
          int c[4];
          // k walks the 2 by 2 block above the texel: for x 1, y 0 and pe 4 it reads texels 2, 3,
          // 6 and 7.
          unpack(up[(size_t)(2 * y + k / 2) * pe + 2 * x + k % 2], c);
          for (int j = 0; j < 4; ++j) sum[j] += c[j];
        }
        int c[4];
        // Adding 2 rounds to nearest: 31, 31, 0 and 0 sum to 62 and give 16. An average cannot
        // exceed its field, so pack needs no mask.
        for (int j = 0; j < 4; ++j) c[j] = (sum[j] + 2) / 4;
        d[(size_t)y * e + x] = pack(c);
      }
  }
  return lv;
}
