// The front end's stamps, painted in full colour here and reduced by the
// toolkit's art reduction. Same look as the toolkit: charcoal, steel and amber.
#include "menuart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "graphics/font.h"
#include "graphics/font_local.h"
#include "graphics/stamp.h"
#include "graphics/stamp_local.h"
#include "tools/trackgen/trackgen.h"
#include "uiart.h"
#include "useful/hash.h"

namespace {

constexpr float kPi = 3.14159265f;

// Channels run from 0 to 255 as floats, so repeated mixes keep their fractions; rounding to bytes
// happens only in Pic::Put.
struct C {
  float r, g, b;
};
// A t of 0 gives a and 1 gives b. It isn't clamped here, so callers keep t within that range.
C Mix(C a, C b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

const C kAmber{255, 176, 40}, kSteel{112, 122, 142}, kCharcoal{26, 28, 35}, kNight{13, 14, 18};

// An RGBA canvas, row by row from the top, each pixel packed as red, green, blue, alpha from the
// high byte down. It starts fully transparent, so whatever a painter leaves untouched keeps alpha
// 0. The px vector is handed over as one frame of a stamp.
class Pic {
 public:
  Pic(int w, int h) : w(w), h(h), px((size_t)w * h, 0) {}
  void Put(int x, int y, C c, float a = 1.0f) {
    // Points outside the canvas are dropped, so shapes may overhang the edges without clipping
    // themselves.
    if (x < 0 || y < 0 || x >= w || y >= h || a <= 0.0f) return;
    uint32_t& p = px[(size_t)y * w + x];
    C old{(float)(p >> 24 & 255), (float)(p >> 16 & 255), (float)(p >> 8 & 255)};
    float oa = (float)(p & 255) / 255.0f;
    // An untouched pixel takes the new colour unmixed; blending it with the stored zero would
    // darken soft edges. Only the alpha then records the partial cover.
    C n = oa > 0.0f ? Mix(old, c, std::min(a, 1.0f)) : c;
    // Cover accumulates: painting at 0.5 over a pixel of alpha 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
    float na = std::min(1.0f, a + oa * (1.0f - a));
    auto q = [](float v) { return (uint32_t)std::clamp((int)(v + 0.5f), 0, 255); };
    p = q(n.r) << 24 | q(n.g) << 16 | q(n.b) << 8 | q(na * 255.0f);
  }
  // The right and bottom edges are exclusive, so adjoining rectangles share no pixels and a
  // reversed or empty range paints nothing.
  void Rect(int x0, int y0, int x1, int y1, C c, float a = 1.0f) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) Put(x, y, c, a);
  }
  void Fill(const std::function<C(int, int)>& sh) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Put(x, y, sh(x, y));
  }
  // A round brush stroke from a to b.
  void Stroke(float ax, float ay, float bx, float by, float width, C c) {
    // The box grows by a full width on each side, which covers the brush's soft reach of width / 2
    // + 0.5 for widths of 1 and up.
    int x0 = (int)std::floor(std::min(ax, bx) - width), x1 = (int)std::ceil(std::max(ax, bx) + width);
    int y0 = (int)std::floor(std::min(ay, by) - width), y1 = (int)std::ceil(std::max(ay, by) + width);
    float dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        float px_ = (float)x + 0.5f, py_ = (float)y + 0.5f;
        // The pixel centre is projected on the segment and held between its ends, which gives the
        // round caps. When both ends coincide t stays 0, so the stroke becomes a dot and nothing
        // is divided by zero.
        float t = l2 > 0 ? std::clamp(((px_ - ax) * dx + (py_ - ay) * dy) / l2, 0.0f, 1.0f) : 0.0f;
        float ex = ax + t * dx - px_, ey = ay + t * dy - py_;
        float d = std::sqrt(ex * ex + ey * ey);
        // The edge fades over one pixel: a width of 3 covers fully up to distance 1 and not at all
        // from distance 2.
        float cover = std::clamp(width * 0.5f - d + 0.5f, 0.0f, 1.0f);
        if (cover > 0.0f) Put(x, y, c, cover);
      }
  }
  void Disc(float cx, float cy, float r, C c) {
    for (int y = (int)(cy - r - 1); y <= (int)(cy + r + 1); ++y)
      for (int x = (int)(cx - r - 1); x <= (int)(cx + r + 1); ++x) {
        float d = std::hypot((float)x + 0.5f - cx, (float)y + 0.5f - cy);
        // Same one-pixel fade as in Stroke, with half cover exactly at distance r.
        float cover = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
        if (cover > 0.0f) Put(x, y, c, cover);
      }
  }
  // Text of the 8 x 8 glyphs at `scale`, with a shadow.
  void Text(int x, int y, const char* s, int scale, C top, C bottom, bool shadow = true) {
    // The whole shadow goes down in pass 0, before any letter, so one glyph's shadow can't fall on
    // its neighbour. Without a shadow the loop starts at pass 1.
    for (int pass = shadow ? 0 : 1; pass < 2; ++pass)
      for (int i = 0; s[i]; ++i) {
        // Bytes of 128 and up are shown as '#', which keeps the lookup within ASCII.
        const uint8_t* g = gxDebugGlyph((unsigned char)s[i] < 128 ? s[i] : '#');
        for (int r = 0; r < 8; ++r)
          for (int k = 0; k < 8; ++k)
            if (g[r] & (0x80 >> k)) {
              C c = pass ? Mix(top, bottom, (float)r / 7.0f) : C{0, 0, 0};
              // The shadow's shift grows with the letters: 3 pixels at scale 5, 2 at scale 3.
              int o = pass ? 0 : scale / 2 + 1;
              Rect(x + (i * 8 + k) * scale + o, y + r * scale + o, x + (i * 8 + k + 1) * scale + o,
                   y + (r + 1) * scale + o, c, pass ? 1.0f : 0.6f);
            }
      }
  }
  int w, h;
  std::vector<uint32_t> px;
};

