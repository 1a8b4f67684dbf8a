// Ground tree records: reader, writer, builder and the leaf walk.
#include "physics/bpp.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "physics/bpp_local.h"
#include "physics/phys_vec.h"
#include "physics/phys_vec_local.h"
#include "useful/log.h"
#include "useful/resource.h"

namespace {
std::atomic<uint32_t> g_bpp_serial{0};  // of the last indexed tree
}  // namespace

using namespace pv;

namespace {

std::atomic<const BppTree*> g_current{nullptr};

bool Fail(std::string* err, const char* fmt, long a = 0, long b = 0, long c = 0) {
  if (err) {
    char buf[200];
    snprintf(buf, sizeof buf, fmt, a, b, c);
    *err = buf;
  }
  return false;
}

// The loader's report line of a child index outside the node table.
bool ChildOutside(std::string* err, const char* side, long node, long value, long last) {
  if (err) {
    char buf[200];
    snprintf(buf, sizeof buf, "node %ld: %s is outside range (%ld < 0 || %ld > %ld)", node, side, value, value, last);
    *err = buf;
  }
  return false;
}

bool ValidTri(int32_t t, size_t n) { return t == -1 || (t >= 0 && (size_t)t < n); }
bool ValidChild(int32_t c, size_t m) { return c == -1 || (c >= 0 && (size_t)c < m); }

}  // namespace

bool BppParse(const void* data, size_t size, BppTree* out, std::string* err) {
  const unsigned char* b = static_cast<const unsigned char*>(data);
  if (!b || size < BPP_HEADER_SIZE) return Fail(err, "ground tree: %ld bytes, shorter than its header", (long)size);
  int32_t n = get_i32(b);
  if (n < 0 || (size_t)n > (size - BPP_HEADER_SIZE) / BPP_TRIANGLE_SIZE)
    return Fail(err, "ground tree: triangle count %ld does not fit in %ld bytes", n, (long)size);
  size_t rest = size - BPP_HEADER_SIZE - (size_t)n * BPP_TRIANGLE_SIZE;
  if (rest % BPP_NODE_SIZE != 0) return Fail(err, "ground tree: %ld node bytes are not whole nodes", (long)rest);
  size_t m = rest / BPP_NODE_SIZE;
  if (m == 0) return Fail(err, "ground tree: no nodes");
  if (m > 0x7fffffff) return Fail(err, "ground tree: too many nodes");
  int32_t root = get_i32(b + 16);
  if (root < 0 || (size_t)root >= m) return Fail(err, "ground tree: root %ld outside 0..%ld", root, (long)m - 1);

  BppTree t;
  t.spare = get_i32(b + 4);
  t.root = root;
  t.tris.resize(n);
  const unsigned char* p = b + BPP_HEADER_SIZE;
  for (int32_t i = 0; i < n; i++, p += BPP_TRIANGLE_SIZE) {
    BppTriangle& tr = t.tris[i];
    tr.a = get_f(p);
    tr.b = get_f(p + 4);
    tr.c = get_f(p + 8);
    tr.d = get_f(p + 12);
    for (int k = 0; k < 3; k++) tr.v[k] = get_v(p + 16 + 12 * k);
    tr.surface = (int16_t)get_u16(p + 52);
  }
  t.nodes.resize(m);
  for (size_t i = 0; i < m; i++, p += BPP_NODE_SIZE) {
    BppNode& nd = t.nodes[i];
    nd.a = get_f(p);
    nd.b = get_f(p + 4);
    nd.c = get_f(p + 8);
    nd.less_tri = get_i32(p + 12);
    nd.great_tri = get_i32(p + 16);
    nd.less = get_i32(p + 20);
    nd.great = get_i32(p + 24);
    if (!ValidChild(nd.less, m)) return ChildOutside(err, "less", (long)i, nd.less, (long)m - 1);
    if (!ValidChild(nd.great, m)) return ChildOutside(err, "great", (long)i, nd.great, (long)m - 1);
    if (nd.less == -1 && !ValidTri(nd.less_tri, n))
      return Fail(err, "ground tree: node %ld: less leaf triangle %ld outside range", (long)i, nd.less_tri);
    if (nd.great == -1 && !ValidTri(nd.great_tri, n))
      return Fail(err, "ground tree: node %ld: great leaf triangle %ld outside range", (long)i, nd.great_tri);
  }
  // Depth-first from the root: the nodes must form a tree (no cycle, no node
  // with two parents); the depth bound keeps the recursive walks safe.
  std::vector<uint8_t> state(m, 0);  // 0 new, 1 on the path, 2 done
  struct Frame {
    int32_t node;
    int next;
  };
  std::vector<Frame> stack;
  stack.push_back({root, 0});
  state[root] = 1;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if ((int)stack.size() > BPP_MAX_DEPTH) return Fail(err, "ground tree: deeper than %ld nodes", BPP_MAX_DEPTH);
    if (f.next == 2) {
      state[f.node] = 2;
      stack.pop_back();
      continue;
    }
    const BppNode& nd = t.nodes[f.node];
    int32_t c = f.next == 0 ? nd.less : nd.great;
    f.next++;
    if (c < 0) continue;
    if (state[c] == 1) return Fail(err, "ground tree: node %ld: cycle through node %ld", f.node, c);
    // A node shared by two parents would let a walk visit it over and over.
    if (state[c] == 2) return Fail(err, "ground tree: node %ld: node %ld is reached twice", f.node, c);
    state[c] = 1;
    stack.push_back({c, 0});
  }
  BppIndex(&t);
  *out = std::move(t);
  return true;
}

