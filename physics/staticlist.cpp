// Static object list: reader, writer with its quadtree builder, loader.
#include "physics/staticlist.h"

#include <cmath>
#include <cstdio>

#include "physics/phys_assert.h"
#include "physics/phys_vec_local.h"
#include "physics/volume.h"
#include "physics/volume_local.h"
#include "useful/log.h"
#include "useful/resource.h"

using namespace pv;

namespace {

// Turns a packed image into a list of objects with collision volumes and a quadtree, and builds
// such an image from object descriptions. Parsing checks counts, index entries and tree links
// before handing the list out, because the lookups follow them without checks of their own. The
// writer grows the tree first, then lays out header, objects, index entries and nodes in the order
// the parser reads them. Loading keeps the resource pointer in the list so that freeing the list
// can give the resource back.
bool Fail(std::string* err, const char* fmt, long a = 0, long b = 0) {
  if (err) {
    char buf[200];
    snprintf(buf, sizeof buf, fmt, a, b);
    *err = buf;
  }
  return false;
}

// The id sits at 48 and the type at 52; bytes 56 to 59 are skipped by the reader and left zero by
// the writer.
constexpr size_t IMG = 60;  // volume image offset in an object

}  // namespace

StaticObjectList::~StaticObjectList() {
  // Volumes were built on a pointer to their object's place, so they go while the objects still
  // exist. index_volumes holds the same pointers and must not be deleted as well.
  for (auto& o : objects)
    if (o) delete o->volume;
}

StaticObject* StaticObjectList::Find(int id) {
  // Linear scan. Parsed objects without a volume carry id -1, so asking for -1 can return one of
  // them.
  for (auto& o : objects)
    if (o->id == id) return o.get();
  return nullptr;
}

int32_t StaticObjectList::ToDecimetres(float v) {
  float d = v * 10.0f;
  // Both clamps come before the cast, since converting an out-of-range float to an integer is
  // undefined. The cast cuts towards zero: 1.27 m gives 12, -1.27 m gives -12.
  if (!(d > -4.0e7f)) return -SOBL_ROOT_HALF;  // also NaN
  if (d > 4.0e7f) return SOBL_ROOT_HALF;
  return (int32_t)d;
}

