// Video stand-in settings: given by the caller or read from ZORVO_VIDEO,
// including the faults they inject into lock and flip.
#include "platform/video_internal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Keeps one shared set of options that the video code reads through settings(). They come whole
// from a caller through VideoSetSettings, or from the environment on the first read, where
// VideoParseSettings applies them word by word. Two of them are live state: injected() uses up
// lose_next and still_drawing as it turns them into error results for lock and flip.
VideoSettings g_settings;
bool g_settings_given = false;
bool g_env_read = false;

bool parse_u32(const char* s, uint32_t* out) {
  if (!*s) return false;
  char* end = nullptr;
  // Base 0 takes decimal, 0x hex and a leading 0 as octal, so "010" reads as 8.
  unsigned long long v = strtoull(s, &end, 0);
  // Trailing characters are refused. A number too long for strtoull comes back as its maximum,
  // which the 32-bit limit refuses as well.
  if (*end || v > 0xFFFFFFFFull) return false;
  *out = (uint32_t)v;
  return true;
}

}  // namespace

namespace video_internal {

VideoSettings& settings() {
  // Settings given by a caller keep the environment from being read here at all.
  if (!g_settings_given && !g_env_read) VideoSettingsFromEnv();
  return g_settings;
}

// The injected one-shot failures of lock and flip.
VideoResult injected(VideoObject* dd) {
  VideoSettings& st = settings();
  // A pending loss goes first and leaves the still_drawing count alone for that call.
  if (st.lose_next) {
    st.lose_next = false;
    if (dd) VideoLoseSurfaces(dd);
    return DDERR_SURFACELOST;
  }
  if (st.still_drawing > 0) {
    // With still_drawing at 3, three calls fail and the fourth gets through.
    --st.still_drawing;
    return DDERR_WASSTILLDRAWING;
  }
  return DD_OK;
}

}  // namespace video_internal

VideoSettings& VideoGetSettings() { return video_internal::settings(); }

void VideoSetSettings(const VideoSettings& s) {
  g_settings = s;
  g_settings_given = true;
}

bool VideoParseSettings(const char* text, VideoSettings* s) {
  if (!text) return true;
  std::string all(text);
  size_t pos = 0;
  bool ok = true;
  // The last word leaves pos at size + 1, which ends the loop: "a,b" steps through 0, 2 and 4. An
  // empty word, as after a trailing comma, is skipped.
  while (pos <= all.size()) {
    size_t comma = all.find(',', pos);
    if (comma == std::string::npos) comma = all.size();
    std::string word = all.substr(pos, comma - pos);
    pos = comma + 1;
    while (!word.empty() && word.front() == ' ') word.erase(word.begin());
    while (!word.empty() && word.back() == ' ') word.pop_back();
    if (word.empty()) continue;
    std::string key = word, val;
    size_t eq = word.find('=');
    if (eq != std::string::npos) {
      key = word.substr(0, eq);
      val = word.substr(eq + 1);
    }
    uint32_t n = 0;
    // A missing or malformed number leaves has_num false, so a key that needs one falls through to
    // the unknown case.
    bool has_num = eq != std::string::npos && parse_u32(val.c_str(), &n);
    // Flag words count by being present, and no word switches one off again.
    if (key == "no3d")
      s->no_3d = true;
    else if (key == "noexclusive")
      s->refuse_exclusive = true;
    else if (key == "nozbuffer")
      s->fail_zbuffer = true;
    else if (key == "zsysmem")
      s->zbuffer_in_system_memory = true;
    else if (key == "nosolid")
      s->no_solid_format = true;
    else if (key == "noalpha")
      s->no_alpha_format = true;
    else if (key == "notransparent")
      s->no_transparent_format = true;
    else if (key == "nomip")
      s->no_mipmap = true;
    else if (key == "555")
      s->screen_format = VIDEO_FMT_555;
    else if (key == "565")
      s->screen_format = VIDEO_FMT_565;
    else if (key == "lose")
      s->lose_next = true;
    else if (key == "nosetmode")
      s->fail_set_mode = true;
    else if (key == "notriple")
      s->fail_triple = true;
    else if (key == "noprimary")
      s->fail_primary = true;
    else if (key == "noobject")
      s->fail_object = true;
    else if (key == "nodevice")
      s->fail_device = true;
    else if (key == "headless")
      s->headless = true;
    else if (key == "windowed")
      s->windowed = true;
    else if (key == "nodirect")
      s->no_direct = true;
    else if (key == "menufps" && has_num && n <= 1000)
      s->menu_fps = (int)n;
    else if (key == "threads" && has_num && n <= 16)
      s->raster_threads = (int)n;
    else if (key == "lanes" && has_num && (n == 1 || n == 8 || n == 16))
      s->raster_lanes = (int)n;
    else if (key == "fetch" && val == "gather")
      s->raster_fetch = 1;
    else if (key == "fetch" && val == "loads")
      s->raster_fetch = 2;
    else if (key == "blend" && has_num && n <= 2)
      s->blend_level = (int)n;
    else if (key == "pitchpad" && has_num && n <= 4096)
      s->pitch_pad = (int)n;
    else if (key == "vram" && has_num)
      s->vidmem_total = n;
    else if (key == "localtex" && has_num)
      s->local_texture_free = n;
    else if (key == "nonlocaltex" && has_num)
      s->nonlocal_texture_free = n;
    else if (key == "texmem" && has_num)
      s->texture_budget = n;
    else if (key == "stilldrawing" && has_num && n <= 1000)
      s->still_drawing = (int)n;
    else
      ok = false;
  }
  // False only reports a bad word; the good words before and after it have already been applied.
  return ok;
}

void VideoSettingsFromEnv() {
  // Set even when the variable is absent, so settings() does not look again.
  g_env_read = true;
  const char* e = getenv("ZORVO_VIDEO");
  if (e && !VideoParseSettings(e, &g_settings))
    fprintf(stderr, "video: ZORVO_VIDEO has an unknown setting: %.160s\n", e);
}
