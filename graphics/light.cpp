// Vertex lighting.
#include "graphics/light.h"

#include <cmath>

#include "graphics/light_local.h"
#include "graphics/model_local.h"
#include "graphics/mrfeature_local.h"
#include "useful/log.h"

// Computes colour, specular, fog and texture coordinates for model vertices on the CPU, through
// two lookup tables and one shared state. The switches for lighting, fog, specular and environment
// mapping pick one routine for lit and one for prelit surfaces, so the vertex loops need not test
// them all. lightBegin must run first, as the routine pointers are null until then. After that
// lightSetCamera comes before lightSetPlace, which brings the eye and sun into the model's space,
// and only then are vertices lit.
LightState light_state;
uint32_t light_intensity[512];
uint32_t light_specular[256];

namespace {

LightState& S = light_state;

void BuildTables() {
  for (int i = 0; i < 512; ++i) {
    // The ramp stops at 255 while the table runs to 511, because ambient plus sun can pass 255:
    // 128 + 255 = 383 still reads full white.
    uint32_t g = (uint32_t)(int)(S.brightness * (float)(i < 255 ? i : 255));
    light_intensity[i] = g << 16 | g << 8 | g;
  }
  for (int i = 0; i < 256; ++i) {
    float x = S.brightness * ((float)i * 0.003921569f);
    float x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
    // The tenth power keeps highlights narrow. At brightness 1, index 255 gives about 70, index
    // 230 gives 24 and index 128 gives 0.
    uint32_t g = (uint32_t)(int)(70.0f * (x8 * x2));
    light_specular[i] = g << 16 | g << 8 | g;
  }
}

// Works on squared distances so that no vertex needs a square root. start and end must differ, or
// the scales divide by zero.
void SetFogDistances(float start, float end) {
  S.fog_start2 = start * start;
  S.fog_end2 = end * end;
  S.fog_scale = 1.0f / (S.fog_end2 - S.fog_start2);
  S.fog_scale255 = 255.0f / (S.fog_end2 - S.fog_start2);
}

// Components of v along the rows of m.
Point3D AlongRows(const Matrix& m, const Point3D& v) {
  Point3D r;
  MatrixTransformVector(&r, &v, &m);
  return r;
}

inline float Dot(const Point3D& a, float x, float y, float z) { return a.x * x + a.y * y + a.z * z; }

Point3D Normalized(Point3D v) {
  float len = VectorLength(&v);
  // Written as a negated test so that a NaN length is caught as well as zero.
  if (!(len > 0.0f)) LogAssertMsg(false, "VectorNormalize: vector is zero-length (%s:%d)", __FILE__, __LINE__);
  float inv = 1.0f / len;
  return Point3D{v.x * inv, v.y * inv, v.z * inv};
}

inline uint32_t Diffuse(const mrVertex& v) {
  // light_vector already carries the factor 255. A normal facing the sun reaches 128 + 255 = 383;
  // one facing away adds 0, because lightNearest turns negatives into 0, and keeps the ambient
  // 128.
  int i = S.ambient + lightNearest(Dot(S.light_vector, v.nx, v.ny, v.nz));
  if (i > 511) i = 511;  // normals longer than 1
  return light_intensity[i] | S.alpha_mask;
}

inline uint32_t Specular(const mrVertex& v) {
  int i = lightNearest(255.0f * Dot(S.half_vector, v.nx, v.ny, v.nz));
  if (i > 255) i = 255;
  return light_specular[i];
}

inline uint32_t Fog(const mrVertex& v) {
  float dx = S.eye.x - v.x, dy = S.eye.y - v.y, dz = S.eye.z - v.z;
  // The factor goes into the top byte of the specular colour, where Direct3D reads vertex fog: 255
  // is no fog, lower values are thicker.
  return (uint32_t)lightFogFactor(dx * dx + dy * dy + dz * dz) << 24;
}

// Mirrors the direction to the eye about the normal, r = 2(n.d)n - d, then maps the unit result
// from -1..1 to 0..1. The second coordinate is flipped: a y of 1 gives 0.
inline void Reflect(const mrVertex& v, float* u, float* w) {
  Point3D d{S.eye.x - v.x, S.eye.y - v.y, S.eye.z - v.z};
  float nd = 2.0f * Dot(d, v.nx, v.ny, v.nz);
  Point3D r{-d.x + nd * v.nx, -d.y + nd * v.ny, -d.z + nd * v.nz};
  Point3D rn = Normalized(AlongRows(S.model_matrix, r));
  *u = 0.5f + 0.5f * rn.x;
  *w = 0.5f - 0.5f * rn.y;
}

inline void CopyPos(const mrVertex& v, D3DLVERTEX* d) {
  d->x = v.x;
  d->y = v.y;
  d->z = v.z;
}

void light_none(const mrSurface* sp, const mrVertex* v, D3DLVERTEX* dest) {
  ASSERT(sp != NULL);
  ASSERT(dest != NULL);
  uint32_t col = 0x00FFFFFFu | (uint32_t)S.alpha_byte << 24;
  for (int i = sp->vert_start; i < sp->vert_stop; ++i) {
    D3DLVERTEX* d = dest + (i - sp->vert_start);
    CopyPos(v[i], d);
    d->color = col;
    // Top byte 255 means no fog, and the zero colour adds no highlight.
    d->specular = 0xFF000000u;
    d->u = v[i].u;
    d->v = v[i].v;
  }
}

// The six lit routines.
template <bool FOG, bool SPEC, bool ENV>
void Lit(const mrSurface* sp, const mrVertex* v, D3DLVERTEX* dest) {
  ASSERT(sp != NULL);
  ASSERT(dest != NULL);
  // Levels above 2 are not lit here and leave dest as it was.
  if (sp->lighting > 2) return;
  const bool bright = sp->lighting == 2;
  // Only the value 2 replaces the coordinates. Any other nonzero env_map selects the environment
  // routine but keeps the vertices' own u and v.
  const bool reflect = ENV && S.env_map == 2;
  for (int i = sp->vert_start; i < sp->vert_stop; ++i) {
    const mrVertex& s = v[i];
    D3DLVERTEX* d = dest + (i - sp->vert_start);
    CopyPos(s, d);
    d->color = bright ? 0xFFFFFFFFu : Diffuse(s);
    if constexpr (FOG) {
      // The highlight fills the low 24 bits and the fog factor the top 8, so the two can be joined
      // with OR.
      uint32_t spec = SPEC ? Specular(s) : 0;
      d->specular = spec | Fog(s);
    } else if constexpr (SPEC) {
      d->specular = Specular(s);
    } else if (bright) {
      d->specular = 0xFF000000u;
    }
    if (reflect)
      Reflect(s, &d->u, &d->v);
    else {
      d->u = s.u;
      d->v = s.v;
    }
  }
}

template <bool FOG>
void Prelit(const mrSurface* sp, const mrVertex* v, D3DLVERTEX* dest) {
  ASSERT(sp != NULL);
  ASSERT(dest != NULL);
  for (int i = sp->vert_start; i < sp->vert_stop; ++i) {
    const mrVertex& s = v[i];
    D3DLVERTEX* d = dest + (i - sp->vert_start);
    CopyPos(s, d);
    // The vertex's own colour takes the place of sun and ambient; the model alpha is still merged
    // in.
    d->color = mrVertexColor(s) | S.alpha_mask;
    d->specular = FOG ? Fog(s) : 0xFF000000u;
    d->u = s.u;
    d->v = s.v;
  }
}

// This and the next three fill the prelit slot while specular or environment mapping is on. They
// write nothing to dest, so both switches must be off before prelit models are lit.
void light_pre_nofog_someenv(const mrSurface*, const mrVertex*, D3DLVERTEX*) {
  LogReport("light_pre_nofog_someenv: no environment mapping of prelit objs");
}
void light_pre_nofog_env(const mrSurface*, const mrVertex*, D3DLVERTEX*) {
  LogReport("light_pre_nofog_env: no environment mapping of prelit objs");
}
void light_pre_fog_someenv(const mrSurface*, const mrVertex*, D3DLVERTEX*) {
  LogReport("light_pre_fog_someenv: no environment mapping of prelit objs");
}
void light_pre_fog_env(const mrSurface*, const mrVertex*, D3DLVERTEX*) {
  LogReport("light_pre_fog_env: no environment mapping of prelit objs");
}

// The template arguments are fog, specular and environment map, in that order. lightChooseRoutines
// and lightRoutineName share these pointers, so a new routine has to be added to both.
const LightRoutine light_nofog_plain = &Lit<false, false, false>;
const LightRoutine light_nofog_specular = &Lit<false, true, false>;
const LightRoutine light_nofog_envmap = &Lit<false, false, true>;
const LightRoutine light_fog_plain = &Lit<true, false, false>;
const LightRoutine light_fog_specular = &Lit<true, true, false>;
const LightRoutine light_fog_envmap = &Lit<true, false, true>;
const LightRoutine light_pre_nofog_plain = &Prelit<false>;
const LightRoutine light_pre_fog_plain = &Prelit<true>;

}  // namespace

