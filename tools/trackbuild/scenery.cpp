// The track's graphics tree.
#include "scenery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mesh.h"
#include "race/graf.h"

namespace trackbuild {

namespace {

// The Landscape constructor snaps its bounds to this grid, so tile corners fall on whole multiples
// of 24 m.
constexpr float kTerrainCell = 24.0f;  // landscape grid
// Keep this a multiple of 4: Terrain builds the far tile with a quarter of the cells at four times
// the size. With 12, the far tile has 3 cells of 96 m and covers the same 288 m as 12 cells of 24
// m.
constexpr int kTileCells = 12;         // cells along a tile's edge
constexpr float kTileNear = 700.0f;    // full tiles within this distance
constexpr int kChunk = 30;             // sections to a stretch of road
constexpr float kChunkNear = 320.0f;   // detailed road within this distance
constexpr float kBuildingsFar = 2500.0f;
constexpr float kTreeRange = 340.0f;
constexpr float kBelowTrack = 0.35f;  // the landscape stays this far under the track's ground
// Every tree is a model of its own, and the renderer's models are shared
// with the cars and their effects: a track keeps to this many.
constexpr int kMaxFacing = 700;
// The hard limit, tested at the end of Builder::Build over plain models, facing sprites and dynos
// together. kMaxFacing works differently: it only scales the wanted tree count down beforehand.
constexpr int kMaxModels = 1000;

// A xorshift generator with a fixed seed per use, so the same description gives the same scenery
// on each build. The order of draws matters: an extra Next() in the middle of a loop changes
// everything drawn after it from that generator.
class Rng {
 public:
  // The added constant keeps seed 0 from giving a state of 0, which the shifts and xors could
  // never leave.
  explicit Rng(uint32_t seed) : s_(seed * 2654435761u + 12345u) {}
  float Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    // The low 24 bits over 2^24 fit a float exactly, so the result is at least 0 and below 1. Code
    // that scales it to an index relies on never getting 1.
    return (s_ & 0xFFFFFF) / 16777216.0f;
  }
  float Range(float a, float b) { return a + (b - a) * Next(); }