std::vector<uint8_t> BppWrite(const BppTree& t) {
  std::vector<uint8_t> out(BPP_HEADER_SIZE + t.tris.size() * BPP_TRIANGLE_SIZE + t.nodes.size() * BPP_NODE_SIZE, 0);
  unsigned char* b = out.data();
  put_i32(b, (int32_t)t.tris.size());
  put_i32(b + 4, t.spare);
  put_i32(b + 16, t.root);
  unsigned char* p = b + BPP_HEADER_SIZE;
  for (const BppTriangle& tr : t.tris) {
    put_f(p, tr.a);
    put_f(p + 4, tr.b);
    put_f(p + 8, tr.c);
    put_f(p + 12, tr.d);
    for (int k = 0; k < 3; k++) put_v(p + 16 + 12 * k, tr.v[k]);
    put_u16(p + 52, (uint16_t)tr.surface);
    p += BPP_TRIANGLE_SIZE;
  }
  for (const BppNode& nd : t.nodes) {
    put_f(p, nd.a);
    put_f(p + 4, nd.b);
    put_f(p + 8, nd.c);
    put_i32(p + 12, nd.less_tri);
    put_i32(p + 16, nd.great_tri);
    put_i32(p + 20, nd.less);
    put_i32(p + 24, nd.great);
    p += BPP_NODE_SIZE;
  }
  return out;
}

BppTriangle BppMakeTriangle(const Point3D& a, const Point3D& b, const Point3D& c, int surface) {
  BppTriangle t;
  t.v[0] = a;
  t.v[1] = b;
  t.v[2] = c;
  double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  double wx = c.x - a.x, wy = c.y - a.y, wz = c.z - a.z;
  double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
  if (ny < 0 || (ny == 0 && (nx < 0 || (nx == 0 && nz < 0)))) {
    nx = -nx;
    ny = -ny;
    nz = -nz;
  }
  double l = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (l > 0) {
    nx /= l;
    ny /= l;
    nz /= l;
  }
  t.a = (float)nx;
  t.b = (float)ny;
  t.c = (float)nz;
  t.d = (float)-(nx * a.x + ny * a.y + nz * a.z);
  t.surface = (int16_t)surface;
  return t;
}