StaticObjectList* SoblParse(const void* data, size_t size, std::string* err) {
  const unsigned char* b = static_cast<const unsigned char*>(data);
  if (!b || size < SOBL_HEADER_SIZE) {
    Fail(err, "static object list: %ld bytes, shorter than its header", (long)size);
    return nullptr;
  }
  int32_t n = get_i32(b), m = get_i32(b + 4);
  size_t avail = size - SOBL_HEADER_SIZE;
  // Dividing the space left, rather than multiplying the count, cannot overflow. Index entries
  // have 16 bits and so can name at most 65536 objects.
  if (n < 0 || (size_t)n > avail / SOBL_OBJECT_SIZE || n > 65536) {
    Fail(err, "static object list: object count %ld does not fit", n);
    return nullptr;
  }
  avail -= (size_t)n * SOBL_OBJECT_SIZE;
  if (m < 0 || (size_t)m > avail / 2) {
    Fail(err, "static object list: index count %ld does not fit", m);
    return nullptr;
  }
  avail -= (size_t)m * 2;
  // The header's node count is not consulted: whatever follows the index must be whole nodes, with
  // at least a root. One object and two entries take 20 + 224 + 4 = 248 bytes, so a 256-byte image
  // holds one node.
  if (avail % SOBL_NODE_SIZE != 0 || avail == 0) {
    Fail(err, "static object list: %ld node bytes are not whole nodes", (long)avail);
    return nullptr;
  }
  size_t k = avail / SOBL_NODE_SIZE;
  // Owned here until the final release, so an early return frees the objects and volumes built so
  // far.
  std::unique_ptr<StaticObjectList> list(new StaticObjectList);
  const unsigned char* p = b + SOBL_HEADER_SIZE;
  list->objects.reserve(n);
  for (int32_t i = 0; i < n; i++, p += SOBL_OBJECT_SIZE) {
    // Allocated on its own because the volume keeps the address of the place; moving the pointer
    // into the vector leaves that address unchanged.
    auto o = std::make_unique<StaticObject>();
    get_place(o->place, p);
    o->id = get_i32(p + 48);
    o->volume_type = get_u32(p + 52);
    o->volume = nullptr;
    const unsigned char* v = p + IMG;
    switch (o->volume_type) {
      case 0:
        o->id = -1;
        break;
      case BOX_TYPE: {
        // The 1.0 and 0.6 are fixed here; the copies the writer stores at image offsets 12 and 16
        // are not read back.
        BoxVolume* bx = new BoxVolume(&o->place, 1.0f, 0.6f, get_f(v + 28), get_f(v + 32), get_f(v + 36), nullptr);
        bx->bounding = get_f(v + 40);
        bx->face_flags = get_u32(v + 44);
        o->volume = bx;
        break;
      }
      case SPHERE_TYPE:
        o->volume = new SphereVolume(&o->place, 1.0f, 0.6f, get_v(v + 32), get_f(v + 28), nullptr);
        break;
      case TUBE_TYPE: {
        TubeVolume* t = new TubeVolume(&o->place, 1.0f, 0.6f, get_f(v + 28), get_f(v + 32), nullptr);
        // The end spheres' images start at 36 and 100 with the radius 28 bytes in, hence 64 and
        // 128.
        t->end1.radius = get_f(v + 64);
        t->end2.radius = get_f(v + 128);
        o->volume = t;
        break;
      }
      default:
        Fail(err, "static object list: object %ld: volume type %08lx is none of box, sphere, tube", i,
             (long)o->volume_type);
        return nullptr;
    }
    if (o->volume) {
      o->volume->UpdateWorld();
      o->volume->SetClass(STATIC_CLASS);
    }
    list->objects.push_back(std::move(o));
  }
  list->index.resize(m);
  for (int32_t i = 0; i < m; i++, p += 2) {
    list->index[i] = get_u16(p);
    // Checked before the entry is used as a subscript into objects below.
    if (list->index[i] >= (uint32_t)n) {
      Fail(err, "static object list: index entry %ld names object %ld, outside the list", i, list->index[i]);
      return nullptr;
    }
  }
  list->index_volumes.resize(m);
  // Null entries stay in place so that both arrays share the same subscripts.
  for (int32_t i = 0; i < m; i++) list->index_volumes[i] = list->objects[list->index[i]]->volume;
  list->nodes.resize(k);
  for (size_t i = 0; i < k; i++, p += SOBL_NODE_SIZE) {
    SoblNode& nd = list->nodes[i];
    nd.first = get_u16(p);
    nd.end = get_u16(p + 2);
    nd.child = get_u16(p + 4);
    nd.reserved = get_u16(p + 6);
    if (nd.first > nd.end || nd.end > (uint32_t)m) {
      Fail(err, "static object list: node %ld: entries %ld outside the index list", (long)i, (long)nd.first);
      return nullptr;
    }
    // The four children are consecutive, so the last one must exist too: with five nodes child 1
    // passes (1 + 3 = 4) and child 2 fails.
    if (nd.child != 0 && (size_t)nd.child + 3 >= k) {
      Fail(err, "static object list: node %ld: children at %ld outside the node table", (long)i, nd.child);
      return nullptr;
    }
  }
  // Walks only ever go from a node to one of its children: a child that leads
  // back to a node on the path would loop for ever.
  std::vector<uint8_t> state(k, 0);
  // Depth-first walk with its own stack. A state of 0 is unseen, 1 is on the current path and 2 is
  // finished.
  struct Frame {
    size_t node;
    int next;
  };
  std::vector<Frame> stack{{0, 0}};
  state[0] = 1;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const SoblNode& nd = list->nodes[f.node];
    if (nd.child == 0 || f.next == 4) {
      state[f.node] = 2;
      stack.pop_back();
      continue;
    }
    // The step to the next child is recorded before the push below, which may move the stack's
    // storage and leave f dangling.
    size_t c = (size_t)nd.child + f.next++;
    if (state[c] == 1) {
      Fail(err, "static object list: node %ld: cycle through node %ld", (long)f.node, (long)c);
      return nullptr;
    }
    // A finished node reached from a second parent is no cycle, and skipping it keeps the walk
    // linear in the node count.
    if (state[c] == 2) continue;
    state[c] = 1;
    stack.push_back({c, 0});
  }
  return list.release();
}

