// Model data and model instances.
#include "graphics/model.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "graphics/model_local.h"
#include "graphics/mr.h"
#include "graphics/mr_local.h"
#include "graphics/texture.h"
#include "useful/file.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/pool.h"
#include "useful/resource.h"

// Keeps two linked kinds of object: model data blocks, parsed from resources or cloned, and model
// instances that pair a block with rebased indices and bound textures. A load fetches a shared,
// counted block, creates an instance, then binds the two; copies clone the block and own it.
// Freeing undoes this in reverse, and the environment map is held from the first live instance to
// the last. mrModelBegin must run before an instance is created, since instances and their surface
// records come from its pools. Ids and picking sit on top and change neither the data nor the
// bindings.
TextureId env_map_id = -1;

namespace {

// Objects are built in pool blocks with placement new. Delete hands the block back without running
// a destructor, so whatever the object holds must be released first, as mrModelFree and
// ReleaseSurfaceInfo do.
template <class T>
class TypedPool : public Pool {
 public:
  TypedPool(const char* name, int n) : Pool(name, n, (int)sizeof(T)) {}
  T* New() { return new (Alloc()) T(); }
  void Delete(T* p) { Free(p); }
  // True only for an address inside the pool's area and exactly on a block boundary, so null and
  // pointers into the middle of a block fail. With 64-byte blocks, area + 64 passes and area + 65
  // does not.
  bool is_member(const void* p) const {
    const char* a = (const char*)Area();
    const char* c = (const char*)p;
    return a && c >= a && c < a + (size_t)BlockCount() * BlockSize() && (size_t)(c - a) % BlockSize() == 0;
  }
};

TypedPool<mrModel>* model_pool = nullptr;
TypedPool<mrSurfaceInfo>* surf_pool = nullptr;
mrModel* model_list = nullptr;

// Blocks made from resources, by resource data, shared by every fetch.
struct InfoRef {
  // The map entry holds the block for its users; it is freed when refs falls to 0 in
  // mrModelInfoRelease.
  mrModelInfo* info;
  int refs;
};
std::unordered_map<const void*, InfoRef> g_infos;

// Registered models by id. Ids are looked up by the physics task while
// "<main>" registers, hence the lock.
std::mutex g_ids_lock;
std::unordered_map<uint32_t, mrModel*> g_ids;
// Counts upward only and starts at 1, which leaves 0 to mean "not registered".
uint32_t g_next_id = 1;

// Erasing the entry makes later lookups of the id return null. It has to happen before the record
// goes back to the pool, or the map would keep pointing at a block that may be reused.
void EndId(mrModel* m) {
  if (!m->id) return;
  std::lock_guard<std::mutex> lock(g_ids_lock);
  g_ids.erase(m->id);
  m->id = 0;
}

// Rounds up to a multiple of 8: 13 gives 20 & ~7 = 16, and 16 stays 16.
size_t Align8(size_t n) { return (n + 7) & ~(size_t)7; }

// One block: the record, then the five arrays.
mrModelInfo* AllocInfo(int32_t nv, int32_t ns, int32_t nt, int32_t nd, int32_t na) {
  // Each offset is the end of the array before it. The record and the triangles are followed by a
  // round up to 8; vertices and surfaces are 32 bytes each, so the array after them stays aligned
  // without one.
  size_t off_v = Align8(sizeof(mrModelInfo));
  size_t off_s = off_v + sizeof(mrVertex) * (size_t)nv;
  size_t off_t = off_s + sizeof(mrSurface) * (size_t)ns;
  size_t off_d = Align8(off_t + sizeof(mrTriangle) * (size_t)nt);
  size_t off_a = off_d + sizeof(mrDelta) * (size_t)nd;
  size_t total = off_a + sizeof(mrAnimation) * (size_t)na;
  uint8_t* b = (uint8_t*)MemAlloc(total);
  memset(b, 0, total);
  mrModelInfo* mi = (mrModelInfo*)b;
  mi->vertex_count = nv;
  mi->surface_count = ns;
  mi->triangle_count = nt;
  mi->delta_count = nd;
  mi->anim_count = na;
  // An empty array gets a null pointer rather than the address of its neighbour. CloneInfo and
  // mrModelInfoImage test these pointers before copying.
  mi->vertices = nv > 0 ? (mrVertex*)(b + off_v) : nullptr;
  mi->surfaces = ns > 0 ? (mrSurface*)(b + off_s) : nullptr;
  mi->triangles = nt > 0 ? (mrTriangle*)(b + off_t) : nullptr;
  mi->deltas = nd > 0 ? (mrDelta*)(b + off_d) : nullptr;
  mi->anims = na > 0 ? (mrAnimation*)(b + off_a) : nullptr;
  return mi;
}

// Allocates from the source's counts and copies the arrays, never the record, because the record's
// pointers refer to the source's own block.
mrModelInfo* CloneInfo(const mrModelInfo* src) {
  mrModelInfo* mi =
      AllocInfo(src->vertex_count, src->surface_count, src->triangle_count, src->delta_count, src->anim_count);
  if (mi->vertices) memcpy(mi->vertices, src->vertices, sizeof(mrVertex) * (size_t)src->vertex_count);
  if (mi->surfaces) memcpy(mi->surfaces, src->surfaces, sizeof(mrSurface) * (size_t)src->surface_count);
  if (mi->triangles) memcpy(mi->triangles, src->triangles, sizeof(mrTriangle) * (size_t)src->triangle_count);
  if (mi->deltas) memcpy(mi->deltas, src->deltas, sizeof(mrDelta) * (size_t)src->delta_count);
  if (mi->anims) memcpy(mi->anims, src->anims, sizeof(mrAnimation) * (size_t)src->anim_count);
  return mi;
}

void CheckHandle(const mrModel* mip) {
  ASSERT(model_pool);
  ASSERT(model_pool->is_member(mip));
}

// Looks the surface's texture name up in the model's substitution table, where the first match
// wins, then binds the result to the record. The table is read here and not later, so changing it
// takes effect only on a rebind.
void BindTexture(mrModel* model, mrSurfaceInfo* otp, const mrSurface* sp) {
  char name[16];
  int variant = 0;
  TextureId* bound = nullptr;
  // The name is worked on in a local copy, so a replacement never reaches the model data, which
  // other instances may share.
  memcpy(name, sp->texture, 16);
  name[15] = 0;
  if (model->subst && model->subst_count > 0) {
    for (int i = 0; i < model->subst_count; ++i) {
      const mrTextureSubst& e = model->subst[i];
      if (strncmp(e.name, name, 16) == 0) {
        memcpy(name, e.replacement, 16);
        name[15] = 0;
        variant = e.variant;
        bound = e.bound;
        break;
      }
    }
  }
  // An unchanged name and variant keep the binding they have. A new record starts with an empty
  // name, variant 0 and TEXTURE_NULL, so a surface without a texture name also leaves here and
  // stays unbound.
  if (strncmp(otp->name, name, 16) == 0 && otp->variant == variant) return;
  memcpy(otp->name, name, 16);
  otp->variant = variant;
  // The new texture is fetched before the old one is released, and the record is updated last.
  TextureId id = textureGet(name, variant);
  if (otp->texture != TEXTURE_NULL) textureRelease(otp->texture);
  otp->texture = id;
  if (bound) *bound = id;
}

void ReleaseSurfaceInfo(mrSurfaceInfo* s) {
  if (s->texture != TEXTURE_NULL) textureRelease(s->texture);
  s->texture = TEXTURE_NULL;
  surf_pool->Delete(s);
}

}  // namespace

