// Textures of a track set.
#include "texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/tex.h"

namespace trackbuild {

namespace {

// Paints every texture of a track and its sky in code and packs each one into a texture payload. A
// maker function fills a `Pic`, a square of float colours with a transparency flag per texel, from
// the theme's colours, fixed shapes and hashed noise; `Payload` then reduces it to 16-bit mip
// levels. `TrackTextures` runs the makers in table order, while `SkyTextures` paints one panorama
// and cuts it into four panels. Nothing is carried from one picture to the next and the noise
// depends only on coordinates and seeds, so equal inputs give equal pictures.
constexpr uint16_t kKey = 0xF81F;  // magenta: transparent texels of keyed textures

// Unsigned arithmetic wraps by definition, so the mix gives the same bits everywhere. Changing a
// constant here changes every picture that uses noise.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t s) {
  uint32_t h = x * 374761393u + y * 668265263u + s * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
// Takes the low 16 bits, so both 0 and exactly 1 can come out; code that scales the result to an
// index has to allow for the 1.
float Rand(uint32_t x, uint32_t y, uint32_t s) { return (Hash(x, y, s) & 0xFFFF) / 65535.0f; }

// Value noise, periodic over `period` texels, in 0..1.
float Noise(float x, float y, int cell, int period, uint32_t seed) {
  // Number of lattice cells in one period. With cell 16 and period 128 it is 8, so lattice column
  // 8 reads the same value as column 0 and the picture's opposite edges meet. This exact fit needs
  // a cell that divides the period; a cell larger than the period leaves one lattice value, hence
  // a flat result.
  int n = std::max(1, period / cell);
  float fx = x / cell, fy = y / cell;
  int x0 = (int)std::floor(fx), y0 = (int)std::floor(fy);
  float tx = fx - x0, ty = fy - y0;
  // Smoothstep easing: the slope is zero at the lattice points, so neighbouring cells join without
  // visible creases.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  // The remainder is taken twice because `%` keeps the sign of a negative index; -1 with n = 8
  // becomes 7.
  auto v = [&](int i, int j) { return Rand((uint32_t)(((i % n) + n) % n), (uint32_t)(((j % n) + n) % n), seed); };
  float a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * tx;
  float b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * tx;
  return a + (b - a) * ty;
}

// Sums octaves of half the cell size and half the weight each. Three octaves weigh 0.5 + 0.25 +
// 0.125 = 0.875, and dividing by that total brings the sum back to 0..1. The loop stops early once
// the cell shrinks to 0; at least one octave must run, or the division is 0 by 0.
float Fbm(float x, float y, int cell, int period, uint32_t seed, int octaves = 3) {
  float s = 0, w = 0.5f, tot = 0;
  for (int o = 0; o < octaves && cell >= 1; o++, cell /= 2, w *= 0.5f) {
    s += w * Noise(x, y, cell, period, seed + (uint32_t)o * 17);
    tot += w;
  }
  return s / tot;
}

// Channels are on a 0..255 scale but may leave it while painting; they are clamped only when
// `Payload` packs them.
struct Col {
  float r, g, b;
};
Col C(const int* c) { return Col{(float)c[0], (float)c[1], (float)c[2]}; }
Col C(int r, int g, int b) { return Col{(float)r, (float)g, (float)b}; }
Col Mix(Col a, Col b, float t) { return Col{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Col Mul(Col a, float f) { return Col{a.r * f, a.g * f, a.b * f}; }

// A square picture being painted; texels may be transparent (keyed).
class Pic {
 public:
  // A new picture is black and opaque. The edge should be a power of two, since `Payload` halves
  // it down to one texel.
  explicit Pic(int edge) : e(edge), px((size_t)edge * edge, Col{0, 0, 0}), key((size_t)edge * edge, false) {}
  // Coordinates wrap in both directions, so a shape that crosses an edge goes on at the opposite
  // one and no index leaves the picture. The transparency flag is not touched.
  Col& at(int x, int y) { return px[(size_t)(((y % e) + e) % e) * e + (size_t)(((x % e) + e) % e)]; }
  // Only the flag changes; the colour stays, and a payload made without `keyed` ignores the flag
  // and shows that colour.
  void clear(int x, int y) { key[(size_t)(((y % e) + e) % e) * e + (size_t)(((x % e) + e) % e)] = true; }
  // Painting makes the texel opaque again, which lets shapes be drawn over a cleared background.
  void set(int x, int y, Col c) {
    at(x, y) = c;
    key[(size_t)(((y % e) + e) % e) * e + (size_t)(((x % e) + e) % e)] = false;
  }
  // The far edges x1 and y1 are excluded, so boxes that share an edge value neither overlap nor
  // leave a gap; an inverted box paints nothing.
  void Rect(int x0, int y0, int x1, int y1, Col c) {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) set(x, y, c);
  }
  // The callback gets the colour by reference: assigning to it leaves the transparency flag alone,
  // and a callback that wants a hole calls `clear` itself.
  template <class F>
  void Each(F f) {
    for (int y = 0; y < e; y++)
      for (int x = 0; x < e; x++) f(x, y, at(x, y));
  }
  // The payload: solid, or keyed with transparent texels in the key colour.
  std::vector<uint8_t> Payload(bool keyed, uint8_t wrap = 0) const {
    // Ends as the number of levels: an edge of 128 gives 7 halvings plus the full size, so 8.
    // Level 0 is the single texel and the last level is the full picture.
    int max_mip = 0;
    while ((1 << max_mip) < e) max_mip++;
    max_mip += 1;
    std::vector<std::vector<uint16_t>> lv((size_t)max_mip);
    // Levels by box filter; a keyed texel stays transparent when most of
    // what it covers is.
    std::vector<Col> cur = px;
    // The levels are reduced from these float copies, not from packed texels, so 16-bit rounding
    // does not build up from level to level.
    std::vector<bool> ck = key;
    int ce = e;
    for (int i = max_mip - 1; i >= 0; i--) {
      std::vector<uint16_t>& out = lv[(size_t)i];
      out.resize((size_t)ce * ce);
      for (size_t k = 0; k < out.size(); k++) {
        if (keyed && ck[k]) {
          out[k] = kKey;
          continue;
        }
        // Rounds to the nearest step and clamps, so an overbright channel saturates instead of
        // spilling into its neighbour's bits: 300 in 5 bits would be 36 and becomes 31.
        auto q = [](float v, int bits) {
          return std::clamp((int)std::lround(v / 255.0f * ((1 << bits) - 1)), 0, (1 << bits) - 1);
        };
        uint16_t v = (uint16_t)(q(cur[k].r, 5) << 11 | q(cur[k].g, 6) << 5 | q(cur[k].b, 5));
        // An opaque texel that happens to pack to the key colour would turn into a hole; flipping
        // the lowest green bit keeps it visible with a barely different shade.
        if (keyed && v == kKey) v ^= 0x0020;
        out[k] = v;
      }
      if (i == 0) break;
      int ne = ce / 2;
      std::vector<Col> nx((size_t)ne * ne);
      std::vector<bool> nk((size_t)ne * ne);
      for (int y = 0; y < ne; y++)
        for (int x = 0; x < ne; x++) {
          Col s{0, 0, 0};
          int solid = 0;
          for (int k = 0; k < 4; k++) {
            // k runs over the 2 x 2 block in the larger level: k / 2 picks the row, k % 2 the
            // column.
            size_t at = (size_t)(2 * y + k / 2) * ce + (size_t)(2 * x + k % 2);
            // Clear texels are left out of the average, so their unused colour does not darken the
            // outline of leaves or wire.
            if (keyed && ck[at]) continue;
            s.r += cur[at].r, s.g += cur[at].g, s.b += cur[at].b;
            solid++;
          }
          // Two opaque texels of four are enough to stay opaque; with one or none the result is
          // clear. Fine wire and leaf edges therefore last longer in the small levels.
          nk[(size_t)y * ne + x] = keyed && solid < 2;
          nx[(size_t)y * ne + x] = solid ? Mul(s, 1.0f / solid) : Col{0, 0, 0};
        }
      cur = std::move(nx);
      ck = std::move(nk);
      ce = ne;
    }
    TexWriteInfo info;
    info.format = keyed ? TEX_KEYED : TEX_SOLID;
    info.color_key = keyed ? kKey : 0;
    info.max_mip = max_mip;
    info.wrap = wrap;
    return texImagePayload(info, lv);
  }
  int e;
  std::vector<Col> px;
  std::vector<bool> key;
};

// A 5 x 7 pixel font for the few words painted on boards and banners.
const uint8_t* Glyph(char ch) {
  // Each row holds five bits with the leftmost pixel in bit 4: for 'T', 31 is the full bar and 4
  // the middle column. Only the characters needed are here, so a new word may need new glyphs.
  static const struct {
    char c;
    uint8_t rows[7];
  } font[] = {
      {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},      {'2', {14, 17, 1, 2, 4, 8, 31}},
      {'3', {30, 1, 1, 14, 1, 1, 30}},     {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
      {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},       {'8', {14, 17, 17, 14, 17, 17, 14}},
      {'9', {14, 17, 17, 15, 1, 2, 12}},   {'A', {14, 17, 17, 31, 17, 17, 17}}, {'C', {14, 17, 16, 16, 16, 17, 14}},
      {'D', {30, 17, 17, 17, 17, 17, 30}}, {'E', {31, 16, 16, 30, 16, 16, 31}}, {'G', {14, 17, 16, 23, 17, 17, 15}},
      {'I', {14, 4, 4, 4, 4, 4, 14}},      {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
      {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 25, 21, 19, 17, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
      {'P', {30, 17, 17, 30, 16, 16, 16}}, {'R', {30, 17, 17, 30, 20, 18, 17}}, {'S', {15, 16, 16, 14, 1, 1, 30}},
      {'T', {31, 4, 4, 4, 4, 4, 4}},       {'U', {17, 17, 17, 17, 17, 17, 14}}, {'V', {17, 17, 17, 17, 17, 10, 4}},
      {'W', {17, 17, 17, 21, 21, 21, 10}}, {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},
  };
  for (const auto& g : font)
    if (g.c == ch) return g.rows;
  // Lower case, spaces and other unlisted characters end here, and the caller must check for null.
  return nullptr;
}

// Paints text centred in the box, with square "pixels" as large as fit.
void Text(Pic& p, const char* s, int x0, int y0, int x1, int y1, Col c) {
  int n = (int)strlen(s);
  // A glyph is 5 columns plus 1 of gap, without the gap after the last. "ZORVO" is 29 columns; in
  // the 116 x 22 box of a banner, 116 / 29 = 4 and 22 / 7 = 3, so the scale is 3. The scale never
  // drops below 1, so text too long for its box runs over the edges.
  int cw = n * 6 - 1;
  int scale = std::max(1, std::min((x1 - x0) / cw, (y1 - y0) / 7));
  int ox = x0 + ((x1 - x0) - cw * scale) / 2, oy = y0 + ((y1 - y0) - 7 * scale) / 2;
  for (int i = 0; i < n; i++) {
    const uint8_t* g = Glyph(s[i]);
    // An unknown character still takes up its width and shows as a gap.
    if (!g) continue;
    for (int r = 0; r < 7; r++)
      for (int b = 0; b < 5; b++)
        if (g[r] >> (4 - b) & 1)
          p.Rect(ox + (i * 6 + b) * scale, oy + r * scale, ox + (i * 6 + b + 1) * scale, oy + (r + 1) * scale, c);
  }
}

// Overwrites every texel with a grey between base and base + 34, slightly blue, so it has to come
// before any markings.
void Asphalt(Pic& p, uint32_t seed, float base) {
  p.Each([&](int x, int y, Col& c) {
    float n = 0.55f * Fbm((float)x, (float)y, 16, p.e, seed) + 0.45f * Rand((uint32_t)x, (uint32_t)y, seed + 5);
    float g = base + 34 * n;
    c = Col{g, g, g + 3};
  });
}

// Paints only the two line columns and leaves the rest as it was. At an edge of 128 the lines are
// 3 texels wide and 2 from the border: columns 2 to 4 and 123 to 125.
void EdgeLines(Pic& p) {
  int w = std::max(2, p.e / 40);
  int a = p.e / 60;
  p.Each([&](int x, int y, Col& c) {
    if ((x >= a && x < a + w) || (x >= p.e - a - w && x < p.e - a)) {
      float n = 0.85f + 0.15f * Rand((uint32_t)x, (uint32_t)y, 91);
      c = Col{230 * n, 230 * n, 226 * n};
    }
  });
}

Pic Grass(const int* tint, uint32_t seed, bool stripes) {
  Pic p(128);
  Col base = C(tint);
  p.Each([&](int x, int y, Col& c) {
    float n = 0.5f * Fbm((float)x, (float)y, 16, 128, seed) + 0.5f * Rand((uint32_t)x, (uint32_t)y, seed + 1);
    float f = 0.86f + 0.26f * n;
    // Brightens every other band of 32 rows; the four bands of a picture alternate evenly, so the
    // stripes go on across repeats.
    if (stripes && ((y / 32) & 1)) f *= 1.07f;
    c = Mul(base, f);
  });
  return p;
}

Pic Speckle(Col a, Col b, uint32_t seed, int cell) {
  Pic p(128);
  p.Each([&](int x, int y, Col& c) {
    // One value per block of `cell` texels chooses the shade between the two colours; the second
    // value, one per texel, adds fine grain on top.
    float n = Rand((uint32_t)(x / cell), (uint32_t)(y / cell), seed);
    float m = Rand((uint32_t)x, (uint32_t)y, seed + 3);
    c = Mul(Mix(a, b, n), 0.85f + 0.3f * m);
  });
  return p;
}

// A tree's crown of leaves over a trunk, on a transparent background.
Pic Tree(const int* foliage, bool conifer, uint32_t seed) {
  // A new picture is opaque, so the whole of it is cleared first and only trunk and crown are set
  // back to opaque.
  Pic p(128);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) p.clear(x, y);
  Col leaf = C(foliage), bark = C(80, 60, 40);
  // trunk
  for (int y = conifer ? 100 : 80; y < 128; y++)
    for (int x = 58; x < 70; x++) p.set(x, y, Mul(bark, 0.8f + 0.3f * Rand((uint32_t)x, (uint32_t)y, seed)));
  // The crown is painted after the trunk and reaches below the trunk's top (row 118 against 100
  // for a conifer, 96 against 80 otherwise), so no gap shows between them.
  for (int y = 0; y < (conifer ? 118 : 96); y++)
    for (int x = 0; x < 128; x++) {
      float fx = (x - 64) / 64.0f, fy = y / 128.0f;
      bool in;
      if (conifer) {
        // Half the cone's width as a fraction of half the picture. At row 64, fy = 0.5 gives 0.53,
        // the tier factor about 0.99, so some 33 texels either side of the middle.
        float half = 0.08f + 0.9f * fy;              // a cone
        half *= 0.9f + 0.1f * std::sin(fy * 40.0f);  // tiers
        in = std::fabs(fx) < half && y > 2;
      } else {
        // An ellipse centred on row 50 whose limit the noise moves between 0.67 and 1.03. Even the
        // largest outline stays inside the picture's sides, so the crown is not cut off there.
        float dy = (y - 50) / 46.0f;
        float r = std::sqrt(fx * fx * 1.1f + dy * dy);
        in = r < 0.85f + 0.18f * (Fbm((float)x, (float)y, 16, 128, seed) - 0.5f) * 2;
      }
      if (!in) continue;
      float light = 0.75f + 0.45f * (1 - fy) - 0.25f * fx;  // the sun from the upper left
      float n = Fbm((float)x, (float)y, 8, 128, seed + 7);
      // The clamp keeps shaded leaves from going black and lit ones from washing out.
      p.set(x, y, Mul(leaf, std::clamp(light * (0.7f + 0.6f * n), 0.35f, 1.4f)));
    }
  return p;
}

Pic Bush(const int* foliage, uint32_t seed) {
  // No clearing pass is needed as in `Tree`, because the loop either clears or sets each texel.
  Pic p(64);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      float fx = (x - 32) / 32.0f, fy = (y - 32) / 32.0f;
      float r = std::sqrt(fx * fx + fy * fy) + 0.25f * (Fbm((float)x, (float)y, 8, 64, seed) - 0.5f);
      if (r > 0.92f) {
        p.clear(x, y);
        continue;
      }
      float light = 1.05f - 0.35f * (fx + fy) * 0.5f;
      p.set(x, y, Mul(C(foliage), light * (0.7f + 0.5f * Rand((uint32_t)x, (uint32_t)y, seed))));
    }
  return p;
}

// A facade: `bays` windows across, `floors` up, one tile of a wall.
Pic Facade(Col wall, Col glass, int bays, int floors, float win_w, float win_h, uint32_t seed) {
  Pic p(128);
  // Bays and floors should divide 128, otherwise a cut-off strip of a further bay or floor shows
  // at the edge.
  int bw = 128 / bays, fh = 128 / floors;
  p.Each([&](int x, int y, Col& c) {
    float n = 0.9f + 0.15f * Rand((uint32_t)x, (uint32_t)y, seed);
    c = Mul(wall, n);
    int bx = x % bw, fy = y % fh;
    // Centres the window across its bay but puts 60% of the spare height above it. With 2 bays, 2
    // floors and sizes of 0.5, bw = fh = 64, wx0 = 16 and wy0 = 19.2, so the glass covers columns
    // 16 to 47 and rows 20 to 51.
    float wx0 = bw * (1 - win_w) / 2, wy0 = fh * (1 - win_h) * 0.6f;
    if (bx >= wx0 && bx < bw - wx0 && fy >= wy0 && fy < wy0 + fh * win_h) {
      // Hashed from the window's index, not the texel, so a whole window is lit or dark; about one
      // in seven is lit.
      float lit = Rand((uint32_t)(x / bw), (uint32_t)(y / fh), seed + 9);
      Col g = Mix(glass, C(200, 210, 220), 0.4f * (float)(fy - wy0) / (fh * win_h));
      c = lit > 0.85f ? Mix(g, C(230, 220, 170), 0.5f) : g;
    }
  });
  return p;
}

// The look of each theme; a name not listed looks like "parkland".
// clang-format off
const Theme kThemes[] = {
  // name        grass          terrain          foliage         sky top          sky horizon      far land
  {"parkland", {88, 140, 58},  {96, 138, 64},   {62, 110, 48},  {104, 150, 210}, {178, 200, 222}, {104, 126, 120}, Theme::Hills,     8, 1.0f, false},
  {"city",     {88, 140, 58},  {120, 120, 118}, {62, 110, 48},  {120, 156, 200}, {190, 198, 206}, {120, 124, 132}, Theme::City,      0, 0.3f, true},
  {"coast",    {110, 146, 70}, {126, 146, 80},  {62, 110, 48},  {90, 150, 220},  {186, 210, 232}, {70, 112, 150},  Theme::Sea,       5, 1.0f, false},
  {"desert",   {150, 136, 84}, {196, 164, 118}, {110, 120, 60}, {96, 146, 214},  {214, 206, 190}, {178, 134, 104}, Theme::Mesas,     6, 0.3f, false},
  {"forest",   {76, 128, 52},  {70, 112, 54},   {40, 90, 44},   {104, 150, 210}, {178, 200, 222}, {70, 100, 84},   Theme::Trees,    10, 1.6f, false},
  {"lakes",    {92, 146, 66},  {92, 140, 70},   {50, 100, 50},  {104, 150, 210}, {178, 200, 222}, {76, 110, 96},   Theme::Trees,     3, 1.0f, false},
  {"mountain", {96, 132, 62},  {112, 128, 80},  {46, 86, 52},   {92, 140, 212},  {178, 200, 222}, {112, 122, 140}, Theme::Mountains, 30, 1.0f, false},
  {"test",     {120, 140, 80}, {150, 150, 110}, {62, 110, 48},  {104, 150, 210}, {178, 200, 222}, {140, 140, 130}, Theme::Flat,      0, 0.5f, false},
};
// clang-format on

}  // namespace

Theme ThemeByName(const std::string& name) {
  // The fallback is the first row of the table, so "parkland" has to stay there.
  const Theme* look = &kThemes[0];
  for (const Theme& l : kThemes)
    if (name == l.name) look = &l;
  Theme t = *look;
  // The copy keeps the name that was asked for, even when its look came from the fallback.
  t.name = name;
  return t;
}

namespace {

// Road: 1 texture across the width, 16 m along.
Pic RoadPic(const Theme&, float) {
  Pic road(128);
  Asphalt(road, 11, 70);
  EdgeLines(road);
  return road;
}

// Grid: a repeat of 30 m along; the box of an even slot on the right at
// 28 m (v 0.933 ahead of it), an odd one on the left at 43 m (v 0.433).
Pic GridPic(const Theme& th, float road_width) {
  // Starts from the plain road, so the surface and edge lines match the stretches before and after
  // the grid.
  Pic grid = RoadPic(th, road_width);
  auto box = [&](float v_front, float off0, float off1) {
    // Turns metres from the road's centre into a column. On a 12 m road, 2.3 m gives column 89 and
    // 5.7 m gives 125. An offset beyond half the width would wrap to the other side of the
    // picture.
    auto u = [&](float off) { return (int)std::lround((0.5f + off / road_width) * 128); };
    int y = (int)std::lround(v_front * 128);
    int x0 = u(off0), x1 = u(off1), h = std::max(2, 128 / 90);
    grid.Rect(x0, y, x1, y + h, C(232, 232, 228));
    // The box is open at the back: a front line and two sides 10 texels long, about 2.3 m at 30 m
    // to 128 rows.
    grid.Rect(x0, y, x0 + 2, y + 128 / 12, C(232, 232, 228));
    grid.Rect(x1 - 2, y, x1, y + 128 / 12, C(232, 232, 228));
  };
  box((28.0f - 2.7f) / 30.0f, 2.3f, 5.7f);
  // 43 m lies in the second 30 m repeat, so 1 is taken off to bring it back into the picture: 40.3
  // / 30 - 1 = 0.343, row 44. The first box starts at row 108.
  box((43.0f - 2.7f) / 30.0f - 1.0f, -5.7f, -2.3f);
  return grid;
}

// Start line: 4 m of road, a chequered band of two rows in the first metre.
Pic StartPic(const Theme& th, float road_width) {
  Pic start = RoadPic(th, road_width);
  // Squares are about 0.75 m wide: a 12 m road gets 16 columns of 8 texels. At 4 m to 128 rows the
  // band's 24 rows are 0.75 m too, 12 rows for each line of squares.
  int rows = 2, cols = std::max(8, (int)(road_width / 0.75f));
  for (int y = 6; y < 6 + 24; y++)
    for (int x = 0; x < 128; x++) {
      int r = (y - 6) * rows / 24, cidx = x * cols / 128;
      bool white = ((r + cidx) & 1) == 0;
      start.set(x, y, white ? C(236, 236, 232) : C(24, 24, 26));
    }
  start.Rect(0, 34, 128, 38, C(230, 230, 226));
  return start;
}

// Kerbs: red and white every metre, 4 m to a repeat.
Pic KerbPic(const Theme&, float) {
  Pic kerb(64);
  kerb.Each([&](int x, int y, Col& c) {
    bool red = (y / 16) % 2 == 0;
    // Besides the grain, the kerb darkens by up to 0.15 towards higher x, which gives the flat
    // strip some shape.
    float f = 0.9f + 0.1f * Rand((uint32_t)x, (uint32_t)y, 3) - 0.15f * (float)x / 64;
    c = Mul(red ? C(196, 36, 32) : C(232, 232, 228), f);
  });
  return kerb;
}

Pic GrassPic(const Theme& th, float) { return Grass(th.grass, 21, true); }

Pic TerrainPic(const Theme& th, float) {
  // A city has paved surroundings, so its terrain colour from the theme is not used for this
  // picture.
  return th.city ? Speckle(C(112, 112, 110), C(136, 134, 130), 5, 3) : Grass(th.terrain, 23, false);
}

Pic GravelPic(const Theme&, float) { return Speckle(C(176, 160, 128), C(212, 200, 170), 31, 1); }
Pic SandPic(const Theme&, float) { return Speckle(C(214, 190, 140), C(230, 212, 168), 33, 2); }

Pic PavePic(const Theme&, float) {
  Pic pave = Speckle(C(150, 148, 144), C(172, 170, 164), 35, 1);
  pave.Each([&](int x, int y, Col& c) {
    // Each slab has its joint only on the low side, at 0, 32, 64 and 96. Marking the far edge as
    // well would double the line where the picture repeats.
    if (x % 32 == 0 || y % 32 == 0) c = Mul(c, 0.7f);
  });
  return pave;
}

Pic ApronPic(const Theme&, float) {
  Pic apron(128);
  Asphalt(apron, 37, 80);
  return apron;
}

// Guard rail: a steel band with two grooves over the lower half; posts.
Pic ArmcoPic(const Theme&, float) {
  Pic a(64);
  a.Each([&](int x, int y, Col& c) {
    // The sine has a period of about 18 rows, so a little over two waves fit in rows 12 to 52; the
    // rows outside are then overwritten with dark grey.
    float g = 170 + 30 * std::sin(y * 0.35f) + 10 * Rand((uint32_t)x, (uint32_t)y, 41);
    c = Col{g, g, g + 6};
    if (y > 52 || y < 12) c = Col{70, 72, 74};
  });
  return a;
}

// Tyre wall: rows of tyres, every other stack painted white.
Pic TyresPic(const Theme&, float) {
  Pic t(64);
  t.Each([&](int x, int y, Col& c) {
    int cx = x % 16, cy = y % 16;
    // The middle of a 16-texel cell lies between texels 7 and 8, hence 7.5; using 8 would make the
    // tyres lopsided.
    float dx = cx - 7.5f, dy = cy - 7.5f;
    float r = std::sqrt(dx * dx + dy * dy);
    bool painted = ((x / 16) & 1) == 0;
    Col rubber = painted ? C(210, 210, 206) : C(30, 30, 32);
    c = r < 3.0f ? C(16, 16, 18) : (r < 7.8f ? Mul(rubber, 0.85f + 0.2f * (1 - r / 8)) : C(20, 20, 22));
  });
  return t;
}

// Concrete wall with a red and white stripe along its top.
Pic WallPic(const Theme&, float) {
  Pic w(64);
  w.Each([&](int x, int y, Col& c) {
    float n = 0.85f + 0.2f * Fbm((float)x, (float)y, 8, 64, 51);
    c = Mul(C(178, 176, 170), n);
    if (y < 8) c = ((x / 16) & 1) ? C(220, 220, 216) : C(190, 40, 36);
  });
  return w;
}

// Banners on the walls.
Pic AdsPic(const Theme&, float) {
  Pic b(128);
  // Words, backgrounds and letter colours belong together by index. Four bands of 32 rows fill the
  // picture; a fifth would wrap and paint over the first.
  const char* words[4] = {"ZORVO", "KESTREL", "TYRES", "OIL"};
  const Col bg[4] = {C(200, 30, 30), C(20, 60, 160), C(240, 200, 30), C(30, 130, 60)};
  const Col fg[4] = {C(250, 250, 250), C(250, 250, 250), C(20, 20, 20), C(250, 240, 80)};
  for (int i = 0; i < 4; i++) {
    b.Rect(0, i * 32, 128, i * 32 + 32, bg[i]);
    b.Rect(0, i * 32, 128, i * 32 + 3, C(230, 230, 230));
    Text(b, words[i], 6, i * 32 + 6, 122, i * 32 + 28, fg[i]);
  }
  return b;
}

// Catch fence: wire mesh and posts; the holes are transparent.
Pic FencePic(const Theme&, float) {
  Pic f(64);
  f.Each([&](int x, int y, Col& c) {
    // Two sets of diagonals, 8 texels apart; 64 is a multiple of 8, so the mesh joins up across
    // repeats.
    bool wire = ((x + y) % 8 == 0) || ((x - y + 64) % 8 == 0);
    bool post = x < 3 || y > 60;
    if (post)
      c = C(90, 92, 96);
    else if (wire)
      c = C(150, 152, 156);
    else
      f.clear(x, y);
  });
  return f;
}

Pic Tree1Pic(const Theme& th, float) { return Tree(th.foliage, false, 61); }

Pic Tree2Pic(const Theme& th, float) {
  // Darkens the theme's foliage in whole numbers, red the most, so the second tree is a deeper
  // green: {40, 90, 44} becomes {30, 72, 35}.
  int conifer[3] = {th.foliage[0] * 3 / 4, th.foliage[1] * 4 / 5, th.foliage[2] * 4 / 5};
  return Tree(conifer, true, 63);
}

Pic BushPic(const Theme& th, float) { return Bush(th.foliage, 65); }
// Brick, 2 bays; office glass; plaster house.
Pic Build1Pic(const Theme&, float) { return Facade(C(150, 92, 70), C(60, 74, 90), 2, 2, 0.5f, 0.5f, 71); }
Pic Build2Pic(const Theme&, float) { return Facade(C(120, 130, 140), C(70, 100, 130), 4, 4, 0.8f, 0.7f, 73); }
Pic Build3Pic(const Theme&, float) { return Facade(C(200, 190, 160), C(70, 70, 80), 2, 2, 0.35f, 0.45f, 75); }
Pic RoofPic(const Theme&, float) { return Speckle(C(96, 90, 86), C(120, 112, 104), 77, 2); }

// Grandstand: rows of seats and people.
Pic CrowdPic(const Theme&, float) {
  Pic c(128);
  c.Each([&](int x, int y, Col& col) {
    // A seat is 4 x 8 texels and its random values come from the seat's index, so head and shirt
    // belong to one person. About three seats in four are taken; the rest show blue.
    int row = y / 8, seat = x / 4;
    float r = Rand((uint32_t)seat, (uint32_t)row, 81);
    if (y % 8 < 2)
      col = C(90, 90, 96);
    else if (r < 0.75f) {
      static const Col shirts[6] = {C(200, 40, 40),  C(40, 80, 190), C(230, 230, 220),
                                    C(240, 200, 40), C(40, 140, 70), C(30, 30, 30)};
      // `Rand` can return exactly 1, which would give index 6; the remainder brings it back to 0.
      col = (y % 8 < 4) ? C(220, 170, 130) : shirts[(int)(Rand((uint32_t)seat, (uint32_t)row, 83) * 6) % 6];
    } else
      col = C(60, 90, 150);
  });
  return c;
}

// Pit garages: shutter doors under a sign band.
Pic PitsPic(const Theme&, float) {
  Pic p(128);
  p.Each([&](int x, int y, Col& c) {
    c = C(200, 200, 196);
    if (y < 24) c = C(30, 40, 70);
    // The picture holds two garages of 64 columns, each with a door in columns 7 to 57 below row
    // 40. The words go on afterwards, since this pass paints every texel.
    int gx = x % 64;
    if (y > 40 && gx > 6 && gx < 58) c = ((y / 4) & 1) ? C(140, 144, 150) : C(120, 124, 130);
  });
  Text(p, "PIT", 4, 4, 60, 20, C(240, 240, 240));
  Text(p, "ZORVO", 66, 4, 124, 20, C(240, 200, 40));
  return p;
}

Pic WaterPic(const Theme&, float) {
  Pic w(64);
  w.Each([&](int x, int y, Col& c) {
    // Doubling y squeezes the noise into flat ripples and still spans whole periods, so the
    // picture tiles. Squaring n below makes dark water prevail over highlights.
    float n = Fbm((float)x, (float)y * 2, 8, 64, 91);
    c = Mix(C(40, 70, 110), C(110, 150, 190), n * n);
  });
  return w;
}

// Braking boards: 150, 100 and 50 on white in three bands; the marker
// pole's red and white stripes in the lowest band's left quarter.
Pic BoardPic(const Theme&, float) {
  Pic b(128);
  const char* labels[3] = {"150", "100", "50"};
  for (int i = 0; i < 3; i++) {
    b.Rect(0, i * 32, 128, i * 32 + 32, C(236, 236, 236));
    b.Rect(0, i * 32, 128, i * 32 + 2, C(30, 30, 30));
    Text(b, labels[i], 10, i * 32 + 4, 118, i * 32 + 30, C(20, 20, 20));
  }
  b.Rect(32, 96, 128, 128, C(70, 70, 74));  // the board's post
  for (int y = 96; y < 128; y++)
    for (int x = 0; x < 32; x++) b.set(x, y, ((y / 4) & 1) ? C(230, 230, 230) : C(210, 40, 30));
  return b;
}

// Every track texture in the order of the track's set: its name, its maker,
// whether its cleared texels are see-through, and its wrap bits.
struct TrackTextureMaker {
  const char* name;
  // One signature for all makers lets the table hold them; only the grid and the start line work
  // out their shapes from the width.
  Pic (*make)(const Theme& theme, float road_width);
  bool keyed;
  uint8_t wrap;
};

// A maker that calls `clear` needs `keyed` set here, or its holes come out as solid colour. The
// order of the rows is the order of the result.
const TrackTextureMaker kTrackTextures[] = {
    {tex::kRoad, RoadPic, false, 0},     {tex::kGrid, GridPic, false, 0},     {tex::kStart, StartPic, false, 0},
    {tex::kKerb, KerbPic, false, 0},     {tex::kGrass, GrassPic, false, 0},   {tex::kTerrain, TerrainPic, false, 0},
    {tex::kGravel, GravelPic, false, 0}, {tex::kSand, SandPic, false, 0},     {tex::kPave, PavePic, false, 0},
    {tex::kApron, ApronPic, false, 0},   {tex::kArmco, ArmcoPic, false, 0},   {tex::kTyres, TyresPic, false, 0},
    {tex::kWall, WallPic, false, 0},     {tex::kAds, AdsPic, false, 0},       {tex::kFence, FencePic, true, 0},
    {tex::kTree1, Tree1Pic, true, 3},    {tex::kTree2, Tree2Pic, true, 3},    {tex::kBush, BushPic, true, 3},
    {tex::kBuild1, Build1Pic, false, 0}, {tex::kBuild2, Build2Pic, false, 0}, {tex::kBuild3, Build3Pic, false, 0},
    {tex::kRoof, RoofPic, false, 0},     {tex::kCrowd, CrowdPic, false, 0},   {tex::kPits, PitsPic, false, 0},
    {tex::kWater, WaterPic, false, 0},   {tex::kBoard, BoardPic, false, 0},
};

}  // namespace

std::vector<TrackTexture> TrackTextures(const Theme& th, float road_width) {
  std::vector<TrackTexture> out;
  for (const TrackTextureMaker& m : kTrackTextures)
    out.push_back(TrackTexture{m.name, m.make(th, road_width).Payload(m.keyed, m.wrap)});
  return out;
}

std::vector<TrackTexture> SkyTextures(const Theme& th, float horizon, uint32_t seed) {
  // The width is four panels of 128 and the height equals a panel's edge, so each cut is a full
  // square picture.
  const int W = 512, H = 128;
  std::vector<Col> pano((size_t)W * H);
  const float hy = horizon * H;
  // The land's profile above the horizon, periodic over the panorama.
  std::vector<float> land(W, 0.0f);
  // Heights are in texels above the horizon row. The three noises go from broad to fine, and y
  // stays 0 because a profile needs only one dimension.
  for (int x = 0; x < W; x++) {
    float f = (float)x;
    float n1 = Noise(f, 0, 64, W, seed), n2 = Noise(f, 0, 16, W, seed + 1), n3 = Noise(f, 0, 4, W, seed + 2);
    switch (th.horizon) {
      case Theme::Mountains:
        // Squaring the broad noise widens the valleys and makes high peaks rare; heights run from
        // 6 to 46.
        land[x] = 6 + 30 * n1 * n1 + 8 * n2 + 2 * n3;
        break;
      case Theme::Hills:
        land[x] = 2 + 9 * n1 + 3 * n2;
        break;
      case Theme::Trees:
        land[x] = 3 + 4 * n1 + 2.5f * n3 + 1.5f * Rand((uint32_t)x, 0, seed);
        break;
      case Theme::Mesas: {
        float m = Noise(f, 0, 48, W, seed + 5);
        // A threshold instead of a slope gives cliffs: tables of 12 to 15 texels stand on a plain
        // of 1.5 to 3.5.
        land[x] = m > 0.55f ? 12 + 3 * n3 : 1.5f + 2 * n2;
        break;
      }
      case Theme::Sea:
        // The first half is open water with no land. In the second, the sine rises from 0 and
        // falls back to 0, so the coast thins to 2 texels at both ends.
        land[x] = x < W / 2 ? 0.0f : 2 + 7 * Noise(f, 0, 32, W, seed + 7) * std::sin((x - W / 2) * 3.14159f / (W / 2));
        break;
      case Theme::City: {
        int block = x / 10;
        // The product of two random values favours low buildings: the average is near 10 texels,
        // the limit 30. The window test further down relies on the same block width of 10.
        float h = 4 + 26 * Rand((uint32_t)block, 1, seed) * Rand((uint32_t)block, 2, seed);
        land[x] = h;
        break;
      }
      case Theme::Flat:
        land[x] = 1.0f + 1.5f * n2;
        break;
    }
  }
  const Col top = C(th.sky_top), hor = C(th.sky_horizon), far = C(th.far_land);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      Col& c = pano[(size_t)y * W + x];
      if (y < hy) {
        // The exponent keeps the upper sky's colour longer: halfway down to the horizon only about
        // a third of the horizon's colour is mixed in.
        float t = std::pow((float)y / hy, 1.6f);
        c = Mix(top, hor, t);
        // clouds: soft white patches, flatter near the horizon
        float cl = Fbm((float)x, (float)y * 3.0f, 32, W, seed + 11, 4);
        // Noise up to 0.55 leaves clear sky, 0.7 gives 0.45, and the last factor thins the clouds
        // to 40% at the horizon.
        float amount = std::clamp((cl - 0.55f) * 3.0f, 0.0f, 1.0f) * (0.4f + 0.6f * (1 - t));
        c = Mix(c, C(244, 244, 246), amount * 0.8f);
      } else {
        float t = std::min(1.0f, (y - hy) / (H - hy + 1));
        c = Mix(Mix(far, hor, 0.3f), Mul(far, 0.75f), t);
      }
      float above = hy - y;
      // Land is painted over the sky already in `c`, and only above the horizon; a height of 0, as
      // over open sea, paints nothing.
      if (above > 0 && above < land[x]) {
        // 0 at the foot and 1 at the ridge; the limit of 1 avoids dividing by a tiny height.
        float depth = above / std::max(1.0f, land[x]);
        Col l = Mix(far, hor, 0.25f + 0.35f * depth);
        if (th.horizon == Theme::City) {
          // Windows sit in columns 3 to 7 of a block on every third row, leaving the walls between
          // buildings dark.
          bool window = ((x % 10) > 2 && (x % 10) < 8) && (((int)above) % 3 == 1) &&
                        Rand((uint32_t)x / 2, (uint32_t)above, seed) > 0.5f;
          l = Mix(C(112, 118, 130), hor, 0.35f);
          if (window) l = Mix(l, C(200, 210, 220), 0.35f);
        }
        // Snow covers the top 5 texels, and only of peaks higher than 28.
        if (th.horizon == Theme::Mountains && above > land[x] - 5 && land[x] > 28) l = Mix(l, C(238, 240, 244), 0.7f);
        c = l;
      }
    }
  // Rows 0 and 1 are one colour: the view takes it for the background.
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < W; x++) pano[(size_t)y * W + x] = top;
  std::vector<TrackTexture> out;
  for (int k = 0; k < 4; k++) {
    // The sky's panels run sky4, sky3, sky2, sky1 round the camera.
    int panel = 3 - k;
    // The panels are cut from right to left: sky1.tex takes columns 384 to 511 and sky4.tex
    // columns 0 to 127. Changing this order would break the skyline at the seams.
    Pic p(128);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < 128; x++) p.at(x, y) = pano[(size_t)y * W + panel * 128 + x];
    char name[16];
    snprintf(name, sizeof name, "sky%d.tex", k + 1);
    out.push_back(TrackTexture{name, p.Payload(false, 3)});
  }
  return out;
}

}  // namespace trackbuild
