// Model drawing, the reflection pass and deferred drawing by texture.
#include <cstring>

#include "graphics/d3dlayer_local.h"
#include "graphics/light_local.h"
#include "graphics/model.h"
#include "graphics/model_local.h"
#include "graphics/mr.h"
#include "graphics/mr_local.h"
#include "graphics/mrfeature_local.h"
#include "graphics/texture_local.h"
#include "graphics/vid_local.h"
#include "useful/log.h"
#include "useful/pool.h"

namespace {

// Draws model instances surface by surface, either at once or queued by texture and drawn together
// later. In immediate drawing each surface is lit into one shared vertex buffer and drawn before
// the next overwrites it. Between mrModelDeferBegin and mrModelDeferEnd, surfaces go into
// per-texture lists instead, which are emptied at the end with see-through textures last. Settings
// such as range, alpha and environment mapping live in one shared state and hold until changed.
// mrModelDrawBegin must run first, as it creates the pool the lists draw from.
struct mrDeferredEntry {
  mrSurfaceInfo* info;
  const mrSurface* surface;
  const mrModelInfo* minfo;
  mrDeferredEntry* next;
};

// One list per texture the cache can hand out, and one for no texture.
constexpr int DEFERRED_LISTS = TEXTURE_CACHE_SIZE + 1;

struct DrawState {
  float near_dist = 0.0f, far_dist = 1000.0f;
  bool model_alpha = false;
  bool env_mode = false;
  bool env_pass = false;
  Place identity;
  // Overwritten by each surface lit; the surface records set up by mrModelBind point here.
  D3DLVERTEX lit_verts[MAX_VERTS];
  bool deferred_mode = false;
  bool in_surf = false;
  // Indexed by texture id + 1, so id -1 uses list 0.
  mrDeferredEntry* deferred_table[DEFERRED_LISTS];
  Pool* deferred_entry_pool = nullptr;
} ds;

const mrModel* current_model = nullptr;

// Walks the surface records and the data's surfaces in step, so the model must have been bound
// with flag 2 to the data it now holds.
void DrawSurfaces(mrModel* m) {
  ASSERT(mr_ok());
  ASSERT(m->mip != NULL);
  mrModelInfo* mi = m->mip;
  mrSurfaceInfo* tp = m->surfaces;
  if (ds.deferred_mode) {
    for (int s = 0; s < mi->surface_count; ++s, tp = tp->next) {
      ASSERT(tp != NULL);
      ASSERT(tp->tri_cnt > 0);
      ASSERT(tp->vert_cnt > 0);
      ASSERT(ds.in_surf);
      int id = tp->texture + 1;
      ASSERT(id >= 0 && id < DEFERRED_LISTS);
      // The entry keeps pointers to the record and the data, not copies, so a queued model must
      // not be freed or rebound before mrModelDeferEnd.
      mrDeferredEntry* e = (mrDeferredEntry*)ds.deferred_entry_pool->Alloc();
      *e = mrDeferredEntry{tp, &mi->surfaces[s], mi, ds.deferred_table[id]};
      ds.deferred_table[id] = e;
    }
    return;
  }
  rsFlush();
  for (int s = 0; s < mi->surface_count; ++s, tp = tp->next) {
    ASSERT(tp != NULL);
    ASSERT(tp->tri_cnt > 0);
    ASSERT(tp->vert_cnt > 0);
    const mrSurface* sp = &mi->surfaces[s];
    // The reflection pass redraws only the environment-mapped surfaces; tp still advances in the
    // loop header, keeping both walks in step.
    if (ds.env_pass && sp->lighting != 1) continue;
    dxSelectModelTexture(tp->texture);
    if (m->prelit)
      lightVerticesPrelit(sp, mi->vertices, ds.lit_verts);
    else
      lightVertices(sp, mi->vertices, ds.lit_verts);
    dxDrawSurface(tp->vertices, tp->vert_cnt, tp->indices, tp->tri_cnt);
    dxModelSurfaceDone();
  }
}

// Selects the texture once for the whole list. Entries were added at the head, so they come out
// newest first. They are lit as prelit whatever the model's own setting.
void DrawList(int k) {
  mrDeferredEntry* e = ds.deferred_table[k];
  if (!e) return;
  dxSelectModelTexture(k - 1);
  while (e) {
    // Read before the entry goes back to the pool.
    mrDeferredEntry* n = e->next;
    lightVerticesPrelit(e->surface, e->minfo->vertices, ds.lit_verts);
    dxDrawSurface(e->info->vertices, e->info->vert_cnt, e->info->indices, e->info->tri_cnt);
    ds.deferred_entry_pool->Free(e);
    e = n;
  }
  dxModelSurfaceDone();
  // Leaves the list empty, so a second call does nothing and the next mrModelDeferBegin finds a
  // clean table.
  ds.deferred_table[k] = nullptr;
}

}  // namespace