void Save(const std::string& path, const StampWriter& s) {
  std::vector<uint8_t> bytes = s.File();
  FILE* f = fopen(path.c_str(), "wb");
  // The result of fclose counts as well, because buffered bytes may fail to reach the disk only
  // then. Any failure ends the whole tool with status 1, so callers need no check.
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
    fprintf(stderr, "stampbuild: cannot write %s\n", path.c_str());
    exit(1);
  }
}

// Wraps one picture as a list of a single frame; stamps with several frames call UiArtFromRgba
// directly with the same last argument.
StampWriter One(const Pic& p, uint32_t matte = 0x1A1C23) { return UiArtFromRgba({p.px}, p.w, p.h, 0, 0, matte); }

// A backdrop: charcoal weave darkening downwards, a steel title band with an
// amber stripe, and sunken areas.
Pic Backdrop(const std::vector<std::array<int, 4>>& wells) {
  Pic p(640, 480);
  p.Fill([](int x, int y) {
    C c = Mix(C{34, 38, 50}, kNight, (float)y / 480.0f);
    // Lightens each sixth diagonal by 3 percent, which makes the weave.
    if (((x + y) % 6) == 0) c = Mix(c, C{255, 255, 255}, 0.03f);
    return c;
  });
  for (int y = 0; y < 56; ++y) p.Rect(0, y, 640, y + 1, Mix(C{64, 76, 104}, C{20, 24, 36}, (float)y / 56.0f));
  p.Rect(0, 56, 640, 58, kAmber);
  p.Rect(0, 58, 640, 59, C{104, 66, 14});
  for (const auto& a : wells) {
    // The rim is a rectangle one pixel larger on each side, and the dark well then covers all but
    // its edge. Wells are given as left, top, right, bottom with the last two exclusive: {25, 82,
    // 204, 223} is 179 x 141, the size of a view.
    p.Rect(a[0] - 1, a[1] - 1, a[2] + 1, a[3] + 1, C{70, 76, 90});
    p.Rect(a[0], a[1], a[2], a[3], C{8, 9, 12});
  }
  return p;
}

