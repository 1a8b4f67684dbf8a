// The track graphics tree: reader, writer, loading and drawing.
#include "race/graf.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "graphics/graphics_api.h"
#include "useful/log.h"

namespace {

bool Fail(std::string* err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes the reason, cut to 199 characters, when the caller gave a string, and returns false so
// that a check can end with "return Fail(...)".
bool Fail(std::string* err, const char* fmt, ...) {
  if (err) {
    char buf[200];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    *err = buf;
  }
  return false;
}

// Copied byte by byte, since p need not be aligned for a float.
float ReadFloat(const uint8_t* p) {
  float f;
  memcpy(&f, p, 4);
  return f;
}

Point3D ReadPoint(const uint8_t* p) { return Point3D{ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8)}; }

// Positions lie where model vertices may (the test is false for NaN);
// distances may be as large as a float goes ("always").
bool InRange(float v, float max) { return std::fabs(v) <= max; }
bool FinitePoint(const Point3D& p) {
  return InRange(p.x, MODEL_COORD_MAX) && InRange(p.y, MODEL_COORD_MAX) && InRange(p.z, MODEL_COORD_MAX);
}
bool FiniteDistance(float d) { return std::isfinite(d); }

// Bytes of the five model arrays of the 40-byte model header at h (counts at
// 0, 8, 16, 24, 32); false for a negative count.
bool ModelArrayBytes(const uint8_t* h, uint64_t* bytes, const char** which) {
  // Both tables follow the order of the counts in the header. The sum is kept in 64 bits, so huge
  // counts cannot wrap round to a small size that would pass the caller's check.
  static const char* names[5] = {"vertex", "surface", "triangle", "delta", "animation"};
  static const uint64_t sizes[5] = {sizeof(mrVertex), sizeof(mrSurface), sizeof(mrTriangle), sizeof(mrDelta),
                                    sizeof(mrAnimation)};
  *bytes = 0;
  for (int i = 0; i < 5; i++) {
    int32_t c = ResReadInt(h + 8 * i);
    if (c < 0) {
      *which = names[i];
      return false;
    }
    *bytes += sizes[i] * (uint64_t)c;
  }
  return true;
}

}  // namespace

// ---- Parsed tree -------------------------------------------------------------

GrafTree::~GrafTree() { Clear(); }

// Nodes hold plain pointers to their model data, so the source is emptied; otherwise both trees
// would free the same data.
GrafTree::GrafTree(GrafTree&& o) noexcept : nodes(std::move(o.nodes)) { o.nodes.clear(); }

GrafTree& GrafTree::operator=(GrafTree&& o) noexcept {
  if (this != &o) {
    // Frees the model data this tree owns before its nodes are replaced.
    Clear();
    nodes = std::move(o.nodes);
    o.nodes.clear();
  }
  return *this;
}

void GrafTree::Clear() {
  for (GrafNode& n : nodes) {
    // Draw models must be destroyed before the data they were set up with is freed. GrafFree does
    // this; a freshly parsed tree has no models yet.
    ASSERT(n.model == nullptr);
    if (n.info) mrModelInfoFree(n.info);
    n.info = nullptr;
  }
  nodes.clear();
}

