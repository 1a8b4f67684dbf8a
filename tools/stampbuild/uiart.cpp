// The UI toolkit's stamps, painted here in full colour with anti-aliased
// shapes and reduced to each stamp's 256-colour palette.
//
// The look: charcoal panels with a steel title band and an amber stripe;
// graphite buttons whose faces sit around the toolkit's dark grey (the blend
// colour of their text), an amber rim under the mouse and a sunken face
// while pressed; sunken black fields, boxes and troughs.
#include "uiart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "graphics/stamp.h"
#include "graphics/stamp_local.h"

namespace {

// Paints the widgets in floating-point colour with fractional coverage, then reduces each stamp to
// a palette of at most 256 colours. The shape functions take 16 samples per pixel and pass the
// share inside to Img::Blend; the widget functions stack such shapes from back to front, so the
// order of their calls decides what shows. ToStamp turns the finished images of one stamp into
// indexed frames with a common palette. UiArtWrite does this for each widget, and UiArtFromRgba
// sends pixels painted elsewhere through the same reduction.
struct Rgb {
  float r = 0, g = 0, b = 0;
};
// The colour is not multiplied by the coverage; a fresh pixel is black with coverage 0, and Blend
// keeps that black from showing through.
struct Px {
  Rgb c;
  float a = 0;  // coverage 0..1
};

Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Grey(float v) { return {v, v, v}; }
Rgb Col(float r, float g, float b) { return {r, g, b}; }

class Img {
 public:
  Img(int w, int h) : w_(w), h_(h), px_((size_t)w * h) {}
  int w() const { return w_; }
  int h() const { return h_; }
  Px& at(int x, int y) { return px_[(size_t)y * w_ + x]; }
  const Px& at(int x, int y) const { return px_[(size_t)y * w_ + x]; }
  // Paints colour c over a pixel with the given coverage.
  void Blend(int x, int y, Rgb c, float cover) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_ || cover <= 0.0f) return;
    if (cover > 1.0f) cover = 1.0f;
    Px& p = at(x, y);
    // This is the usual "over" rule for colours not multiplied by alpha. On an empty pixel k is 1,
    // so the new colour is taken whole even at low coverage; on an opaque one k equals cover. Half
    // coverage over half coverage gives a = 0.75 and k = 2/3.
    float a = cover + p.a * (1.0f - cover);
    if (a <= 0.0f) return;
    float k = cover / a;
    p.c = Mix(p.c, c, k);
    p.a = a;
  }

 private:
  int w_, h_;
  std::vector<Px> px_;
};

// Coverage (4 x 4 samples) of the rounded rectangle x0..x1, y0..y1 (pixel
// edges) with corner radius r, inset by `in` pixels.
float RoundCover(int px, int py, float x0, float y0, float x1, float y1, float r) {
  // The radius may be at most half the shorter side, because std::clamp needs its lower bound not
  // to exceed the upper one. With radius 0 the clamped point is the sample itself, so the shape is
  // a plain rectangle.
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) {
      float x = (float)px + ((float)sx + 0.5f) / 4.0f, y = (float)py + ((float)sy + 0.5f) / 4.0f;
      if (x < x0 || x > x1 || y < y0 || y > y1) continue;
      // The nearest point of the rectangle shrunk by r. Along the straight sides the distance to
      // it is a simple offset; near a corner it is measured from the corner's centre, which makes
      // the rounding.
      float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
      float dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy <= r * r) ++inside;
    }
  return (float)inside / 16.0f;
}

typedef std::function<Rgb(int x, int y)> Shader;

void FillRound(Img& im, float x0, float y0, float x1, float y1, float r, const Shader& sh) {
  // The bounds are widened to whole pixels so that partly covered edge pixels are visited, and
  // clipped to the image. The shader runs once per pixel; the 16 samples affect coverage, not
  // colour.
  for (int y = std::max(0, (int)y0); y < std::min(im.h(), (int)std::ceil(y1)); ++y)
    for (int x = std::max(0, (int)x0); x < std::min(im.w(), (int)std::ceil(x1)); ++x) {
      float c = RoundCover(x, y, x0, y0, x1, y1, r);
      if (c > 0.0f) im.Blend(x, y, sh(x, y), c);
    }
}

