// Video stand-in pixel formats: descriptions, the formats offered for
// textures, and widening 16-bit pixels to 32 bits.
#include "platform/video_internal.h"

#include <emmintrin.h>

using namespace video_internal;

namespace video_internal {

// Maps 16-bit pixel formats to mask descriptions and back, decides which are offered for textures,
// and widens 16-bit pixels to 32 bits. VideoPixelFormatOf holds the masks, and the reverse lookup
// compares against its results, so both directions stay in step. Enumeration picks candidates,
// drops those that format_offered refuses under the current settings, and passes the rest to the
// callback as descriptions. One setting governs both solid formats, while depth and unknown
// formats are refused. Widening uses neither the settings nor the descriptions.
bool format_offered(VideoFormat f) {
  const VideoSettings& st = settings();
  switch (f) {
    case VIDEO_FMT_565:
    case VIDEO_FMT_555:
      return !st.no_solid_format;
    case VIDEO_FMT_1555:
      return !st.no_transparent_format;
    case VIDEO_FMT_4444:
      return !st.no_alpha_format;
    default:
      return false;
  }
}

}  // namespace video_internal

// Any format other than 555 is decoded as 565, so a 1555 or 4444 source would give wrong colours.
// The alpha written is always 255.
void VideoExpandTo32(const uint8_t* src, int src_pitch, VideoFormat format, int width, int height, uint8_t* dst,
                     int dst_pitch) {
  // Every channel is widened by repeating its top bits (a 5 or 6-bit value
  // scaled to 0..255), eight pixels at a time on 16-bit lanes.
  const bool is555 = format == VIDEO_FMT_555;
  const __m128i m5 = _mm_set1_epi16(31), m6 = _mm_set1_epi16(63), ff00 = _mm_set1_epi16((short)0xFF00);
  for (int y = 0; y < height; y++) {
    const uint8_t* s = src + (size_t)y * src_pitch;
    uint32_t* d = reinterpret_cast<uint32_t*>(dst + (size_t)y * dst_pitch);
    int x = 0;
    // Only whole groups of eight go through here; a width of 13 leaves five pixels to the scalar
    // loop, which must produce identical values.
    for (; x + 8 <= width; x += 8) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * x));
      __m128i r, g;
      if (is555) {
        r = _mm_and_si128(_mm_srli_epi16(p, 10), m5);
        g = _mm_and_si128(_mm_srli_epi16(p, 5), m5);
        // Repeating the top bits makes full intensity reach 255: 31 gives 248 | 7 = 255, and 16
        // gives 128 | 4 = 132.
        g = _mm_or_si128(_mm_slli_epi16(g, 3), _mm_srli_epi16(g, 2));
      } else {
        // The logical shift leaves just five bits, so no mask is needed; in 555 the unused top bit
        // has to be masked off.
        r = _mm_srli_epi16(p, 11);
        g = _mm_and_si128(_mm_srli_epi16(p, 5), m6);
        g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
      }
      const __m128i b = _mm_and_si128(p, m5);
      r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
      const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
      const __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b8);  // green, blue
      const __m128i ar = _mm_or_si128(r, ff00);                   // alpha, red
      // Interleaving the 16-bit lanes puts green-blue below alpha-red, giving 0xFFRRGGBB per
      // pixel; the low half yields pixels 0 to 3, the high half 4 to 7.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_unpacklo_epi16(gb, ar));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 4), _mm_unpackhi_epi16(gb, ar));
    }
    for (; x < width; x++) {
      const uint32_t p = (uint32_t)s[2 * x] | (uint32_t)s[2 * x + 1] << 8;
      uint32_t r, g, b = p & 31;
      if (is555) {
        r = (p >> 10) & 31;
        g = (p >> 5) & 31;
        g = g << 3 | g >> 2;
      } else {
        r = p >> 11;
        g = (p >> 5) & 63;
        g = g << 2 | g >> 4;
      }
      d[x] = 0xFF000000u | (r << 3 | r >> 2) << 16 | g << 8 | (b << 3 | b >> 2);
    }
  }
}

