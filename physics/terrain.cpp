// Ground queries on the current ground tree.
#include "physics/terrain.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "physics/bpp.h"
#include "physics/bpp_local.h"
#include "physics/bsp.h"
#include "physics/phys_vec.h"
#include "physics/terrain_local.h"
#include "useful/sync.h"

using namespace pv;

namespace {

// Answers height, contact and segment questions against the current ground tree. Point queries
// find one leaf triangle and solve its plane for the height; the near-ground query then measures
// along that triangle's normal. Segment queries walk the tree from the start's side to the end's
// side and test leaf triangles until one is hit. Queries only read the tree, while the cookie
// links TerrainBegin to TerrainEnd.
SyncCookie g_terrain_cookie = 0;

// truncf(v / 0.001f + 0.5f) * 0.001f for x and z, both in one pair of
// SSE lanes: the same division, addition, truncation and product.
inline void SnapToMillimetre(float x, float z, float* sx, float* sz) {
#if defined(__SSE2__)
  const __m128 sign = _mm_set1_ps(-0.0f);
  // x rides in lane 0 and z in lane 1. An x of 1.2346 becomes about 1235.1 here, is cut to 1235
  // and ends as 1.235.
  __m128 v = _mm_add_ps(_mm_div_ps(_mm_setr_ps(x, z, 0.0f, 0.0f), _mm_set1_ps(0.001f)), _mm_set1_ps(0.5f));
  // Below 2^23 the integer conversion truncates; the sign keeps -0; larger
  // values, infinities and NaN are whole already.
  __m128 small = _mm_cmplt_ps(_mm_andnot_ps(sign, v), _mm_set1_ps(8388608.0f));
  // For -0.3 the conversion yields +0, and putting the sign back gives the -0 that truncf returns.
  __m128 t = _mm_or_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(v)), _mm_and_ps(v, sign));
  // Picks per lane: the truncated value where small is set, v itself elsewhere. NaN fails the
  // comparison and so passes through.
  v = _mm_or_ps(_mm_and_ps(small, t), _mm_andnot_ps(small, v));
  v = _mm_mul_ps(v, _mm_set1_ps(0.001f));
  *sx = _mm_cvtss_f32(v);
  *sz = _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
#else
  *sx = truncf(x / 0.001f + 0.5f) * 0.001f;
  *sz = truncf(z / 0.001f + 0.5f) * 0.001f;
#endif
}

// The ground triangle under a point, or null.
const BppTriangle* GroundUnder(const BppTree* t, float x, float z, Point3D* out, BppLeafCache* cache = nullptr) {
  if (!t) return nullptr;
  float sx, sz;
  // The snapped position serves only to choose the leaf; the height below uses the exact x and z.
  SnapToMillimetre(x, z, &sx, &sz);
  int i = cache ? BppFindLeafCached(*t, sx, sz, cache) : BppFindLeaf(*t, sx, sz);
  if (i < 0) return nullptr;
  const BppTriangle* tr = &t->tris[i];
  // A nearly vertical plane has no usable height and would divide by almost zero. Written with a
  // negation so that NaN is refused too.
  if (!(fabsf(tr->b) > 1.1920929e-7f)) return nullptr;
  out->x = x;
  // Solves a*x + b*y + c*z + d = 0 for y: a level plane with b = 1 and d = -2 gives 2.
  out->y = -(tr->a * x + tr->c * z + tr->d) / tr->b;
  out->z = z;
  return tr;
}

// Values this close to a dividing line count as on it, so rounding does not make Walk skip the
// side across the line.
float Snap0(float v) { return fabsf(v) < 0.001f ? 0.0f : v; }

// Tests the segment against one triangle; a negative index is an empty leaf. hit and out are set
// only on success.
bool LeafTest(const BppTree* t, int32_t ti, const Point3D& s, const Point3D& e, Point3D* hit, const BppTriangle** out) {
  if (ti < 0) return false;
  const BppTriangle& tr = t->tris[ti];
  Point3D n = mk(tr.a, tr.b, tr.c);
  float hs = dot(n, s) + tr.d;
  float he = dot(n, e) + tr.d;
  Point3D p;
  // An end lying on the plane is itself the candidate point, the start first. A segment within the
  // plane is thus tested at its start alone.
  if (fabsf(hs) < 0.001f) {
    p = s;
  } else if (fabsf(he) < 0.001f) {
    p = e;
  } else {
    Point3D d = sub(e, s);
    float k = dot(n, d);
    // The segment runs almost parallel to the plane, and the division below would blow up.
    if (fabsf(k) < 0.001f) return false;
    // Heights of 2 at the start and -1 at the end give k = -3 and u = 2/3.
    float u = -hs / k;
    if (!(u >= -0.0001f && u <= 1.0001f)) return false;
    p = add(s, scale(d, u));
  }
  const Point3D& A = tr.v[0];
  const Point3D& B = tr.v[1];
  const Point3D& C = tr.v[2];
  // Edge products in plan view. They share one sign when the point is inside, whichever way the
  // triangle winds; the small tolerance accepts points on an edge shared by two triangles.
  float k1 = (B.x - p.x) * (A.z - p.z) - (B.z - p.z) * (A.x - p.x);
  float k2 = (B.z - p.z) * (C.x - p.x) - (B.x - p.x) * (C.z - p.z);
  float k3 = (A.x - p.x) * (C.z - p.z) - (A.z - p.z) * (C.x - p.x);
  bool pos = k1 >= -0.0001f && k2 >= -0.0001f && k3 >= -0.0001f;
  bool negs = k1 <= 0.0001f && k2 <= 0.0001f && k3 <= 0.0001f;
  if (!pos && !negs) return false;
  *hit = p;
  *out = &tr;
  return true;
}