void FillRound(Img& im, float x0, float y0, float x1, float y1, float r, Rgb c) {
  FillRound(im, x0, y0, x1, y1, r, [c](int, int) { return c; });
}

// A vertical gradient shader from `top` at y0 to `bottom` at y1.
Shader VGrad(Rgb top, Rgb bottom, float y0, float y1) {
  // The colour is taken at the pixel's centre and held constant beyond both ends. y1 must differ
  // from y0, or the division breaks down.
  return [=](int, int y) { return Mix(top, bottom, std::clamp(((float)y + 0.5f - y0) / (y1 - y0), 0.0f, 1.0f)); };
}

// An anti-aliased thick line segment (distance to the segment).
void Line(Img& im, float ax, float ay, float bx, float by, float width, Rgb c) {
  // The box is grown by the full width although the stroke reaches half of it to each side, so no
  // edge pixel is missed. Parts outside the image are dropped by Blend.
  int x0 = (int)std::floor(std::min(ax, bx) - width), x1 = (int)std::ceil(std::max(ax, bx) + width);
  int y0 = (int)std::floor(std::min(ay, by) - width), y1 = (int)std::ceil(std::max(ay, by) + width);
  float dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      int inside = 0;
      for (int s = 0; s < 16; ++s) {
        float px = (float)x + ((float)(s % 4) + 0.5f) / 4.0f, py = (float)y + ((float)(s / 4) + 0.5f) / 4.0f;
        // t is the sample's projection on the segment, limited to its ends, which gives the stroke
        // round caps. A segment of zero length would divide by zero, so t is set to 0 and a dot
        // results.
        float t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f) : 0.0f;
        float ex = ax + t * dx - px, ey = ay + t * dy - py;
        if (ex * ex + ey * ey <= width * width * 0.25f) ++inside;
      }
      im.Blend(x, y, c, (float)inside / 16.0f);
    }
}

// A filled triangle, anti-aliased.
void Triangle(Img& im, float ax, float ay, float bx, float by, float cx, float cy, Rgb c) {
  auto edge = [](float x0, float y0, float x1, float y1, float x, float y) {
    return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0);
  };
  // Multiplying each edge value by the signed area makes the test work for either corner order:
  // the left arrow's corners give 48 and the right arrow's -48. The three corners must not lie on
  // one line, as an area of 0 would let every sample pass.
  float area = edge(ax, ay, bx, by, cx, cy);
  for (int y = 0; y < im.h(); ++y)
    for (int x = 0; x < im.w(); ++x) {
      int inside = 0;
      for (int s = 0; s < 16; ++s) {
        float px = (float)x + ((float)(s % 4) + 0.5f) / 4.0f, py = (float)y + ((float)(s / 4) + 0.5f) / 4.0f;
        float e0 = edge(ax, ay, bx, by, px, py) * area, e1 = edge(bx, by, cx, cy, px, py) * area,
              e2 = edge(cx, cy, ax, ay, px, py) * area;
        if (e0 >= 0 && e1 >= 0 && e2 >= 0) ++inside;
      }
      im.Blend(x, y, c, (float)inside / 16.0f);
    }
}

// With the radius at half the side, the shrunk rectangle in RoundCover collapses to the centre and
// a circle is left.
void Disc(Img& im, float cx, float cy, float r, const Shader& sh) {
  FillRound(im, cx - r, cy - r, cx + r, cy + r, r, sh);
}

// ---- Reduction to a stamp -------------------------------------------------------

struct Colour {
  int r, g, b;
  // A strict order over the three channels, needed because Colour is the key of std::map.
  bool operator<(const Colour& o) const { return r != o.r ? r < o.r : g != o.g ? g < o.g : b < o.b; }
};