namespace {

// The deepest node that sends every point of the box [x0,x1]x[z0,z1] the same
// way. The margin is far above the rounding of the float side test, so a walk
// from the root would pass through the node returned for any point in the box.
int32_t StartNode(const BppTree& t, double x0, double z0, double x1, double z1) {
  double mx = std::max(std::fabs(x0), std::fabs(x1)), mz = std::max(std::fabs(z0), std::fabs(z1));
  int32_t cur = t.root;
  for (int depth = 0; depth < BPP_MAX_DEPTH; depth++) {
    const BppNode& nd = t.nodes[cur];
    double a = nd.a, b = nd.b, c = nd.c;
    double margin = 1e-5 * (std::fabs(a) * mx + std::fabs(b) * mz + std::fabs(c)) + 1e-6;
    double s00 = a * x0 + b * z0 + c, s10 = a * x1 + b * z0 + c;
    double s01 = a * x0 + b * z1 + c, s11 = a * x1 + b * z1 + c;
    double lo = std::min(std::min(s00, s10), std::min(s01, s11));
    double hi = std::max(std::max(s00, s10), std::max(s01, s11));
    int32_t next;
    if (lo > margin)
      next = nd.great;
    else if (hi < -margin)
      next = nd.less;
    else
      break;
    if (next < 0) break;  // the leaf is decided here
    cur = next;
  }
  return cur;
}

// The highest ground over the box among the leaves a walk from `node` can
// reach for points in it, and the least upward share of their normals.
// Steep or upside-down ground gives no bound (up = 0).
void BoxGround(const BppTree& t, int32_t node, double x0, double z0, double x1, double z1, float* top, float* up,
               std::vector<int32_t>& todo) {
  double mx = std::max(std::fabs(x0), std::fabs(x1)), mz = std::max(std::fabs(z0), std::fabs(z1));
  double hi_y = -INFINITY, lo_b = INFINITY;
  auto leaf = [&](int32_t tri) {
    if (tri < 0) return;
    const BppTriangle& tr = t.tris[tri];
    if (!(tr.b >= 0.1f) || !std::isfinite(tr.a) || !std::isfinite(tr.c) || !std::isfinite(tr.d)) {
      lo_b = 0;
      return;
    }
    // With the float rounding of the height a lookup computes.
    double err = 1e-6 * (std::fabs(tr.a) * mx + std::fabs(tr.c) * mz + std::fabs(tr.d)) / tr.b + 1e-3;
    for (double x : {x0, x1})
      for (double z : {z0, z1}) hi_y = std::max(hi_y, -((double)tr.a * x + (double)tr.c * z + tr.d) / tr.b + err);
    lo_b = std::min(lo_b, (double)tr.b);
  };
  todo.assign(1, node);
  int visits = 0;
  while (!todo.empty() && lo_b > 0) {
    if (++visits > 4096) lo_b = 0;  // too much ground under one cell: no bound
    const BppNode& nd = t.nodes[todo.back()];
    todo.pop_back();
    double a = nd.a, b = nd.b, c = nd.c;
    double margin = 1e-5 * (std::fabs(a) * mx + std::fabs(b) * mz + std::fabs(c)) + 1e-6;
    double s00 = a * x0 + b * z0 + c, s10 = a * x1 + b * z0 + c;
    double s01 = a * x0 + b * z1 + c, s11 = a * x1 + b * z1 + c;
    double lo = std::min(std::min(s00, s10), std::min(s01, s11));
    double hi = std::max(std::max(s00, s10), std::max(s01, s11));
    if (hi > -margin) {  // some point may go to the great side
      if (nd.great >= 0)
        todo.push_back(nd.great);
      else
        leaf(nd.great_tri);
    }
    if (lo < margin) {
      if (nd.less >= 0)
        todo.push_back(nd.less);
      else
        leaf(nd.less_tri);
    }
  }
  if (!(lo_b > 0) || lo_b == INFINITY || !std::isfinite(hi_y)) {
    *top = 0;
    *up = 0;
    return;
  }
  *top = (float)hi_y;
  *up = (float)lo_b;
}

}  // namespace