// The frame of a 179 x 141 view: a thin steel bevel, the inside transparent.
Pic ViewFrame() {
  Pic p(179, 141);
  // Four nested one-pixel rings, dark outermost and innermost with two steel tones between.
  // Nothing paints inside them, so the middle keeps alpha 0.
  for (int i = 0; i < 4; ++i) {
    C c = i == 0 || i == 3 ? C{20, 22, 28} : Mix(kSteel, C{200, 206, 220}, i == 1 ? 0.6f : 0.1f);
    p.Rect(i, i, 179 - i, i + 1, c);
    p.Rect(i, 140 - i, 179 - i, 141 - i, c);
    p.Rect(i, i, i + 1, 141 - i, c);
    p.Rect(178 - i, i, 179 - i, 141 - i, c);
  }
  return p;
}

// A step button, 44 x 22: a chevron, normal and pressed frames.
std::vector<std::vector<uint32_t>> StepButton(int dir) {
  std::vector<std::vector<uint32_t>> frames;
  // Frame 0 is the normal button and frame 1 the pressed one.
  for (int pressed = 0; pressed < 2; ++pressed) {
    Pic p(44, 22);
    p.Rect(0, 0, 44, 22, C{70, 76, 90});
    for (int y = 1; y < 21; ++y)
      p.Rect(1, y, 43, y + 1,
             pressed ? Mix(C{20, 22, 28}, C{44, 48, 58}, y / 20.0f) : Mix(C{86, 92, 108}, C{38, 42, 52}, y / 20.0f));
    // Pressing moves the chevron one pixel right and down, so the button seems to sink.
    float o = pressed ? 1.0f : 0.0f, cx = 22 + o, cy = 11 + o;
    C c = pressed ? kAmber : C{220, 224, 232};
    float s = (float)dir;
    // The tip lies at cx - 4 * s, so a dir of 1 points left and -1 points right.
    p.Stroke(cx + 4 * s, cy - 6, cx - 4 * s, cy, 3.0f, c);
    p.Stroke(cx - 4 * s, cy, cx + 4 * s, cy + 6, 3.0f, c);
    frames.push_back(p.px);
  }
  return frames;
}

// The lobby's player status icons, one frame per status: 0 joined (an open
// ring), 1 approved (a tick), 2 car chosen (a car's side), 3 unused, 4 ready
// to race (every car fetched: an arrow), 5 synchronised (a clock hand), 6 go
// (a flag), each on its own colour.
std::vector<std::vector<uint32_t>> StatusIcons() {
  std::vector<std::vector<uint32_t>> frames;
  const C white{240, 242, 246};
  // Indexed by status, as are the frames, so a new status needs an entry here and a higher loop
  // limit.
  const C face[7] = {{96, 102, 116}, {40, 160, 70},  {230, 150, 30}, {96, 102, 116},
                     {50, 110, 210}, {30, 160, 180}, {30, 190, 60}};
  for (int st = 0; st < 7; ++st) {
    Pic p(12, 12);
    if (st == 0 || st == 3) {
      p.Disc(6, 6, 5.5f, face[st]);
      // The smaller charcoal disc leaves a ring two pixels wide.
      p.Disc(6, 6, 3.5f, kCharcoal);
    } else {
      p.Disc(6, 6, 5.5f, face[st]);
    }
    // Statuses 0 and 3 have no case and stay plain rings.
    switch (st) {
      case 1:
        p.Stroke(3.2f, 6.2f, 5.2f, 8.4f, 1.6f, white);
        p.Stroke(5.2f, 8.4f, 9.0f, 3.6f, 1.6f, white);
        break;
      case 2:
        p.Rect(2, 5, 10, 8, white);
        p.Rect(4, 3, 8, 5, white);
        p.Disc(4, 8.5f, 1.2f, kCharcoal);
        p.Disc(8, 8.5f, 1.2f, kCharcoal);
        break;
      case 4:
        p.Stroke(3, 6, 8.5f, 6, 1.6f, white);
        p.Stroke(6.5f, 3.5f, 9, 6, 1.6f, white);
        p.Stroke(6.5f, 8.5f, 9, 6, 1.6f, white);
        break;
      case 5:
        p.Stroke(6, 6, 6, 2.5f, 1.4f, white);
        p.Stroke(6, 6, 8.8f, 7.5f, 1.4f, white);
        break;
      case 6:
        p.Stroke(3.5f, 2.5f, 3.5f, 10, 1.2f, white);
        p.Rect(4, 3, 9, 7, white);
        break;
    }
    frames.push_back(p.px);
  }
  return frames;
}