// ---- writer -----------------------------------------------------------------

namespace {

struct Box2 {
  double lx, hx, lz, hz;
};

// Grows the tree into nodes and index. Once overflow is set the remaining calls return at once and
// the result must be discarded.
struct QuadBuilder {
  std::vector<Box2> ext;  // per object, in decimetres
  std::vector<SoblNode> nodes;
  std::vector<uint16_t> index;
  bool overflow = false;

  void Build(size_t node, const std::vector<int>& objs, int64_t lx, int64_t hx, int64_t lz, int64_t hz, int depth) {
    if (overflow) return;
    std::vector<int> in;
    for (int o : objs) {
      const Box2& e = ext[o];
      // Edges count as inside, so an object touching a shared border is listed on both sides of
      // it.
      if (e.hx >= lx && e.lx <= hx && e.hz >= lz && e.lz <= hz) in.push_back(o);
    }
    // A square becomes a leaf at four objects or fewer, or at a side of 40 m. From the root's
    // 80000000 dm the side falls to about 610 after 17 halvings and 305 after 18, so the size
    // limit acts before the depth limit.
    if (in.size() <= 4 || (hx - lx) <= 400 || depth >= 30) {
      // first and end have 16 bits, so the index may not outgrow them.
      if (index.size() + in.size() > 65535) {
        overflow = true;
        return;
      }
      nodes[node].first = (uint16_t)index.size();
      for (int o : in) index.push_back((uint16_t)o);
      nodes[node].end = (uint16_t)index.size();
      nodes[node].child = 0;
      return;
    }
    if (nodes.size() + 4 > 65535) {
      overflow = true;
      return;
    }
    // The resize can move the nodes, so they are reached by subscript and no reference is held
    // across it or the recursion.
    size_t c = nodes.size();
    nodes.resize(c + 4, SoblNode{0, 0, 0, 0});
    // An inner node gets an empty range; its objects are listed in the leaves below.
    nodes[node].first = nodes[node].end = (uint16_t)index.size();
    nodes[node].child = (uint16_t)c;
    // The midpoint and child order must match ForEachEntryNear: add 1 for the upper x half and 2
    // for the upper z half. A different rounding would send lookups to the wrong square.
    int64_t mx = (lx + hx) / 2, mz = (lz + hz) / 2;
    Build(c + 0, in, lx, mx, lz, mz, depth + 1);
    Build(c + 1, in, mx, hx, lz, mz, depth + 1);
    Build(c + 2, in, lx, mx, mz, hz, depth + 1);
    Build(c + 3, in, mx, hx, mz, hz, depth + 1);
  }
};

// Shared by sphere objects and both ends of a tube, which use the same offsets.
void PutSphereImage(unsigned char* v, float r, const Point3D& c) {
  put_f(v + 28, r);
  put_v(v + 32, c);
}

}  // namespace