D3DLVERTEX* mrLitVerts() { return ds.lit_verts; }

void mrModelDrawBegin() {
  ds.near_dist = 0.0f;
  ds.far_dist = 1000.0f;
  ds.model_alpha = false;
  ds.env_mode = false;
  ds.env_pass = false;
  MatrixIdentity(&ds.identity);
  ds.identity.origin = Point3D{0, 0, 0};
  ds.deferred_mode = false;
  ds.in_surf = false;
  for (mrDeferredEntry*& e : ds.deferred_table) e = nullptr;
  if (!ds.deferred_entry_pool) ds.deferred_entry_pool = new Pool("deferr pool", 1024, (int)sizeof(mrDeferredEntry));
  // Takes back entries still queued, which is why the lists are cleared just before.
  ds.deferred_entry_pool->Reset();
}

void mrModelDrawEnd() {
  delete ds.deferred_entry_pool;
  ds.deferred_entry_pool = nullptr;
  ds.deferred_mode = false;
  for (mrDeferredEntry*& e : ds.deferred_table) e = nullptr;
}

void mrSetWorld(const Place* p) {
  ASSERT(mr_ok());
  Place new_place = *p;
  // Written as two comparisons that must both hold, so a NaN coordinate fails as well as one that
  // is too far out.
  ASSERT(new_place.origin.x < MAX_LEGAL && new_place.origin.x > -MAX_LEGAL);
  ASSERT(new_place.origin.y < MAX_LEGAL && new_place.origin.y > -MAX_LEGAL);
  ASSERT(new_place.origin.z < MAX_LEGAL && new_place.origin.z > -MAX_LEGAL);
  const float* m = new_place.m;
  // The rotation fills the upper three rows and the origin the last, for points multiplied as row
  // vectors, the same layout mrModelCopyPlaced uses.
  float w[16] = {m[0],
                 m[1],
                 m[2],
                 0,
                 m[3],
                 m[4],
                 m[5],
                 0,
                 m[6],
                 m[7],
                 m[8],
                 0,
                 new_place.origin.x,
                 new_place.origin.y,
                 new_place.origin.z,
                 1};
  xfSetWorld(w);
}

void mrModelSetPlace(const Place* place) {
  ASSERT(mr_ok());
  mrSetWorld(place);
  lightSetPlace(place);
}

// Skips a model that is behind the viewer or outside the range; near counts as inside and far does
// not, so with 0 to 1000 a model at 1000 is not drawn. With environment mapping on, the surfaces
// are drawn normally and then once more as a reflection blended on top.
void mrModelDraw(mrModel* model, const Place* place) {
  ASSERT(mr_ok());
  ASSERT(ds.deferred_mode == false);
  if (!mrInFront(&place->origin)) return;
  float d = mrDistance(&place->origin);
  if (d < ds.near_dist || d >= ds.far_dist) return;
  mrSetWorld(place);
  lightSetPlace(place);
  current_model = model;
  if (!ds.env_mode) {
    DrawSurfaces(model);
    return;
  }
  lightSetEnvMap(1);
  DrawSurfaces(model);
  TextureId saved[10];
  int n = 0;
  // The records' textures are swapped for the map so that DrawSurfaces can be reused. The real ids
  // are kept because the records must get them back for later drawing and release.
  for (mrSurfaceInfo* s = model->surfaces; s && n < 10; s = s->next, ++n) {
    saved[n] = s->texture;
    s->texture = env_map_id;
  }
  ds.env_pass = true;
  lightSetEnvMap(2);
  LogAssertMsg(ds.near_dist <= d && d <= 20.0f, "model:mrModelDraw(): !(%f <= %f <= %f)", (double)ds.near_dist,
               (double)d, 20.0);
  // The reflection fades with distance by 0.05 per unit past near: with near 0, a model at 10 gets
  // 0.5.
  mrModelAlphaOn(1.0f - 0.05f * (d - ds.near_dist));
  mrSetBlend(MR_BLEND_ADD);
  DrawSurfaces(model);
  mrModelAlphaOff();
  mrSetBlend(MR_BLEND_NORMAL);
  lightSetEnvMap(0);
  ds.env_pass = false;
  n = 0;
  for (mrSurfaceInfo* s = model->surfaces; s && n < 10; s = s->next, ++n) s->texture = saved[n];
}