int lightNearest(float x) {
  // NaN counts as 0 and anything beyond every table as its top
  if (!(x > 0.0f)) return 0;
  // Converting a float beyond the range of int is undefined, so large values are cut first.
  // Callers then clamp to their own table.
  if (x > 1.0e6f) return 1000000;
  return (int)std::floor(x + 0.5f);
}

int lightFogFactor(float d2) {
  if (d2 <= S.fog_start2) return 255;
  // Linear in the squared distance. By day, at distance 1000, (2250000 - 1000000) * 255 / 2160000
  // rounds to 148.
  int f = lightNearest((S.fog_end2 - d2) * S.fog_scale255);
  // The floor of 128 keeps about half of a vertex's own colour however far away it is.
  if (f < 128) f = 128;
  if (f > 255) f = 255;
  return f;
}

void lightBegin() {
  S.enabled = true;
  S.ambient = 128;
  S.brightness = 1.0f;
  // Reads brightness, which therefore has to be set first.
  BuildTables();
  S.calc_specular = false;
  S.fog = false;
  SetFogDistances(300.0f, 1500.0f);
  // A unit vector, five degrees off the y axis. Its length matters, since light_vector is scaled
  // from it without normalizing.
  S.sun = Point3D{0.0f, 0.9961947f, -0.0871557f};
  for (LightHeadlight& h : S.headlight) {
    h.frames_left = 0;
    h.position = Point3D{1000000.0f, 1000000.0f, 1000000.0f};
    h.direction = Point3D{0.0f, 0.0f, 0.0f};
    h.active = false;
  }
  S.env_map = 0;
  MatrixIdentity(&S.model_matrix);
  // Comes last because it reads the switches set above.
  lightChooseRoutines();
}