// Turns the offset-linked body into an array of nodes linked by index, checking each link and
// value before it is used. It walks with its own list, so a deep tree cannot exhaust the call
// stack. On failure *out is untouched, and the local tree frees whatever model data was already
// parsed.
bool GrafParse(const void* data, size_t size, int version, GrafTree* out, std::string* err) {
  const uint8_t* body = static_cast<const uint8_t*>(data);
  if (version != GRAF_VERSION) return Fail(err, "bad graf version %d (expecting %d)", version, GRAF_VERSION);
  if (size < GRAF_HEADER_SIZE) return Fail(err, "body of %zu bytes is too short for its root", size);
  GrafTree tree;
  // Offsets already visited. Refusing a second visit also guarantees that the walk ends when links
  // form a loop.
  std::unordered_map<uint32_t, int32_t> seen;
  std::vector<std::pair<uint32_t, uint64_t>> spans;  // offset, size
  bool dyno_taken[MAX_FACING_MODELS] = {};
  // Links still to follow: the offset, the node that links to it, and whether
  // it is that node's first child (else its next sibling).
  struct Pending {
    uint32_t at;
    int32_t from;
    bool child;
  };
  // The root lies at offset 0 and has no node linking to it, hence -1. Its offset passes the
  // multiple-of-4 test, so that message never looks up node -1.
  std::vector<Pending> todo{{0, -1, false}};
  while (!todo.empty()) {
    Pending pe = todo.back();
    todo.pop_back();
    uint32_t o = pe.at;
    if (o % 4 != 0)
      return Fail(err, "link %u from node at %u is not a multiple of 4", o, tree.nodes[(size_t)pe.from].offset);
    // Added in 64 bits, because an offset near the top of the 32-bit range would otherwise wrap
    // and pass.
    if ((uint64_t)o + GRAF_HEADER_SIZE > size) return Fail(err, "link %u points outside the body (%zu bytes)", o, size);
    if (seen.count(o)) return Fail(err, "node at %u is reached twice (a cycle or a shared node)", o);
    int32_t index = (int32_t)tree.nodes.size();
    seen[o] = index;
    const uint8_t* p = body + o;
    GrafNode n;
    n.kind = ResReadInt(p);
    n.offset = o;
    // A link of 0 means none, as offset 0 is the root itself.
    uint32_t next = ResRead32(p + 4), child = ResRead32(p + 8);
    // The bytes this node occupies, widened below by kind and used at the end to find overlapping
    // nodes.
    uint64_t span = GRAF_HEADER_SIZE;
    uint64_t left = size - o;
    if (n.kind == GRAF_VISIBILITY || n.kind == GRAF_DISTANCE) {
      span = GRAF_BOUND_SIZE;
      if (span > left) return Fail(err, "node at %u is cut off by the end of the body", o);
      if (n.kind == GRAF_VISIBILITY) {
        n.test = ResReadInt(p + 12) != 0;
        n.centre = ReadPoint(p + 16);
        n.radius = ReadFloat(p + 28);
        if (!FinitePoint(n.centre) || !FiniteDistance(n.radius))
          return Fail(err, "visibility node at %u holds a value that is not a number or out of range", o);
      } else {
        n.centre = ReadPoint(p + 12);
        n.far_dist = ReadFloat(p + 24);
        n.near_dist = ReadFloat(p + 28);
        if (!FinitePoint(n.centre) || !FiniteDistance(n.far_dist) || !FiniteDistance(n.near_dist))
          return Fail(err, "distance node at %u holds a value that is not a number or out of range", o);
        // A very large distance squares to infinity, which still works as "no far limit" in
        // GrafDraw's comparison.
        n.far2 = n.far_dist * n.far_dist;
        // The marker -1 is kept as it is: squared it would become 1, and GrafDraw could not tell
        // it from a near distance of 1.
        n.near2 = n.near_dist == -1.0f ? -1.0f : n.near_dist * n.near_dist;
      }
    } else if (n.kind == GRAF_MODEL || n.kind == GRAF_FACING) {
      size_t arrays_at = n.kind == GRAF_MODEL ? GRAF_MODEL_ARRAYS_AT : GRAF_FACING_ARRAYS_AT;
      // Must come before the model header and the facing fields are read, since those lie in front
      // of the arrays.
      if (arrays_at > left) return Fail(err, "node at %u is cut off by the end of the body", o);
      uint64_t bytes = 0;
      const char* which = "";
      if (!ModelArrayBytes(p + GRAF_MODEL_INFO_AT, &bytes, &which))
        return Fail(err, "model node at %u has a negative %s count", o, which);
      span = arrays_at + bytes;
      if (span > left) return Fail(err, "model node at %u: its counts run past the end of the body", o);
      if (n.kind == GRAF_FACING) {
        n.mode = ResReadInt(p + 56);
        n.position = ReadPoint(p + 60);
        n.dyno_id = ResReadInt(p + 72);
        if (n.mode != GRAF_FACE_CAMERA && n.mode != GRAF_FACE_AXIS && n.mode != GRAF_FACE_DYNO)
          return Fail(err, "poorly formed graf: bad facing mode %d at %u", n.mode, o);
        if (!FinitePoint(n.position))
          return Fail(err, "facing node at %u holds a value that is not a number or out of range", o);
        if (n.mode == GRAF_FACE_DYNO) {
          if (n.dyno_id < 0 || n.dyno_id >= MAX_FACING_MODELS)
            return Fail(err, "wrong facing id %d at %u", n.dyno_id, o);
          // GrafLoad keeps one model per id, so a second node with the same id would replace the
          // first.
          if (dyno_taken[n.dyno_id]) return Fail(err, "two models with same id %d", n.dyno_id);
          dyno_taken[n.dyno_id] = true;
        }
      }
      // The model data as one payload: the header, then the arrays.
      std::vector<uint8_t> minf(MINF_HEADER_SIZE + bytes);
      memcpy(minf.data(), p + GRAF_MODEL_INFO_AT, MINF_HEADER_SIZE);
      if (bytes) memcpy(minf.data() + MINF_HEADER_SIZE, p + arrays_at, bytes);
      char why[128];
      // Done after the node's other checks: the data belongs to the tree only once the node is
      // pushed below, so a failure in between would leak it.
      n.info = mrModelInfoParse(minf.data(), minf.size(), MINF_VERSION, "graf", why, sizeof why);
      if (!n.info) return Fail(err, "model node at %u: %s", o, why);
    }
    spans.push_back({o, span});
    tree.nodes.push_back(n);
    // The parent or previous sibling learns this node's index only now, when the node has passed
    // its checks.
    if (pe.from >= 0) (pe.child ? tree.nodes[(size_t)pe.from].child : tree.nodes[(size_t)pe.from].next) = index;
    // The sibling is followed after the children (depth first).
    if (next) todo.push_back({next, index, false});
    // The children of a model node are never visited, nor read.
    if (child && n.kind != GRAF_MODEL && n.kind != GRAF_FACING) todo.push_back({child, index, true});
  }
  // Once sorted by offset, comparing neighbours is enough to find any overlap. A node at 0
  // spanning 32 bytes followed by one at 28 is refused, since 0 + 32 > 28.
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); i++)
    if (spans[i - 1].first + spans[i - 1].second > spans[i].first)
      return Fail(err, "nodes at %u and %u overlap", spans[i - 1].first, spans[i].first);
  *out = std::move(tree);
  return true;
}

