// The career's stamps, painted in full colour and reduced like the toolkit's art.
#include "careerart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "graphics/stamp.h"
#include "uiart.h"

namespace {

struct Rgb {
  int r, g, b;
};

class Canvas32 {
 public:
  Canvas32(int w, int h) : w(w), h(h), px((size_t)w * h, 0) {}
  void Put(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    px[(size_t)y * w + x] = (uint32_t)std::clamp(c.r, 0, 255) << 24 | (uint32_t)std::clamp(c.g, 0, 255) << 16 |
                            (uint32_t)std::clamp(c.b, 0, 255) << 8 | 255u;
  }
  void Rect(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Put(x, y, c);
  }
  void Frame(int x0, int y0, int x1, int y1, Rgb c) {
    Rect(x0, y0, x1, y0 + 1, c);
    Rect(x0, y1 - 1, x1, y1, c);
    Rect(x0, y0, x0 + 1, y1, c);
    Rect(x1 - 1, y0, x1, y1, c);
  }
  int w, h;
  std::vector<uint32_t> px;
};

Rgb Mix(Rgb a, Rgb b, float t) {
  return {a.r + (int)((b.r - a.r) * t), a.g + (int)((b.g - a.g) * t), a.b + (int)((b.b - a.b) * t)};
}

const Rgb kAmber{255, 176, 40}, kSteel{112, 122, 142}, kDeep{8, 9, 12};

void Save(const std::string& path, const Canvas32& c) {
  std::vector<uint8_t> bytes = UiArtFromRgba({c.px}, c.w, c.h, 0, 0, 0x1A1C23).File();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
    fprintf(stderr, "stampbuild: cannot write %s\n", path.c_str());
    exit(1);
  }
}

// A 640 x 480 backdrop in the menus' look with sunken wells.
Canvas32 Backdrop(std::initializer_list<std::array<int, 4>> wells, Rgb tint) {
  Canvas32 c(640, 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      Rgb v = Mix(Rgb{34 + tint.r, 38 + tint.g, 50 + tint.b}, Rgb{13, 14, 18}, (float)y / 480.0f);
      if ((x + y) % 6 == 0) v = Mix(v, Rgb{255, 255, 255}, 0.03f);
      c.Put(x, y, v);
    }
  for (int y = 0; y < 56; ++y) c.Rect(0, y, 640, y + 1, Mix(Rgb{64, 76, 104}, Rgb{20, 24, 36}, (float)y / 56.0f));
  c.Rect(0, 56, 640, 58, kAmber);
  for (const auto& a : wells) {
    c.Rect(a[0] - 1, a[1] - 1, a[2] + 1, a[3] + 1, Rgb{70, 76, 90});
    c.Rect(a[0], a[1], a[2], a[3], kDeep);
  }
  return c;
}

// A panel of a small dialog: steel bevel around a dark face.
Canvas32 Panel(int w, int h, Rgb face) {
  Canvas32 c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c.Put(x, y, Mix(face, Rgb{face.r / 2, face.g / 2, face.b / 2}, (float)y / (float)h));
  c.Frame(0, 0, w, h, Rgb{20, 22, 28});
  c.Frame(1, 1, w - 1, h - 1, Mix(kSteel, Rgb{200, 206, 220}, 0.6f));
  c.Frame(3, 3, w - 3, h - 3, kAmber);
  return c;
}

// An upgrade picture: a simple part drawn as rings and bars, one per name.
Canvas32 PartPicture(unsigned seed) {
  Canvas32 c(140, 84);
  c.Rect(0, 0, 140, 84, Rgb{24, 26, 32});
  c.Frame(0, 0, 140, 84, kSteel);
  float cx = 70, cy = 42;
  for (int y = 0; y < 84; ++y)
    for (int x = 0; x < 140; ++x) {
      float dx = (x - cx) / (18.0f + seed % 5 * 4), dy = (y - cy) / (14.0f + seed % 3 * 5);
      float r = std::sqrt(dx * dx + dy * dy);
      if (r < 1.0f && r > 0.55f) c.Put(x, y, Mix(Rgb{150, 160, 180}, Rgb{230, 232, 240}, 1.0f - r));
      if (std::fabs(y - cy) < 3 && (x < cx - 30 || x > cx + 30) && x > 8 && x < 132) c.Put(x, y, kAmber);
    }
  return c;
}

}  // namespace

