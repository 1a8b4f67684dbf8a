// Collision tree records: reader, writer, builder and the two queries.
#include "physics/bsp.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "physics/bsp_local.h"
#include "physics/phys_vec.h"
#include "physics/phys_vec_local.h"
#include "useful/log.h"
#include "useful/resource.h"

using namespace pv;

namespace {

// Holds a track's solid triangles in a binary tree of planes and answers two questions on it: what
// a segment hits first, and what lies nearest to a point. A tree comes from BspParse, which checks
// a resource image and copies it out, or from BspBuild, which splits loose triangles; BspWrite
// turns one back into an image. BspLoad parses a named resource, frees the previous tree and makes
// the new one current through g_current. The queries use the current tree and return -1 when there
// is none.
std::atomic<const BspTree*> g_current{nullptr};

bool Fail(std::string* err, const char* fmt, long a = 0, long b = 0) {
  if (err) {
    char buf[200];
    snprintf(buf, sizeof buf, fmt, a, b);
    *err = buf;
  }
  return false;
}

}  // namespace

// Offsets count bytes from the start of the image, and the root node is at 0. The tree grows in a
// local and is moved to out at the end, so a refused image leaves out untouched.
bool BspParse(const void* data, size_t size, BspTree* out, std::string* err) {
  const unsigned char* b = static_cast<const unsigned char*>(data);
  if (!b || size < BSP_NODE_SIZE) return Fail(err, "collision tree: %ld bytes, shorter than a node", (long)size);
  if (size > 0x7fffffff) return Fail(err, "collision tree: too large");
  BspTree t;
  std::unordered_map<uint32_t, int32_t> node_at, poly_at;
  // Nodes are numbered in the order met; they must form a tree.
  struct Frame {
    uint32_t off;
    int32_t idx;
    int next;
  };
  // Keeping its own stack instead of recursing lets a very deep image end at the BSP_MAX_DEPTH
  // check. That limit also bounds the recursion of the queries on a parsed tree.
  std::vector<Frame> stack;
  std::vector<uint8_t> on_path;
  auto visit = [&](uint32_t off, int32_t* idx) -> bool {
    if (off > size - BSP_NODE_SIZE)
      return Fail(err, "collision tree: node offset %ld outside %ld bytes", (long)off, (long)size);
    auto it = node_at.find(off);
    if (it != node_at.end()) {
      if (on_path[it->second]) return Fail(err, "collision tree: cycle through node at %ld", (long)off);
      // A node with two parents would let the walks visit it over and over.
      return Fail(err, "collision tree: node at %ld is reached twice", (long)off);
    }
    const unsigned char* p = b + off;
    uint32_t po = get_u32(p);
    if (po == 0) return Fail(err, "collision tree: node at %ld has no polygon", (long)off);
    // When the image is smaller than a polygon the subtraction wraps to a huge number and the
    // first test lets the offset through; the second test catches that case.
    if (po > size - BSP_POLY_SIZE || size < BSP_POLY_SIZE)
      return Fail(err, "collision tree: polygon offset %ld outside %ld bytes", (long)po, (long)size);
    int32_t pi;
    auto pit = poly_at.find(po);
    if (pit != poly_at.end()) {
      pi = pit->second;
    } else {
      const unsigned char* q = b + po;
      BspPoly poly;
      // The first 4 bytes of a polygon record are skipped. The edge normals start at 56 and end at
      // 92, which is BSP_POLY_SIZE.
      poly.n = get_v(q + 4);
      poly.d = get_f(q + 16);
      for (int k = 0; k < 3; k++) poly.v[k] = get_v(q + 20 + 12 * k);
      for (int k = 0; k < 3; k++) poly.e[k] = get_v(q + 56 + 12 * k);
      pi = (int32_t)t.polys.size();
      t.polys.push_back(poly);
      poly_at[po] = pi;
    }
    *idx = (int32_t)t.nodes.size();
    t.nodes.push_back(BspNode{pi, -1, -1});
    on_path.push_back(1);
    node_at[off] = *idx;
    stack.push_back({off, *idx, 0});
    if ((int)stack.size() > BSP_MAX_DEPTH) return Fail(err, "collision tree: deeper than %ld nodes", BSP_MAX_DEPTH);
    return true;
  };
  int32_t root;
  if (!visit(0, &root)) return false;
  while (!stack.empty()) {
    Frame& f = stack.back();
    // next counts the child slots already taken. At 2 the node leaves the path, which is how visit
    // tells a cycle from a finished node reached again.
    if (f.next == 2) {
      on_path[f.idx] = 0;
      stack.pop_back();
      continue;
    }
    int which = f.next++;
    uint32_t child = get_u32(b + f.off + 4 + 4 * which);
    if (child == 0) continue;
    // visit pushes onto the stack and may move its storage, so f is not valid after that call; the
    // index is copied first.
    int32_t parent = f.idx;
    int32_t ci;
    if (!visit(child, &ci)) return false;
    if (which == 0)
      t.nodes[parent].front = ci;
    else
      t.nodes[parent].back = ci;
  }
  *out = std::move(t);
  return true;
}