void BppIndex(BppTree* t) {
  t->grid = BppGrid{};
  // Never 0, which caches nothing.
  uint32_t s = ++g_bpp_serial;
  if (s == 0) s = ++g_bpp_serial;
  t->serial = s;
  if (t->nodes.empty() || t->root < 0 || (size_t)t->root >= t->nodes.size()) return;
  float lox = INFINITY, loz = INFINITY, hix = -INFINITY, hiz = -INFINITY;
  for (const BppTriangle& tr : t->tris)
    for (const Point3D& v : tr.v) {
      if (!std::isfinite(v.x) || !std::isfinite(v.z) || std::fabs(v.x) > 1e6f || std::fabs(v.z) > 1e6f) continue;
      lox = std::min(lox, v.x);
      hix = std::max(hix, v.x);
      loz = std::min(loz, v.z);
      hiz = std::max(hiz, v.z);
    }
  if (!(lox <= hix && loz <= hiz)) return;
  // About sixteen cells a node, at most 512 a side, none smaller than 2 m:
  // cells of about 2 m bound the ground closely enough that a car's body
  // spheres mostly need no walk of their own.
  double extent = std::max((double)hix - lox, (double)hiz - loz) + 1.0;
  double cells = std::min(262144.0, 16.0 * (double)t->nodes.size() + 16.0);
  double cell =
      std::max({2.0, extent / 512.0, std::sqrt(((double)hix - lox + 1.0) * ((double)hiz - loz + 1.0) / cells)});
  BppGrid g;
  g.x0 = (float)(lox - 0.5);
  g.z0 = (float)(loz - 0.5);
  g.nx = std::max(1, (int)std::ceil(((double)hix - g.x0 + 0.5) / cell));
  g.nz = std::max(1, (int)std::ceil(((double)hiz - g.z0 + 0.5) / cell));
  g.inv_cell = (float)(1.0 / cell);
  g.node_count = t->nodes.size();
  g.root = t->root;
  g.cells.resize((size_t)g.nx * g.nz);
  // Each box overlaps its neighbours a little so that a point the float cell
  // index puts in a neighbouring cell is still inside that cell's box.
  double pad = cell * 0.01 + 0.01;
  std::vector<int32_t> todo;
  for (int iz = 0; iz < g.nz; iz++)
    for (int ix = 0; ix < g.nx; ix++) {
      double x0 = g.x0 + ix * cell - pad, z0 = g.z0 + iz * cell - pad;
      size_t k = (size_t)iz * g.nx + ix;
      BppGrid::Cell& c = g.cells[k];
      c.start = StartNode(*t, x0, z0, x0 + cell + 2 * pad, z0 + cell + 2 * pad);
      BoxGround(*t, c.start, x0, z0, x0 + cell + 2 * pad, z0 + cell + 2 * pad, &c.top, &c.up, todo);
    }
  t->grid = std::move(g);
}

bool BppClearAbove(const BppTree& t, float x, float y, float z, float distance) {
  const BppGrid& g = t.grid;
  if (g.node_count != t.nodes.size() || g.root != t.root || g.cells.empty()) return false;
  float fx = (x - g.x0) * g.inv_cell, fz = (z - g.z0) * g.inv_cell;
  if (!(fx >= 0 && fx < (float)g.nx && fz >= 0 && fz < (float)g.nz)) return false;
  size_t k = (size_t)std::min((int)fz, g.nz - 1) * g.nx + std::min((int)fx, g.nx - 1);
  // The millimetre and the share of y cover the rounding of the float test.
  const BppGrid::Cell& c = g.cells[k];
  return c.up > 0 && (y - c.top) * c.up > distance + 1e-3f + 1e-6f * fabsf(y);
}

bool BppBoxClearAbove(const BppTree& t, float x0, float z0, float x1, float z1, float bottom, float radius,
                      float height) {
  const BppGrid& g = t.grid;
  if (g.node_count != t.nodes.size() || g.root != t.root || g.cells.empty()) return false;
  // The cell index is monotonic in x and z, so every centre's cell lies
  // between those of the box's corners.
  float fx0 = (x0 - g.x0) * g.inv_cell, fz0 = (z0 - g.z0) * g.inv_cell;
  float fx1 = (x1 - g.x0) * g.inv_cell, fz1 = (z1 - g.z0) * g.inv_cell;
  if (!(fx0 >= 0 && fx1 < (float)g.nx && fz0 >= 0 && fz1 < (float)g.nz)) return false;
  int ix0 = (int)fx0, ix1 = std::min((int)fx1, g.nx - 1);
  int iz0 = (int)fz0, iz1 = std::min((int)fz1, g.nz - 1);
  if ((ix1 - ix0 + 1) * (iz1 - iz0 + 1) > 16) return false;  // a wide group: cheaper one by one
  // A sphere of radius r <= radius with its centre y at least bottom + r
  // passes (y - top) up > r + 1e-3 + 1e-6 |y| when (bottom - top) up beats
  // radius (1 - up) and those terms, with a millimetre and a share of the
  // heights for the rounding of both tests.
  double need_fixed = 1e-3 + 1e-6 * (double)height + 1e-3;
  for (int iz = iz0; iz <= iz1; iz++)
    for (int ix = ix0; ix <= ix1; ix++) {
      size_t k = (size_t)iz * g.nx + ix;
      double up = g.cells[k].up, top = g.cells[k].top;
      if (!(up > 0)) return false;
      double need = (double)radius * std::max(0.0, 1.0 - up) + need_fixed + 1e-5 * (std::fabs(top) + std::fabs(bottom));
      if (!(((double)bottom - top) * up > need)) return false;
    }
  return true;
}