 private:
  uint32_t s_;
};

// Clamps, then eases with zero slope at both ends, so blends built on it start and stop without a
// crease. For example 0.25 gives 0.0625 * 2.5 = 0.156, and 0.5 stays 0.5.
float Smooth(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// A repeatable value from 0 to 1 for a lattice point. The casts to unsigned make negative
// coordinates wrap in a defined way, and the last step keeps 16 bits, so both 0 and 1 can occur.
float Hash01(int x, int z, uint32_t seed) {
  uint32_t h = (uint32_t)x * 374761393u + (uint32_t)z * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Blends the hashed values at the four corners of the lattice cell round the point, first along x
// and then along z. floor matters west and south of the origin: x = -10 with cells of 90 gives fx
// = -0.11, cell -1 and a fraction of 0.89, where a plain cast would pick cell 0 and a negative
// fraction.
float ValueNoise(float x, float z, float cell, uint32_t seed) {
  float fx = x / cell, fz = z / cell;
  int x0 = (int)std::floor(fx), z0 = (int)std::floor(fz);
  float tx = Smooth(fx - x0), tz = Smooth(fz - z0);
  float a = Hash01(x0, z0, seed) + (Hash01(x0 + 1, z0, seed) - Hash01(x0, z0, seed)) * tx;
  float b = Hash01(x0, z0 + 1, seed) + (Hash01(x0 + 1, z0 + 1, seed) - Hash01(x0, z0 + 1, seed)) * tx;
  return a + (b - a) * tz;
}

// Unit vector across the track at a section, outwards on side k.
Point3D Out(const TrackSection& x, int k) { return k ? x.right : Scale(x.right, -1.0f); }

// A tree or bush that faces the camera: a quad in the local x-y plane seen
// from +z, its foot (or its middle, when centred) at the origin.
std::vector<uint8_t> Sprite(const char* texture, float w, float h, bool centred, uint32_t argb) {
  Mesh m;
  m.Use(texture);
  // Centred sprites span -h/2 to h/2 and the others 0 to h, so the caller's position means the
  // middle for a bush and the foot for a tree.
  float y0 = centred ? -h / 2 : 0.0f;
  int a = m.Vertex(P(-w / 2, y0 + h, 0), 0.01f, 0.01f, argb);
  int b = m.Vertex(P(w / 2, y0 + h, 0), 0.99f, 0.01f, argb);
  int c = m.Vertex(P(w / 2, y0, 0), 0.99f, 0.99f, argb);
  int d = m.Vertex(P(-w / 2, y0, 0), 0.01f, 0.99f, argb);
  m.Quad(a, b, c, d, P(0, 0, 1));
  return m.Payload();
}

// A box standing on y0: the four sides by `side_tex` and the top by
// `top_tex`; texture coordinates in metres over the tile sizes.
struct BoxLook {
  const char* side;
  float tile_w, tile_h;  // metres one side texture covers
  const char* top;
  const char* front;  // the face towards -out (the track); null: as the sides
  float front_w, front_h;
  uint32_t colour;
};

// The corners go round from the -out side, so side 0 runs from -along to +along on the face
// towards the track, and it alone can take the front texture. The y of `centre` is ignored: y0 and
// h set the heights.
void Box(Mesh& m, const Point3D& centre, const Point3D& along, const Point3D& out, float w, float d, float y0, float h,
         const BoxLook& look) {
  Point3D a = Scale(along, w / 2), o = Scale(out, d / 2);
  Point3D c[4] = {Sub(Sub(centre, a), o), Sub(Add(centre, a), o), Add(Add(centre, a), o), Add(Sub(centre, a), o)};
  for (Point3D& p : c) p.y = y0;
  const float top = y0 + h;
  for (int i = 0; i < 4; i++) {
    Point3D p = c[i], q = c[(i + 1) % 4];
    Point3D mid = Scale(Add(p, q), 0.5f);
    // The outward normal is the flat direction from the box's centre to the middle of the side,
    // which holds for a box turned any way and for either sign of `along`.
    Point3D normal = Normalized(Sub(P(mid.x, 0, mid.z), P(centre.x, 0, centre.z)));
    float len = std::sqrt(Dot(Sub(q, p), Sub(q, p)));
    bool front = i == 0 && look.front;
    const char* t = front ? look.front : look.side;
    float tw = front ? look.front_w : look.tile_w, th = front ? look.front_h : look.tile_h;
    m.Use(t);
    // A front texture is stretched once over the whole height, while side textures repeat by
    // height: a side 14 m high with a 7 m tile shows it twice.
    m.Panel(P(p.x, top, p.z), P(q.x, top, q.z), P(q.x, y0, q.z), P(p.x, y0, p.z), normal, 0, 0, len / tw,
            front ? 1.0f : h / th, look.colour);
  }
  m.Use(look.top);
  m.Panel(P(c[0].x, top, c[0].z), P(c[1].x, top, c[1].z), P(c[2].x, top, c[2].z), P(c[3].x, top, c[3].z), P(0, 1, 0), 0,
          0, w / 8, d / 8, look.colour);
}

// A house's pitched roof over a box's top (ridge along `along`).
void PitchedRoof(Mesh& m, const Point3D& centre, const Point3D& along, const Point3D& out, float w, float d, float y,
                 uint32_t colour) {
  Point3D a = Scale(along, w / 2), o = Scale(out, d / 2);
  // The ridge rises by 0.35 of the depth: a house 10 m deep with its box top at 6 m gets its ridge
  // at 9.5 m. The eaves below use the same corner order as Box, so they meet the box's top edges.
  float ridge = y + d * 0.35f;
  Point3D r0 = Sub(centre, a), r1 = Add(centre, a);
  r0.y = r1.y = ridge;
  Point3D e[4] = {Sub(Sub(centre, a), o), Sub(Add(centre, a), o), Add(Add(centre, a), o), Add(Sub(centre, a), o)};
  for (Point3D& p : e) p.y = y;
  m.Use(tex::kRoof);
  m.Panel(e[0], e[1], r1, r0, Add(Scale(out, -1), P(0, 1, 0)), 0, 0, w / 6, d / 6, Shade(colour, 0.9f));
  m.Panel(e[3], e[2], r1, r0, Add(out, P(0, 1, 0)), 0, 0, w / 6, d / 6, Shade(colour, 0.9f));
  m.Use(tex::kBuild3);
  for (int s = 0; s < 2; s++) {
    Point3D p = s ? e[1] : e[0], q = s ? e[2] : e[3], top = s ? r1 : r0;
    Point3D n = s ? along : Scale(along, -1);
    // Vertex stores the colour as given, unlike Panel, which lights by its normal. The gable
    // triangles therefore need their sunlight worked in here.
    uint32_t col = Shade(colour, SunLight(n));
    int i0 = m.Vertex(p, 0, 0.3f, col), i1 = m.Vertex(q, 1, 0.3f, col), i2 = m.Vertex(top, 0.5f, 0, col);
    m.Tri(i0, i1, i2, n);
  }
}

// Gathers the whole graphics tree in w_, with the nodes hanging from root_. Use one builder for
// one Build call, since the occupancy grid, the statistics and the tree carry over from step to
// step. It holds references to the description, track, theme and landscape, which must outlive it.
class Builder {
 public:
  Builder(const TrackDesc& d, const TrackBuild& b, const Theme& th, const Landscape& land)
      : d_(d), b_(b), th_(th), land_(land) {
    land.Bounds(&x0_, &z0_, &x1_, &z1_);
    // One byte for a 2 m square of ground, with one column and row to spare so that a point on the
    // far edge still has a cell.
    ow_ = (int)std::ceil((x1_ - x0_) / 2.0f) + 1;
    oh_ = (int)std::ceil((z1_ - z0_) / 2.0f) + 1;
    occupied_.assign((size_t)ow_ * oh_, 0);
    // Thin all trees alike when the description asks for more than fit.
    float want = d.trees * th.tree_density * b.length / 1000.0f * 2.0f * 1.4f;
    for (const TrackPatch& p : d.patches)
      if (p.kind == TrackPatch::Forest) want += p.h * std::max(0.3f, th.tree_density);
    // The estimate counts both sides of the road, with 0.4 bushes to a tree, plus the forests,
    // whose patch height field holds a tree count. Asking for 1400 gives 0.5, which the tree loops
    // multiply into their numbers. Trees rejected for standing on the track or a building are not
    // deducted, so the real count tends to be lower.
    thin_ = want > kMaxFacing ? kMaxFacing / want : 1.0f;
  }

  bool Build(std::vector<uint8_t>* graf, SceneryStats* st, std::string* err) {
    // The root must come first, as the steps below attach their nodes to it.
    root_ = w_.Visibility(-1, false, P(0, 0, 0), 0);
    Terrain();
    Lakes();
    // Chunks must run before Forests: it marks the ground under the buildings, and the forest
    // trees test those marks with Free.
    if (!Chunks(err)) return false;
    Forests();
    Dynos();
    // Checked before the image is made, so on failure *graf and *st stay as the caller left them
    // and only *err is written.
    if (stats_.models + stats_.facing + stats_.dyno > kMaxModels) {
      *err = "the scenery has " + std::to_string(stats_.models + stats_.facing + stats_.dyno) + " models, more than " +
             std::to_string(kMaxModels);
      return false;
    }
    *graf = w_.Image();
    stats_.nodes = (int)w_.Count();
    *st = stats_;
    return true;
  }

 private:
  // ---- occupancy of the ground by buildings ------------------------------
  bool Free(float x, float z) const {
    int i = (int)((x - x0_) / 2.0f), j = (int)((z - z0_) / 2.0f);
    // An index off the grid answers false, so Claim refuses footprints that reach there and trees
    // are dropped. Take ignores such points.
    if (i < 0 || j < 0 || i >= ow_ || j >= oh_) return false;
    return !occupied_[(size_t)j * ow_ + i];
  }
  void Take(float x, float z) {
    int i = (int)((x - x0_) / 2.0f), j = (int)((z - z0_) / 2.0f);
    if (i >= 0 && j >= 0 && i < ow_ && j < oh_) occupied_[(size_t)j * ow_ + i] = 1;
  }
  // Whether a footprint is on free ground clear of the track; marks it taken.
  bool Claim(const Point3D& c, const Point3D& along, const Point3D& out, float w, float d, float margin) {
    std::vector<Point3D> pts;
    // Samples the footprint as a grid of points about its centre, a twelfth of the side apart but
    // at least 1 m: a 24 m side gets 13 points, 2 m apart. The 0.01 keeps rounding from losing the
    // last point on the far edge.
    for (float a = -w / 2; a <= w / 2 + 0.01f; a += std::max(1.0f, w / 12))
      for (float o = -d / 2; o <= d / 2 + 0.01f; o += std::max(1.0f, d / 12))
        pts.push_back(Add(Add(c, Scale(along, a)), Scale(out, o)));
    // Tests the whole footprint before marking any of it. A refused building so leaves no marks
    // behind, and neighbouring samples that share a 2 m cell do not block each other.
    for (const Point3D& p : pts)
      if (!Free(p.x, p.z) || !land_.Clear(p.x, p.z, 0.5f, margin)) return false;
    for (const Point3D& p : pts) Take(p.x, p.z);
    return true;
  }
  // The lowest ground under the four corners, less 0.3 m, so that on a slope no corner of the
  // building hangs in the air. Building adds the same 0.3 to its height to make up for it.
  float Floor(const Point3D& c, const Point3D& along, const Point3D& out, float w, float d) const {
    float lo = 1e30f;
    for (int sa = -1; sa <= 1; sa += 2)
      for (int so = -1; so <= 1; so += 2) {
        Point3D p = Add(Add(c, Scale(along, sa * w / 2)), Scale(out, so * d / 2));
        lo = std::min(lo, land_.Height(p.x, p.z));
      }
    return lo - 0.3f;
  }

  void AddModel(int parent, const Mesh& m) {
    // An empty mesh adds no model and no count, though a Distance node made in the caller's
    // argument already exists by then.
    if (m.Empty()) return;
    w_.Model(parent, m.Payload());
    stats_.models++;
    stats_.triangles += (int)m.Triangles();
  }

  // ---- landscape -----------------------------------------------------------
  uint32_t GroundColour(float x, float z, const Point3D& n) const {
    // The noise varies the brightness between 0.8 and 1.22 in broad and fine patches. It depends
    // on world position alone, so neighbouring tiles agree along their shared edge.
    float patch = 0.8f + 0.3f * ValueNoise(x, z, 90.0f, 5) + 0.12f * ValueNoise(x, z, 23.0f, 6);
    for (const TrackPatch& p : d_.patches) {
      if (p.kind != TrackPatch::Forest) continue;
      float dd = std::sqrt((x - p.x) * (x - p.x) + (z - p.z) * (z - p.z));
      // Ground under a forest is 30% darker, fading out around the rim. With a radius of 100 the
      // factor is 0.7 up to 80 m, 0.85 at 100 m and 1 from 120 m on. Overlapping forests multiply.
      patch *= 1.0f - 0.3f * (1 - Smooth((dd - p.r * 0.8f) / (p.r * 0.4f)));
    }
    return Shade(Rgb(255, 255, 255), patch * SunLight(n));
  }

  void TerrainVertex(Mesh& m, float x, float z, float step, int* out) {
    float h = land_.Height(x, z);
    // The normal comes from the slope of the height function on both sides of the point and not
    // from the mesh's triangles. Vertices on the border of two tiles of equal detail therefore get
    // the same light, with no visible seam. It costs four more Height calls for a vertex.
    float hx = land_.Height(x + step, z) - land_.Height(x - step, z);
    float hz = land_.Height(x, z + step) - land_.Height(x, z - step);
    Point3D n = Normalized(P(-hx, 2 * step, -hz));
    *out = m.Vertex(P(x, h, z), x / 24.0f, z / 24.0f, GroundColour(x, z, n));
  }

  void TerrainTile(Mesh& m, float tx, float tz, int cells, float cell) {
    m.Use(tex::kTerrain);
    // Vertex numbers row by row, cells + 1 to a row, so that neighbouring quads share vertices: a
    // near tile has 13 * 13 = 169 of them and a far tile 16.
    std::vector<int> idx((size_t)(cells + 1) * (cells + 1));
    for (int j = 0; j <= cells; j++)
      for (int i = 0; i <= cells; i++)
        TerrainVertex(m, tx + i * cell, tz + j * cell, cell * 0.5f, &idx[(size_t)j * (cells + 1) + i]);
    for (int j = 0; j < cells; j++)
      for (int i = 0; i < cells; i++) {
        int a = idx[(size_t)j * (cells + 1) + i], b = idx[(size_t)j * (cells + 1) + i + 1];
        int c = idx[(size_t)(j + 1) * (cells + 1) + i + 1], e = idx[(size_t)(j + 1) * (cells + 1) + i];
        m.Quad(a, b, c, e, P(0, 1, 0));
      }
  }

  void Terrain() {
    const float tile = kTerrainCell * kTileCells;
    // Landscape makes its extent a whole number of 288 m tiles, so the tiles end where the land's
    // bounds do.
    int nx = (int)std::ceil((x1_ - x0_) / tile), nz = (int)std::ceil((z1_ - z0_) / tile);
    for (int j = 0; j < nz; j++)
      for (int i = 0; i < nx; i++) {
        float tx = x0_ + i * tile, tz = z0_ + j * tile;
        Point3D c = P(tx + tile / 2, land_.Height(tx + tile / 2, tz + tile / 2), tz + tile / 2);
        // The sphere of 276 m covers the tile's half diagonal of 204 m and leaves room for hills
        // above and below the centre.
        int v = w_.Visibility(root_, true, c, tile * 0.75f + 60.0f);
        Mesh nearm, farm;
        TerrainTile(nearm, tx, tz, kTileCells, kTerrainCell);
        TerrainTile(farm, tx, tz, kTileCells / 4, kTerrainCell * 4);
        // Both versions measure from the same centre and meet at kTileNear, so one takes over
        // where the other stops, without a gap or an overlap.
        AddModel(w_.Distance(v, c, kTileNear, 0), nearm);
        AddModel(w_.Distance(v, c, 1e6f, kTileNear), farm);
      }
    // A wide skirt of plain land to the horizon around the tiles.
    Mesh skirt;
    skirt.Use(tex::kTerrain);
    const float R = 5000.0f;
    float base = land_.Base() - 2.0f;
    Point3D in[4] = {P(x0_, 0, z0_), P(x0_ + nx * tile, 0, z0_), P(x0_ + nx * tile, 0, z0_ + nz * tile),
                     P(x0_, 0, z0_ + nz * tile)};
    Point3D cx = Scale(Add(in[0], in[2]), 0.5f);
    for (int k = 0; k < 4; k++) {
      Point3D a = in[k], b = in[(k + 1) % 4];
      // The outer corners must be worked out while a and b still have y = 0. Once the heights are
      // set, the direction from the centre would tilt and its reach over the ground would shrink.
      Point3D fa = Add(cx, Scale(Normalized(Sub(a, cx)), R)), fb = Add(cx, Scale(Normalized(Sub(b, cx)), R));
      // The inner edge lies half a metre under the land at the tiles' corners, so that there the
      // skirt stays below the tiles.
      a.y = land_.Height(a.x, a.z) - 0.5f;
      b.y = land_.Height(b.x, b.z) - 0.5f;
      fa.y = fb.y = base;
      uint32_t col = Shade(Rgb(255, 255, 255), 0.92f);
      int ia = skirt.Vertex(a, a.x / 16, a.z / 16, col), ib = skirt.Vertex(b, b.x / 16, b.z / 16, col);
      int ifb = skirt.Vertex(fb, fb.x / 16, fb.z / 16, col), ifa = skirt.Vertex(fa, fa.x / 16, fa.z / 16, col);
      skirt.Quad(ia, ib, ifb, ifa, P(0, 1, 0));
    }
    AddModel(w_.Distance(root_, cx, 1e7f, 0), skirt);
  }

  void Lakes() {
    for (const TrackPatch& p : d_.patches) {
      if (p.kind != TrackPatch::Lake) continue;
      // The water level follows the lowest of the points sampled just outside the lake's radius,
      // less 0.25 m, so the water does not stand above the bank at any of them. Height has already
      // dug the bed by then.
      float level = land_.Height(p.x + p.r * 1.02f, p.z);
      for (int k = 0; k < 16; k++) {
        float a = 6.2831853f * k / 16;
        level = std::min(level, land_.Height(p.x + std::cos(a) * p.r * 1.02f, p.z + std::sin(a) * p.r * 1.02f));
      }
      level -= 0.25f;
      Mesh m;
      m.Use(tex::kWater);
      uint32_t col = Shade(Rgb(255, 255, 255), 0.95f);
      int c = m.Vertex(P(p.x, level, p.z), p.x / 20, p.z / 20, col);
      const int seg = 36;
      std::vector<int> ring;
      for (int k = 0; k < seg; k++) {
        // The disc reaches a little past the lake's radius, so its rim runs into the bank, which
        // is higher than the water, and the shoreline comes from where the two cross.
        float a = 6.2831853f * k / seg, r = p.r * 1.05f;
        float x = p.x + std::cos(a) * r, z = p.z + std::sin(a) * r;
        ring.push_back(m.Vertex(P(x, level, z), x / 20, z / 20, col));
      }
      for (int k = 0; k < seg; k++) m.Tri(c, ring[(size_t)k], ring[(size_t)(k + 1) % seg], P(0, 1, 0));
      int v = w_.Visibility(root_, true, P(p.x, level, p.z), p.r * 1.1f);
      AddModel(w_.Distance(v, P(p.x, level, p.z), 1e6f, 0), m);
    }
  }

  // ---- the road ------------------------------------------------------------
  float SAt(size_t i) const { return i == 0 && b_.sections.size() > 1 ? 0.0f : b_.sections[i].s; }
  // The end of the pair i -> j (the circuit's last pair ends at its length).
  float SEnd(size_t j) const { return j == 0 ? b_.length : b_.sections[j].s; }

  // One stretch of road between two sections. The plain texture repeats every 16 m of track
  // distance, so it runs on from pair to pair and between the detailed and the far version.
  void Road(Mesh& m, size_t i, size_t j, bool detail) {
    const TrackSection &a = b_.sections[i], &c = b_.sections[j];
    float sa = SAt(i), sc = SEnd(j), L = b_.length;
    const char* t = tex::kRoad;
    float va = sa / 16, vc = sc / 16;
    // On a circuit the first pair carries the start texture once over its length, whatever that
    // length is.
    if (d_.closed && i == 0) {
      t = tex::kStart;
      va = 0, vc = 1;
    } else if (d_.closed && sa >= L - 256.0f) {
      t = tex::kGrid;
      // Counts back from the start line, one repeat in 30 m: 60 m before the line v is 2, and the
      // last pair ends at exactly 0 because SEnd gives the lap length for section 0.
      va = (L - sa) / 30, vc = (L - sc) / 30;
    }
    m.Use(t);
    uint32_t col = Shade(Rgb(255, 255, 255), SunLight(P(0, 1, 0)));
    auto vtx = [&](const TrackSection& x, float u, float v) {
      Point3D p = Add(Scale(x.road[0], 1 - u), Scale(x.road[1], u));
      // A slight change of brightness, 0.96 to 1.04, hashed from the section's own distance and
      // the place across the road. Both pairs that meet at a section so get the same shade there,
      // and no edge shows.
      return m.Vertex(p, u, v, Shade(col, 0.96f + 0.08f * Hash01((int)(x.s * 3), (int)(u * 8), 3)));
    };
    int cols = detail ? 2 : 1;
    std::vector<int> ra, rc;
    for (int k = 0; k <= cols; k++) {
      float u = (float)k / cols;
      ra.push_back(vtx(a, u, va));
      rc.push_back(vtx(c, u, vc));
    }
    for (int k = 0; k < cols; k++)
      m.Quad(ra[(size_t)k], ra[(size_t)k + 1], rc[(size_t)k + 1], rc[(size_t)k], P(0, 1, 0));
  }

  void Verges(Mesh& m, size_t i, size_t j) {
    const TrackSection &a = b_.sections[i], &c = b_.sections[j];
    float sa = SAt(i), sc = SEnd(j);
    for (int k = 0; k < 2; k++) {
      uint32_t col = Shade(Rgb(255, 255, 255), SunLight(P(0, 1, 0)));
      // One end with a width is enough: a kerb that starts or stops grows from or shrinks to zero
      // width across the pair instead of being cut off square. The verges below do the same.
      if (a.kerb[k] > 0 || c.kerb[k] > 0) {
        m.Use(tex::kKerb);
        int p0 = m.Vertex(a.road[k], 0, sa / 4, col), p1 = m.Vertex(a.kerb_edge[k], 1, sa / 4, col);
        int q1 = m.Vertex(c.kerb_edge[k], 1, sc / 4, col), q0 = m.Vertex(c.road[k], 0, sc / 4, col);
        m.Quad(p0, p1, q1, q0, P(0, 1, 0));
      }
      if (a.verge[k] > 0 || c.verge[k] > 0) {
        // Indexed by the run-off kind of the pair's first section, so the order here must match
        // that enumeration.
        static const char* by_kind[] = {tex::kGrass, tex::kGravel, tex::kApron, tex::kSand, tex::kPave};
        m.Use(by_kind[(int)a.runoff[k]]);
        float wa = a.verge[k] / 8, wc = c.verge[k] / 8;
        int p0 = m.Vertex(a.kerb_edge[k], 0, sa / 8, col), p1 = m.Vertex(a.wall_line[k], wa, sa / 8, col);
        int q1 = m.Vertex(c.wall_line[k], wc, sc / 8, col), q0 = m.Vertex(c.kerb_edge[k], 0, sc / 8, col);
        m.Quad(p0, p1, q1, q0, P(0, 1, 0));
      }
    }
  }

  // A vertical band of wall between two points at heights y0..y1 above them,
  // seen from `front`.
  void WallFace(Mesh& m, const char* t, Point3D p, Point3D q, float y0, float y1, const Point3D& front, float ua,
                float uc, float v0, float v1, uint32_t colour) {
    // v0 belongs to the upper edge, y1, and v1 to the lower one, y0. Heights count from each end
    // point, so a wall follows the rise and fall of the track.
    m.Use(t);
    m.Panel(Add(p, P(0, y1, 0)), Add(q, P(0, y1, 0)), Add(q, P(0, y0, 0)), Add(p, P(0, y0, 0)), front, ua, v0, uc, v1,
            colour);
  }

  void Wall(Mesh& m, size_t i, size_t j, int k, bool detail) {
    const TrackSection &a = b_.sections[i], &c = b_.sections[j];
    // The first section of a pair decides the kind for the whole pair, so a change of wall takes
    // effect at the section where it is entered.
    WallKind kind = a.wall[k];
    if (kind == WallKind::None) return;
    float sa = SAt(i), sc = SEnd(j);
    Point3D oa = Out(a, k), oc = Out(c, k);
    Point3D p = a.wall_line[k], q = c.wall_line[k];
    Point3D in = Scale(Add(oa, oc), -0.5f), out = Scale(in, -1);
    uint32_t white = Rgb(255, 255, 255);
    // A wall with depth: the face to the track, the top, and the back when detailed. The back is
    // offset along each section's own outward direction, not the pair's mean, so in a bend the
    // backs of neighbouring pairs meet.
    auto thick = [&](float depth, float h, const char* side_tex, float ua, float uc, float v0, float v1,
                     const char* front_tex = nullptr, float fv0 = 0, float fv1 = 1, float fua = 0, float fuc = 0) {
      Point3D pb = Add(p, Scale(oa, depth)), qb = Add(q, Scale(oc, depth));
      if (front_tex)
        WallFace(m, front_tex, p, q, 0, h, in, fua, fuc, fv0, fv1, white);
      else
        WallFace(m, side_tex, p, q, 0, h, in, ua, uc, v0, v1, white);
      m.Use(side_tex);
      m.Panel(Add(p, P(0, h, 0)), Add(q, P(0, h, 0)), Add(qb, P(0, h, 0)), Add(pb, P(0, h, 0)), P(0, 1, 0), ua, 0.02f,
              uc, 0.1f, white);
      if (detail) WallFace(m, side_tex, pb, qb, 0, h, out, ua, uc, v0, v1, white);
    };
    switch (kind) {
      case WallKind::Armco: {
        // The rail hangs from 0.3 to 0.78 m above the wall line. A flat face has one front, so the
        // detailed version repeats it facing outwards.
        WallFace(m, tex::kArmco, Add(p, P(0, 0.3f, 0)), Add(q, P(0, 0.3f, 0)), 0, 0.48f, in, sa / 4, sc / 4, 0, 1,
                 white);
        if (detail) {
          WallFace(m, tex::kArmco, Add(p, P(0, 0.3f, 0)), Add(q, P(0, 0.3f, 0)), 0, 0.48f, out, sa / 4, sc / 4, 0, 1,
                   white);
          // a post at each section
          Point3D along = Normalized(Sub(q, p));
          Point3D p1 = Add(p, Scale(oa, 0.1f)), p2 = Add(p1, Scale(along, 0.12f));
          WallFace(m, tex::kArmco, p1, p2, 0, 0.75f, in, 0, 0.1f, 0.9f, 1.0f, white);
          WallFace(m, tex::kArmco, p1, p2, 0, 0.75f, out, 0, 0.1f, 0.9f, 1.0f, white);
        }
        break;
      }
      case WallKind::Tyres:
        thick(0.9f, 1.0f, tex::kTyres, sa / 2, sc / 2, 0, 1);
        break;
      case WallKind::Concrete:
      case WallKind::Fence: {
        float h = kind == WallKind::Fence ? 1.0f : std::max(0.8f, d_.wall_height);
        // Walls count in panels of 16 m and every third one carries a banner, if the pair is
        // shorter than 10 m. At 100 m the panel is 6, so there is a banner with brand 2, which is
        // the strip of the texture from v = 0.51 to 0.74.
        int panel = (int)std::floor(sa / 16.0f);
        bool banner = panel % 3 == 0 && (sc - sa) < 10.0f;
        if (banner) {
          int brand = (panel / 3) % 4;
          float dir = k ? -1.0f : 1.0f;  // read left to right from the track on both sides
          thick(0.4f, h, tex::kWall, sa / 4, sc / 4, 0, 1, tex::kAds, brand * 0.25f + 0.01f, brand * 0.25f + 0.24f,
                dir * sa / 8, dir * sc / 8);
        } else {
          thick(0.4f, h, tex::kWall, sa / 4, sc / 4, 0, 1);
        }
        if (kind == WallKind::Fence) {
          // The netting stands in the middle of the 0.4 m thick wall, from its top at 1 m up to
          // 3.4 m, once for each direction of view.
          Point3D pf = Add(p, Scale(oa, 0.2f)), qf = Add(q, Scale(oc, 0.2f));
          WallFace(m, tex::kFence, pf, qf, h, h + 2.4f, in, sa / 2.5f, sc / 2.5f, 0, 1, white);
          WallFace(m, tex::kFence, pf, qf, h, h + 2.4f, out, sa / 2.5f, sc / 2.5f, 0, 1, white);
        }
        break;
      }
      default:
        break;
    }
  }

  // A bridge over the track with a banner: the start line's gantry.
  void Gantry(Mesh& m, float s) {
    const TrackSection& x = TrackSectionAt(b_, s);
    Point3D l = Add(x.wall_line[0], Scale(x.right, -1.5f)), r = Add(x.wall_line[1], Scale(x.right, 1.5f));
    // The top is 7 m above the higher foot, so the beam is level on a banked track. With feet at 2
    // m and 3 m the top is at 10 m, and the left pillar runs from 1.7 m for 8.3 m.
    float top = std::max(l.y, r.y) + 7.0f;
    BoxLook pillar{tex::kWall, 4, 1, tex::kRoof, nullptr, 0, 0, Rgb(230, 230, 230)};
    for (const Point3D& f : {l, r}) Box(m, f, x.t, x.right, 0.8f, 0.8f, f.y - 0.3f, top - f.y + 0.3f, pillar);
    Point3D mid = Scale(Add(l, r), 0.5f);
    float span = std::sqrt(Dot(Sub(r, l), Sub(r, l)));
    Point3D lo = Add(l, P(0, top - 1.2f - l.y, 0)), ro = Add(r, P(0, top - 1.2f - r.y, 0));
    for (int side = 0; side < 2; side++) {
      Point3D off = Scale(x.t, side ? 0.4f : -0.4f);
      Point3D face = side ? x.t : Scale(x.t, -1);
      m.Use(tex::kAds);
      m.Panel(Add(Add(lo, off), P(0, 1.2f, 0)), Add(Add(ro, off), P(0, 1.2f, 0)), Add(ro, off), Add(lo, off), face, 0,
              0.01f, span / 8, 0.24f, Rgb(255, 255, 255));
    }
    m.Use(tex::kRoof);
    m.Panel(Add(Add(lo, Scale(x.t, -0.4f)), P(0, 1.2f, 0)), Add(Add(ro, Scale(x.t, -0.4f)), P(0, 1.2f, 0)),
            Add(Add(ro, Scale(x.t, 0.4f)), P(0, 1.2f, 0)), Add(Add(lo, Scale(x.t, 0.4f)), P(0, 1.2f, 0)), P(0, 1, 0), 0,
            0, span / 8, 0.1f, Rgb(255, 255, 255));
    (void)mid;
  }

  // ---- buildings along the track --------------------------------------------
  // A building whose front stands `offset` beyond the wall line at s.
  bool Building(Mesh& m, float s, int side, float offset, float w, float d, float h, int style) {
    const TrackSection& x = TrackSectionAt(b_, s);
    int k = side > 0 ? 1 : 0;
    Point3D out = Out(x, k);
    Point3D front = Add(x.wall_line[k], Scale(out, offset));
    Point3D c = Add(front, Scale(out, d / 2));
    // The claim comes before any geometry, so a refused building leaves the mesh untouched. Chunks
    // turns the refusal into an error, while City just leaves a gap.
    if (!Claim(c, x.t, out, w, d, 2.0f)) return false;
    float y0 = Floor(c, x.t, out, w, d);
    // `style` indexes this table and the tints, so it must lie between 0 and 5. The colour of 0
    // here is a blank that the tint replaces below.
    static const BoxLook looks[6] = {
        {tex::kBuild3, 5, 6, tex::kRoof, nullptr, 0, 0, 0},   {tex::kBuild1, 8, 7, tex::kRoof, nullptr, 0, 0, 0},
        {tex::kBuild2, 12, 14, tex::kRoof, nullptr, 0, 0, 0}, {tex::kBuild2, 12, 14, tex::kRoof, nullptr, 0, 0, 0},
        {tex::kBuild1, 8, 7, tex::kRoof, nullptr, 0, 0, 0},   {tex::kBuild1, 8, 7, tex::kRoof, nullptr, 0, 0, 0},
    };
    static const uint32_t tints[6] = {0xFFFFFFFF, 0xFFF0F0F0, 0xFFFFFFFF, 0xFFE8F0FF, 0xFFE09080, 0xFFD8D8D8};
    BoxLook look = looks[style];
    look.colour = tints[style];
    // The box's first side faces the track, running left to right as seen
    // from the track.
    Box(m, c, k ? Scale(x.t, -1) : x.t, out, w, d, y0, h + 0.3f, look);
    // The roof starts at the height where the box ends, y0 + h + 0.3; change the two together.
    if (style == 0) PitchedRoof(m, c, x.t, out, w, d, y0 + h + 0.3f, Rgb(200, 120, 100));
    return true;
  }

  void Pits(Mesh& m, const TrackFeature& f) {
    int k = f.side > 0 ? 1 : 0;
    // The building follows the track in pieces of about 20 m.
    for (float s = f.s0; s < f.s1 - 1.0f; s += 20.0f) {
      float e = std::min(f.s1, s + 20.0f);
      const TrackSection& x = TrackSectionAt(b_, (s + e) / 2);
      Point3D out = Out(x, k);
      Point3D apron0 = x.wall_line[k];
      Point3D front = Add(apron0, Scale(out, 14.0f));
      Point3D c = Add(front, Scale(out, 7.0f));
      // The extra half metre makes neighbouring pieces overlap, as each is a straight box turned
      // to the track at its own middle.
      float w = e - s + 0.5f;
      // The answer is not used: the garages are built either way. A footprint that passes is
      // marked, which keeps later buildings and trees off it.
      Claim(c, x.t, out, w, 14.0f, 1.0f);
      BoxLook look{tex::kBuild2, 12, 14, tex::kRoof, tex::kPits, 10, 7, Rgb(255, 255, 255)};
      float y0 = std::min(apron0.y, Floor(c, x.t, out, w, 14.0f)) - 0.1f;
      // The height makes up for the depth of the foundation, so the roof is always 7 m above the
      // wall line. With the wall line at 3 m and y0 at 0.9 m, the box is 9.1 m high and ends at 10
      // m.
      Box(m, c, k ? Scale(x.t, -1) : x.t, out, w, 14.0f, y0, 7.0f - (y0 - apron0.y), look);
      // The pit apron between the wall and the garages.
      Point3D a0 = Add(Add(apron0, Scale(x.t, -w / 2)), P(0, -0.05f, 0)), a1 = Add(a0, Scale(x.t, w));
      m.Use(tex::kApron);
      m.Panel(a0, a1, Add(a1, Scale(out, 14.0f)), Add(a0, Scale(out, 14.0f)), P(0, 1, 0), 0, 0, w / 8, 14.0f / 8,
              Rgb(255, 255, 255));
    }
  }

  void Stand(Mesh& m, const TrackFeature& f) {
    int k = f.side > 0 ? 1 : 0;
    for (float s = f.s0; s < f.s1 - 1.0f; s += 12.0f) {
      float e = std::min(f.s1, s + 12.0f);
      const TrackSection &xa = TrackSectionAt(b_, s), &xe = TrackSectionAt(b_, e);
      Point3D oa = Out(xa, k), oe = Out(xe, k);
      // Each end takes its position and direction from its own section, so a piece begins where
      // the one before it ended, even in a bend.
      Point3D fa = Add(xa.wall_line[k], Scale(oa, 3.0f)), fe = Add(xe.wall_line[k], Scale(oe, 3.0f));
      Point3D c = Scale(Add(fa, fe), 0.5f);
      Point3D along = Normalized(Sub(fe, fa));
      Point3D out = Normalized(Add(oa, oe));
      float w = std::sqrt(Dot(Sub(fe, fa), Sub(fe, fa))) + 0.3f;
      Claim(Add(c, Scale(out, 7.0f)), along, out, w, 14.0f, 1.0f);
      float y0 = std::min(fa.y, fe.y) - 0.4f;
      // Heights count from y0 and the base point's own y is dropped, so a piece is level even
      // where the track climbs.
      auto at = [&](const Point3D& base, const Point3D& o, float depth, float hgt) {
        return P(base.x + o.x * depth, y0 + hgt, base.z + o.z * depth);
      };
      Point3D front = Scale(out, -1);
      uint32_t white = Rgb(255, 255, 255);
      // seats rising away from the track
      m.Use(tex::kCrowd);
      // The seats climb from 1.5 m at the front to 10 m at 12 m depth. The front wall below and
      // the back wall behind use the same corner points, which closes the shape.
      m.Panel(at(fa, oa, 12, 10), at(fe, oe, 12, 10), at(fe, oe, 0, 1.5f), at(fa, oa, 0, 1.5f),
              Add(front, P(0, 1.2f, 0)), s / 8, 0, e / 8, 1, white);
      m.Use(tex::kWall);
      m.Panel(at(fa, oa, 0, 1.5f), at(fe, oe, 0, 1.5f), at(fe, oe, 0, 0), at(fa, oa, 0, 0), front, s / 4, 0, e / 4, 1,
              white);
      m.Panel(at(fa, oa, 12, 10), at(fe, oe, 12, 10), at(fe, oe, 12, 0), at(fa, oa, 12, 0), out, s / 4, 0, e / 4, 10,
              white);
      // the roof, seen from below and above
      m.Use(tex::kRoof);
      // Two panels 0.1 m apart, as a panel shows from one side: the lower one faces down and is
      // darkened, the upper one faces up.
      m.Panel(at(fa, oa, -1, 13.5f), at(fe, oe, -1, 13.5f), at(fe, oe, 13, 12), at(fa, oa, 13, 12), P(0, -1, 0), 0, 0,
              w / 8, 2, Shade(white, 0.7f));
      m.Panel(at(fa, oa, -1, 13.6f), at(fe, oe, -1, 13.6f), at(fe, oe, 13, 12.1f), at(fa, oa, 13, 12.1f), P(0, 1, 0), 0,
              0, w / 8, 2, white);
      (void)along;
    }
  }

  // The street circuit's blocks: buildings on both sides all round.
  void City(Mesh* by_chunk, size_t chunks) {
    Rng rng(97);
    for (int side = -1; side <= 1; side += 2) {
      float s = 5.0f;
      while (s < b_.length - 5.0f) {
        float w = rng.Range(14, 30), d = rng.Range(14, 26);
        float tall = rng.Next();
        // About 15% are towers of 35 to 60 m. The others stay below 24 m, so the test for more
        // than 30 m below picks out exactly the towers for style 3.
        float h = tall < 0.15f ? rng.Range(35, 60) : rng.Range(9, 24);
        int style = h > 30 ? 3 : (rng.Next() < 0.5f ? 1 : 2);
        size_t ch = std::min(chunks - 1, ChunkOf(s + w / 2));
        // A refused building is skipped, and s moves on by its width all the same, so the loop
        // always ends and a gap stays where the plot was taken.
        Building(by_chunk[ch], s + w / 2, side, rng.Range(3.0f, 6.0f), w, d, h, style);
        s += w + rng.Range(1.0f, 4.0f);
      }
    }
  }

  size_t ChunkOf(float s) const {
    const TrackSection& x = TrackSectionAt(b_, s);
    // The index is taken from the section's address, which works because the lookup hands out a
    // reference into b_.sections. Callers cap the result: an open track with 31 sections has 30
    // pairs and one stretch, yet its last section would give stretch 1.
    size_t i = (size_t)(&x - b_.sections.data());
    return i / kChunk;
  }

  // ---- trees -------------------------------------------------------------------
  void Tree(int parent, float x, float z, Rng& rng) {
    // The whole `||` test chooses between the two chances: 60% conifers for those horizons and 25%
    // for others.
    bool conifer =
        th_.horizon == Theme::Mountains || th_.horizon == Theme::Trees ? rng.Next() < 0.6f : rng.Next() < 0.25f;
    float h = conifer ? rng.Range(8, 15) : rng.Range(6, 12);
    float w = h * (conifer ? 0.5f : 0.8f);
    uint32_t tint = Shade(Rgb(255, 255, 255), rng.Range(0.8f, 1.0f));
    // The foot goes 0.3 m into the ground, so that the sprite's lower edge does not float on a
    // slope.
    Point3D at = P(x, land_.Height(x, z) - 0.3f, z);
    w_.Facing(parent, GRAF_FACE_AXIS, at, 0, Sprite(conifer ? tex::kTree2 : tex::kTree1, w, h, false, tint));
    stats_.facing++;
  }

  void Bush(int parent, float x, float z, Rng& rng) {
    float r = rng.Range(0.9f, 1.6f);
    // The sprite is centred, so with r = 1 it reaches from 0.45 m under the ground to 1.55 m above
    // it.
    Point3D at = P(x, land_.Height(x, z) + r * 0.55f, z);
    w_.Facing(parent, GRAF_FACE_CAMERA, at, 0,
              Sprite(tex::kBush, 2 * r, 2 * r, true, Shade(Rgb(255, 255, 255), rng.Range(0.8f, 1.0f))));
    stats_.facing++;
  }

  // The test strip's trees: where they stand repeats every 1000 m, like
  // the strip.
  void PeriodicTrees(int parent, size_t i0, size_t i1) {
    // A stretch covers its start but not its end, and positions are multiples of 10 m, so a
    // position on the border of two stretches is planted once.
    float s0 = SAt(i0), s1 = i1 < b_.sections.size() ? b_.sections[i1].s : b_.length;
    const float step = 10.0f;
    float z0 = b_.sections[0].c.z;
    for (float s = std::ceil(s0 / step) * step; s < s1; s += step) {
      float z = z0 + s;
      // The slot is the place within the 1000 m period. The second fmod brings negative z into
      // range: -597 becomes 403 and gives slot 40, just as z = 403 and z = 1403 do.
      int slot = (int)std::lround(std::fmod(std::fmod(z, 1000.0f) + 1000.0f, 1000.0f) / step);
      for (int k = 0; k < 2; k++) {
        // Seeding by slot and side, instead of drawing from one running generator, gives places
        // 1000 m apart the same tree, or the same gap.
        Rng rng((uint32_t)(slot * 2 + k + 77));
        // The chance for one 10 m step: 30 trees to the kilometre at density 1 give 0.3, before
        // thinning.
        if (rng.Next() > d_.trees * th_.tree_density * step / 1000.0f * thin_) continue;
        const TrackSection& x = TrackSectionAt(b_, s);
        Point3D p = Add(x.wall_line[k], Scale(Out(x, k), rng.Range(6.0f, 40.0f)));
        if (!land_.Clear(p.x, p.z, 3.0f, 3.0f)) continue;
        Tree(parent, p.x, p.z, rng);
      }
    }
  }

  void TracksideTrees(int parent, size_t i0, size_t i1, Rng& rng) {
    if (th_.name == "test") {
      PeriodicTrees(parent, i0, i1);
      return;
    }
    float len = (i1 < b_.sections.size() ? b_.sections[i1].s : b_.length) - SAt(i0);
    float per_side = d_.trees * th_.tree_density * len / 1000.0f * thin_;
    for (int k = 0; k < 2; k++) {
      // The fraction becomes a chance of one more tree, so short stretches keep the right average:
      // 3.4 means 3 trees and a fourth 40% of the time.
      int n = (int)per_side + (rng.Next() < per_side - (int)per_side ? 1 : 0);
      for (int t = 0; t < n; t++) {
        size_t i = i0 + (size_t)(rng.Next() * (float)(i1 - i0));
        const TrackSection& x = b_.sections[std::min(i, b_.sections.size() - 1)];
        float off = rng.Range(5.0f, 40.0f);
        Point3D p = Add(x.wall_line[k], Scale(Out(x, k), off));
        // A tree on the track, in a lake or on a building is given up, not moved, so n is an upper
        // limit.
        if (!land_.Clear(p.x, p.z, 3.0f, 3.0f) || !Free(p.x, p.z)) continue;
        Tree(parent, p.x, p.z, rng);
      }
      // a few bushes close behind the wall
      int nb = (int)(per_side * 0.4f);
      for (int t = 0; t < nb; t++) {
        size_t i = i0 + (size_t)(rng.Next() * (float)(i1 - i0));
        const TrackSection& x = b_.sections[std::min(i, b_.sections.size() - 1)];
        Point3D p = Add(x.wall_line[k], Scale(Out(x, k), rng.Range(3.0f, 9.0f)));
        if (!land_.Clear(p.x, p.z, 1.5f, 1.5f) || !Free(p.x, p.z)) continue;
        Bush(parent, p.x, p.z, rng);
      }
    }
  }

  void Forests() {
    Rng rng(211);
    for (const TrackPatch& p : d_.patches) {
      if (p.kind != TrackPatch::Forest) continue;
      // cells of 150 m, each shown within the trees' range
      const float cell = 150.0f;
      int cells = (int)std::ceil(2 * p.r / cell);
      // -1 marks a cell without a node yet. Nodes are made when the first tree lands in a cell, so
      // empty cells add nothing to the tree.
      std::vector<int> node((size_t)cells * cells, -1);
      int n = (int)(p.h * std::max(0.3f, th_.tree_density) * thin_);
      for (int t = 0; t < n; t++) {
        // The square root spreads the trees evenly over the disc; a plain random radius would
        // crowd them at the centre.
        float a = rng.Range(0, 6.2831853f), r = p.r * std::sqrt(rng.Next());
        float x = p.x + std::cos(a) * r, z = p.z + std::sin(a) * r;
        if (!land_.Clear(x, z, 3.0f, 6.0f) || !Free(x, z)) continue;
        int ci = std::clamp((int)((x - (p.x - p.r)) / cell), 0, cells - 1);
        int cj = std::clamp((int)((z - (p.z - p.r)) / cell), 0, cells - 1);
        int& nd = node[(size_t)cj * cells + ci];
        if (nd < 0) {
          // The node is centred on its cell, but its height is that of the ground under the first
          // tree that landed there.
          Point3D c = P(p.x - p.r + (ci + 0.5f) * cell, land_.Height(x, z), p.z - p.r + (cj + 0.5f) * cell);
          int v = w_.Visibility(root_, true, c, cell * 0.75f + 15.0f);
          nd = w_.Distance(v, c, kTreeRange, 0);
        }
        Tree(nd, x, z, rng);
      }
      Canopy(p, rng);
    }
  }

  // A forest seen from afar: a low mound of foliage over the patch.
  void Canopy(const TrackPatch& p, Rng& rng) {
    Mesh m;
    m.Use(tex::kGrass);
    const int seg = 28;
    float hgt = th_.horizon == Theme::Mountains ? 12.0f : 10.0f;
    std::vector<int> outer, inner;
    // Both rings use the same angle and the same random radius, the inner at three quarters of it,
    // so the outline is uneven but the rings never cross.
    for (int k = 0; k < seg; k++) {
      float a = 6.2831853f * k / seg;
      float r = p.r * rng.Range(0.85f, 1.0f);
      float x = p.x + std::cos(a) * r, z = p.z + std::sin(a) * r;
      float xi = p.x + std::cos(a) * r * 0.75f, zi = p.z + std::sin(a) * r * 0.75f;
      Point3D n = Normalized(P(std::cos(a), 1.2f, std::sin(a)));
      outer.push_back(
          m.Vertex(P(x, land_.Height(x, z) - 0.5f, z), x / 12, z / 12, Shade(Rgb(255, 255, 255), 0.5f * SunLight(n))));
      inner.push_back(m.Vertex(P(xi, land_.Height(xi, zi) + hgt * rng.Range(0.8f, 1.1f), zi), xi / 12, zi / 12,
                               Shade(Rgb(255, 255, 255), 0.6f * SunLight(n))));
    }
    int top = m.Vertex(P(p.x, land_.Height(p.x, p.z) + hgt, p.z), p.x / 12, p.z / 12, Shade(Rgb(255, 255, 255), 0.6f));
    for (int k = 0; k < seg; k++) {
      int k2 = (k + 1) % seg;
      m.Quad(outer[(size_t)k], outer[(size_t)k2], inner[(size_t)k2], inner[(size_t)k], P(0, 1, 0));
      m.Tri(inner[(size_t)k], inner[(size_t)k2], top, P(0, 1, 0));
    }
    Point3D c = P(p.x, land_.Height(p.x, p.z), p.z);
    int v = w_.Visibility(root_, true, c, p.r + 10);
    // Shown from 100 m outside the patch's radius onwards. For a radius of 200 m that is 300 m
    // from the centre, while the single trees show up to kTreeRange from their own cell.
    AddModel(w_.Distance(v, c, 1e6f, p.r + 100.0f), m);
  }

  // ---- the road in stretches -------------------------------------------------------
  bool Chunks(std::string* err) {
    const size_t ns = b_.sections.size();
    // A circuit also joins its last section to the first, so it has as many pairs as sections; an
    // open track has one fewer. The division below rounds up: 95 pairs make 4 stretches, the last
    // with 5.
    const size_t pairs = d_.closed ? ns : ns - 1;
    const size_t chunks = (pairs + kChunk - 1) / kChunk;
    // The buildings of the whole track are placed before the loop over the stretches. The trees
    // planted there can then avoid each building, even one that belongs to a later stretch.
    std::vector<Mesh> buildings(chunks);
    // Features claim ground in the order of the description, so when two buildings overlap it is
    // the later one that fails.
    for (const TrackFeature& f : d_.features) {
      size_t ch = std::min(chunks - 1, ChunkOf((f.s0 + f.s1) / 2));
      if (f.kind == TrackFeature::Pits) Pits(buildings[ch], f);
      if (f.kind == TrackFeature::Stand) Stand(buildings[ch], f);
      if (f.kind == TrackFeature::Building &&
          !Building(buildings[ch], f.s0, f.side, f.offset, f.w, f.d, f.h, f.style)) {
        char why[120];
        snprintf(why, sizeof why, "the building at %.0f m stands on the track or on another building", f.s0);
        *err = why;
        return false;
      }
    }
    if (th_.city) City(buildings.data(), chunks);
    for (size_t ch = 0; ch < chunks; ch++) {
      size_t i0 = ch * kChunk, i1 = std::min(pairs, i0 + kChunk);
      Mesh nearm, farm;
      for (size_t i = i0; i < i1; i++) {
        size_t j = (i + 1) % ns;
        Road(nearm, i, j, true);
        Verges(nearm, i, j);
        for (int k = 0; k < 2; k++) Wall(nearm, i, j, k, true);
      }
      for (size_t i = i0; i < i1; i += 2) {
        // The far road joins every second section but stops at the stretch's end, so it meets the
        // next stretch at the same section as the near road does. Five pairs become 0-2, 2-4 and
        // 4-5.
        size_t j = std::min(i + 2, i1) % ns;
        // On a circuit of one or two sections the step comes back to where it began, and there is
        // nothing to draw.
        if (j == i) continue;
        Road(farm, i, j, false);
        Verges(farm, i, j);
        for (int k = 0; k < 2; k++) Wall(farm, i, j, k, false);
      }
      if (d_.closed && ch == 0) {
        Gantry(nearm, 0.0f);
        Gantry(farm, 0.0f);
      }
      if (!d_.closed) {
        // The test strip repeats every 1000 m (the referee moves the car
        // back by that much), so its gates' gantries repeat too.
        for (float z : {-1000.0f, -597.7f, 0.0f, 402.3f, 1000.0f, 1402.3f, 2000.0f}) {
          float s = z - b_.sections[0].c.z;
          // A stretch takes the gates from its start up to, but not including, its end, so a gate
          // is built once. The last stretch also takes those past the end of the strip, and gates
          // before its start are left out.
          if (s >= SAt(i0) && s < SEnd(i1 % ns) + (i1 == pairs ? 1e6f : 0)) {
            Gantry(nearm, s);
            Gantry(farm, s);
          }
        }
      }
      // The stretch's sphere holds everything of it.
      Point3D lo, hi, blo, bhi;
      nearm.Bounds(&lo, &hi);
      if (!buildings[ch].Empty()) {
        buildings[ch].Bounds(&blo, &bhi);
        lo = P(std::min(lo.x, blo.x), std::min(lo.y, blo.y), std::min(lo.z, blo.z));
        hi = P(std::max(hi.x, bhi.x), std::max(hi.y, bhi.y), std::max(hi.z, bhi.z));
      }
      Point3D c = Scale(Add(lo, hi), 0.5f);
      float r = 0.5f * std::sqrt(Dot(Sub(hi, lo), Sub(hi, lo))) + 45.0f;  // trees stand up to 45 m out
      int v = w_.Visibility(root_, true, c, r);
      int dn = w_.Distance(v, c, kChunkNear, 0);
      AddModel(dn, nearm);
      // A generator for each stretch, so a change to the trees of one leaves the others as they
      // were.
      Rng rng(1000 + (uint32_t)ch);
      // The trees hang under the near road's node and so share its 320 m range. The buildings
      // below get a node of their own, as they must be seen from much further away.
      TracksideTrees(dn, i0, i1, rng);
      AddModel(w_.Distance(v, c, 1e6f, kChunkNear), farm);
      if (!buildings[ch].Empty()) AddModel(w_.Distance(v, c, kBuildingsFar, 0), buildings[ch]);
    }
    return true;
  }

  // ---- poles and boards ------------------------------------------------------------
  void Dynos() {
    for (const TrackWobble& wb : b_.wobbles) {
      const Place& pl = wb.place;
      const Point3D o = pl.origin;
      const Point3D r0 = P(pl.m[0], pl.m[1], pl.m[2]), r1 = P(pl.m[3], pl.m[4], pl.m[5]),
                    r2 = P(pl.m[6], pl.m[7], pl.m[8]);
      // World offsets from the origin into the place's own axes.
      auto local = [&](const Point3D& w) { return P(Dot(w, r0), Dot(w, r1), Dot(w, r2)); };
      Mesh m;
      m.Use(tex::kBoard);
      const TrackSection& x = TrackSectionAt(b_, wb.s);
      float half = wb.kind == TrackWobble::Pole ? 0.5f : 0.6f;  // the origin stands half the tube up
      Point3D foot = P(0, -half, 0);
      auto quad = [&](const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d, const Point3D& face,
                      float u0, float v0, float u1, float v1) {
        Point3D n = local(face);
        // Light is worked out from the world direction; the local normal just tells Quad which way
        // to face.
        uint32_t col = Shade(Rgb(255, 255, 255), SunLight(face));
        int ia = m.Vertex(local(a), u0, v0, col), ib = m.Vertex(local(b), u1, v0, col);
        int ic = m.Vertex(local(c), u1, v1, col), id = m.Vertex(local(d), u0, v1, col);
        m.Quad(ia, ib, ic, id, n);
      };
      auto post = [&](float wdt, float height, float u0, float u1, float v0, float v1) {
        Point3D ax[2] = {x.t, x.right};
        for (int f = 0; f < 4; f++) {
          Point3D n = f < 2 ? ax[f] : Scale(ax[f - 2], -1);
          // The cross product with the upward axis gives the direction along the face, so one
          // piece of code builds the four sides of the post.
          Point3D side = Cross(P(0, 1, 0), n);
          Point3D c = Add(foot, Scale(n, wdt / 2));
          Point3D a = Add(c, Scale(side, -wdt / 2)), b = Add(c, Scale(side, wdt / 2));
          quad(Add(a, P(0, height, 0)), Add(b, P(0, height, 0)), b, a, n, u0, v0, u1, v1);
        }
      };
      if (wb.kind == TrackWobble::Pole) {
        post(0.16f, 1.6f, kPoleU[0] + 0.01f, kPoleU[1] - 0.01f, 0.751f, 0.999f);
      } else {
        post(0.1f, 2.1f, 0.5f, 0.9f, 0.8f, 0.95f);
        // Boards for 150 and 100 have rows of their own; any other label takes the third.
        int row = wb.label == 150 ? 0 : (wb.label == 100 ? 1 : 2);
        Point3D face = Scale(x.t, -1);  // towards the cars that come
        Point3D side = x.right;
        for (int f = 0; f < 2; f++) {
          Point3D n = f ? x.t : face;
          // The board's two faces stand 0.07 m from the axis, clear of the post, which is 0.1 m
          // thick and so reaches 0.05 m.
          Point3D c = Add(foot, Scale(n, 0.07f));
          Point3D a = Add(c, Scale(side, -0.65f)), b = Add(c, Scale(side, 0.65f));
          float v0 = f ? 0.8f : kBoardV[row][0] + 0.01f, v1 = f ? 0.95f : kBoardV[row][1] - 0.01f;
          float u0 = f ? 0.5f : 0.01f, u1 = f ? 0.9f : 0.99f;
          quad(Add(a, P(0, 2.2f, 0)), Add(b, P(0, 2.2f, 0)), Add(b, P(0, 1.3f, 0)), Add(a, P(0, 1.3f, 0)), n,
               f ? u1 : u0, v0, f ? u0 : u1, v1);
        }
      }
      w_.Facing(root_, GRAF_FACE_DYNO, o, wb.id, m.Payload());
      stats_.dyno++;
    }
  }

  const TrackDesc& d_;
  const TrackBuild& b_;
  const Theme& th_;
  const Landscape& land_;
  GrafWriter w_;
  int root_ = 0;
  SceneryStats stats_;
  float x0_ = 0, z0_ = 0, x1_ = 0, z1_ = 0;
  int ow_ = 0, oh_ = 0;
  // Row by row along x, 1 where a building stands. Claim fills it and the tree loops read it
  // through Free.
  std::vector<uint8_t> occupied_;
  float thin_ = 1.0f;
};

}  // namespace

// ---- Landscape ---------------------------------------------------------------

Landscape::Landscape(const TrackDesc& d, const TrackBuild& b, const Theme& th) : d_(d), b_(b), th_(th) {
  float x0 = 1e30f, z0 = 1e30f, x1 = -1e30f, z1 = -1e30f, sum = 0;
  for (const TrackSection& s : b.sections) {
    for (const Point3D& p : {s.wall_line[0], s.wall_line[1]}) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
    }
    sum += s.c.y;
  }
  // The mean height of the track, from which Land starts. It needs at least one section, as it
  // divides by their number.
  base_ = sum / (float)b.sections.size();
  const float margin = 480.0f;
  bx0_ = std::floor((x0 - margin) / kTerrainCell) * kTerrainCell;
  bz0_ = std::floor((z0 - margin) / kTerrainCell) * kTerrainCell;
  // The size is rounded up to whole tiles of 288 m, on which Builder::Terrain relies.
  bx1_ = bx0_ + std::ceil((x1 + margin - bx0_) / (kTerrainCell * kTileCells)) * kTerrainCell * kTileCells;
  bz1_ = bz0_ + std::ceil((z1 + margin - bz0_) / (kTerrainCell * kTileCells)) * kTerrainCell * kTileCells;
  gw_ = (int)std::ceil((bx1_ - bx0_) / cell_) + 1;
  gh_ = (int)std::ceil((bz1_ - bz0_) / cell_) + 1;
  grid_.assign((size_t)gw_ * gh_, {});
  for (size_t i = 0; i < b.sections.size(); i++) {
    // Sections are filed by their centre point alone, so searches must allow for the track's width
    // themselves.
    int gx = (int)((b.sections[i].c.x - bx0_) / cell_), gz = (int)((b.sections[i].c.z - bz0_) / cell_);
    if (gx >= 0 && gz >= 0 && gx < gw_ && gz < gh_) grid_[(size_t)gz * gw_ + gx].push_back((int)i);
  }
}

void Landscape::Bounds(float* x0, float* z0, float* x1, float* z1) const {
  *x0 = bx0_, *z0 = bz0_, *x1 = bx1_, *z1 = bz1_;
}

// A coarse search: it returns whole grid cells, so some sections lie further off than the radius,
// and they come in cell order, not along the track. Callers measure the distance themselves.
std::vector<int> Landscape::Near(float x, float z, float radius) const {
  std::vector<int> out;
  int gx0 = std::max(0, (int)((x - radius - bx0_) / cell_)),
      gx1 = std::min(gw_ - 1, (int)((x + radius - bx0_) / cell_));
  int gz0 = std::max(0, (int)((z - radius - bz0_) / cell_)),
      gz1 = std::min(gh_ - 1, (int)((z + radius - bz0_) / cell_));
  for (int j = gz0; j <= gz1; j++)
    for (int i = gx0; i <= gx1; i++)
      for (int s : grid_[(size_t)j * gw_ + i]) out.push_back(s);
  return out;
}

float Landscape::Nearest(float x, float z, int* section, float* clear) const {
  float best = 1e30f;
  int bi = -1;
  // Height blends the land towards the track up to 175 m beyond the wall. The 220 m, counted from
  // the centre line, leaves 45 m for the distance from centre to wall.
  for (int i : Near(x, z, 220.0f)) {
    const Point3D& c = b_.sections[(size_t)i].c;
    float dd = (c.x - x) * (c.x - x) + (c.z - z) * (c.z - z);
    if (dd < best) best = dd, bi = i;
  }
  if (bi < 0) {
    *section = -1;
    *clear = 1e6f;
    return 1e6f;
  }
  const TrackSection& s = b_.sections[(size_t)bi];
  float d = std::sqrt(best);
  // The sign tells the side of the track, which picks the wall line to measure to. `clear` is then
  // the distance beyond that wall: 30 m from a centre with the wall at 12 m gives 18, and inside
  // the walls it is negative.
  float side = (x - s.c.x) * s.right.x + (z - s.c.z) * s.right.z;
  const Point3D& edge = s.wall_line[side > 0 ? 1 : 0];
  float reach = std::sqrt((edge.x - s.c.x) * (edge.x - s.c.x) + (edge.z - s.c.z) * (edge.z - s.c.z));
  *section = bi;
  *clear = d - reach;
  return d;
}

bool Landscape::Clear(float x, float z, float r, float margin) const {
  // Looks at all sections nearby, not just the nearest, so a spot between two stretches must be
  // clear of both. The extra 40 m allows for the distance from a section's centre to its wall.
  for (int i : Near(x, z, r + margin + 40.0f)) {
    const TrackSection& s = b_.sections[(size_t)i];
    float dx = x - s.c.x, dz = z - s.c.z;
    float side = dx * s.right.x + dz * s.right.z;
    const Point3D& edge = s.wall_line[side > 0 ? 1 : 0];
    float reach = std::sqrt((edge.x - s.c.x) * (edge.x - s.c.x) + (edge.z - s.c.z) * (edge.z - s.c.z));
    if (std::sqrt(dx * dx + dz * dz) < reach + r + margin) return false;
  }
  for (const TrackPatch& p : d_.patches)
    if (p.kind == TrackPatch::Lake && std::hypot(x - p.x, z - p.z) < p.r * 1.1f + r) return false;
  return true;
}

float Landscape::Land(float x, float z) const {
  // The two noises are centred on zero and add at most 1 and 0.25 times hill_height, up or down,
  // to the mean height.
  float h = base_ + th_.hill_height * 2.0f * (ValueNoise(x, z, 520.0f, 17) - 0.5f) +
            th_.hill_height * 0.5f * (ValueNoise(x, z, 170.0f, 19) - 0.5f);
  for (const TrackPatch& p : d_.patches) {
    if (p.kind != TrackPatch::Hill) continue;
    float q = ((x - p.x) * (x - p.x) + (z - p.z) * (z - p.z)) / (p.r * p.r);
    // A hill falls off as a bell curve and has no edge: a 20 m hill still adds 1.6 m at its
    // radius.
    h += p.h * std::exp(-2.5f * q);
  }
  return h;
}

float Landscape::BandFloor(float x, float z, float radius) const {
  // With no section in reach this huge value is returned, and the min in Height then leaves the
  // land as it is.
  float lo = 1e30f;
  for (int i : Near(x, z, radius)) {
    const TrackSection& s = b_.sections[(size_t)i];
    float dx = x - s.c.x, dz = z - s.c.z;
    if (dx * dx + dz * dz > (radius + 40.0f) * (radius + 40.0f)) continue;
    for (const Point3D& p : {s.road[0], s.road[1], s.kerb_edge[0], s.kerb_edge[1], s.wall_line[0], s.wall_line[1]})
      lo = std::min(lo, p.y);
  }
  return lo;
}

float Landscape::Height(float x, float z) const {
  int sec;
  float clear;
  Nearest(x, z, &sec, &clear);
  float land = Land(x, z);
  float h = land;
  if (sec >= 0) {
    const TrackSection& s = b_.sections[(size_t)sec];
    float side = (x - s.c.x) * s.right.x + (z - s.c.z) * s.right.z;
    float hb = s.wall_line[side > 0 ? 1 : 0].y;
    // The ground keeps the wall line's height up to 5 m beyond the wall and is free land from 175
    // m on. At 90 m it is half of each.
    float w = Smooth((clear - 5.0f) / 170.0f);
    h = hb * (1 - w) + land * w;
    // Close to the track the ground is held under the lowest edge of the sections around, so it
    // cannot poke through the road where a stretch nearby lies lower than the nearest section.
    if (clear < 44.0f) h = std::min(h, BandFloor(x, z, 40.0f) - kBelowTrack);
  }
  for (const TrackPatch& p : d_.patches) {
    if (p.kind != TrackPatch::Lake) continue;
    float dl = std::hypot(x - p.x, z - p.z) / p.r;
    if (dl < 1.3f) {
      // The bed is 3.1 m deep in the middle and 0.6 m at the radius, where both formulas agree,
      // and it runs out at 1.3 times the radius. It is dug last, from the finished height.
      float dip = dl < 1.0f ? 2.5f * (1 - dl * dl) + 0.6f : 0.6f * (1.3f - dl) / 0.3f;
      h -= dip;
    }
  }
  return h;
}

bool MakeScenery(const TrackDesc& desc, const TrackBuild& build, const Theme& theme, const Landscape& land,
                 std::vector<uint8_t>* graf, SceneryStats* stats, std::string* err) {
  Builder b(desc, build, theme, land);
  return b.Build(graf, stats, err);
}

}  // namespace trackbuild