// Nodes come first, then polygons, so offsets follow from the indices alone. With 3 nodes and 3
// polygons the polygons start at 36, and polygon 2 is at 36 + 2 * 92 = 220. Node 0 must be the
// root, because BspParse starts there.
std::vector<uint8_t> BspWrite(const BspTree& t) {
  size_t nn = t.nodes.size(), np = t.polys.size();
  std::vector<uint8_t> out(nn * BSP_NODE_SIZE + np * BSP_POLY_SIZE, 0);
  unsigned char* b = out.data();
  uint32_t poly_base = (uint32_t)(nn * BSP_NODE_SIZE);
  for (size_t i = 0; i < nn; i++) {
    const BspNode& n = t.nodes[i];
    unsigned char* p = b + i * BSP_NODE_SIZE;
    put_u32(p, poly_base + (uint32_t)n.poly * (uint32_t)BSP_POLY_SIZE);
    put_u32(p + 4, n.front < 0 ? 0 : (uint32_t)n.front * (uint32_t)BSP_NODE_SIZE);
    put_u32(p + 8, n.back < 0 ? 0 : (uint32_t)n.back * (uint32_t)BSP_NODE_SIZE);
  }
  for (size_t i = 0; i < np; i++) {
    const BspPoly& q = t.polys[i];
    unsigned char* p = b + poly_base + i * BSP_POLY_SIZE;
    put_v(p + 4, q.n);
    put_f(p + 16, q.d);
    for (int k = 0; k < 3; k++) put_v(p + 20 + 12 * k, q.v[k]);
    for (int k = 0; k < 3; k++) put_v(p + 56 + 12 * k, q.e[k]);
  }
  return out;
}

BspPoly BspMakePoly(const Point3D& a, const Point3D& b, const Point3D& c) {
  BspPoly p;
  p.v[0] = a;
  p.v[1] = b;
  p.v[2] = c;
  Point3D n = cross(sub(b, a), sub(c, a));
  float l = len(n);
  // A triangle without area gets a zero normal, by which BspBuild later drops it.
  p.n = l > 0 ? scale(n, 1.0f / l) : zero();
  p.d = -dot(p.n, a);
  for (int k = 0; k < 3; k++) {
    Point3D e = cross(sub(p.v[(k + 1) % 3], p.v[k]), p.n);
    float el = len(e);
    p.e[k] = el > 0 ? scale(e, 1.0f / el) : zero();
  }
  return p;
}

// ---- builder ----------------------------------------------------------------

namespace {

struct BspBuilder {
  BspTree* t;

  static float Dist(const BspPoly& pl, const Point3D& p) { return dot(p, pl.n) + pl.d; }