void lightEnd() {}

// Resets ambient and brightness as well, so the intensity and specular tables are rebuilt. The fog
// switch is left alone; only distances and colour change.
void lightSetNight(bool night) {
  S.ambient = 128;
  S.night = night;
  if (night)
    SetFogDistances(100.0f, 500.0f);
  else
    SetFogDistances(300.0f, 1500.0f);
  S.brightness = 1.0f;
  BuildTables();
  mr_render_state.fog_color = night ? 0x000000u : 0x8C8CA0u;
}

void lightSetHeadlight(int idx, const Place* place) {
  if (!S.night) return;
  ASSERT(idx >= 0 && idx < MAX_HEADLIGHT);
  LightHeadlight& h = S.headlight[idx];
  // lightSetCamera counts this down, so a headlight lasts through one camera call and lapses at
  // the second unless it is set again. Those left over when day returns run out the same way.
  h.frames_left = 2;
  h.position = place->origin;
  h.direction = Point3D{place->m[6], place->m[7], place->m[8]};
}

void lightSetCamera(const Point3D* origin, const Point3D* forward) {
  S.camera_origin = *origin;
  S.camera_forward = *forward;
  for (LightHeadlight& h : S.headlight) {
    // Cleared here and decided again by the next lightSetPlace.
    h.active = false;
    if (h.frames_left > 0) h.frames_left--;
  }
}