namespace {

// The node a walk for (x, z) starts at: its grid cell's, or the root.
int32_t WalkStart(const BppTree& t, float x, float z) {
  const BppGrid& g = t.grid;
  if (g.node_count == t.nodes.size() && g.root == t.root && !g.cells.empty()) {
    float fx = (x - g.x0) * g.inv_cell, fz = (z - g.z0) * g.inv_cell;
    // Outside the grid (NaN included) the walk starts at the root.
    if (fx >= 0 && fx < (float)g.nx && fz >= 0 && fz < (float)g.nz) {
      int ix = std::min((int)fx, g.nx - 1), iz = std::min((int)fz, g.nz - 1);
      return g.cells[(size_t)iz * g.nx + ix].start;
    }
  }
  return t.root;
}

// The side of each kept line the point is on, bit k for step k: the
// walk's own test, four lines at a time.
uint32_t CachedSides(const BppLeafCache& c, float x, float z) {
  uint32_t sides = 0;
#if defined(__SSE2__)
  const __m128 vx = _mm_set1_ps(x), vz = _mm_set1_ps(z), zero = _mm_setzero_ps();
  for (int k = 0; k < c.count; k += 4) {
    __m128 s =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(c.line_a + k), vx), _mm_mul_ps(_mm_load_ps(c.line_b + k), vz)),
                   _mm_load_ps(c.line_c + k));
    sides |= (uint32_t)_mm_movemask_ps(_mm_cmpgt_ps(s, zero)) << k;
  }
  // Lines past the count are stale: their bits go.
  if (c.count < 32) sides &= (1u << c.count) - 1u;
#else
  for (int k = 0; k < c.count; k++) sides |= (uint32_t)(c.line_a[k] * x + c.line_b[k] * z + c.line_c[k] > 0) << k;
#endif
  return sides;
}

}  // namespace

int BppFindLeafCached(const BppTree& t, float x, float z, BppLeafCache* c) {
  int32_t cur = WalkStart(t, x, z);
  int i = 0;
  if (c->serial == t.serial && c->serial != 0 && c->start == cur && c->count > 0) {
    uint32_t sides = CachedSides(*c, x, z);
    if (sides == c->sides) return c->leaf;
    // The walk takes the kept steps up to the first line the point is now
    // on the other side of: it goes on from that step's node.
    i = std::countr_zero(sides ^ c->sides);
    cur = c->node[i];
    c->sides &= (1u << i) - 1u;
  } else {
    c->serial = t.serial;
    c->start = cur;
    c->sides = 0;
  }
  c->count = 0;
  for (;; i++) {
    const BppNode& nd = t.nodes[cur];
    bool great = nd.a * x + nd.b * z + nd.c > 0;
    if (i < BPP_CACHE_DEPTH) {
      c->line_a[i] = nd.a, c->line_b[i] = nd.b, c->line_c[i] = nd.c;
      c->node[i] = cur;
      c->sides |= (uint32_t)great << i;
    }
    int32_t next = great ? nd.great : nd.less;
    if (next < 0) {
      c->count = i < BPP_CACHE_DEPTH ? i + 1 : 0;  // a deeper walk is not kept
      c->leaf = great ? nd.great_tri : nd.less_tri;
      return c->leaf;
    }
    cur = next;
  }
}

int BppFindLeaf(const BppTree& t, float x, float z) {
  int32_t cur = WalkStart(t, x, z);
  for (;;) {
    const BppNode& nd = t.nodes[cur];
    if (nd.a * x + nd.b * z + nd.c > 0) {
      if (nd.great < 0) return nd.great_tri;
      cur = nd.great;
    } else {
      if (nd.less < 0) return nd.less_tri;
      cur = nd.less;
    }
  }
}

void BppSetCurrent(const BppTree* tree) { g_current.store(tree, std::memory_order_release); }
const BppTree* BppGetCurrent() { return g_current.load(std::memory_order_acquire); }

// ---- builder ----------------------------------------------------------------

namespace {

struct P2 {
  double x, z;
};
struct Frag {
  int tri;
  std::vector<P2> poly;
};
struct Line {
  double a, b, c;
};

struct Builder {
  const std::vector<BppTriangle>* tris;
  BppTree* out;

  static double Side(const Line& l, const P2& p) { return l.a * p.x + l.b * p.z + l.c; }

