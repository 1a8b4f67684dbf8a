// The race's art, drawn in RGBA and reduced to stamps.
#include "raceart.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "graphics/stamp.h"
#include "uiart.h"

namespace {

// Paints the race and replay pictures with plain per-pixel tests and saves each as a one-frame
// stamp. The drawing functions return an Rgba canvas, the two Write functions pass it to Save, and
// Save hands the pixels to UiArtFromRgba for palette reduction before writing the file. Nothing is
// anti-aliased here: a pixel is either opaque or left transparent. The returned counts are the
// lengths of the name lists, so a new Save call needs its name added to the matching list.
constexpr float kPi = 3.14159265f;

// Pixels are packed as 0xRRGGBBAA, the layout UiArtFromRgba unpacks. The canvas starts as zeros,
// so whatever is not painted has alpha 0 and stays transparent.
struct Rgba {
  int w, h;
  std::vector<uint32_t> px;
  Rgba(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_, 0) {}
  // Components are shifted in without masking, so r, g and b must lie within 0 to 255 or they
  // would spill into the next channel. Points off the canvas are dropped.
  void Put(int x, int y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    px[(size_t)y * w + x] = (uint32_t)r << 24 | (uint32_t)g << 16 | (uint32_t)b << 8 | 0xFFu;  // RGBA
  }
  // x2 and y2 are exclusive, so (0, y, w, y + 1) paints one full row, and an empty or reversed
  // range paints nothing.
  void Rect(int x1, int y1, int x2, int y2, int r, int g, int b) {
    for (int y = y1; y < y2; y++)
      for (int x = x1; x < x2; x++) Put(x, y, r, g, b);
  }
  void Frame(int x1, int y1, int x2, int y2, int r, int g, int b) {
    Rect(x1, y1, x2, y1 + 1, r, g, b);
    Rect(x1, y2 - 1, x2, y2, r, g, b);
    Rect(x1, y1, x1 + 1, y2, r, g, b);
    Rect(x2 - 1, y1, x2, y2, r, g, b);
  }
};

void Save(const std::string& path, const Rgba& img, int hx = 0, int hy = 0) {
  std::vector<uint8_t> bytes = UiArtFromRgba({img.px}, img.w, img.h, hx, hy, 0x000000).File();
  FILE* f = fopen(path.c_str(), "wb");
  // The result of fclose counts too, because buffered bytes may fail to reach the disk until then.
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
    fprintf(stderr, "stampbuild: cannot write %s\n", path.c_str());
    exit(1);
  }
}

// A dark panel with a light rim, shaded from top to bottom.
Rgba Panel(int w, int h, int r, int g, int b) {
  Rgba p(w, h);
  for (int y = 0; y < h; y++) {
    float t = (float)y / (float)h;
    // The factor falls from 1.2 in the top row to nearly 0.7 in the bottom one, so a base of 40
    // starts at 48. A base above 212 would overflow its byte in Put.
    p.Rect(0, y, w, y + 1, (int)(r * (1.2f - 0.5f * t)), (int)(g * (1.2f - 0.5f * t)), (int)(b * (1.2f - 0.5f * t)));
  }
  p.Frame(0, 0, w, h, 200, 200, 210);
  p.Frame(1, 1, w - 1, h - 1, 90, 90, 100);
  return p;
}

// The status band: a strip with sunk boxes behind the fields.
Rgba StatusBand() {
  Rgba p = Panel(640, 64, 40, 44, 56);
  const int boxes[][4] = {{12, 10, 205, 53}, {218, 10, 440, 53}, {506, 10, 628, 53}};
  for (auto& b : boxes) {
    p.Rect(b[0], b[1], b[2], b[3], 14, 16, 22);
    p.Frame(b[0], b[1], b[2], b[3], 110, 110, 130);
  }
  return p;
}