uint32_t Hash(const std::string& s) { return Fnv1a32(s.data(), s.size()); }

// A track's preview: its centre line as built, a road on grass seen from
// above (north up) with the start line, fitted below the view's title band.
struct Outline {
  // Empty when the track's description couldn't be read; TrackPreview then paints grass alone.
  std::vector<Point3D> centre;
  bool closed = true;
};

Pic TrackPreview(const std::string& name, const Outline& outline) {
  const std::vector<Point3D>& centre = outline.centre;
  Pic p(179, 141);
  // The tint comes from the name, so a track gets the same grass on every run, and in its preview
  // and its map alike.
  uint32_t h = Hash(name);
  C grass = Mix(C{30, 70, 30}, C{70, 96, 40}, (float)(h % 100) / 100.0f);
  p.Fill([&](int x, int y) {
    // A speckle worked out from the position, not from random numbers, so the output is
    // repeatable. At (1, 1) the sum is 7 + 13 + 1 = 21, and 21 % 11 = 10 gives n = 10 / 11.
    float n = (float)((x * 7 + y * 13 + (x * y) % 17) % 11) / 11.0f;
    return Mix(grass, Mix(grass, C{0, 0, 0}, 0.4f), n * 0.5f);
  });
  // Needed before the code below, which reads the first point and draws at least one segment.
  if (centre.size() < 2) return p;
  float x0 = centre[0].x, x1 = x0, z0 = centre[0].z, z1 = z0;
  for (const Point3D& c : centre)
    x0 = std::min(x0, c.x), x1 = std::max(x1, c.x), z0 = std::min(z0, c.z), z1 = std::max(z1, c.z);
  const float left = 14, right = 165, top = 28, bottom = 122;
  // The smaller of the two scales keeps the track's proportions: an extent of 1000 by 400 gives
  // min(0.151, 0.235) = 0.151. The floor of 1 avoids dividing by zero when a track has no extent
  // along one axis.
  float scale = std::min((right - left) / std::max(x1 - x0, 1.0f), (bottom - top) / std::max(z1 - z0, 1.0f));
  // Puts the middle of the track's bounds at the middle of the box. The z term is added here and
  // subtracted in at(), because picture rows grow downwards while greater z must lie higher.
  float ox = (left + right) / 2 - (x0 + x1) / 2 * scale, oy = (top + bottom) / 2 + (z0 + z1) / 2 * scale;
  // The index wraps, so on a closed track the last segment leads back to the first point.
  auto at = [&](size_t i, float* x, float* y) {
    const Point3D& c = centre[i % centre.size()];
    *x = ox + c.x * scale;
    *y = oy - c.z * scale;
  };
  // An open track has one segment fewer, leaving its two ends unjoined.
  size_t n = centre.size(), segs = outline.closed ? n : n - 1;
  // Each pass runs over the whole track before the next: red edge, grey surface, then centre
  // dashes. Drawn segment by segment, the edge of one would cut across the surface of the one
  // before.
  for (int pass = 0; pass < 3; ++pass) {
    float width = pass == 0 ? 9.0f : pass == 1 ? 6.5f : 1.0f;
    C c = pass == 0 ? C{200, 40, 30} : pass == 1 ? C{72, 72, 78} : C{210, 210, 210};
    for (size_t i = 0; i < segs; ++i) {
      // Three segments drawn, three skipped, so the dash length follows the spacing of the points.
      if (pass == 2 && (i / 3) % 2) continue;
      float ax, ay, bx, by;
      at(i, &ax, &ay);
      at(i + 1, &bx, &by);
      p.Stroke(ax, ay, bx, by, width, c);
    }
  }
  // The start line across the road at the first point.
  float sx, sy, nx, ny;
  at(0, &sx, &sy);
  at(1, &nx, &ny);
  // The floor keeps the division valid when the first two points coincide.
  float dx = nx - sx, dy = ny - sy, l = std::max(std::sqrt(dx * dx + dy * dy), 1e-3f);
  // (-dy, dx) / l is the unit vector across the road. The line reaches 6 pixels to each side, past
  // the road's half width of 4.5.
  p.Stroke(sx - dy / l * 6, sy + dx / l * 6, sx + dy / l * 6, sy - dx / l * 6, 2.0f, C{250, 250, 250});
  return p;
}