// Does no visibility or range test and sets no placement, so the world and light placement must
// already be set, for example by mrModelSetPlace. It is also the way to queue models while
// deferring, as mrModelDraw refuses that mode.
void mrModelDrawNoCull(mrModel* model) {
  ASSERT(mr_ok());
  DrawSurfaces(model);
}

void mrModelSetRange(float near_dist, float far_dist) {
  ds.near_dist = near_dist;
  ds.far_dist = far_dist;
}

void mrModelSetEnvMap(bool on) { ds.env_mode = on; }

// Alpha must be below 1; full opacity is restored through mrModelAlphaOff.
void mrModelAlphaOn(float alpha) {
  ASSERT(alpha >= 0.0f && alpha < 1.0f);
  lightSetAlpha(alpha);
  ds.model_alpha = true;
  dxSetAlpha(true);
}

void mrModelAlphaOff() {
  lightSetAlpha(1.0f);
  ds.model_alpha = false;
  dxSetAlpha(false);
}

bool mrModelAlphaIsOn() { return ds.model_alpha; }

void mrModelDeferBegin() {
  ASSERT(!ds.deferred_mode);
  ds.deferred_mode = true;
  ds.in_surf = true;
  for (int i = 0; i < DEFERRED_LISTS; ++i) ASSERT(ds.deferred_table[i] == NULL);
}

// Entries carry no placement, so everything queued is drawn with the world in force now. Deferred
// mode is switched off before the lists are drawn.
void mrModelDeferEnd() {
  ASSERT(ds.deferred_mode);
  ds.deferred_mode = false;
  ASSERT(ds.in_surf);
  ds.in_surf = false;
  rsFlush();
  for (int k = 0; k < DEFERRED_LISTS; ++k) {
    if (!ds.deferred_table[k]) continue;
    // List 0 has no texture to ask about, hence the k > 0 test before k - 1 is used. Lists with
    // alpha wait for the second sweep, so they blend over what is already drawn.
    if (k > 0 && textureHasAlpha(k - 1)) continue;
    DrawList(k);
  }
  rsFlush();
  // Draws whatever the first sweep left; lists already emptied return at once.
  for (int k = 0; k < DEFERRED_LISTS; ++k) DrawList(k);
  for (int i = 0; i < DEFERRED_LISTS; ++i) ASSERT(ds.deferred_table[i] == NULL);
}

void mrModelCheckImmediate() { ASSERT(!ds.deferred_mode); }

// Draws every model that has data in a frame of its own, repeating while the textures run out of
// space and their detail can still be lowered.
void mrModelPreload() {
  textureResetDerez();
  do {
    mrBeginFrame();
    mrSetClip(1.0f, 1000.0f, 1.2217305f);
    // Remembered so that lighting goes back off after the frame if it was off before.
    bool lit = mrFeatureIsOn(MR_LIGHTING);
    mrFeatureOn(MR_LIGHTING);
    mrSetViewport(0, 0, vid_screen_wid, vid_screen_hit, true);
    Point3D from{100, 100, 100}, to{0, 0, 0};
    mrLookAt(&from, &to);
    mrModelSetPlace(&ds.identity);
    for (mrModel* m = mrModelList(); m; m = m->next)
      if (m->mip) mrModelDrawNoCull(m);
    if (!lit) mrFeatureOff(MR_LIGHTING);
    mrEndFrame();
    if (textureOutOfSpace() && !textureCanDerez()) {
      // nothing can be lowered any more: the textures that do not fit stay out
      LogReport("out of texture space at the lowest detail");
      textureResetDerez();
      break;
    }
  } while (textureOutOfSpace());
}