void lightSetPlace(const Place* place) {
  const Matrix& m = *place;
  Point3D rel{S.camera_origin.x - place->origin.x, S.camera_origin.y - place->origin.y,
              S.camera_origin.z - place->origin.z};
  // With the eye in the model's space, Fog and Reflect can use the vertices as stored, without
  // transforming each one.
  S.eye = AlongRows(m, rel);
  S.model_matrix = m;
  if (S.enabled) {
    Point3D ms = AlongRows(m, S.sun);
    S.light_vector = Point3D{255.0f * ms.x, 255.0f * ms.y, 255.0f * ms.z};
    S.view_vector = AlongRows(m, S.camera_forward);
    // Specular must be switched on before the place is set, or the highlights use an old half
    // vector. Subtracting the view direction adds the direction back to the viewer.
    if (S.calc_specular)
      S.half_vector = Normalized(
          Point3D{0.5f * (ms.x - S.view_vector.x), 0.5f * (ms.y - S.view_vector.y), 0.5f * (ms.z - S.view_vector.z)});
  }
  for (LightHeadlight& h : S.headlight) {
    if (h.frames_left <= 0) continue;
    float dx = h.position.x - S.camera_origin.x, dy = h.position.y - S.camera_origin.y,
          dz = h.position.z - S.camera_origin.z;
    // 562500 is 750 squared, so a headlight counts only while it is nearer than 750 to the camera.
    h.active = dx * dx + dy * dy + dz * dz < 562500.0f;
  }
}

void lightEnable(bool on) {
  S.enabled = on;
  lightChooseRoutines();
}
void lightSetFog(bool on) {
  S.fog = on;
  lightChooseRoutines();
}
void lightSetSpecular(bool on) {
  S.calc_specular = on;
  lightChooseRoutines();
}
void lightSetEnvMap(int value) {
  S.env_map = value;
  lightChooseRoutines();
}

void lightSetAlpha(float alpha) {
  S.model_alpha = alpha;
  // Expects alpha from 0 to 1, as nothing clamps it. The product is truncated: 0.5 gives 127 and a
  // mask of 0x7F000000.
  S.alpha_byte = (int)(alpha * 255.0f);
  S.alpha_mask = (uint32_t)S.alpha_byte << 24;
}

void lightChooseRoutines() {
  if (!S.enabled) {
    S.lit = S.prelit = &light_none;
    return;
  }
  // The setters choose at once, so with lighting enabled one of the two must be switched off
  // before the other is switched on.
  ASSERT(!(S.calc_specular && S.env_map));
  if (!S.fog) {
    if (S.env_map) {
      S.lit = light_nofog_envmap;
      S.prelit = &light_pre_nofog_env;
    } else if (S.calc_specular) {
      S.lit = light_nofog_specular;
      S.prelit = &light_pre_nofog_someenv;
    } else {
      S.lit = light_nofog_plain;
      S.prelit = light_pre_nofog_plain;
    }
  } else {
    if (S.env_map) {
      S.lit = light_fog_envmap;
      S.prelit = &light_pre_fog_env;
    } else if (S.calc_specular) {
      S.lit = light_fog_specular;
      S.prelit = &light_pre_fog_someenv;
    } else {
      S.lit = light_fog_plain;
      S.prelit = light_pre_fog_plain;
    }
  }
}

void lightVertices(const mrSurface* surf, const mrVertex* vertices, D3DLVERTEX* dest) { S.lit(surf, vertices, dest); }

void lightVerticesPrelit(const mrSurface* surf, const mrVertex* vertices, D3DLVERTEX* dest) {
  S.prelit(surf, vertices, dest);
}

// Compares addresses only; a null or unknown pointer gives "?".
const char* lightRoutineName(LightRoutine r) {
  if (r == &light_none) return "light_none";
  if (r == light_nofog_plain) return "light_nofog_plain";
  if (r == light_nofog_specular) return "light_nofog_specular";
  if (r == light_nofog_envmap) return "light_nofog_envmap";
  if (r == light_fog_plain) return "light_fog_plain";
  if (r == light_fog_specular) return "light_fog_specular";
  if (r == light_fog_envmap) return "light_fog_envmap";
  if (r == light_pre_nofog_plain) return "light_pre_nofog_plain";
  if (r == light_pre_fog_plain) return "light_pre_fog_plain";
  if (r == &light_pre_nofog_someenv) return "light_pre_nofog_someenv";
  if (r == &light_pre_nofog_env) return "light_pre_nofog_env";
  if (r == &light_pre_fog_someenv) return "light_pre_fog_someenv";
  if (r == &light_pre_fog_env) return "light_pre_fog_env";
  return "?";
}