Pic EmptyTrack() {
  Pic p(179, 141);
  p.Fill([](int x, int y) { return Mix(C{20, 22, 28}, C{8, 9, 12}, (float)y / 141.0f); });
  // At scale 3 the glyph cell is 24 pixels wide, so starting at x 77 centres it in the 179.
  p.Text(77, 60, "?", 3, C{120, 126, 140}, C{60, 64, 74});
  return p;
}

// A stopwatch of about 100 x 110.
Pic Clock() {
  Pic p(104, 112);
  p.Rect(44, 0, 60, 10, kSteel);
  p.Rect(40, 8, 64, 14, C{150, 156, 170});
  p.Disc(52, 62, 48, C{150, 156, 170});
  p.Disc(52, 62, 43, C{235, 236, 230});
  for (int i = 0; i < 12; ++i) {
    // Angle 0 points straight up and grows clockwise, hence sine for x and minus cosine for y.
    // Every third mark is thicker.
    float a = 2 * kPi * i / 12;
    p.Stroke(52 + 36 * std::sin(a), 62 - 36 * std::cos(a), 52 + 41 * std::sin(a), 62 - 41 * std::cos(a),
             i % 3 ? 1.5f : 3.0f, C{30, 30, 34});
  }
  p.Stroke(52, 62, 52 + 30 * std::sin(1.1f), 62 - 30 * std::cos(1.1f), 2.5f, C{200, 30, 20});
  p.Disc(52, 62, 4, C{30, 30, 34});
  return p;
}