// ---- Writer ------------------------------------------------------------------

int GrafWriter::Add(int parent, Node n) {
  // Indices are handed out in the order of the calls, and each serves as the parent argument of
  // later calls. The order in which children are added becomes their sibling order in the image.
  int index = (int)nodes_.size();
  // The first node, and no other, is added without a parent, so the image has a single root at
  // index 0.
  ASSERT((parent < 0) == (index == 0));
  ASSERT(parent < index);
  nodes_.push_back(std::move(n));
  if (parent >= 0) nodes_[(size_t)parent].children.push_back(index);
  return index;
}

int GrafWriter::Visibility(int parent, bool test, const Point3D& centre, float radius) {
  Node n;
  n.n.kind = GRAF_VISIBILITY;
  n.n.test = test;
  n.n.centre = centre;
  n.n.radius = radius;
  return Add(parent, std::move(n));
}

int GrafWriter::Distance(int parent, const Point3D& centre, float far_dist, float near_dist) {
  Node n;
  n.n.kind = GRAF_DISTANCE;
  n.n.centre = centre;
  n.n.far_dist = far_dist;
  n.n.near_dist = near_dist;
  return Add(parent, std::move(n));
}

int GrafWriter::Model(int parent, const std::vector<uint8_t>& minf) {
  // Image copies a full header out of minf without checking its length again.
  ASSERT(minf.size() >= MINF_HEADER_SIZE);
  Node n;
  n.n.kind = GRAF_MODEL;
  n.minf = minf;
  return Add(parent, std::move(n));
}

int GrafWriter::Facing(int parent, int32_t mode, const Point3D& position, int32_t dyno_id,
                       const std::vector<uint8_t>& minf) {
  ASSERT(minf.size() >= MINF_HEADER_SIZE);
  Node n;
  n.n.kind = GRAF_FACING;
  n.n.mode = mode;
  n.n.position = position;
  n.n.dyno_id = dyno_id;
  n.minf = minf;
  return Add(parent, std::move(n));
}