  // Clips a triangle by walking its edges. A corner within eps of the plane goes to both parts, so
  // they meet without a gap; each part is then fanned into triangles again.
  void SplitPoly(const BspPoly& pl, const BspPoly& tri, std::vector<BspPoly>* front, std::vector<BspPoly>* back) {
    const float eps = 1e-4f;
    std::vector<Point3D> f, bk;
    for (int i = 0; i < 3; i++) {
      const Point3D& p = tri.v[i];
      const Point3D& q = tri.v[(i + 1) % 3];
      float dp = Dist(pl, p), dq = Dist(pl, q);
      if (dp >= -eps) f.push_back(p);
      if (dp <= eps) bk.push_back(p);
      if ((dp < -eps && dq > eps) || (dp > eps && dq < -eps)) {
        // The signs differ, so the divisor cannot be zero: dp = 3 and dq = -1 give u = 0.75.
        float u = dp / (dp - dq);
        Point3D m = add(p, scale(sub(q, p), u));
        f.push_back(m);
        bk.push_back(m);
      }
    }
    auto fan = [&](const std::vector<Point3D>& poly, std::vector<BspPoly>* out) {
      for (size_t i = 1; i + 1 < poly.size(); i++) {
        if (len2(cross(sub(poly[i], poly[0]), sub(poly[i + 1], poly[0]))) < 1e-12f) continue;
        out->push_back(BspMakePoly(poly[0], poly[i], poly[i + 1]));
      }
    };
    fan(f, front);
    fan(bk, back);
  }

  int32_t Build(std::vector<BspPoly>& polys) {
    if (polys.empty()) return -1;
    size_t best_i = 0;
    long best = -1;
    // At most 8 candidates are scored, each against the whole set: 100 polygons give a step of 13
    // and candidates 0, 13, up to 91.
    size_t step = polys.size() / 8 + 1;
    for (size_t i = 0; i < polys.size(); i += step) {
      long nf = 0, nb = 0, ns = 0;
      for (size_t j = 0; j < polys.size(); j++) {
        if (j == i) continue;
        bool hf = false, hb = false;
        for (int k = 0; k < 3; k++) {
          float d = Dist(polys[i], polys[j].v[k]);
          if (d > 1e-4f) hf = true;
          if (d < -1e-4f) hb = true;
        }
        if (hf && hb)
          ns++;
        else if (hb)
          nb++;
        else
          nf++;
      }
      // Lower is better, and one split weighs as much as an imbalance of four. 2 splits with 5 in
      // front and 1 behind score 8 + 4 = 12.
      long score = ns * 4 + std::labs(nf - nb);
      if (best < 0 || score < best) {
        best = score;
        best_i = i;
      }
    }
    BspPoly split = polys[best_i];
    std::vector<BspPoly> front, back;
    for (size_t j = 0; j < polys.size(); j++) {
      if (j == best_i) continue;
      bool hf = false, hb = false;
      for (int k = 0; k < 3; k++) {
        float d = Dist(split, polys[j].v[k]);
        if (d > 1e-4f) hf = true;
        if (d < -1e-4f) hb = true;
      }
      // A polygon lying in the plane sets neither flag and goes to the front, as it did in the
      // scoring.
      if (hf && hb)
        SplitPoly(split, polys[j], &front, &back);
      else if (hb)
        back.push_back(polys[j]);
      else
        front.push_back(polys[j]);
    }
    polys.clear();
    polys.shrink_to_fit();
    // The node is appended before its children, so the first call makes node 0, the root. The
    // links are set by index afterwards, since the recursion can move the vector.
    int32_t idx = (int32_t)t->nodes.size();
    int32_t pi = (int32_t)t->polys.size();
    t->polys.push_back(split);
    t->nodes.push_back(BspNode{pi, -1, -1});
    int32_t f = Build(front);
    int32_t b = Build(back);
    t->nodes[idx].front = f;
    t->nodes[idx].back = b;
    return idx;
  }
};

}  // namespace

BspTree BspBuild(const std::vector<BspPoly>& tris) {
  BspTree t;
  std::vector<BspPoly> polys;
  for (const BspPoly& p : tris)
    if (len2(p.n) > 0.5f) polys.push_back(p);
  BspBuilder b{&t};
  b.Build(polys);
  return t;
}

// Pairs with the acquire load below: a thread that sees the pointer also sees the finished tree.
// The tree is not copied, so it must stay alive while it is current.
void BspSetCurrent(const BspTree* tree) { g_current.store(tree, std::memory_order_release); }
const BspTree* BspGetCurrent() { return g_current.load(std::memory_order_acquire); }

// ---- queries ----------------------------------------------------------------