// Median cut of a colour histogram into at most n boxes; each box's mean is
// a palette entry.
std::vector<Colour> MedianCut(const std::map<Colour, int>& hist, int n) {
  typedef std::vector<std::pair<Colour, int>> Box;
  std::vector<Box> boxes(1, Box(hist.begin(), hist.end()));
  while ((int)boxes.size() < n) {
    int pick = -1, axis = 0, best = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      // A box with one colour cannot be split. Among the others, the widest range in any channel
      // decides both the box and the axis to cut.
      if (boxes[i].size() < 2) continue;
      int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      for (auto& e : boxes[i]) {
        int v[3] = {e.first.r, e.first.g, e.first.b};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
      }
      for (int k = 0; k < 3; ++k)
        if (hi[k] - lo[k] > best) best = hi[k] - lo[k], pick = (int)i, axis = k;
    }
    // No box has any spread left, so the palette ends up shorter than n.
    if (pick < 0) break;
    Box& b = boxes[(size_t)pick];
    std::sort(b.begin(), b.end(), [axis](const auto& p, const auto& q) {
      int a = axis == 0 ? p.first.r : axis == 1 ? p.first.g : p.first.b;
      int c = axis == 0 ? q.first.r : axis == 1 ? q.first.g : q.first.b;
      return a < c;
    });
    // The cut is at the middle of the distinct colours, not of the pixels. The tail must be copied
    // before the resize discards it, and b must not be used after push_back, which may move the
    // boxes.
    Box tail(b.begin() + (long)(b.size() / 2), b.end());
    b.resize(b.size() / 2);
    boxes.push_back(tail);
  }
  std::vector<Colour> out;
  for (const Box& b : boxes) {
    // The mean is weighted by pixel count, so common colours pull the entry towards themselves.
    // Boxes must not be empty, or w would be 0.
    double r = 0, g = 0, bl = 0, w = 0;
    for (auto& e : b)
      r += e.first.r * (double)e.second, g += e.first.g * (double)e.second, bl += e.first.b * (double)e.second,
          w += e.second;
    out.push_back({(int)(r / w + 0.5), (int)(g / w + 0.5), (int)(bl / w + 0.5)});
  }
  return out;
}

// The frames as one stamp: coverage below one half is transparent, partly
// covered pixels are laid over `matte` (what the stamp is drawn on).
StampWriter ToStamp(const std::vector<Img>& frames, int hot_x, int hot_y, Rgb matte) {
  StampWriter w;
  // The first frame fixes the size for the whole stamp, so there must be at least one frame and
  // the others must match it.
  w.width = frames[0].w();
  w.height = frames[0].h();
  w.hot_x = hot_x;
  w.hot_y = hot_y;
  // To the 16-bit screen's levels (5 bits of red and blue, 6 of green) with
  // an ordered dither, so that gradients do not band.
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  auto colour_of = [&](const Px& p, int x, int y) {
    Rgb c = Mix(matte, p.c, p.a);
    // The threshold runs from 1/32 to 31/32 by position. A red of 20 is 2.5 steps of 8, so half
    // the cells round to level 2, value 20, and half to level 3, value 28. Values are the middles
    // of steps, and the clamp catches the level above the last, such as 260.
    float d = ((float)kBayer[y & 3][x & 3] + 0.5f) / 16.0f;
    auto q = [d](float v, int step) {
      int l = (int)std::floor(v / (float)step + d);
      return std::clamp(l * step + step / 2, 0, 255);
    };
    return Colour{q(c.r, 8), q(c.g, 4), q(c.b, 8)};
  };
  // One histogram covers every frame, so they share a palette. The colour depends on x and y
  // through the dither, so the indexing pass below must call colour_of with the same coordinates
  // as this one.
  std::map<Colour, int> hist;
  for (const Img& f : frames)
    for (int y = 0; y < f.h(); ++y)
      for (int x = 0; x < f.w(); ++x)
        if (f.at(x, y).a >= 0.5f) hist[colour_of(f.at(x, y), x, y)]++;
  std::vector<Colour> pal;
  if (hist.size() <= 256) {
    for (auto& e : hist) pal.push_back(e.first);
  } else {
    pal = MedianCut(hist, 256);
  }
  std::map<Colour, int> index;
  // Finds the closest palette entry by weighted squared distance, green counting most, and
  // remembers the answer per colour. If the histogram fitted into the palette, each colour finds
  // itself at distance 0; on a tie the lower index wins.
  auto nearest = [&](const Colour& c) {
    auto it = index.find(c);
    if (it != index.end()) return it->second;
    int best = 0;
    long bd = -1;
    for (size_t i = 0; i < pal.size(); ++i) {
      long dr = c.r - pal[i].r, dg = c.g - pal[i].g, db = c.b - pal[i].b;
      long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
      if (bd < 0 || d < bd) bd = d, best = (int)i;
    }
    index[c] = best;
    return best;
  };
  for (size_t i = 0; i < pal.size(); ++i) w.SetColor((int)i, pal[i].r, pal[i].g, pal[i].b);
  for (const Img& f : frames) {
    // Pixels below half coverage keep -1, the transparent index, and take no palette entry.
    std::vector<int> idx((size_t)w.width * w.height, -1);
    for (int y = 0; y < f.h(); ++y)
      for (int x = 0; x < f.w(); ++x)
        if (f.at(x, y).a >= 0.5f) idx[(size_t)y * w.width + x] = nearest(colour_of(f.at(x, y), x, y));
    w.frames.push_back(std::move(idx));
  }
  return w;
}