  // Edge k of triangle t as a line with the triangle on its less side.
  Line EdgeLine(int t, int k) const {
    const BppTriangle& tr = (*tris)[t];
    const Point3D& p = tr.v[k];
    const Point3D& q = tr.v[(k + 1) % 3];
    const Point3D& r = tr.v[(k + 2) % 3];
    Line l;
    l.a = (double)q.z - p.z;
    l.b = -((double)q.x - p.x);
    double n = std::sqrt(l.a * l.a + l.b * l.b);
    l.a /= n;
    l.b /= n;
    l.c = -(l.a * p.x + l.b * p.z);
    if (l.a * r.x + l.b * r.z + l.c > 0) {
      l.a = -l.a;
      l.b = -l.b;
      l.c = -l.c;
    }
    // Round through float so that the stored line is the one we split by.
    l.a = (float)l.a;
    l.b = (float)l.b;
    l.c = (float)l.c;
    return l;
  }

  // Pieces narrower than this across a line are not cut off: the queries
  // snap positions to a millimetre anyway.
  static constexpr double kTol = 1e-3;

  static void Split(const std::vector<P2>& poly, const Line& l, std::vector<P2>* less, std::vector<P2>* great) {
    double lo = 1e300, hi = -1e300;
    for (const P2& p : poly) {
      double sd = Side(l, p);
      lo = std::min(lo, sd);
      hi = std::max(hi, sd);
    }
    if (hi <= kTol) {
      *less = poly;
      return;
    }
    if (lo >= -kTol) {
      *great = poly;
      return;
    }
    const double eps = 1e-9;
    size_t n = poly.size();
    for (size_t i = 0; i < n; i++) {
      const P2& p = poly[i];
      const P2& q = poly[(i + 1) % n];
      double sp = Side(l, p), sq = Side(l, q);
      if (sp <= eps) less->push_back(p);
      if (sp >= -eps) great->push_back(p);
      if ((sp < -eps && sq > eps) || (sp > eps && sq < -eps)) {
        double u = sp / (sp - sq);
        P2 m{p.x + (q.x - p.x) * u, p.z + (q.z - p.z) * u};
        less->push_back(m);
        great->push_back(m);
      }
    }
  }

  static double Area(const std::vector<P2>& p) {
    double s = 0;
    for (size_t i = 0; i < p.size(); i++) {
      const P2& a = p[i];
      const P2& b = p[(i + 1) % p.size()];
      s += a.x * b.z - b.x * a.z;
    }
    return std::fabs(s) * 0.5;
  }

  // Returns a node index, or -1 with *leaf set to the region's triangle.
  int32_t Build(std::vector<Frag>& frags, int single_edge, int* leaf, int depth) {
    if (frags.empty()) {
      *leaf = -1;
      return -1;
    }
    Line l;
    if (frags.size() == 1) {
      if (single_edge >= 3) {
        *leaf = frags[0].tri;
        return -1;
      }
      l = EdgeLine(frags[0].tri, single_edge);
    } else if (depth > 400) {
      // Ground that overlaps itself in plan: the largest piece stands for the region.
      size_t big = 0;
      for (size_t i = 1; i < frags.size(); i++)
        if (Area(frags[i].poly) > Area(frags[big].poly)) big = i;
      std::swap(frags[0], frags[big]);
      frags.resize(1);
      return Build(frags, 0, leaf, depth + 1);
    } else {
      // Choose among a few edge lines the one that splits least and balances best.
      double best = 1e300;
      size_t step = frags.size() / 8 + 1;
      // A sample of the edges first; all of them when none of the sample splits.
      for (int pass = 0; pass < 2 && best == 1e300; pass++)
        for (size_t i = 0; i < frags.size(); i += (pass ? 1 : step)) {
          for (int k = 0; k < 3; k++) {
            Line c = EdgeLine(frags[i].tri, k);
            int nl = 0, ng = 0, ns = 0;
            for (const Frag& f : frags) {
              bool hasl = false, hasg = false;
              for (const P2& p : f.poly) {
                double s = Side(c, p);
                if (s < -kTol) hasl = true;
                if (s > kTol) hasg = true;
              }
              if (hasl && hasg)
                ns++;
              else if (hasg)
                ng++;
              else
                nl++;
            }
            if ((nl + ns == 0) || (ng + ns == 0)) continue;  // splits nothing
            double score = ns * 4.0 + std::fabs((double)nl - ng);
            if (score < best) {
              best = score;
              l = c;
            }
          }
        }
      if (best == 1e300) {
        // Fragments that no edge separates (overlapping ground): keep the largest.
        size_t big = 0;
        for (size_t i = 1; i < frags.size(); i++)
          if (Area(frags[i].poly) > Area(frags[big].poly)) big = i;
        std::swap(frags[0], frags[big]);
        frags.resize(1);
        return Build(frags, 0, leaf, depth + 1);
      }
    }
    int child_edge = frags.size() == 1 ? single_edge + 1 : 0;
    std::vector<Frag> lf, gf;
    for (Frag& f : frags) {
      Frag a{f.tri, {}}, b{f.tri, {}};
      Split(f.poly, l, &a.poly, &b.poly);
      if (a.poly.size() >= 3 && Area(a.poly) > 1e-9) lf.push_back(std::move(a));
      if (b.poly.size() >= 3 && Area(b.poly) > 1e-9) gf.push_back(std::move(b));
    }
    frags.clear();
    frags.shrink_to_fit();
    int32_t idx = (int32_t)out->nodes.size();
    BppNode nd{};
    nd.a = (float)l.a;
    nd.b = (float)l.b;
    nd.c = (float)l.c;
    out->nodes.push_back(nd);
    int lt = -1, gt = -1;
    int32_t lc = Build(lf, lf.size() == 1 ? child_edge : 0, &lt, depth + 1);
    int32_t gc = Build(gf, gf.size() == 1 ? child_edge : 0, &gt, depth + 1);
    BppNode& w = out->nodes[idx];
    w.less = lc;
    w.less_tri = lc < 0 ? lt : -1;
    w.great = gc;
    w.great_tri = gc < 0 ? gt : -1;
    return idx;
  }
};

}  // namespace