// The tachometer: a round dial, ticks from 0 to 8000 turning clockwise.
Rgba Tach() {
  const int n = 128, c = 64;
  Rgba p(n, n);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      float d = std::hypot((float)(x - c), (float)(y - c));
      if (d < 62) p.Put(x, y, 18, 18, 24);
      if (d >= 59 && d < 62) p.Put(x, y, 190, 190, 200);
    }
  for (int k = 0; k <= 16; k++) {
    // The needle's angle for k x 500 of engine speed.
    float a = (float)k * 500 * 0.00066322513f - 0.27925268f;
    // Angle 0 points straight down, since y grows downwards, and larger angles turn through left
    // and then up. At k = 0 the angle is about -0.28 and the tick's outer end lands near (80,
    // 119); at k = 16 it is about 5.03, near (118, 82).
    float sx = -std::sin(a), sy = std::cos(a);
    int len = k % 2 == 0 ? 10 : 5;
    bool red = k >= 14;
    for (int i = 0; i < len; i++)
      for (int w = -1; w <= 1; w++)
        p.Put(c + (int)std::lround(sx * (float)(57 - i) + w * sy * 0.5f),
              c + (int)std::lround(sy * (float)(57 - i) - w * sx * 0.5f), red ? 230 : 230, red ? 40 : 230,
              red ? 40 : 230);
  }
  return p;
}

Rgba Award() {
  Rgba p(160, 90);
  for (int y = 0; y < 90; y++)
    for (int x = 0; x < 160; x++) {
      float dx = (float)(x - 80) / 60.0f, dy = (float)(y - 40) / 38.0f;
      // Green follows dy, from about 140 at the top of the oval to 220 at its bottom, which shades
      // the gold.
      if (dx * dx + dy * dy < 1) p.Put(x, y, 230, 180 + (int)(40 * dy), 40);
    }
  p.Rect(60, 76, 100, 88, 150, 110, 30);
  return p;
}

// The integer y / 2 widens the shape by one pixel per side every second row, from x = 8 alone in
// the top two rows to 1..15 in the last. The tip at (8, 0) is also the hot spot given on saving.
Rgba Arrow() {
  Rgba p(16, 16);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      if (std::abs(x - 8) <= y / 2) p.Put(x, y, 240, 220, 60);
  return p;
}

// A transport button: a dark square with light marks drawn by mark(x, y).
template <typename F>
Rgba Transport(F mark) {
  // mark sees coordinates relative to (20, 12), with x from -14 to 13 and y from -8 to 7.
  Rgba p = Panel(40, 24, 30, 34, 44);
  for (int y = 4; y < 20; y++)
    for (int x = 6; x < 34; x++)
      if (mark(x - 20, y - 12)) p.Put(x, y, 230, 230, 240);
  return p;
}

// A triangle 13 pixels long that points along dir: 6 pixels to either side of the axis at its
// base, dir * x = -6, and a single pixel at the tip, dir * x = 6.
bool Tri(int x, int y, int dir) { return dir * x >= -6 && dir * x <= 6 && std::abs(y) * 2 <= 6 - dir * x; }

// The small arrows that step the focus car and the camera.
Rgba Scroller(int dir) {
  Rgba p = Panel(24, 16, 30, 34, 44);
  for (int y = 2; y < 14; y++)
    for (int x = 4; x < 20; x++)
      if (Tri(x - 12, y - 8, dir)) p.Put(x, y, 230, 230, 240);
  return p;
}

// The jog wheel: a ridged disc; the detent a small dot.
Rgba Wheel() {
  Rgba p(48, 48);
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 48; x++) {
      float dx = (float)x - 23.5f, dy = (float)y - 23.5f, r = std::sqrt(dx * dx + dy * dy);
      if (r > 23.5f) continue;
      // The angle is scaled to 0..24, giving 15-degree sectors; the odd ones are 20 levels
      // brighter.
      int ridge = ((int)((std::atan2(dy, dx) + kPi) * 12.0f / kPi) & 1) ? 20 : 0;
      int v = r > 21.0f ? 200 : 70 + ridge;
      p.Put(x, y, v, v, v + 10);
    }
  return p;
}