// A pack of cars from behind on a road towards the horizon.
Pic ThePack() {
  Pic p(179, 141);
  p.Fill([](int x, int y) {
    if (y < 60) return Mix(C{40, 60, 110}, C{200, 150, 90}, (float)y / 60.0f);
    // The road's half width grows from 8 at the horizon, y 60, to almost 88 at the bottom row,
    // nearly filling the picture.
    float d = (float)(y - 60) / 81.0f, half = 8 + d * 80, off = std::fabs((float)x - 89.5f);
    if (off < half) return Mix(C{60, 60, 66}, C{90, 90, 96}, d);
    return Mix(C{30, 60, 30}, C{50, 90, 40}, d);
  });
  const C colours[] = {{200, 30, 30}, {30, 90, 200}, {230, 200, 40}, {240, 240, 240}, {40, 160, 60}, {240, 120, 20}};
  struct Car {
    // x is the car's middle, y the bottom of its body, and s its size, 1 being a body 34 wide and
    // 16 high.
    float x, y, s;
  } cars[] = {{89, 66, 0.3f}, {76, 72, 0.4f}, {102, 76, 0.45f}, {70, 86, 0.6f}, {108, 92, 0.7f}, {89, 108, 1.0f}};
  // The cars are listed from far to near, so nearer ones paint over those behind.
  for (int i = 0; i < 6; ++i) {
    const Car& c = cars[i];
    float w = 34 * c.s, hh = 16 * c.s;
    p.Rect((int)(c.x - w / 2), (int)(c.y - hh), (int)(c.x + w / 2), (int)c.y, colours[i]);
    p.Rect((int)(c.x - w / 3), (int)(c.y - hh * 1.6f), (int)(c.x + w / 3), (int)(c.y - hh),
           Mix(colours[i], C{0, 0, 0}, 0.3f));
    // The tyres end two pixels below the body.
    p.Rect((int)(c.x - w / 2), (int)(c.y - hh * 0.4f), (int)(c.x - w / 2 + w * 0.2f), (int)c.y + 2, C{10, 10, 10});
    p.Rect((int)(c.x + w / 2 - w * 0.2f), (int)(c.y - hh * 0.4f), (int)(c.x + w / 2), (int)c.y + 2, C{10, 10, 10});
    p.Rect((int)(c.x - w / 2 + 2), (int)(c.y - hh * 0.7f), (int)(c.x - w / 2 + 2 + w * 0.15f), (int)(c.y - hh * 0.5f),
           C{255, 40, 30});
    p.Rect((int)(c.x + w / 2 - 2 - w * 0.15f), (int)(c.y - hh * 0.7f), (int)(c.x + w / 2 - 2), (int)(c.y - hh * 0.5f),
           C{255, 40, 30});
  }
  return p;
}

// The game's title.
Pic Title() {
  Pic p(420, 52);
  // Five letters at scale 5 take 200 pixels, which leaves a gap of 14 before the second word.
  p.Text(0, 0, "ZORVO", 5, C{255, 220, 120}, C{230, 130, 20});
  p.Text(214, 14, "RACING", 3, C{220, 224, 232}, C{120, 126, 140});
  p.Rect(214, 44, 414, 47, kAmber);
  return p;
}

// The plate behind the player's name.
Pic NamePlate() {
  Pic p(128, 22);
  p.Rect(0, 0, 128, 22, C{70, 76, 90});
  p.Rect(1, 1, 127, 21, C{4, 4, 6});
  p.Rect(2, 2, 126, 20, C{10, 12, 16});
  return p;
}

// The starting grid beside the grid of cars: two staggered rows of boxes.
Pic Grid() {
  Pic p(90, 250);
  p.Fill([](int x, int y) { return Mix(C{60, 60, 66}, C{40, 40, 46}, (float)y / 250.0f); });
  for (int i = 0; i < 8; ++i) {
    // Even boxes stand left and odd ones right, each 29 rows below the last; the eighth starts at
    // 217 and ends at 233, inside the 250.
    int y = 14 + i * 29, x = i % 2 ? 48 : 10;
    p.Rect(x, y, x + 32, y + 2, C{230, 230, 230});
    p.Rect(x, y, x + 2, y + 16, C{230, 230, 230});
    p.Rect(x + 30, y, x + 32, y + 16, C{230, 230, 230});
  }
  return p;
}

// The pre-race screen's map of a track: its preview on a dark panel.
Pic TrackMap(const std::string& name, const Outline& outline) {
  Pic p(260, 230);
  Pic t = TrackPreview(name, outline);
  p.Fill([](int x, int y) { return Mix(C{20, 24, 30}, C{10, 12, 16}, (float)y / 230.0f); });
  for (int y = 0; y < 141; ++y)
    for (int x = 0; x < 179; ++x) {
      // The 179 here and in the loops must match the width of the picture TrackPreview returns.
      uint32_t v = t.px[(size_t)y * 179 + x];
      // Alpha can be dropped because the preview's Fill makes all its pixels opaque.
      p.Put(40 + x, 44 + y, C{(float)(v >> 24 & 255), (float)(v >> 16 & 255), (float)(v >> 8 & 255)});
    }
  return p;
}