// ---- The pieces -------------------------------------------------------------------

const Rgb kPanel = Col(20, 22, 28);
const Rgb kAmber = Col(240, 172, 44);
const Rgb kOutline = Col(14, 14, 18);

// The values double as frame numbers: ButtonFrames and UiArtWrite cast a loop counter to Look.
// Stamps made with four frames therefore end before DISABLED.
enum Look { NORMAL = 0, ON = 1, HOVER = 2, PRESSED = 3, DISABLED = 4 };

struct Face {
  Rgb top, bottom;  // the face's gradient (its middle is the text's blend colour)
  Rgb light, dark;  // the bevel's highlight and shadow
};

// A button of w x h in one look: outline, bevel, face, and an amber rim
// under the mouse.
Img Button(int w, int h, float radius, Look look, const Face& f, bool accent = false) {
  Img im(w, h);
  float W = (float)w, H = (float)h;
  bool rim = look == HOVER || look == PRESSED;
  FillRound(im, 0, 0, W, H, radius, rim ? Mix(kAmber, kOutline, 0.15f) : kOutline);
  Face face = f;
  // Swapping both the gradient and the bevel turns the light round, so the face looks sunken.
  if (look == PRESSED) std::swap(face.top, face.bottom), std::swap(face.light, face.dark);
  if (look == HOVER) face.top = Mix(face.top, Grey(255), 0.08f), face.bottom = Mix(face.bottom, Grey(255), 0.05f);
  if (look == DISABLED) {
    // Fading towards the panel lowers the contrast: a graphite top red of 88 becomes about 51.
    face.top = Mix(face.top, kPanel, 0.55f), face.bottom = Mix(face.bottom, kPanel, 0.55f);
    face.light = Mix(face.light, kPanel, 0.6f), face.dark = Mix(face.dark, kPanel, 0.6f);
  }
  // Bevel: highlight above, shadow below, then the face inside.
  FillRound(im, 1, 1, W - 1, H - 1, radius - 1, face.light);
  // Starting one row lower than the highlight leaves a single light row at the top, while the
  // shadow shows at the sides and bottom once the face covers the middle. The radius shrinks with
  // each inset so the corners stay roughly concentric.
  FillRound(im, 1, 2, W - 1, H - 1, radius - 1, face.dark);
  FillRound(im, 2, 2, W - 2, H - 2, radius - 1.5f, VGrad(face.top, face.bottom, 2, H - 2));
  if (accent) {
    // The stripe is amber under the mouse or pressed, yellow when on, and red otherwise, including
    // when disabled.
    Rgb stripe = look == HOVER || look == PRESSED ? kAmber : look == ON ? Col(250, 230, 90) : Col(196, 40, 36);
    FillRound(im, 5, 5, 9, H - 5, 1.5f, VGrad(Mix(stripe, Grey(255), 0.2f), Mix(stripe, Grey(0), 0.25f), 5, H - 5));
  }
  if (look == ON) {
    float y = H - 5.0f;
    FillRound(im, W * 0.25f, y, W * 0.75f, y + 2, 1, Col(250, 230, 90));
  }
  return im;
}

std::vector<Img> ButtonFrames(int w, int h, float radius, const Face& on_off, const Face* on_face, bool accent,
                              int frames) {
  std::vector<Img> out;
  for (int i = 0; i < frames; ++i) {
    Look look = (Look)i;
    // on_face may be null, in which case on_off serves every look; otherwise ON and PRESSED use
    // the second face.
    const Face& f = on_face && (look == ON || look == PRESSED) ? *on_face : on_off;
    out.push_back(Button(w, h, radius, look, f, accent));
  }
  return out;
}