namespace {

// Distances under 0.001 become exactly 0, which gives Cast::Walk a definite on-the-plane case.
float Side(const BspPoly& p, const Point3D& v) {
  float s = dot(v, p.n) + p.d;
  return fabsf(s) < 0.001f ? 0.0f : s;
}

// Tests only the edges, so v must already lie in the polygon's plane. A point up to 0.1 outside an
// edge still counts.
bool Inside(const BspPoly& p, const Point3D& v) {
  for (int k = 0; k < 3; k++)
    if (dot(sub(p.v[k], v), p.e[k]) < -0.1f) return false;
  return true;
}

struct Cast {
  const BspTree* t;
  int hit = -1;
  Point3D point{0.0f, 0.0f, 0.0f};

  // For a segment that crosses the plane, the near side is searched first, then this polygon, then
  // the far side, and the first hit ends the walk. The far side continues the loop, so only the
  // near side costs recursion.
  bool Walk(Point3D a, const Point3D& b, int32_t node) {
    while (node >= 0) {
      const BspNode& nd = t->nodes[node];
      const BspPoly& pl = t->polys[nd.poly];
      float da = Side(pl, a), db = Side(pl, b);
      if (da < 0 && db < 0) {
        node = nd.back;
        continue;
      }
      if (da > 0 && db > 0) {
        node = nd.front;
        continue;
      }
      if (da != 0 && db != 0) {
        int32_t near_c = da < 0 ? nd.back : nd.front;
        int32_t far_c = da < 0 ? nd.front : nd.back;
        Point3D d = sub(b, a);
        float k = dot(pl.n, d);
        // k is db - da, and both are at least 0.001 in size with opposite signs, so a smaller k
        // can only come from rounding. Dividing by it is avoided by searching both sides with the
        // whole segment.
        if (fabsf(k) < 0.001f) {
          if (Walk(a, b, near_c)) return true;
          node = far_c;
          continue;
        }
        // With da = 2 and db = -6, k is -8 and u is 0.25.
        float u = -da / k;
        Point3D m = (u >= 0.0f && u <= 1.0f) ? add(a, scale(d, u)) : a;
        if (Walk(a, m, near_c)) return true;
        if (Inside(pl, m)) {
          hit = nd.poly;
          point = m;
          return true;
        }
        a = m;
        node = far_c;
        continue;
      }
      if (db == 0 && da != 0) {
        int32_t ca = da < 0 ? nd.back : nd.front;
        int32_t co = da < 0 ? nd.front : nd.back;
        if (Walk(a, b, ca)) return true;
        if (Walk(a, b, co)) return true;
        if (Inside(pl, b)) {
          hit = nd.poly;
          point = b;
          return true;
        }
        return false;
      }
      // a on the plane
      if (Inside(pl, a)) {
        hit = nd.poly;
        point = a;
        return true;
      }
      if (db == 0) return false;
      int32_t cb = db < 0 ? nd.back : nd.front;
      int32_t co = db < 0 ? nd.front : nd.back;
      if (Walk(a, b, cb)) return true;
      node = co;
    }
    return false;
  }
};

struct Near {
  const BspTree* t;
  Point3D p;
  float r;
  float best;
  int hit = -1;
  Point3D point{0.0f, 0.0f, 0.0f}, normal{0.0f, 0.0f, 0.0f};