// Each name serves as the description's file name and as the stem of two stamps. The map stamp's
// name is added to the list by MenuArtNames, but the plain one must also be entered there by hand.
const char* const kTracks[] = {"bemidji", "heaven", "uptown", "hastings", "limbo",
                               "dundas",  "nfield", "kenyon", "hell"};

// A track's centre line from its description in the folder (none when it
// cannot be read).
Outline OutlineOf(const std::string& dir, const std::string& name) {
  std::string text, err;
  if (FILE* f = fopen((dir + "/" + name + ".txt").c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
  }
  TrackDesc d;
  // An unreadable file and an empty one are treated alike. Either way, or when parsing fails, the
  // message goes to stderr and the run continues with an empty outline, so the track's stamps are
  // still written.
  if (text.empty() || !TrackParse(text, &d, &err)) {
    fprintf(stderr, "stampbuild: track %s: %s\n", name.c_str(), text.empty() ? "no description" : err.c_str());
    return {};
  }
  return Outline{TrackCentreLine(d), d.closed};
}

}  // namespace

const std::vector<std::string>& MenuArtNames() {
  static const std::vector<std::string> names = {
      "t_main.stp",  "rsetup.stp", "postrace.stp", "player.stp",   "carfrm.stp", "emptytrk.stp",
      "prev.stp",    "next.stp",   "clock.stp",    "thepack.stp",  "grid.stp",   "trackmap.stp",
      "bemidji.stp", "heaven.stp", "uptown.stp",   "hastings.stp", "limbo.stp",  "dundas.stp",
      "nfield.stp",  "kenyon.stp", "hell.stp",     "multi_s.stp"};
  // Built once, on the first call: the 22 fixed names followed by one map name for each of the
  // nine tracks, 31 in all.
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v = names;
    for (const char* t : kTracks) v.push_back(std::string(t) + "map.stp");
    return v;
  }();
  return all;
}

// The result is the length of the name list, not a tally of the writes, so a stamp added here must
// be added to MenuArtNames too. A failed write never returns, as Save ends the tool.
int MenuArtWrite(const std::string& out, const std::string& tracks_dir) {
  auto put = [&](const char* name, const StampWriter& w) { Save(out + "/" + name, w); };
  put("t_main.stp", One(Title()));
  // The single-race backdrop: three view wells and the settings well.
  put("rsetup.stp", One(Backdrop({{25, 82, 204, 223}, {230, 82, 409, 223}, {436, 82, 615, 223}, {20, 300, 620, 400}})));
  put("postrace.stp", One(Backdrop({{19, 84, 341, 394}, {380, 100, 604, 394}})));
  put("player.stp", One(NamePlate()));
  put("carfrm.stp", One(ViewFrame()));
  put("emptytrk.stp", One(EmptyTrack()));
  put("prev.stp", UiArtFromRgba(StepButton(1), 44, 22, 0, 0, 0x1A1C23));
  put("next.stp", UiArtFromRgba(StepButton(-1), 44, 22, 0, 0, 0x1A1C23));
  put("clock.stp", One(Clock()));
  put("multi_s.stp", UiArtFromRgba(StatusIcons(), 12, 12, 0, 0, 0x1A1C23));
  put("thepack.stp", One(ThePack()));
  put("grid.stp", One(Grid()));
  // With an empty outline this gives the dark panel with plain grass and no road.
  put("trackmap.stp", One(TrackMap("map", {})));
  for (const char* t : kTracks) {
    // Read once per track and shared by the preview and the map, so both show the same line and a
    // bad description is reported once.
    Outline outline = OutlineOf(tracks_dir, t);
    put((std::string(t) + ".stp").c_str(), One(TrackPreview(t, outline)));
    put((std::string(t) + "map.stp").c_str(), One(TrackMap(t, outline)));
  }
  return (int)MenuArtNames().size();
}