// Builds the body GrafParse reads, in three steps: fix the depth-first order, give each node its
// offset, then write the nodes with their links. Without nodes the result is empty.
std::vector<uint8_t> GrafWriter::Image() const {
  if (nodes_.empty()) return {};
  // Depth-first order: each node, then its children, then its next sibling.
  std::vector<int> order;
  std::vector<int> stack{0};
  while (!stack.empty()) {
    int i = stack.back();
    stack.pop_back();
    order.push_back(i);
    const std::vector<int>& c = nodes_[(size_t)i].children;
    // Pushed in reverse, so the first child is popped first and the children keep their order.
    for (auto it = c.rbegin(); it != c.rend(); ++it) stack.push_back(*it);
  }
  auto node_size = [](const Node& n) -> size_t {
    // What follows the header in minf is the model arrays; a node with a header alone takes no
    // room for them.
    size_t arrays = n.minf.size() > MINF_HEADER_SIZE ? n.minf.size() - MINF_HEADER_SIZE : 0;
    switch (n.n.kind) {
      case GRAF_VISIBILITY:
      case GRAF_DISTANCE:
        return GRAF_BOUND_SIZE;
      case GRAF_MODEL:
        return GRAF_MODEL_ARRAYS_AT + arrays;
      case GRAF_FACING:
        return GRAF_FACING_ARRAYS_AT + arrays;
      default:
        return GRAF_HEADER_SIZE;
    }
  };
  // All offsets are settled before anything is written, because links point forward to later
  // nodes. Nodes of 32 and 100 bytes lie at 0 and 32, with a total of 132.
  std::vector<uint32_t> at(nodes_.size(), 0);
  size_t total = 0;
  for (int i : order) {
    at[(size_t)i] = (uint32_t)total;
    total += node_size(nodes_[(size_t)i]);
  }
  ASSERT(total < 0x80000000u);
  // Zero-filled, so a link that is never written reads as "none".
  std::vector<uint8_t> out(total, 0);
  auto put_f = [&](size_t o, float v) { memcpy(&out[o], &v, 4); };
  auto put_p = [&](size_t o, const Point3D& v) {
    put_f(o, v.x);
    put_f(o + 4, v.y);
    put_f(o + 8, v.z);
  };
  for (size_t i = 0; i < nodes_.size(); i++) {
    const Node& n = nodes_[i];
    size_t o = at[i];
    ResPut32(&out[o], (uint32_t)n.n.kind);
    // A parent stores only its first child; the others are reached through the sibling links
    // written next.
    if (!n.children.empty()) ResPut32(&out[o + 8], at[(size_t)n.children[0]]);
    // Written as k + 1 < size because size - 1 would wrap for a node without children. The last
    // child gets no sibling link.
    for (size_t k = 0; k + 1 < n.children.size(); k++)
      ResPut32(&out[at[(size_t)n.children[k]] + 4], at[(size_t)n.children[k + 1]]);
    switch (n.n.kind) {
      case GRAF_VISIBILITY:
        ResPut32(&out[o + 12], n.n.test ? 1u : 0u);
        put_p(o + 16, n.n.centre);
        put_f(o + 28, n.n.radius);
        break;
      case GRAF_DISTANCE:
        put_p(o + 12, n.n.centre);
        put_f(o + 24, n.n.far_dist);
        put_f(o + 28, n.n.near_dist);
        break;
      case GRAF_MODEL:
      case GRAF_FACING: {
        // The model slot at 12 and the header's address slots stay 0.
        memcpy(&out[o + GRAF_MODEL_INFO_AT], n.minf.data(), MINF_HEADER_SIZE);
        // Counts lie at 8k and address slots at 8k + 4: for k = 2 this clears byte 20 and leaves
        // the count at 16.
        for (size_t k = 0; k < 5; k++) ResPut32(&out[o + GRAF_MODEL_INFO_AT + 8 * k + 4], 0);
        size_t arrays_at = GRAF_MODEL_ARRAYS_AT;
        if (n.n.kind == GRAF_FACING) {
          ResPut32(&out[o + 56], (uint32_t)n.n.mode);
          put_p(o + 60, n.n.position);
          ResPut32(&out[o + 72], (uint32_t)n.n.dyno_id);
          arrays_at = GRAF_FACING_ARRAYS_AT;
        }
        if (n.minf.size() > MINF_HEADER_SIZE)
          memcpy(&out[o + arrays_at], n.minf.data() + MINF_HEADER_SIZE, n.minf.size() - MINF_HEADER_SIZE);
        break;
      }
      default:
        break;
    }
  }
  return out;
}