  // best is a squared distance that starts at the radius squared, so a candidate must be strictly
  // nearer than both the radius and the last one kept.
  void Candidate(const Point3D& c, const Point3D& n, int poly) {
    float d2 = len2(sub(c, p));
    if (d2 < best) {
      best = d2;
      point = c;
      normal = n;
      hit = poly;
    }
  }
  void FromPoint(const Point3D& c, int poly) {
    Point3D n = sub(p, c);
    // The point on the rim itself: no direction from it, take the face's.
    if (!(VectorLength(&n) > GEOM_EPSILON))
      n = t->polys[poly].n;
    else
      VectorNormalize(&n);
    Candidate(c, n, poly);
  }
  void Test(int poly) {
    const BspPoly& pl = t->polys[poly];
    float q[3];
    // Positive inside the edge plane, negative outside. More than r outside a single edge puts the
    // triangle out of reach.
    for (int k = 0; k < 3; k++) {
      q[k] = dot(sub(pl.v[k], p), pl.e[k]);
      if (q[k] < -r) return;
    }
    Point3D f = sub(p, scale(pl.n, dot(sub(p, pl.v[0]), pl.n)));
    // One bit per edge the point is on or beyond. No bit means the face, one bit that edge, two
    // bits the corner they share: beyond A-B and B-C gives 1 | 2 = 3 and corner B, v[1].
    int mask = (q[0] <= 0 ? 1 : 0) | (q[1] <= 0 ? 2 : 0) | (q[2] <= 0 ? 4 : 0);
    switch (mask) {
      case 0:
        Candidate(f, pl.n, poly);
        break;
      case 1:
        FromPoint(sub(f, scale(pl.e[0], dot(sub(f, pl.v[0]), pl.e[0]))), poly);
        break;
      case 2:
        FromPoint(sub(f, scale(pl.e[1], dot(sub(f, pl.v[1]), pl.e[1]))), poly);
        break;
      case 4:
        FromPoint(sub(f, scale(pl.e[2], dot(sub(f, pl.v[2]), pl.e[2]))), poly);
        break;
      case 3:
        FromPoint(pl.v[1], poly);
        break;
      case 5:
        FromPoint(pl.v[0], poly);
        break;
      case 6:
        FromPoint(pl.v[2], poly);
        break;
      default:
        break;  // outside all three edges: edge planes of a bad polygon
    }
  }
  // A sphere wholly on one side of the plane needs only that child: with r = 1, s = 1.5 takes the
  // front. Otherwise the polygon and both children are tried, in no particular order, since the
  // smallest distance wins.
  void Walk(int32_t node) {
    while (node >= 0) {
      const BspNode& nd = t->nodes[node];
      const BspPoly& pl = t->polys[nd.poly];
      float s = dot(p, pl.n) + pl.d;
      if (s > r) {
        node = nd.front;
      } else if (s < -r) {
        node = nd.back;
      } else {
        Test(nd.poly);
        Walk(nd.front);
        node = nd.back;
      }
    }
  }
};

}  // namespace

int BspSegmentCast(const Point3D* start, const Point3D* end, Point3D* point) {
  const BspTree* t = BspGetCurrent();
  if (!t || t->nodes.empty()) return -1;
  Cast c;
  c.t = t;
  if (!c.Walk(*start, *end, 0)) return -1;
  if (point) *point = c.point;
  return c.hit;
}

int BspNearest(const Point3D* point, float radius, Point3D* out, Point3D* normal) {
  const BspTree* t = BspGetCurrent();
  if (!t || t->nodes.empty()) return -1;
  Near n;
  n.t = t;
  n.p = *point;
  n.r = radius;
  n.best = radius * radius;
  n.Walk(0);
  if (n.hit < 0 || !(n.best < radius * radius)) return -1;
  if (out) *out = n.point;
  if (normal) *normal = n.normal;
  return n.hit;
}

// ---- loader -----------------------------------------------------------------

namespace {
const void* g_bsp_res = nullptr;
BspTree* g_bsp_tree = nullptr;
}  // namespace

const BspTree* BspLoad(const char* name) {
  int ver = 0, size = 0;
  bool not_in_use = false, first = false;
  const void* data = ResourceGet(name, BSP_TYPE, &ver, &size, &not_in_use, &first);
  if (!data) LogPanic("bsp not found: %.*s", LOG_CLIP, name);
  if (ver != BSP_VERSION) LogPanic("bad bsp version");
  std::string err;
  BspTree* t = new BspTree;
  if (!BspParse(data, size < 0 ? 0 : (size_t)size, t, &err)) LogPanic("bad node: %.*s", LOG_CLIP, err.c_str());
  // The old tree stays current until the new one has parsed.
  BspFree();
  g_bsp_res = data;
  g_bsp_tree = t;
  BspSetCurrent(t);
  return t;
}

void BspFree() {
  // Cleared before the delete, so a query started afterwards finds no tree instead of a deleted
  // one.
  BspSetCurrent(nullptr);
  delete g_bsp_tree;
  g_bsp_tree = nullptr;
  if (g_bsp_res) ResourceForget(g_bsp_res);
  g_bsp_res = nullptr;
}