// ---- Model data ----------------------------------------------------------

namespace {

// The first vertex value out of its range, said in err; true when there is none.
bool CheckVertices(const mrModelInfo* mi, bool normals, char* err, size_t err_size) {
  struct Field {
    const char* name;
    size_t at;
    float max;
  };
  static const Field kFields[] = {
      {"x", offsetof(mrVertex, x), MODEL_COORD_MAX},
      {"y", offsetof(mrVertex, y), MODEL_COORD_MAX},
      {"z", offsetof(mrVertex, z), MODEL_COORD_MAX},
      {"u", offsetof(mrVertex, u), MODEL_UV_MAX},
      {"v", offsetof(mrVertex, v), MODEL_UV_MAX},
      {"normal x", offsetof(mrVertex, nx), MODEL_NORMAL_MAX},
      {"normal y", offsetof(mrVertex, ny), MODEL_NORMAL_MAX},
      {"normal z", offsetof(mrVertex, nz), MODEL_NORMAL_MAX},
  };
  // The normals stand last in the table, so a count of 5 leaves them out. Prelit models keep a
  // colour in the ny slot, and its bits read as a float could fall outside the normal range.
  const size_t n_fields = normals ? 8 : 5;
  for (int i = 0; i < mi->vertex_count; ++i) {
    const uint8_t* v = (const uint8_t*)&mi->vertices[i];
    for (size_t f = 0; f < n_fields; ++f) {
      float x;
      memcpy(&x, v + kFields[f].at, sizeof x);
      // NaN fails the comparison too
      if (!(std::fabs(x) <= kFields[f].max)) {
        snprintf(err, err_size, "vertex %d: %s is %g (outside -%g to %g)", i, kFields[f].name, (double)x,
                 (double)kFields[f].max, (double)kFields[f].max);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

mrModelInfo* mrModelInfoParse(const void* data, size_t size, int version, const char* name, char* err, size_t err_size,
                              bool normals) {
  const uint8_t* p = (const uint8_t*)data;
  auto fail = [&](const char* fmt, long a = 0, long b = 0) -> mrModelInfo* {
    snprintf(err, err_size, fmt, a, b);
    return nullptr;
  };
  // Has to come first: the counts below are read from as far as byte 35 of the payload.
  if (size < MINF_HEADER_SIZE) return fail("shorter than its header (%ld bytes)", (long)size);
  // The counts lie 8 bytes apart; the 4 bytes after each are pointer slots, which are ignored here
  // and written as 0 by mrModelInfoImage.
  int32_t nv = ResReadInt(p + 0), ns = ResReadInt(p + 8), nt = ResReadInt(p + 16), nd = ResReadInt(p + 24),
          na = ResReadInt(p + 32);
  if (nv < 0 || ns < 0 || nt < 0 || nd < 0 || na < 0) return fail("negative count");
  // Summed in 64 bits so that large counts cannot wrap round to a matching size. Three vertices,
  // one surface and one triangle need 40 + 96 + 32 + 8 = 176 bytes, and any other size is refused,
  // longer ones included.
  uint64_t want = MINF_HEADER_SIZE + 32ull * (uint64_t)nv + 32ull * (uint64_t)ns + 8ull * (uint64_t)nt +
                  16ull * (uint64_t)nd + 4ull * (uint64_t)na;
  if (want != size) return fail("size %ld does not match its counts (%ld)", (long)size, (long)want);
  // Triangle corners are uint16_t, so the highest vertex they can name is 65535.
  if (nv > 65536) return fail("%ld vertices (16-bit indices)", nv);
  mrModelInfo* mi = AllocInfo(nv, ns, nt, nd, na);
  size_t at = MINF_HEADER_SIZE;
  // Copies the next n bytes and moves the read position on. The calls must follow the stored order
  // of the arrays, the same order mrModelInfoImage writes. The size check above guarantees the
  // bytes are there.
  auto take = [&](void* dst, size_t n) {
    if (n) memcpy(dst, p + at, n);
    at += n;
  };
  take(mi->vertices, 32 * (size_t)nv);
  take(mi->surfaces, 32 * (size_t)ns);
  take(mi->triangles, 8 * (size_t)nt);
  take(mi->deltas, 16 * (size_t)nd);
  take(mi->anims, 4 * (size_t)na);
  // Conversion works on the copy, so the resource's bytes keep their version 0 form.
  if (version == 0) {
    LogReport("converting %.*s to version 1 model", LOG_CLIP, name);
    for (int i = 0; i < nt; ++i) mi->triangles[i].f6 = 0;
    for (int i = 0; i < ns; ++i) {
      mrSurface& s = mi->surfaces[i];
      if (s.b17 == 2) s.b17 = 1;
      s.f20 = 0;
      s.f22 = 0;
    }
  }
  // every surface names its ranges within the model; every triangle lies in
  // one surface and indexes that surface's vertices
  std::vector<uint8_t> owner((size_t)nt, 0);
  // From here on a refusal must free the block before returning, as it has not been handed to
  // anyone yet.
  for (int i = 0; i < ns; ++i) {
    mrSurface& s = mi->surfaces[i];
    s.texture[15] = 0;
    // An empty range is refused along with a reversed one, because mrModelBind asserts that a
    // surface has at least one vertex and one index.
    if (s.vert_start < 0 || s.vert_stop <= s.vert_start || s.vert_stop > nv) {
      mrModelInfoFree(mi);
      return fail("surface %ld: bad vertex range", i);
    }
    // The surface is lit into a buffer of MAX_VERTS entries, and mrModelBind asserts a count
    // strictly below that, so 999 vertices pass and 1000 do not.
    if (s.vert_stop - s.vert_start >= MAX_VERTS) {
      mrModelInfoFree(mi);
      return fail("surface %ld: %ld vertices or more", i, MAX_VERTS);
    }
    if (normals && s.lighting > 2) {
      // Copied out first because s refers into the block that the next line frees.
      long kind = s.lighting;
      mrModelInfoFree(mi);
      return fail("surface %ld: lighting kind %ld (0 to 2)", i, kind);
    }
    if (s.tri_start < 0 || s.tri_stop <= s.tri_start || s.tri_stop > nt) {
      mrModelInfoFree(mi);
      return fail("surface %ld: bad triangle range", i);
    }
    for (int j = s.tri_start; j < s.tri_stop; ++j) {
      const mrTriangle& t = mi->triangles[j];
      // A second claim on a triangle is refused. Index slots are per triangle and hold values
      // relative to one surface's first vertex, so two surfaces could not share them.
      if (owner[(size_t)j]) {
        mrModelInfoFree(mi);
        return fail("triangle %ld belongs to two surfaces", j);
      }
      owner[(size_t)j] = 1;
      // Corners must lie in the half-open range vert_start to vert_stop; this is what lets
      // mrModelBind subtract vert_start without going negative.
      for (uint16_t v : {t.v1, t.v2, t.v3})
        if (v < s.vert_start || v >= s.vert_stop) {
          mrModelInfoFree(mi);
          return fail("triangle %ld: vertex outside its surface", j);
        }
    }
  }
  if (!CheckVertices(mi, normals, err, err_size)) {
    mrModelInfoFree(mi);
    return nullptr;
  }
  return mi;
}

// Starts from a zeroed header and fills in only the counts, which leaves the pointer slots at 0,
// then appends the arrays in the order mrModelInfoParse reads them. A negative count is written as
// it stands but adds no array bytes.
std::vector<uint8_t> mrModelInfoImage(const mrModelInfo* mi) {
  std::vector<uint8_t> out(MINF_HEADER_SIZE, 0);
  ResPut32(&out[0], (uint32_t)mi->vertex_count);
  ResPut32(&out[8], (uint32_t)mi->surface_count);
  ResPut32(&out[16], (uint32_t)mi->triangle_count);
  ResPut32(&out[24], (uint32_t)mi->delta_count);
  ResPut32(&out[32], (uint32_t)mi->anim_count);
  auto put = [&](const void* p, size_t n) {
    if (!p || !n) return;
    const uint8_t* b = (const uint8_t*)p;
    out.insert(out.end(), b, b + n);
  };
  put(mi->vertices, 32 * (size_t)std::max(0, mi->vertex_count));
  put(mi->surfaces, 32 * (size_t)std::max(0, mi->surface_count));
  put(mi->triangles, 8 * (size_t)std::max(0, mi->triangle_count));
  put(mi->deltas, 16 * (size_t)std::max(0, mi->delta_count));
  put(mi->anims, 4 * (size_t)std::max(0, mi->anim_count));
  return out;
}

// The arrays live in the same allocation as the record, so this one call ends them too.
void mrModelInfoFree(mrModelInfo* mi) { MemFree(mi); }

// Every successful call must be matched by one mrModelInfoRelease, since each takes both a
// reference on the parsed block and a fetch of the resource. Callers naming the same resource data
// get the same block and must not alter it for themselves; CloneInfo is for that.
mrModelInfo* mrModelInfoGet(const char* name) {
  int version = 0, size = 0;
  bool not_in_use = false, first = false;
  const void* data = ResourceGet(name, MINF_TYPE, &version, &size, &not_in_use, &first);
  if (!data) LogPanic("Couldn't load ModelInfo %.*s", LOG_CLIP, name);
  if (version != 0 && version != 1) LogPanic("Bad MOD version: %04x; expecting %04x", version, 1);
  auto it = g_infos.find(data);
  if (it != g_infos.end()) {
    it->second.refs++;
    return it->second.info;
  }
  char err[128];
  // resource models are drawn lit, from their normals
  mrModelInfo* mi = mrModelInfoParse(data, (size_t)size, version, name, err, sizeof err, true);
  if (!mi) {
    LogReport("bad model %.*s: %s", LOG_CLIP, name, err);
    // Gives back the fetch made above, as no block exists through which it could be released
    // later.
    ResourceForget(data);
    return nullptr;
  }
  g_infos[data] = InfoRef{mi, 1};
  return mi;
}

// The map is keyed by resource data, so the block is found by walking the entries. A block that
// did not come from mrModelInfoGet matches nothing and is left alone.
void mrModelInfoRelease(mrModelInfo* minfo) {
  ASSERT(minfo);
  for (auto it = g_infos.begin(); it != g_infos.end(); ++it) {
    if (it->second.info != minfo) continue;
    // Taken before the entry can be erased, since erasing invalidates the iterator.
    const void* data = it->first;
    if (--it->second.refs == 0) {
      mrModelInfoFree(minfo);
      g_infos.erase(it);
    }
    // Done on every release, not just the last, to balance the ResourceGet made by each fetch.
    ResourceForget(data);
    return;
  }
}

// The image is stored under MINF_VERSION whatever version the data was read from, which fits
// because the parser has already converted version 0 data.
bool mrModelInfoWrite(const mrModelInfo* minfo, const char* filename) {
  std::vector<uint8_t> payload = mrModelInfoImage(minfo);
  std::vector<uint8_t> img = ResourceSingleImage(MINF_TYPE, MINF_VERSION, payload.data(), payload.size());
  return FileSaveAtomic(filename, img.data(), img.size());
}

// ---- Instances -----------------------------------------------------------

void mrModelBegin() {
  // The pools are made only when absent, so a second begin without an end keeps the existing ones.
  if (!surf_pool) surf_pool = new TypedPool<mrSurfaceInfo>("surf info", 4896);
  if (!model_pool) model_pool = new TypedPool<mrModel>("models", 2448);
  model_list = nullptr;
  env_map_id = -1;
  mrModelDrawBegin();
}

void mrModelEnd() {
  // Drawing ends first, while the instances its deferred entries may point to still exist.
  mrModelDrawEnd();
  {
    // the records go with the pool, and so do their ids
    std::lock_guard<std::mutex> lock(g_ids_lock);
    g_ids.clear();
  }
  delete surf_pool;
  delete model_pool;
  surf_pool = nullptr;
  model_pool = nullptr;
  model_list = nullptr;
}

mrModel* mrModelList() { return model_list; }

// Makes an instance with index space but no data or surfaces; it cannot be drawn until mrModelBind
// has run with flags 1 and 2. triangle_count must cover the data bound later, since the index
// buffer does not grow.
mrModel* mrModelCreate(const char* name, int triangle_count) {
  ASSERT(mr_ok());
  ASSERT(triangle_count >= 0);
  mrModel* m = model_pool->New();
  snprintf(m->name, sizeof m->name, "%.16s", name);
  m->mip = nullptr;
  m->prelit = 1;
  m->owns_info = 0;
  m->from_resource = 0;
  m->subst = nullptr;
  m->subst_count = 0;
  m->index_count = 3 * triangle_count;
  // At least one index is allocated, so a model with no triangles still gets a real block.
  m->vert_index = (uint16_t*)MemAlloc(sizeof(uint16_t) * (size_t)(m->index_count > 0 ? m->index_count : 1));
  m->surfaces = nullptr;
  m->id = 0;
  // The list being empty means this is the first live model, which fetches the environment map;
  // mrModelFree releases it when the list empties again.
  if (!model_list) {
    ASSERT(env_map_id == -1);
    env_map_id = textureGet("envmap.tex", 0);
  }
  m->next = model_list;
  model_list = m;
  return m;
}

// Attaches data to an instance. Flag 1 fills the index buffer and flag 2 sets up the surface
// records and their textures; other bits are not looked at, so 7 does the same as 3. Flag 2 alone
// suits a texture change, when the indices are already right. The substitution table must be set
// beforehand, because BindTexture reads it.
void mrModelBind(mrModel* model, mrModelInfo* mi, bool prelit, int flags) {
  ASSERT(mi != NULL);
  model->mip = mi;
  model->prelit = prelit;
  if (flags & 1) {
    // 0xFFFF marks a slot as unwritten. The asserts below use it to catch a triangle claimed by
    // two surfaces, and slots of triangles in no surface keep it.
    for (int i = 0; i < model->index_count; ++i) model->vert_index[i] = 0xFFFF;
    for (int s = 0; s < mi->surface_count; ++s) {
      const mrSurface* sp = &mi->surfaces[s];
      ASSERT(sp->vert_start >= 0);
      ASSERT(sp->vert_stop > sp->vert_start);
      for (int j = sp->tri_start; j < sp->tri_stop; ++j) {
        ASSERT(j >= 0 && j < mi->triangle_count && 3 * j + 2 < model->index_count);
        const mrTriangle& t = mi->triangles[j];
        uint16_t* vi = model->vert_index;
        // clang-format off
        ASSERT(model->vert_index[3*j] == 0xFFFF);
        // clang-format on
        // clang-format off
        ASSERT(model->vert_index[3*j+1] == 0xFFFF);
        // clang-format on
        // clang-format off
        ASSERT(model->vert_index[3*j+2] == 0xFFFF);
        // clang-format on
        const uint16_t c[3] = {t.v1, t.v2, t.v3};
        // Indices become relative to the surface's first vertex, because each surface is lit into
        // the buffer from entry 0. With vert_start 100 and vert_stop 140, corner 112 is stored as
        // 12.
        for (int k = 0; k < 3; ++k) {
          uint16_t tindex = (uint16_t)(c[k] - sp->vert_start);
          // clang-format off
          ASSERT(tindex < (sp->vert_stop-sp->vert_start));
          // clang-format on
          vi[3 * j + k] = tindex;
        }
      }
    }
  }
  if (flags & 2) {
    // link points at the place holding the next record, either the model's head or a record's next
    // field, so existing records are reused in order and new ones are appended without a special
    // case for the first.
    mrSurfaceInfo** link = &model->surfaces;
    int tcnt = 0;
    for (int s = 0; s < mi->surface_count; ++s) {
      const mrSurface* sp = &mi->surfaces[s];
      mrSurfaceInfo* otp = *link;
      if (!otp) {
        otp = surf_pool->New();
        otp->name[0] = 0;
        otp->variant = 0;
        otp->texture = TEXTURE_NULL;
        otp->next = nullptr;
        *link = otp;
      }
      BindTexture(model, otp, sp);
      // Points into the model's own index buffer, so the record is valid only as long as that
      // buffer is.
      otp->indices = model->vert_index + 3 * sp->tri_start;
      // Counts indices, not triangles: a surface with triangles 4 to 10 gets 3 * 6 = 18.
      otp->tri_cnt = 3 * (sp->tri_stop - sp->tri_start);
      ASSERT(otp->tri_cnt > 0);
      // each surface is lit into the buffer from its own first vertex
      otp->vertices = mrLitVerts();
      otp->vert_cnt = sp->vert_stop - sp->vert_start;
      ASSERT(otp->vert_cnt < MAX_VERTS);
      ASSERT(otp->vert_cnt > 0);
      link = &otp->next;
      tcnt++;
    }
    // Records beyond the new surface count are left over from earlier data. They are cut off the
    // list, then released with their textures.
    mrSurfaceInfo* rest = *link;
    *link = nullptr;
    while (rest) {
      mrSurfaceInfo* n = rest->next;
      ReleaseSurfaceInfo(rest);
      rest = n;
    }
    int scnt = 0;
    for (mrSurfaceInfo* s = model->surfaces; s; s = s->next) ++scnt;
    ASSERT(scnt == tcnt);
  }
}

void mrModelSetInfo(mrModel* model, mrModelInfo* mip, int flags) {
  ASSERT(mr_ok());
  mrModelBind(model, mip, false, flags);
}

void mrModelSetInfoPrelit(mrModel* model, mrModelInfo* mip, int flags) {
  ASSERT(mr_ok());
  mrModelBind(model, mip, true, flags);
}

mrModel* mrModelLoad(const char* name) { return mrModelLoadSubst(name, nullptr, 0); }

// The table's address is stored, not its contents, so the table must stay alive as long as the
// model can be rebound. Null is returned when the data is refused, before any instance is made.
mrModel* mrModelLoadSubst(const char* name, const mrTextureSubst* table, int count) {
  mrModelInfo* mi = mrModelInfoGet(name);
  if (!mi) return nullptr;
  mrModel* m = mrModelCreate(name, mi->triangle_count);
  m->from_resource = 1;
  // Set before the bind below, which is when the names are replaced.
  m->subst = table;
  m->subst_count = count;
  mrModelSetInfo(m, mi, 7);
  return m;
}

// Rebinds textures only, leaving the indices as they are. A model without data just keeps the
// table for its first bind.
void mrModelSetSubst(mrModel* model, const mrTextureSubst* table, int count) {
  CheckHandle(model);
  model->subst = table;
  model->subst_count = count;
  if (model->mip) mrModelBind(model, model->mip, model->prelit, 2);
}

// The copy gets its own cloned data with the placement worked into the positions, so the source is
// not touched.
mrModel* mrModelCopyPlaced(mrModel* model, const Place* place) {
  CheckHandle(model);
  ASSERT(model->mip != NULL);
  mrModel* m = mrModelCreate(model->name, model->mip->triangle_count);
  mrModelInfo* mi = CloneInfo(model->mip);
  const float* r = place->m;
  for (int i = 0; i < mi->vertex_count; ++i) {
    mrVertex& v = mi->vertices[i];
    // The old values are read first because each result needs all three. Under the identity with
    // origin (5, 0, 0), (1, 2, 3) becomes (6, 2, 3).
    float x = v.x, y = v.y, z = v.z;
    v.x = x * r[0] + y * r[3] + z * r[6] + place->origin.x;
    v.y = x * r[1] + y * r[4] + z * r[7] + place->origin.y;
    v.z = x * r[2] + y * r[5] + z * r[8] + place->origin.z;
  }
  m->subst = model->subst;
  m->subst_count = model->subst_count;
  mrModelBind(m, mi, false, 7);
  // Makes mrModelFree free the clone, which is not counted in g_infos.
  m->owns_info = 1;
  return m;
}

mrModel* mrModelCopy(mrModel* model) {
  Place id;
  MatrixIdentity(&id);
  id.origin = Point3D{0, 0, 0};
  mrModel* c = mrModelCopyPlaced(model, &id);
  return c;
}

mrModel* mrModelCopyTransformed(mrModel* model, const float* matrix) {
  Place p;
  memcpy(p.m, matrix, sizeof p.m);
  p.origin = Point3D{0, 0, 0};
  return mrModelCopyPlaced(model, &p);
}

// Like mrModelCopy, but with the given table in place of the source's, and with positions copied
// unchanged.
mrModel* mrModelCopySubst(mrModel* model, const mrTextureSubst* table, int count) {
  CheckHandle(model);
  ASSERT(model->mip != NULL);
  mrModel* m = mrModelCreate(model->name, model->mip->triangle_count);
  m->subst = table;
  m->subst_count = count;
  mrModelBind(m, CloneInfo(model->mip), false, 7);
  m->owns_info = 1;
  return m;
}

// Data from a resource is shared, so its reference is dropped here. The pointer is then cleared
// unless the instance owns the data, in which case mrModelFree frees it.
void mrModelDestroy(mrModel* model) {
  CheckHandle(model);
  if (model->mip && model->from_resource && !model->owns_info) mrModelInfoRelease(model->mip);
  model->mip = model->owns_info ? model->mip : nullptr;
  mrModelFree(model);
}

// For instances whose data is their own or someone else's: it does not release a resource
// reference, which only mrModelDestroy does.
void mrModelDestroyCopy(mrModel* model) { mrModelFree(model); }

void mrModelFree(mrModel* mip) {
  ASSERT(mr_ok());
  ASSERT(model_pool->is_member(mip));
  MemFree(mip->vert_index);
  mip->vert_index = nullptr;
  for (mrSurfaceInfo* s = mip->surfaces; s;) {
    mrSurfaceInfo* n = s->next;
    ReleaseSurfaceInfo(s);
    s = n;
  }
  mip->surfaces = nullptr;
  // Walks the links rather than the models, so removing the head needs no separate case.
  mrModel** pp = &model_list;
  while (*pp && *pp != mip) pp = &(*pp)->next;
  if (!*pp) LogPanic("can't find model to destroy");
  *pp = mip->next;
  EndId(mip);
  if (mip->owns_info && mip->mip) mrModelInfoFree(mip->mip);
  mip->mip = nullptr;
  model_pool->Delete(mip);
  if (!model_list) {
    ASSERT(env_map_id != -1);
    textureRelease(env_map_id);
    env_map_id = -1;
  }
}

uint32_t mrModelRegister(mrModel* model) {
  CheckHandle(model);
  std::lock_guard<std::mutex> lock(g_ids_lock);
  if (model->id) return model->id;
  // Trips once the counter has wrapped to 0, before an old id could be given out again.
  ASSERT(g_next_id != 0);
  model->id = g_next_id++;
  g_ids[model->id] = model;
  return model->id;
}

mrModel* mrModelFromId(uint32_t id) {
  if (!id) return nullptr;
  std::lock_guard<std::mutex> lock(g_ids_lock);
  auto it = g_ids.find(id);
  return it == g_ids.end() ? nullptr : it->second;
}

mrModelInfo* mrModelGetInfo(mrModel* model) {
  CheckHandle(model);
  return model->mip;
}

void mrModelSetName(mrModel* model, const char* name) {
  CheckHandle(model);
  snprintf(model->name, sizeof model->name, "%.16s", name);
}

void mrModelGetVertices(mrModel* model, mrVertex** v_table, int* v_cnt) {
  CheckHandle(model);
  ASSERT(v_table != NULL);
  ASSERT(v_cnt != NULL);
  *v_table = model->mip ? model->mip->vertices : nullptr;
  *v_cnt = model->mip ? model->mip->vertex_count : 0;
}

// Goes through the untransformed vertices on every call; nothing is cached. Without data all six
// results are 0.
void mrModelGetExtent(mrModel* model, float* min_x, float* max_x, float* min_y, float* max_y, float* min_z,
                      float* max_z) {
  ASSERT(mr_ok());
  CheckHandle(model);
  if (!model->mip) {
    *min_x = *max_x = *min_y = *max_y = *min_z = *max_z = 0.0f;
    LogReport("GetExtent on unusual model");
    return;
  }
  *min_x = *min_y = *min_z = 10000.0f;
  *max_x = *max_y = *max_z = -10000.0f;
  for (int i = 0; i < model->mip->vertex_count; ++i) {
    const mrVertex& v = model->mip->vertices[i];
    *min_x = std::min(*min_x, v.x), *max_x = std::max(*max_x, v.x);
    *min_y = std::min(*min_y, v.y), *max_y = std::max(*max_y, v.y);
    *min_z = std::min(*min_z, v.z), *max_z = std::max(*max_z, v.z);
  }
}

// ---- Picking ---------------------------------------------------------------

namespace {

// Projects the three corners of triangle t. False when a corner's index is out of range or a
// corner cannot be projected, so callers skip the whole triangle rather than use part of it.
bool ProjectTri(const mrModelInfo* mi, const Place* place, int t, Point3D* p) {
  const mrTriangle& tr = mi->triangles[t];
  const uint16_t c[3] = {tr.v1, tr.v2, tr.v3};
  for (int k = 0; k < 3; ++k) {
    if (c[k] >= mi->vertex_count) return false;
    const mrVertex& v = mi->vertices[c[k]];
    Point3D w{v.x, v.y, v.z};
    if (!mrProjectPlaced(&w, &p[k], place, false)) return false;
  }
  return true;
}

float LineDistance(float x, float y, const Point3D& a, const Point3D& b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float len = std::sqrt(dx * dx + dy * dy);
  // When both ends coincide there is no direction to measure against, so the distance to the point
  // is used; this also avoids dividing by zero.
  if (!(len > 0.0f)) return std::sqrt((x - a.x) * (x - a.x) + (y - a.y) * (y - a.y));
  // The cross product over the length gives the distance to the whole line, not just the stretch
  // between a and b. For a (0,0), b (10,0) and the point (3,4) it is |3*0 - 4*10| / 10 = 4.
  return std::fabs((x - a.x) * dy - (y - a.y) * dx) / len;
}

}  // namespace

// Tests the triangles in screen space and returns the index of the nearest one under (x, y), or
// -1. On equal depth the lower index wins, since only a strictly smaller z replaces the best.
int mrModelPickTriangle(const mrModelInfo* minfo, const Place* place, float x, float y) {
  ASSERT(mr_ok());
  int best = -1;
  float best_z = 100000.0f;
  for (int t = 0; t < minfo->triangle_count; ++t) {
    Point3D P[3];
    if (!ProjectTri(minfo, place, t, P)) continue;
    // Drops triangles wound the other way on screen. Corners (0,0), (10,0), (0,10) give 100 and
    // stay; swapping the last two gives -100.
    if ((P[2].y - P[0].y) * (P[1].x - P[0].x) - (P[1].y - P[0].y) * (P[2].x - P[0].x) < 0.0f) continue;
    float e0 = (P[2].x - x) * (P[0].y - y) - (P[2].y - y) * (P[0].x - x);
    float e1 = (P[2].y - y) * (P[1].x - x) - (P[2].x - x) * (P[1].y - y);
    float e2 = (P[0].x - x) * (P[1].y - y) - (P[0].y - y) * (P[1].x - x);
    // Inside means all three products share a sign. For those corners, (2,2) gives 20, 60 and 20,
    // while (12,2) gives 120, -40 and 20. A point exactly on an edge gives a zero and does not
    // count.
    bool inside = e0 != 0.0f && e1 != 0.0f && e2 != 0.0f && ((e0 > 0) == (e1 > 0)) && ((e1 > 0) == (e2 > 0));
    if (!inside) continue;
    // depth on the plane through the three projected points
    float ax = P[1].x - P[0].x, ay = P[1].y - P[0].y, az = P[1].z - P[0].z;
    float bx = P[2].x - P[0].x, by = P[2].y - P[0].y, bz = P[2].z - P[0].z;
    float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    if (nz == 0.0f) continue;
    // Solves the plane equation for z. With depths 1, 2 and 1 at the same corners, nx is -10, ny 0
    // and nz 100, so (2,2) lies at 1 + 20 / 100 = 1.2.
    float z = P[0].z - (nx * (x - P[0].x) + ny * (y - P[0].y)) / nz;
    if (z < best_z) {
      best_z = z;
      best = t;
    }
  }
  return best;
}

// Picks a corner of the triangle under the point, which must be less than 10 screen units away.
// Both results stay -1 on failure, and *vertex is an index into the model's vertices, not a corner
// number.
bool mrModelPickVertex(const mrModelInfo* minfo, const Place* place, float x, float y, int* triangle, int* vertex) {
  *triangle = *vertex = -1;
  int t = mrModelPickTriangle(minfo, place, x, y);
  if (t < 0) return false;
  Point3D P[3];
  if (!ProjectTri(minfo, place, t, P)) return false;
  const mrTriangle& tr = minfo->triangles[t];
  const int idx[3] = {tr.v1, tr.v2, tr.v3};
  float best = 10.0f;
  int pick = -1;
  for (int k = 0; k < 3; ++k) {
    float d = std::sqrt((x - P[k].x) * (x - P[k].x) + (y - P[k].y) * (y - P[k].y));
    if (d < best) {
      best = d;
      pick = idx[k];
    }
  }
  if (pick < 0) return false;
  *triangle = t;
  *vertex = pick;
  return true;
}

// Edge e runs from corner e to corner (e + 1) % 3, so edge 2 closes the triangle from corner 2
// back to 0. The nearest edge is taken only when its line is less than 5 units away.
bool mrModelPickEdge(const mrModelInfo* minfo, const Place* place, float x, float y, int* triangle, int* edge) {
  *triangle = *edge = -1;
  int t = mrModelPickTriangle(minfo, place, x, y);
  if (t < 0) return false;
  Point3D P[3];
  if (!ProjectTri(minfo, place, t, P)) return false;
  float best = 5.0f;
  int pick = -1;
  for (int e = 0; e < 3; ++e) {
    float d = LineDistance(x, y, P[e], P[(e + 1) % 3]);
    if (d < best) {
      best = d;
      pick = e;
    }
  }
  if (pick < 0) return false;
  *triangle = t;
  *edge = pick;
  return true;
}