// Graphite faces around the toolkit's dark grey (66), the light grey (123)
// and pale grey (230) of the light buttons, the near black (33) of the
// replay buttons.
const Face kGraphite{Col(88, 89, 96), Col(50, 51, 56), Col(150, 152, 160), Col(30, 30, 34)};
const Face kLight{Col(150, 152, 150), Col(100, 102, 100), Col(210, 214, 210), Col(60, 62, 60)};
const Face kPale{Col(248, 252, 248), Col(212, 222, 212), Col(255, 255, 255), Col(120, 126, 120)};
const Face kNight{Col(50, 52, 58), Col(20, 20, 24), Col(100, 104, 116), Col(8, 8, 10)};

// A sunken field: dark border, a shadow on top, a faint light lower edge.
Img Sunken(int w, int h, float radius, Rgb inside, Rgb border) {
  Img im(w, h);
  float W = (float)w, H = (float)h;
  // This lighter colour survives as the bottom row, because the next fill stops one pixel short.
  // The black layer then shows as one row under the top border, since the inside starts a row
  // below it. The border itself remains visible along the top and sides.
  FillRound(im, 0, 0, W, H, radius, Col(92, 98, 112));
  FillRound(im, 0, 0, W, H - 1, radius, border);
  FillRound(im, 1, 1, W - 1, H - 1, radius - 0.5f, Col(4, 4, 6));
  FillRound(im, 1, 2, W - 1, H - 1, radius - 0.5f, inside);
  return im;
}

// dir is 0 for left, 1 for right, 2 for up and anything else for down, matching the order of file
// names in UiArtWrite. The pressed picture moves by half a pixel down and right.
Img Arrow(int dir, bool pressed) {
  Img im = Button(18, 18, 3.5f, pressed ? PRESSED : NORMAL, kGraphite);
  Rgb c = pressed ? Col(255, 200, 70) : Col(214, 218, 226);
  float o = pressed ? 0.5f : 0.0f;
  switch (dir) {
    case 0:
      Triangle(im, 5.5f + o, 9 + o, 11.5f + o, 5 + o, 11.5f + o, 13 + o, c);
      break;
    case 1:
      Triangle(im, 12.5f + o, 9 + o, 6.5f + o, 5 + o, 6.5f + o, 13 + o, c);
      break;
    case 2:
      Triangle(im, 9 + o, 5.5f + o, 5 + o, 11.5f + o, 13 + o, 11.5f + o, c);
      break;
    default:
      Triangle(im, 9 + o, 12.5f + o, 5 + o, 6.5f + o, 13 + o, 6.5f + o, c);
      break;
  }
  return im;
}

Img CheckBox(bool on) {
  Img im = Sunken(15, 15, 2.5f, Col(12, 13, 16), Col(120, 126, 140));
  if (on) {
    // Both strokes share the point (6.2, 10.8), where their round caps merge into a closed corner.
    Line(im, 3.5f, 7.5f, 6.2f, 10.8f, 2.4f, Col(255, 214, 64));
    Line(im, 6.2f, 10.8f, 11.8f, 3.6f, 2.4f, Col(255, 214, 64));
  }
  return im;
}

Img RadioBox(bool on) {
  Img im(15, 15);
  // Three nested discs make the ring, the sunken inside and the dot; the image's corners remain
  // transparent.
  Disc(im, 7.5f, 7.5f, 7.5f, [](int, int) { return Col(120, 126, 140); });
  Disc(im, 7.5f, 7.5f, 6.5f, VGrad(Col(2, 2, 4), Col(22, 24, 30), 1, 14));
  if (on) Disc(im, 7.5f, 7.5f, 3.6f, VGrad(Col(255, 236, 120), Col(230, 150, 30), 4, 11));
  return im;
}

// A back button: a chevron pointing left over the place of its text.
Img BackButton(Look look) {
  Img im = Button(56, 34, 5, look, kGraphite);
  Rgb c = look == HOVER || look == PRESSED ? kAmber : Col(214, 218, 226);
  float o = look == PRESSED ? 0.5f : 0.0f;
  Line(im, 33 + o, 4.5f + o, 24 + o, 10.5f + o, 2.6f, c);
  Line(im, 24 + o, 10.5f + o, 33 + o, 16.5f + o, 2.6f, c);
  return im;
}