VideoPixelFormat VideoPixelFormatOf(VideoFormat f) {
  // Cases assign only the fields they use. The reverse lookup still compares a_mask for 565 and
  // 555, so it depends on that field's initial value.
  VideoPixelFormat pf;
  switch (f) {
    case VIDEO_FMT_565:
      pf.flags = DDPF_RGB;
      pf.bit_count = 16;
      pf.r_mask = 0xF800;
      pf.g_mask = 0x07E0;
      pf.b_mask = 0x001F;
      break;
    case VIDEO_FMT_555:
      pf.flags = DDPF_RGB;
      pf.bit_count = 16;
      pf.r_mask = 0x7C00;
      pf.g_mask = 0x03E0;
      pf.b_mask = 0x001F;
      break;
    case VIDEO_FMT_1555:
      pf.flags = DDPF_RGB | DDPF_ALPHAPIXELS;
      pf.bit_count = 16;
      pf.r_mask = 0x7C00;
      pf.g_mask = 0x03E0;
      pf.b_mask = 0x001F;
      pf.a_mask = 0x8000;
      break;
    case VIDEO_FMT_4444:
      pf.flags = DDPF_RGB | DDPF_ALPHAPIXELS;
      pf.bit_count = 16;
      pf.r_mask = 0x0F00;
      pf.g_mask = 0x00F0;
      pf.b_mask = 0x000F;
      pf.a_mask = 0xF000;
      break;
    case VIDEO_FMT_Z16:
      pf.flags = DDPF_ZBUFFER;
      pf.bit_count = 16;
      // The depth bits are described through r_mask.
      pf.r_mask = 0xFFFF;
      break;
    default:
      break;
  }
  return pf;
}

VideoFormat VideoFormatFromPixelFormat(const VideoPixelFormat& pf) {
  if (pf.bit_count != 16) return VIDEO_FMT_NONE;
  if (pf.flags & DDPF_ZBUFFER) return VIDEO_FMT_Z16;
  if (!(pf.flags & DDPF_RGB)) return VIDEO_FMT_NONE;
  static const VideoFormat kAll[] = {VIDEO_FMT_565, VIDEO_FMT_555, VIDEO_FMT_1555, VIDEO_FMT_4444};
  for (VideoFormat f : kAll) {
    VideoPixelFormat o = VideoPixelFormatOf(f);
    bool alpha = (pf.flags & DDPF_ALPHAPIXELS) != 0;
    // Without the alpha flag a_mask is ignored, so masks 0x7C00, 0x03E0 and 0x001F mean 555; with
    // the flag and 0x8000 they mean 1555.
    uint32_t am = alpha ? pf.a_mask : 0;
    if (o.r_mask == pf.r_mask && o.g_mask == pf.g_mask && o.b_mask == pf.b_mask && o.a_mask == am) return f;
  }
  return VIDEO_FMT_NONE;
}

VideoResult VideoEnumTextureFormats(VideoObject* dd, VideoTextureFormatFn fn, void* ctx) {
  if (!dd || !fn) return DDERR_INVALIDPARAMS;
  const VideoSettings& st = settings();
  // Just one solid format is a candidate, matching a 555 screen and otherwise 565.
  VideoFormat solid = st.screen_format == VIDEO_FMT_555 ? VIDEO_FMT_555 : VIDEO_FMT_565;
  VideoFormat list[] = {solid, VIDEO_FMT_1555, VIDEO_FMT_4444};
  for (VideoFormat f : list) {
    if (!format_offered(f)) continue;
    VideoPixelFormat pf = VideoPixelFormatOf(f);
    // A zero return ends the enumeration early, which still counts as success. The description is
    // a local, so the callback must copy what it keeps.
    if (!fn(&pf, ctx)) break;
  }
  return DD_OK;
}