Rgba Dot() {
  Rgba p(8, 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      if ((x - 3.5f) * (x - 3.5f) + (y - 3.5f) * (y - 3.5f) <= 12.0f) p.Put(x, y, 240, 200, 40);
  return p;
}

// The status bubble of a car: a dark oval with a light rim, the status
// text drawn in its middle.
Rgba Thought() {
  const int w = 124, h = 26;
  Rgba p(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float dx = (x + 0.5f - w / 2.0f) / (w / 2.0f), dy = (y + 0.5f - h / 2.0f) / (h / 2.0f);
      float d = dx * dx + dy * dy;
      // The limits apply to the squared distance, so the rim is about 6.5 pixels thick at the two
      // ends but 1.4 at top and bottom.
      if (d <= 0.80f)
        p.Put(x, y, 30, 34, 60);
      else if (d <= 1.0f)
        p.Put(x, y, 220, 220, 230);
    }
  return p;
}

}  // namespace

const std::vector<std::string>& ReplayArtNames() {
  static const std::vector<std::string> names = {"replback.stp", "rp_rws.stp",  "rp_rw.stp",   "rp_ff.stp",
                                                 "rp_ffe.stp",   "rp_play.stp", "rp_stop.stp", "lscrollr.stp",
                                                 "rscrollr.stp", "jwheel.stp",  "jdetent.stp"};
  return names;
}

int ReplayArtWrite(const std::string& out) {
  Save(out + "/replback.stp", Panel(500, 200, 24, 28, 40));
  // Adding 2 to x moves the triangle's centre to x = -2, so its tip at -8 touches the bar.
  Save(out + "/rp_rws.stp",
       Transport([](int x, int y) { return Tri(x + 2, y, -1) || (x >= -10 && x <= -8 && std::abs(y) <= 6); }));
  Save(out + "/rp_rw.stp", Transport([](int x, int y) { return Tri(x + 5, y, -1) || Tri(x - 5, y, -1); }));
  Save(out + "/rp_ff.stp", Transport([](int x, int y) { return Tri(x + 5, y, 1) || Tri(x - 5, y, 1); }));
  Save(out + "/rp_ffe.stp",
       Transport([](int x, int y) { return Tri(x - 2, y, 1) || (x >= 8 && x <= 10 && std::abs(y) <= 6); }));
  Save(out + "/rp_play.stp", Transport([](int x, int y) { return Tri(x, y, 1); }));
  Save(out + "/rp_stop.stp", Transport([](int x, int y) { return std::abs(x) <= 5 && std::abs(y) <= 5; }));
  Save(out + "/lscrollr.stp", Scroller(-1));
  Save(out + "/rscrollr.stp", Scroller(1));
  Save(out + "/jwheel.stp", Wheel());
  Save(out + "/jdetent.stp", Dot(), 4, 4);
  return (int)ReplayArtNames().size();
}

const std::vector<std::string>& RaceArtNames() {
  static const std::vector<std::string> names = {"load.stp",  "status.stp", "rpm.stp",     "mph.stp",
                                                 "award.stp", "arrow.stp",  "summary.stp", "thought.stp"};
  return names;
}

int RaceArtWrite(const std::string& out) {
  Save(out + "/load.stp", Panel(320, 64, 30, 40, 90));
  Save(out + "/status.stp", StatusBand());
  Save(out + "/rpm.stp", Tach());
  Save(out + "/mph.stp", Panel(48, 20, 20, 20, 28));
  Save(out + "/award.stp", Award());
  Save(out + "/arrow.stp", Arrow(), 8, 0);
  Save(out + "/summary.stp", Panel(340, 240, 20, 24, 40));
  Save(out + "/thought.stp", Thought());
  (void)kPi;
  return (int)RaceArtNames().size();
}