Img IBeam() {
  Img im(7, 17);
  Rgb black = Grey(0), white = Grey(250);
  // The wide black strokes are finished before the thin white ones begin, so no black covers white
  // where bars meet. The outline keeps the pointer visible on light and dark grounds.
  for (int pass = 0; pass < 2; ++pass) {
    float wdt = pass ? 1.0f : 3.0f;
    Rgb c = pass ? white : black;
    Line(im, 3.5f, 2, 3.5f, 15, wdt, c);
    Line(im, 1, 1.5f, 6, 1.5f, wdt, c);
    Line(im, 1, 15.5f, 6, 15.5f, wdt, c);
  }
  return im;
}

// A panel of w x h: border, steel title band with an amber stripe, a
// charcoal body with a faint diagonal weave; `sunken` areas drawn into it.
struct Area {
  // Edges in pixels from the panel's top left corner, with x1 and y1 as the far edges.
  float x0, y0, x1, y1;
};
Img Panel(int w, int h, const std::vector<Area>& sunken) {
  Img im(w, h);
  float W = (float)w, H = (float)h;
  FillRound(im, 0, 0, W, H, 3, Col(112, 122, 142));
  FillRound(im, 1, 1, W - 1, H - 1, 2.5f, Col(34, 38, 48));
  FillRound(im, 2, 2, W - 2, H - 2, 2, [&](int x, int y) {
    Rgb c = Mix(Col(26, 28, 35), Col(13, 14, 18), (float)y / H);
    // Every sixth diagonal is lightened by 2.5 percent, which makes the weave.
    if (((x + y) % 6) == 0) c = Mix(c, Grey(255), 0.025f);
    return c;
  });
  // The title band under the title bar (y 1 to 17).
  FillRound(im, 2, 2, W - 2, 18, 2, VGrad(Col(64, 76, 104), Col(26, 32, 48), 2, 18));
  // Single rows laid over the band: a highlight at row 2, then the amber stripe at row 18 and its
  // dark lower edge at row 19.
  FillRound(im, 2, 2, W - 2, 3, 0, Col(96, 110, 140));
  FillRound(im, 2, 18, W - 2, 19, 0, kAmber);
  FillRound(im, 2, 19, W - 2, 20, 0, Col(104, 66, 14));
  // The areas come after the weave so that they cover it. The three fills leave a light lower
  // edge, a black surround that is thicker at the top, and the dark inside.
  for (const Area& a : sunken) {
    FillRound(im, a.x0, a.y0, a.x1, a.y1, 3, Col(70, 76, 90));
    FillRound(im, a.x0, a.y0, a.x1, a.y1 - 1, 3, Col(4, 4, 6));
    FillRound(im, a.x0 + 1, a.y0 + 2, a.x1 - 1, a.y1 - 1, 2.5f, Col(8, 9, 12));
  }
  return im;
}

void Save(const std::string& path, const StampWriter& w) {
  std::vector<uint8_t> bytes = w.File();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
    fprintf(stderr, "stampbuild: cannot write %s\n", path.c_str());
    exit(1);
  }
}

}  // namespace

const std::vector<std::string>& UiArtNames() {
  static const std::vector<std::string> names = {
      "dbutton.stp", "abutton.stp", "bbutton.stp", "btbutton.stp", "breplay.stp", "bigbtn.stp",  "backbtn.stp",
      "check.stp",   "radio.stp",   "numeric.stp", "dnumeric.stp", "lscroll.stp", "rscroll.stp", "uscroll.stp",
      "dscroll.stp", "slider.stp",  "vslider.stp", "ibeam.stp",    "fdialog.stp"};
  return names;
}

// The standard dialog panel (320 x 200); common.res carries it.
StampWriter UiArtDialogPanel() { return ToStamp({Panel(320, 200, {})}, 0, 0, kPanel); }