// ---- The loaded tree -----------------------------------------------------------

namespace {

// The one loaded tree with its draw models. GrafLoad fills it, GrafDraw walks it and GrafFree
// empties it; the distance bias, multiplier and limit are settings that outlast a load or free.
struct GrafState {
  GrafTree tree;
  bool loaded = false;
  mrModel* dyno[MAX_FACING_MODELS] = {};
  std::vector<int32_t> stack;  // sized at load: nothing is allocated per frame
  // Node indices gathered during GrafDraw's walk: row 0 for models facing the camera, row 1 for
  // those turning about the vertical axis.
  int32_t facing[2][MAX_FACING_MODELS] = {};
  float bias2 = 0.0f;
  float lod2 = 1.0f;
  float limit = 1.0e9f;
  bool overflow_logged = false;
  GrafDrawStats stats;
};

GrafState& G() {
  static GrafState s;
  return s;
}

struct CameraAxes {
  Point3D right, up, forward, origin;
};

// The axes are taken from the columns of the view matrix, four floats apart, while the position
// comes from its own call.
CameraAxes Camera() {
  const float* v = mrGetView();
  CameraAxes c;
  c.right = Point3D{v[0], v[4], v[8]};
  c.up = Point3D{v[1], v[5], v[9]};
  c.forward = Point3D{v[2], v[6], v[10]};
  c.origin = *mrGetCameraPos();
  return c;
}

// Squared, so that distance tests can compare against squared limits without a root.
float Dist2(const Point3D& a, const Point3D& b) {
  float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

Point3D Cross(const Point3D& a, const Point3D& b) {
  return Point3D{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Lays the three axes out as rows: right, up, forward. The origin is left for the caller to set.
void SetRows(Place* p, const Point3D& r, const Point3D& u, const Point3D& f) {
  p->m[0] = r.x, p->m[1] = r.y, p->m[2] = r.z;
  p->m[3] = u.x, p->m[4] = u.y, p->m[5] = u.z;
  p->m[6] = f.x, p->m[7] = f.y, p->m[8] = f.z;
}

}  // namespace

// Replaces the loaded tree; returns 1 on success and 0 when the resource is absent or refused. The
// old tree is freed first, so after a failure nothing is loaded.
int GrafLoad(const char* name) {
  GrafState& g = G();
  if (g.loaded) GrafFree();
  for (mrModel*& m : g.dyno) m = nullptr;
  int version = 0, size = 0;
  const void* data = ResourceGetQuietBasic(name, GRAF_TYPE, &version, &size);
  if (!data) return 0;
  GrafTree tree;
  std::string err;
  bool ok = GrafParse(data, (size_t)size, version, &tree, &err);
  // Everything is copied: the resource is not needed any more.
  ResourceForget(data);
  if (!ok) {
    LogReport("Couldn't read graf %.*s: %.*s", LOG_CLIP, name, LOG_CLIP, err.c_str());
    return 0;
  }
  for (GrafNode& n : tree.nodes) {
    // A node without surfaces gets no draw model, and GrafDraw passes over the null pointer.
    if (!n.info || n.info->surface_count <= 0) continue;
    n.model = mrModelCreate("graf", n.info->triangle_count);
    mrModelSetInfoPrelit(n.model, n.info, 7);
    // The id needs no check here: GrafParse refused ids out of range or used twice.
    if (n.kind == GRAF_FACING && n.mode == GRAF_FACE_DYNO) g.dyno[n.dyno_id] = n.model;
  }
  // One slot per node is enough, because GrafParse lets each node be reached only once and so
  // GrafDraw pushes it at most once. GrafDraw relies on this and does not check for overflow.
  g.stack.assign(tree.nodes.size(), 0);
  g.tree = std::move(tree);
  g.loaded = true;
  g.overflow_logged = false;
  g.stats = GrafDrawStats{};
  return 1;
}

// Models go first and their pointers are cleared, because Clear asserts that none is left before
// it frees the model data. Calling it with nothing loaded does nothing.
void GrafFree() {
  GrafState& g = G();
  if (!g.loaded) return;
  for (GrafNode& n : g.tree.nodes)
    if (n.model) {
      mrModelDestroy(n.model);
      n.model = nullptr;
    }
  g.tree.Clear();
  g.stack.clear();
  g.stack.shrink_to_fit();
  for (mrModel*& m : g.dyno) m = nullptr;
  g.loaded = false;
}

// Null while nothing is loaded. The nodes behind the pointer last only until the next GrafFree or
// GrafLoad.
const GrafTree* GrafCurrent() { return G().loaded ? &G().tree : nullptr; }
const GrafDrawStats& GrafLastDrawStats() { return G().stats; }

// GrafDraw skips models with a dyno id, leaving them to whoever asks for them here. The id must
// belong to a node of the loaded tree that has surfaces. GrafFree destroys the model, so the
// pointer must not be kept beyond it.
mrModel* GrafGetDynoModel(int id) {
  GrafState& g = G();
  LogAssertMsg(id >= 0 && id < MAX_FACING_MODELS, "id >= 0 && id < MAX_FACING_MODELS");
  LogAssertMsg(g.dyno[id] != nullptr, "dyno_models[id] != -1");
  return g.dyno[id];
}

// Added to the squared distance, so it counts less the further away a node is: with a bias of 10,
// a node at 30 m gives 900 + 100 = 1000, or about 31.6 m.
void GrafSetDistanceBias(float metres) { G().bias2 = metres * metres; }
// Scales the distance used by distance nodes: with 2 the factor is 4, and a node 50 m away is
// treated as 100 m away.
void GrafSetLodMultiplier(float m) { G().lod2 = m * m; }
// Kept unsquared, as it is compared with a depth along the view direction.
void GrafSetVisibilityLimit(float metres) { G().limit = metres; }

// Walks the tree once, drawing plain models on the way and only listing the facing ones, then
// draws those in two passes with a place worked out for each. The walk uses the stack sized by
// GrafLoad, so no memory is allocated here.
void GrafDraw() {
  GrafState& g = G();
  if (!g.loaded || g.tree.nodes.empty()) return;
  GrafDrawStats st;
  int nf[2] = {0, 0};
  const CameraAxes cam = Camera();
  Place identity;
  MatrixIdentity(&identity);
  identity.origin = Point3D{0, 0, 0};
  // Plain model nodes carry no position of their own, so they are drawn with the identity place.
  mrModelSetPlace(&identity);
  mrModelDeferBegin();
  const std::vector<GrafNode>& nodes = g.tree.nodes;
  int32_t* stack = g.stack.data();
  size_t top = 0;
  // GrafParse stores the root first, so the walk starts at index 0.
  stack[top++] = 0;
  while (top > 0) {
    const GrafNode& n = nodes[(size_t)stack[--top]];
    st.nodes_visited++;
    // The sibling waits under the children: children are walked first.
    if (n.next >= 0) stack[top++] = n.next;
    // Stays false for models, so the walk goes below a node only when its own test opens it.
    bool children = false;
    switch (n.kind) {
      case GRAF_MODEL:
        if (n.model) {
          mrModelDrawNoCull(n.model);
          st.models_drawn++;
        }
        break;
      case GRAF_FACING:
        if (n.model && n.mode != GRAF_FACE_DYNO) {
          int k = n.mode == GRAF_FACE_CAMERA ? 0 : 1;
          if (nf[k] < MAX_FACING_MODELS) {
            // Stores the node's index, found from its address in the array. A full list drops the
            // model and counts it.
            g.facing[k][nf[k]++] = (int32_t)(&n - nodes.data());
          } else {
            st.facing_dropped++;
          }
        }
        break;
      case GRAF_DISTANCE:
        // A near distance of -1 keeps the node's children hidden at every distance.
        if (n.near2 != -1.0f) {
          float d = (Dist2(cam.origin, n.centre) + g.bias2) * g.lod2;
          // Near is included and far is not, so ranges that meet show exactly one level. With no
          // bias and a multiplier of 1, a camera exactly 50 m away gives 2500: a 0 to 50 node is
          // closed and a 50 to 200 node open.
          children = n.near2 <= d && d < n.far2;
        }
        break;
      case GRAF_VISIBILITY:
        if (!n.test) {
          children = true;
        } else {
          Point3D c = n.centre;
          float depth = (c.x - cam.origin.x) * cam.forward.x + (c.y - cam.origin.y) * cam.forward.y +
                        (c.z - cam.origin.z) * cam.forward.z;
          // The radius is added so that a sphere partly within the limit still counts: with a
          // limit of 300 and radius 20, a centre at depth 310 passes.
          children = mrInDepthRange(&c, n.radius) && depth < g.limit + n.radius;
        }
        break;
      default:
        children = true;
        break;
    }
    if (children && n.child >= 0) stack[top++] = n.child;
  }
  mrModelDeferEnd();
  st.facing_listed[0] = nf[0];
  st.facing_listed[1] = nf[1];
  // Reported once per loaded tree, since an overfull view would otherwise fill the log frame after
  // frame.
  if (st.facing_dropped && !g.overflow_logged) {
    g.overflow_logged = true;
    LogReport("graf: more than %d facing models in view; %d not drawn", MAX_FACING_MODELS, st.facing_dropped);
  }
  const float range2 = GRAF_FACING_RANGE * GRAF_FACING_RANGE;
  // Facing the camera: the camera's axes with the forward axis reversed.
  Point3D back{-cam.forward.x, -cam.forward.y, -cam.forward.z};
  // Right is worked out again from up and the reversed forward. Reversing forward alone would
  // mirror the model.
  Point3D right = Cross(cam.up, back);
  for (int i = 0; i < nf[0]; i++) {
    const GrafNode& n = nodes[(size_t)g.facing[0][i]];
    // Written as a negated "less than", so a distance that is not a number is skipped too.
    if (!(Dist2(n.position, cam.origin) < range2)) continue;
    Place p;
    SetRows(&p, right, cam.up, back);
    p.origin = n.position;
    mrModelDraw(n.model, &p);
    st.facing_drawn++;
  }
  // Turning about the vertical axis towards the camera.
  for (int i = 0; i < nf[1]; i++) {
    const GrafNode& n = nodes[(size_t)g.facing[1][i]];
    Point3D v{cam.origin.x - n.position.x, cam.origin.y - n.position.y, cam.origin.z - n.position.z};
    float v2 = v.x * v.x + v.y * v.y + v.z * v.z;
    // Closer than 0.1 to the camera the direction means little and the division below would blow
    // up, so the model is left out.
    if (!(v2 < range2) || !(v2 > 0.01f)) continue;
    float inv = 1.0f / std::sqrt(v2);
    v = Point3D{v.x * inv, v.y * inv, v.z * inv};
    // Horizontal and at right angles to the direction of the camera. For v = (0, 0, 1) it is (1,
    // 0, 0), and its cross product with up gives (0, 0, 1), so the front points at the camera.
    Point3D r{v.z, 0.0f, -v.x};
    float r2 = r.x * r.x + r.z * r.z;
    // With the camera almost straight above or below, r shrinks towards zero and cannot be
    // normalised, so a fixed heading is used.
    if (r2 > 0.01f) {
      float ri = 1.0f / std::sqrt(r2);
      r = Point3D{r.x * ri, 0.0f, r.z * ri};
    } else {
      r = Point3D{1, 0, 0};
    }
    // Up stays vertical whatever the camera's height, so the model turns but does not tilt.
    Point3D up{0, 1, 0};
    Place p;
    SetRows(&p, r, up, Cross(r, up));
    p.origin = n.position;
    mrModelDraw(n.model, &p);
    st.facing_drawn++;
  }
  // Stored only at the end, so GrafLastDrawStats gives the figures of a finished draw. A call with
  // nothing loaded returns early and leaves the former ones.
  g.stats = st;
}