const std::vector<std::string>& CareerArtNames() {
  static const std::vector<std::string> names = {
      "funds.stp",    "license.stp",  "chooser.stp", "career.stp",   "calendar.stp", "seaswin.stp",  "seascert.stp",
      "credit.stp",   "shop.stp",     "catalog.stp", "umuffler.stp", "uair.stp",     "uexhaust.stp", "uheaders.stp",
      "uthrottl.stp", "umodule.stp",  "uhead.stp",   "urocker.stp",  "ucam.stp",     "uinject.stp",  "urearend.stp",
      "ucratio.stp",  "uswaybar.stp", "ubush.stp",   "ushocks.stp",  "utire1.stp",   "utire2.stp"};
  return names;
}

int CareerArtWrite(const std::string& out) {
  auto put = [&](const char* name, const Canvas32& c) { Save(out + "/" + name, c); };
  Canvas32 funds(320, 30);
  funds.Rect(0, 0, 320, 30, Rgb{16, 18, 24});
  funds.Frame(0, 0, 320, 30, kSteel);
  funds.Rect(2, 27, 318, 28, kAmber);
  put("funds.stp", funds);
  Canvas32 card = Panel(120, 70, Rgb{52, 60, 84});
  card.Rect(8, 10, 40, 50, Rgb{150, 156, 170});
  put("license.stp", card);
  put("chooser.stp", Backdrop({{313, 193, 478, 327}}, Rgb{0, 0, 0}));
  put("career.stp", Backdrop({{187, 193, 352, 327}}, Rgb{0, 4, 0}));
  put("calendar.stp", Backdrop({{50, 120, 570, 410}}, Rgb{0, 0, 6}));
  put("shop.stp", Backdrop({{40, 95, 460, 365}}, Rgb{6, 0, 0}));
  put("catalog.stp", Backdrop({{45, 90, 580, 375}}, Rgb{6, 2, 0}));
  // The champion screen centres its two labels on x 145 in the band from
  // y 366 to 427; the well holds that band with room either side.
  Canvas32 win = Backdrop({{25, 366, 265, 427}}, Rgb{10, 8, 0});
  for (int i = 0; i < 8; ++i)
    win.Rect(280 + i * 10, 120 - i * 6, 290 + i * 10, 300, Mix(kAmber, Rgb{255, 240, 160}, i / 8.0f));
  put("seaswin.stp", win);
  // A dark face: the certificate's texts are white.
  Canvas32 cert = Panel(320, 249, Rgb{44, 52, 86});
  cert.Frame(10, 10, 310, 239, Rgb{200, 160, 70});
  put("seascert.stp", cert);
  // A dark face for the white texts; light rules under the payee, the
  // amount in words and the memo (their baselines are at y 87, 105 and
  // 154), clear of the letters' descents.
  const Rgb rule{150, 176, 156};
  Canvas32 cheque = Panel(502, 187, Rgb{40, 66, 54});
  cheque.Rect(30, 91, 410, 92, rule);
  cheque.Rect(30, 109, 410, 110, rule);
  cheque.Rect(50, 158, 330, 159, rule);
  cheque.Frame(420, 72, 490, 100, rule);
  put("credit.stp", cheque);
  unsigned seed = 1;
  for (const char* n : {"umuffler.stp", "uair.stp", "uexhaust.stp", "uheaders.stp", "uthrottl.stp", "umodule.stp",
                        "uhead.stp", "urocker.stp", "ucam.stp", "uinject.stp", "urearend.stp", "ucratio.stp",
                        "uswaybar.stp", "ubush.stp", "ushocks.stp", "utire1.stp", "utire2.stp"})
    put(n, PartPicture(seed++));
  return (int)CareerArtNames().size();
}