int UiArtWrite(const std::string& out) {
  auto put = [&](const char* name, const StampWriter& w) { Save(out + "/" + name, w); };
  put("dbutton.stp", ToStamp(ButtonFrames(96, 23, 4, kGraphite, nullptr, false, 5), 0, 0, kPanel));
  put("abutton.stp", ToStamp(ButtonFrames(96, 27, 4, kGraphite, nullptr, false, 5), 0, 0, kPanel));
  put("bbutton.stp", ToStamp(ButtonFrames(134, 38, 6, kGraphite, nullptr, true, 5), 0, 0, kPanel));
  // kPale replaces kLight in the on and pressed frames, so this button turns pale instead of just
  // being shaded.
  put("btbutton.stp", ToStamp(ButtonFrames(140, 32, 5, kLight, &kPale, false, 4), 0, 0, kPanel));
  put("breplay.stp", ToStamp(ButtonFrames(94, 24, 4, kNight, nullptr, false, 4), 0, 0, kPanel));
  put("bigbtn.stp", ToStamp(ButtonFrames(220, 34, 8, kGraphite, nullptr, true, 4), 110, 13, kPanel));
  {
    std::vector<Img> f;
    for (int i = 0; i < 4; ++i) f.push_back(BackButton((Look)i));
    put("backbtn.stp", ToStamp(f, 0, 0, kPanel));
  }
  // Small pieces like these use black as the matte, so their half-covered edge pixels darken
  // rather than take the panel's colour.
  put("check.stp", ToStamp({CheckBox(false), CheckBox(true)}, 0, 2, Grey(0)));
  put("radio.stp", ToStamp({RadioBox(false), RadioBox(true)}, 0, 3, Grey(0)));
  put("numeric.stp", ToStamp({Sunken(46, 16, 2.5f, Col(6, 8, 6), Col(70, 76, 88)),
                              Sunken(46, 16, 2.5f, Col(6, 8, 6), Col(60, 170, 80))},
                             0, 0, Grey(0)));
  put("dnumeric.stp", ToStamp({Sunken(46, 16, 2.5f, Col(14, 14, 16), Col(44, 46, 52)),
                               Sunken(46, 16, 2.5f, Col(14, 14, 16), Col(64, 66, 72))},
                              0, 0, Grey(0)));
  const char* arrows[4] = {"lscroll.stp", "rscroll.stp", "uscroll.stp", "dscroll.stp"};
  // Frame 0 is the arrow at rest and frame 1 the pressed one.
  for (int d = 0; d < 4; ++d) put(arrows[d], ToStamp({Arrow(d, false), Arrow(d, true)}, 0, 0, kPanel));
  put("slider.stp", ToStamp({Sunken(260, 19, 3, Col(10, 11, 14), Col(8, 8, 10))}, 5, 5, kPanel));
  put("vslider.stp", ToStamp({Sunken(18, 260, 3, Col(10, 11, 14), Col(8, 8, 10))}, 0, 0, kPanel));
  // The hot spot (3, 8) is the middle pixel of the 7 x 17 pointer.
  put("ibeam.stp", ToStamp({IBeam()}, 3, 8, Grey(0)));
  put("fdialog.stp", ToStamp({Panel(320, 250, {{46, 62, 274, 200}})}, 0, 0, kPanel));
  // The count is the length of the name list, so the list must gain an entry with each new stamp.
  // The dialog panel is not in it, since main writes and counts that one.
  return (int)UiArtNames().size();
}

StampWriter UiArtFromRgba(const std::vector<std::vector<uint32_t>>& frames, int w, int h, int hot_x, int hot_y,
                          uint32_t matte_rgb) {
  // Each frame must hold at least w * h pixels packed as 0xRRGGBBAA, and there must be at least
  // one frame because ToStamp reads the first. Alpha becomes coverage: 128 gives about 0.502 and
  // is kept, blended over the matte, while 127 gives about 0.498 and turns transparent.
  std::vector<Img> imgs;
  for (const auto& f : frames) {
    Img im(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t p = f[(size_t)y * w + x];
        Px& px = im.at(x, y);
        px.c = Col((float)(p >> 24 & 255), (float)(p >> 16 & 255), (float)(p >> 8 & 255));
        px.a = (float)(p & 255) / 255.0f;
      }
    imgs.push_back(im);
  }
  Rgb matte = Col((float)(matte_rgb >> 16 & 255), (float)(matte_rgb >> 8 & 255), (float)(matte_rgb & 255));
  return ToStamp(imgs, hot_x, hot_y, matte);
}
