// Skid marks and wheel trails.
#include "race/skid.h"

#include <cmath>

#include "graphics/graphics_api.h"
#include "race/fxdraw.h"
#include "race/view.h"
#include "race/world.h"
#include "useful/log.h"

// Lays tyre marks as textured quads from a fixed pool and draws them in one indexed batch. A
// SkidTrail takes a quad from SkidMarks, stretches it with each contact point, and marks it done
// when it is old and long enough or when the trail ends. The state decides ownership: a quad being
// laid belongs to its trail and is not handed out again, while a done quad stays visible until the
// ring comes round to it.
SkidMarks::SkidMarks(int n) : capacity(n) {
  // The indices are 16 bits wide and each quad has four vertices, so the largest capacity is
  // 16383.
  ASSERT(n > 0 && n * 4 <= 65535);
  quads = new SkidQuad[(size_t)n];
  verts_ = new D3DLVERTEX[(size_t)n * 4];
  indices_ = new uint16_t[(size_t)n * 6];
}

SkidMarks::~SkidMarks() {
  delete[] quads;
  delete[] verts_;
  delete[] indices_;
}

bool SkidMarks::IsVisible() { return !FxInMirror(); }

// With capacity 4, ring 3 and quad 3 still being laid, the search skips to quad 0 and leaves the
// ring at 1. Done quads are taken just like free ones, which is how old marks get replaced.
SkidQuad* SkidMarks::Take(intptr_t owner) {
  for (int k = 0; k < capacity; ++k) {
    int i = (ring + k) % capacity;
    SkidQuad& q = quads[i];
    if (q.state == SKID_LAYING) continue;
    q.state = SKID_LAYING;
    q.owner = owner;
    ring = (i + 1) % capacity;
    return &q;
  }
  return nullptr;
}

void SkidMarks::Reset() {
  ring = 0;
  // Quads being laid are left alone because a trail may still hold a pointer to them.
  for (int i = 0; i < capacity; ++i)
    if (quads[i].state != SKID_LAYING) quads[i].state = SKID_FREE;
}

int SkidMarks::CountInState(int state) const {
  int n = 0;
  for (int i = 0; i < capacity; ++i) n += quads[i].state == state;
  return n;
}

void SkidMarks::Draw() {
  if (!FxLive()) {
    Reset();
    return;
  }
  static const float kU[4] = {0, 1, 0, 1}, kV[4] = {0, 0, 1, 1};
  int nv = 0, ni = 0;
  for (int i = 0; i < capacity; ++i) {
    const SkidQuad& q = quads[i];
    // Quads still being laid are drawn too, so a mark grows while the tyre slides.
    if (q.state == SKID_FREE) continue;
    for (int c = 0; c < 4; ++c) verts_[nv + c] = FxVertex(q.p[c], 0xFFFFFFFFu, kU[c], kV[c]);
    const uint16_t b = (uint16_t)nv;
    // Two triangles, 0-1-2 and 1-3-2, share the diagonal between near-right and far-left.
    const uint16_t tri[6] = {
        b, (uint16_t)(b + 1), (uint16_t)(b + 2), (uint16_t)(b + 1), (uint16_t)(b + 3), (uint16_t)(b + 2)};
    for (int k = 0; k < 6; ++k) indices_[ni + k] = tri[k];
    nv += 4;
    ni += 6;
  }
  if (!ni) return;
  FxBlendBegin(false);
  mrPrimBegin(FxTextureGet(FX_TEX_SKID));
  mrPrimIndexed(verts_, nv, indices_, ni);
  mrPrimEnd();
  FxBlendEnd();
}

// ---------------------------------------------------------------- trails

namespace {

float DistSqr(const Point3D& a, const Point3D& b) {
  float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

}  // namespace

// The first point only takes a quad with all corners on that point; the second gives it a
// direction and a width. Later points move the far edge until the quad is closed and a new one
// continues from there.
void SkidTrail::Add(const Point3D& point, const Point3D& axis, float dt) {
  if (!marks) return;
  if (quad) {
    age += (dt > 0.0f ? dt : 0.0f) * 2.0f;  // 1/30 per 1/60 s
    Point3D mid{(edge[0].x + edge[1].x) * 0.5f, (edge[0].y + edge[1].y) * 0.5f, (edge[0].z + edge[1].z) * 0.5f};
    // Both limits must be met: at one point per 1/60 s the age passes 1/7 on the fifth point
    // (5/30), and the point must be more than 0.7 from the middle of the near edge.
    if (age >= 1.0f / 7.0f && DistSqr(mid, point) > 0.49f) {
      // The far edge of the finished quad becomes the near edge of the next, so the trail has no
      // gaps.
      edge[0] = quad->p[2];
      edge[1] = quad->p[3];
      quad->state = SKID_DONE;
      age = 0;
      fresh = false;
      quad = nullptr;
    }
  } else {
    fresh = true;
    age = 0;
    edge[0] = edge[1] = point;
  }
  if (!quad) {
    quad = marks->Take((intptr_t)this);
    // Without a quad this point is dropped, and the next call starts a fresh trail at its own
    // point.
    if (!quad) return;
    quad->p[0] = quad->p[2] = edge[0];
    quad->p[1] = quad->p[3] = edge[1];
    return;
  }
  Point3D d{point.x - quad->p[0].x, point.y - quad->p[0].y, point.z - quad->p[0].z};
  // The cross product of the travel direction and the up axis points sideways across the mark.
  Point3D side{d.y * axis.z - d.z * axis.y, d.z * axis.x - d.x * axis.z, d.x * axis.y - d.y * axis.x};
  float len = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
  // No movement, or movement along the axis, gives no side direction; the corners stay as they
  // were and the division by zero is avoided.
  if (!(len > GEOM_EPSILON)) return;
  // 0.1 to each side makes the mark 0.2 wide.
  Point3D off{0.1f * side.x / len, 0.1f * side.y / len, 0.1f * side.z / len};
  // The first quad of a trail started as a point, so its near edge is turned to face the travel
  // direction on each call. Its middle stays on the first point; later quads keep the edge they
  // inherited.
  if (fresh) {
    // The middle of the near edge: the first point of the trail.
    Point3D n{(quad->p[0].x + quad->p[1].x) * 0.5f, (quad->p[0].y + quad->p[1].y) * 0.5f,
              (quad->p[0].z + quad->p[1].z) * 0.5f};
    quad->p[0] = Point3D{n.x - off.x, n.y - off.y, n.z - off.z};
    quad->p[1] = Point3D{n.x + off.x, n.y + off.y, n.z + off.z};
    edge[0] = quad->p[0];
    edge[1] = quad->p[1];
  }
  quad->p[2] = Point3D{point.x - off.x, point.y - off.y, point.z - off.z};
  quad->p[3] = Point3D{point.x + off.x, point.y + off.y, point.z + off.z};
}

// A done quad stays on the road but can be reused by Take. With the pointer cleared, the next Add
// starts a separate trail instead of joining up with this one.
void SkidTrail::End() {
  if (quad) quad->state = SKID_DONE;
  quad = nullptr;
}

void SkidTrail::Reset() { quad = nullptr; }
