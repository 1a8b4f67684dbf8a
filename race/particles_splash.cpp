// Water splashes: a table of 32 objects of 15 drops, restarted in a ring.
#include <cmath>
#include <cstring>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/fxdraw.h"
#include "race/fxevents.h"
#include "race/particles.h"
#include "race/world.h"
#include "useful/log.h"
#include "useful/random.h"

namespace {

// The drops' triangles: two per cell of the 3 x 5 grid, both faces.
void BuildIndices(uint16_t* out) {
  // Each cell gives 12 indices: two triangles, each listed again with its first two corners
  // swapped so that it also shows from behind. Four rows of two cells make 96.
  int k = 0;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 2; ++col) {
      // Three drops make a row, so row 1, column 1 starts at drop 4 and the cell's corners are 4,
      // 5, 7 and 8.
      uint16_t a = (uint16_t)(3 * row + col);
      const uint16_t t[12] = {a,
                              (uint16_t)(a + 3),
                              (uint16_t)(a + 1),
                              (uint16_t)(a + 3),
                              a,
                              (uint16_t)(a + 1),
                              (uint16_t)(a + 3),
                              (uint16_t)(a + 1),
                              (uint16_t)(a + 4),
                              (uint16_t)(a + 1),
                              (uint16_t)(a + 3),
                              (uint16_t)(a + 4)};
      for (uint16_t i : t) out[k++] = i;
    }
  ASSERT(k == SPLASH_INDICES);
}

// The index list is built once and shared by all splashes, since their drops are laid out alike.
// The pointers in tab are cleared by the objects' own destructor.
struct SplashTable {
  SplashObject* tab[SPLASH_COUNT] = {};
  int cur = 0;
  uint16_t indices[SPLASH_INDICES];
  SplashTable() { BuildIndices(indices); }
};

SplashTable g_tab;

float RandomIn(float lo, float hi) { return lo + (hi - lo) * RandomUniform(); }

bool Finite(const Point3D& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

SplashObject::SplashObject() {
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 3; ++i) {
      D3DLVERTEX& d = drops[3 * j + i];
      d = D3DLVERTEX{};
      d.u = (float)i / 3.0f;
      d.v = 0.2f * (float)j;
      d.color = 0xFFFFFFFFu;
      d.specular = 0xFF000000u;
      drop_velocity[3 * j + i] = Point3D{0, 0, 0};
    }
}

// Clearing the slot keeps SplashHandler and SplashGet from reaching a deleted object.
SplashObject::~SplashObject() {
  for (SplashObject*& s : g_tab.tab)
    if (s == this) s = nullptr;
}

// Sets up a new burst from an impact. For v0 = (0, -3, 4) the length is 5, so nothing is capped; v
// becomes (0, -3, 1.6), the sideways direction s is (1, 0, 0), up is 3.6 and the lifetime about
// 0.73 seconds.
bool SplashObject::Start(const Point3D& origin, const Point3D& v0) {
  active = false;
  // Events come from replays too: a slow or broken velocity shows nothing.
  float l2 = v0.x * v0.x + v0.y * v0.y + v0.z * v0.z;
  // Written as !(l2 > 1) so that NaN is refused as well as a speed of 1 or less.
  if (!Finite(origin) || !std::isfinite(l2) || !(l2 > 1.0f)) return false;
  Point3D v = v0;
  float len = std::sqrt(l2);
  if (len > 5.0f) v = Point3D{v.x * 5.0f / len, v.y * 5.0f / len, v.z * 5.0f / len};
  v.x *= 0.4f;
  v.z *= 0.4f;
  if (v.y < -4.905f) v.y = -4.905f;
  float h2 = v.x * v.x + v.z * v.z;
  // Besides dropping weak splashes, this keeps h away from zero for the divisions below.
  if (h2 < 0.1f) return false;
  float h = std::sqrt(h2);
  Point3D s{v.z / h, 0.0f, -v.x / h};
  float up = -1.2f * v.y;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 3; ++i) {
      D3DLVERTEX& d = drops[3 * j + i];
      float k = (float)i - 1.5f;
      d.x = origin.x + k * s.x;
      d.y = origin.y;
      d.z = origin.z + k * s.z;
      d.color = 0xFFFFFFFFu;
      // The first row is thrown hardest: dd runs from 1.05 down to 0.25, which makes the upward
      // factor below fall from 0.9975 to 0.4375.
      float c = 1.0f - 0.2f * (float)j, dd = c + 0.05f;
      float rx = RandomIn(-5.0f, 5.0f), rz = RandomIn(-5.0f, 5.0f);
      float spread = (0.5f * c + 0.5f) * (2.0f * (float)i / 3.0f - 1.0f) * 10.0f;
      drop_velocity[3 * j + i] = Point3D{dd * 1.4f * v.x + rx + spread * s.x, (1.0f - (1.0f - dd) * (1.0f - dd)) * up,
                                         dd * 1.4f * v.z + rz + spread * s.z};
    }
  // The time a drop launched at speed up needs to fall back to its starting height, ignoring
  // damping. An impact that was not moving downwards gives zero or less, and the splash stays
  // inactive.
  lifetime = 2.0f * up / 9.81f;
  alpha = 0.7f;
  start_time = last_update = FxTime();
  active = lifetime > 0.0f;
  return active;
}