bool SoblWrite(const std::vector<SoblObjectDesc>& objs, float reach, std::vector<uint8_t>* out, std::string* err) {
  if (objs.size() > 65535)
    return Fail(err, "static object list: %ld objects, more than an index can name", (long)objs.size());
  QuadBuilder q;
  std::vector<int> all;
  for (size_t i = 0; i < objs.size(); i++) {
    const SoblObjectDesc& o = objs[i];
    float r;
    // The radius is taken around the place's origin, so it holds for any rotation. A box with
    // halves 3, 4 and 0 gives 5 m; with a reach of 2 its extent is 70 dm each way.
    switch (o.volume_type) {
      case BOX_TYPE:
        r = sqrtf(o.half[0] * o.half[0] + o.half[1] * o.half[1] + o.half[2] * o.half[2]);
        break;
      case SPHERE_TYPE:
        r = o.radius + len(o.centre);
        break;
      case TUBE_TYPE:
        r = o.radius + o.half_length;
        break;
      default:
        r = 0.0f;
        break;
    }
    double ex = ((double)r + reach) * 10.0;
    q.ext.push_back(Box2{o.place.origin.x * 10.0 - ex, o.place.origin.x * 10.0 + ex, o.place.origin.z * 10.0 - ex,
                         o.place.origin.z * 10.0 + ex});
    // ext has a slot for every object so that subscripts match, but those without a volume stay
    // out of the tree.
    if (o.volume_type != 0) all.push_back((int)i);
  }
  // The root must exist before Build, which fills the node it is given.
  q.nodes.push_back(SoblNode{0, 0, 0, 0});
  q.Build(0, all, -SOBL_ROOT_HALF, SOBL_ROOT_HALF, -SOBL_ROOT_HALF, SOBL_ROOT_HALF, 0);
  if (q.overflow) return Fail(err, "static object list: the quadtree needs more than 65535 entries or nodes");

  size_t n = objs.size(), m = q.index.size();
  // Sized exactly and zeroed, so header and image bytes not set below are zero. A failure above
  // leaves out untouched.
  out->assign(SOBL_HEADER_SIZE + n * SOBL_OBJECT_SIZE + m * 2 + q.nodes.size() * SOBL_NODE_SIZE, 0);
  unsigned char* b = out->data();
  put_i32(b, (int32_t)n);
  put_i32(b + 4, (int32_t)m);
  unsigned char* p = b + SOBL_HEADER_SIZE;
  for (const SoblObjectDesc& o : objs) {
    put_place(p, o.place);
    put_i32(p + 48, o.id);
    put_u32(p + 52, o.volume_type);
    unsigned char* v = p + IMG;
    if (o.volume_type != 0) {
      put_f(v + 12, 1.0f);
      put_f(v + 16, 0.6f);
      put_u32(v + 20, o.volume_type);
      put_i32(v + 24, STATIC_CLASS);
    }
    switch (o.volume_type) {
      case BOX_TYPE:
        put_f(v + 28, o.half[0]);
        put_f(v + 32, o.half[1]);
        put_f(v + 36, o.half[2]);
        put_f(v + 40, fmaxf(o.half[0], fmaxf(o.half[1], o.half[2])));
        put_u32(v + 44, o.face_flags);
        break;
      case SPHERE_TYPE:
        PutSphereImage(v, o.radius, o.centre);
        break;
      case TUBE_TYPE:
        put_f(v + 28, o.radius);
        put_f(v + 32, o.half_length);
        PutSphereImage(v + 36, o.radius, mk(0.0f, 0.0f, o.half_length));
        PutSphereImage(v + 100, o.radius, mk(0.0f, 0.0f, -o.half_length));
        break;
      default:
        break;
    }
    p += SOBL_OBJECT_SIZE;
  }
  for (uint16_t i : q.index) {
    put_u16(p, i);
    p += 2;
  }
  for (const SoblNode& nd : q.nodes) {
    put_u16(p, nd.first);
    put_u16(p + 2, nd.end);
    put_u16(p + 4, nd.child);
    put_u16(p + 6, 0);
    p += SOBL_NODE_SIZE;
  }
  return true;
}

// ---- loader -----------------------------------------------------------------

StaticObjectList* StaticObjectListLoad(const char* name) {
  int ver = 0, size = 0;
  bool not_in_use = false, first = false;
  const void* data = ResourceGetQuiet(name, SOBL_TYPE, &ver, &size, &not_in_use, &first);
  if (!data) LogPanic("Can't load static object list");
  PHYS_ASSERT(ver == STATIC_OBJECT_LIST_VER, "staticlist", "ver == STATIC_OBJECT_LIST_VER");
  std::string err;
  // A negative size becomes 0, which the parser refuses as shorter than the header.
  StaticObjectList* list = SoblParse(data, size < 0 ? 0 : (size_t)size, &err);
  if (!list) LogPanic("Bad static object list \"%.*s\": %.*s", LOG_CLIP, name, LOG_CLIP, err.c_str());
  list->resource = data;
  return list;
}

bool StaticObjectListFree(StaticObjectList* list) {
  if (!list) return true;
  // Read before the delete, which takes the list with it. A list parsed straight from memory has
  // no resource and just succeeds.
  const void* res = list->resource;
  delete list;
  return res ? ResourceForget(res) : true;
}