BppTree BppBuild(const std::vector<BppTriangle>& tris) {
  BppTree t;
  t.tris = tris;
  Builder bld{&t.tris, &t};
  std::vector<Frag> frags;
  for (size_t i = 0; i < t.tris.size(); i++) {
    const BppTriangle& tr = t.tris[i];
    if (std::fabs(tr.b) <= 1.1920929e-7f) continue;
    Frag f{(int)i, {}};
    for (int k = 0; k < 3; k++) f.poly.push_back(P2{tr.v[k].x, tr.v[k].z});
    if (Builder::Area(f.poly) <= 1e-9) continue;
    frags.push_back(std::move(f));
  }
  int leaf = -1;
  int32_t root = bld.Build(frags, 0, &leaf, 0);
  if (root < 0) {
    // A single region: one node whose both sides are that leaf.
    BppNode nd{};
    nd.a = 0;
    nd.b = 0;
    nd.c = 0;
    nd.less = nd.great = -1;
    nd.less_tri = nd.great_tri = leaf;
    t.nodes.push_back(nd);
    root = 0;
  }
  t.root = root;
  BppIndex(&t);
  return t;
}

// ---- loader -----------------------------------------------------------------

namespace {
const void* g_bpp_res = nullptr;
BppTree* g_bpp_tree = nullptr;
}  // namespace

const BppTree* BppLoad(const char* name) {
  int ver = 0, size = 0;
  bool not_in_use = false, first = false;
  const void* data = ResourceGet(name, BPP_TYPE, &ver, &size, &not_in_use, &first);
  if (!data) LogPanic("bpp not found: %.*s", LOG_CLIP, name);
  if (ver != BPP_VERSION) LogPanic("bad bpp version");
  std::string err;
  BppTree* t = new BppTree;
  if (!BppParse(data, size < 0 ? 0 : (size_t)size, t, &err)) {
    LogReport("------------------------");
    LogReport("fixup_tree: bogus data?");
    LogReport("%.*s", LOG_CLIP, err.c_str());
    LogReport("------------------------");
    LogPanic("PLEASE ALERT AN ENGINEER IMMEDIATELY.  Do NOT rebuild track!");
  }
  BppFree();
  g_bpp_res = data;
  g_bpp_tree = t;
  BppSetCurrent(t);
  return t;
}

void BppFree() {
  BppSetCurrent(nullptr);
  delete g_bpp_tree;
  g_bpp_tree = nullptr;
  if (g_bpp_res) ResourceForget(g_bpp_res);
  g_bpp_res = nullptr;
}