bool Walk(const BppTree* t, int32_t node, const Point3D& s, const Point3D& e, Point3D* hit, const BppTriangle** out);

bool Search(const BppTree* t, int32_t child, int32_t leaf, const Point3D& s, const Point3D& e, Point3D* hit,
            const BppTriangle** out) {
  // A child of 0 or more is another node; otherwise the leaf number applies.
  if (child >= 0) return Walk(t, child, s, e, hit, out);
  return LeafTest(t, leaf, s, e, hit, out);
}

bool Walk(const BppTree* t, int32_t node, const Point3D& s, const Point3D& e, Point3D* hit, const BppTriangle** out) {
  const BppNode& nd = t->nodes[node];
  float ds = Snap0(nd.a * s.x + nd.b * s.z + nd.c);
  float de = Snap0(nd.a * e.x + nd.b * e.z + nd.c);
  // The start's side is searched first, so a hit there wins over one across the line. The other
  // side is skipped when the end lies strictly on the same side.
  if (ds > 0) {
    if (Search(t, nd.great, nd.great_tri, s, e, hit, out)) return true;
    if (de > 0) return false;
    return Search(t, nd.less, nd.less_tri, s, e, hit, out);
  }
  if (Search(t, nd.less, nd.less_tri, s, e, hit, out)) return true;
  if (de < 0) return false;
  return Search(t, nd.great, nd.great_tri, s, e, hit, out);
}

}  // namespace

void TerrainBegin() { g_terrain_cookie = SyncSafeBegin("Terrain"); }

void TerrainEnd() {
  // A zero cookie means nothing is open, so a second call does nothing.
  if (g_terrain_cookie) SyncSafeEnd(g_terrain_cookie, __FILE__, __LINE__);
  g_terrain_cookie = 0;
}

void TerrainLoadTrees(const char* bsp_name, const char* bpp_name) {
  BspLoad(bsp_name);
  BppLoad(bpp_name);
}

void TerrainFreeTrees() {
  BppFree();
  BspFree();
}

float TerrainGetHeight(float x, float z) {
  Point3D g;
  // Returns 0 both for missing ground and for ground at height 0; TerrainSnapToGround tells the
  // two apart.
  if (!GroundUnder(BppGetCurrent(), x, z, &g)) return 0.0f;
  return g.y;
}

bool TerrainSnapToGround(Point3D* point) {
  Point3D g;
  if (!GroundUnder(BppGetCurrent(), point->x, point->z, &g)) return false;
  point->y = g.y;
  return true;
}

bool TerrainSnapToGroundSurface(Point3D* point, int* surface) {
  Point3D g;
  const BppTriangle* tr = GroundUnder(BppGetCurrent(), point->x, point->z, &g);
  if (!tr) return false;
  point->y = g.y;
  if (surface) *surface = tr->surface;
  return true;
}

// Each output may be null, and none is written when there is no ground.
bool TerrainGetGround(float x, float z, Point3D* point, Point3D* normal, int* surface) {
  Point3D g;
  const BppTriangle* tr = GroundUnder(BppGetCurrent(), x, z, &g);
  if (!tr) return false;
  if (point) *point = g;
  if (normal) *normal = mk(tr->a, tr->b, tr->c);
  if (surface) *surface = tr->surface;
  return true;
}

bool TerrainGetGroundCached(float x, float z, BppLeafCache* cache, Point3D* point, Point3D* normal, int* surface) {
  Point3D g;
  const BppTriangle* tr = GroundUnder(BppGetCurrent(), x, z, &g, cache);
  if (!tr) return false;
  if (point) *point = g;
  if (normal) *normal = mk(tr->a, tr->b, tr->c);
  if (surface) *surface = tr->surface;
  return true;
}

bool TerrainNearGround(const Point3D* p, float distance, Point3D* foot, Point3D* normal, int* surface) {
  return TerrainNearGroundCached(p, distance, nullptr, foot, normal, surface);
}

bool TerrainNearGroundCached(const Point3D* p, float distance, BppLeafCache* cache, Point3D* foot, Point3D* normal,
                             int* surface) {
  Point3D g;
  const BppTree* t = BppGetCurrent();
  // Most body volumes ride well above the ground: no walk for them.
  if (t && BppClearAbove(*t, p->x, p->y, p->z, distance)) return false;
  const BppTriangle* tr = GroundUnder(t, p->x, p->z, &g, cache);
  if (!tr) return false;
  Point3D n = mk(tr->a, tr->b, tr->c);
  // g lies straight below or above p, and the dot product turns that offset into distance along
  // the normal. With p 1 m above a slope of normal (0.6, 0.8, 0), s is 0.8.
  float s = dot(sub(*p, g), n);
  // The absolute value lets points under the surface count as near too; exactly distance away does
  // not.
  if (fabsf(s) >= distance) return false;
  if (foot) *foot = sub(*p, scale(n, s));
  if (normal) *normal = n;
  if (surface) *surface = tr->surface;
  return true;
}

bool TerrainIntersectSurface(const Point3D* start, const Point3D* end, Point3D* point, Point3D* normal, int* surface) {
  const BppTree* t = BppGetCurrent();
  if (!t) return false;
  Point3D hit;
  const BppTriangle* tr = nullptr;
  // The root is walked as a node, so it must be a valid node index.
  if (!Walk(t, t->root, *start, *end, &hit, &tr)) return false;
  if (point) *point = hit;
  if (normal) *normal = mk(tr->a, tr->b, tr->c);
  if (surface) *surface = tr->surface;
  return true;
}

bool TerrainIntersect(const Point3D* start, const Point3D* end, Point3D* point, Point3D* normal) {
  return TerrainIntersectSurface(start, end, point, normal, nullptr);
}