void SplashObject::Update() {
  if (!active && id == 0) return;
  float now = FxTime();
  // At now == start_time nothing moves yet; a clock that went back before the start frees the
  // splash.
  if (!(now > start_time && now < start_time + lifetime)) {
    // Not yet under way (the first frame) keeps it; past its life frees it.
    if (now >= start_time + lifetime || now < start_time) {
      active = false;
      id = 0;
    }
    last_update = now;
    return;
  }
  alpha = 0.7f * (1.0f - (now - start_time) / lifetime);
  float dt = now - last_update;
  last_update = now;
  uint32_t a = (uint32_t)(alpha * 255.0f) << 24;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 3; ++i) {
      int n = 3 * j + i;
      Point3D& vel = drop_velocity[n];
      vel.y -= 9.81f * dt;
      // Damping weakens along the rows, from 0.5 per second in the first to 0.14 in the last.
      float damp = 1.0f - dt * (0.5f - 0.09f * (float)j);
      vel = Point3D{vel.x * damp, vel.y * damp, vel.z * damp};
      drops[n].x += dt * vel.x;
      drops[n].y += dt * vel.y;
      drops[n].z += dt * vel.z;
      drops[n].color = a | 0xFFFFFFu;
    }
}

void SplashObject::Draw() {
  FxBlendBegin(false);
  mrFeatureOn(MR_FEATURE_8);
  mrPrimBegin(FxTextureGet(FX_TEX_SPLASH));
  mrPrimIndexed(drops, SPLASH_DROPS, g_tab.indices, SPLASH_INDICES);
  mrPrimEnd();
  FxBlendEnd();
}

// The payload is velocity, position and id, copied out bytewise so its alignment does not matter.
// The same length is returned in every case, even when too few bytes are there and nothing is
// read.
int SplashHandler(const unsigned char* payload, int avail) {
  if (avail < FX_SPLASH_LEN) return FX_SPLASH_LEN;
  Point3D v, p;
  uint32_t id;
  memcpy(&v, payload, 12);
  memcpy(&p, payload + 12, 12);
  memcpy(&id, payload + 24, 4);
  // A repeated event for a splash still running must not restart it.
  for (SplashObject* s : g_tab.tab)
    if (s && s->id == id && s->active) return FX_SPLASH_LEN;
  // The ring moves on before use, so the first splash after SplashBegin takes slot 1. A full ring
  // reuses the slot started longest ago, even if it is still active.
  g_tab.cur = (g_tab.cur + 1) % SPLASH_COUNT;
  SplashObject* s = g_tab.tab[g_tab.cur];
  if (!s) LogAssert(__LINE__, __FILE__, "g_tab.tab[g_tab.cur]");
  s->id = id;
  if (!s->Start(p, v)) s->id = 0;
  return FX_SPLASH_LEN;
}

void SplashBegin() {
  g_tab.cur = 0;
  for (SplashObject*& s : g_tab.tab) s = nullptr;
  for (int i = 0; i < SPLASH_COUNT; ++i) {
    SplashObject* s = new SplashObject;
    g_tab.tab[i] = s;
    FxAddObject(s);
  }
  // Installed last, when every slot is filled, because the handler needs an object in the slot it
  // picks.
  EventInstallHandler(SplashHandler, EFFECT_SPLASH);
}

// Only stops new events; the splash objects are not deleted here.
void SplashEnd() { EventUnInstallHandler(SplashHandler); }

SplashObject* SplashGet(int i) { return i >= 0 && i < SPLASH_COUNT ? g_tab.tab[i] : nullptr; }
