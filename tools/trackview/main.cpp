// trackview <data folder> <track> <out prefix> [big]: draws the track from
// cameras along it, from its TV cameras and from above, with a sky cylinder
// of the track's four sky textures, into <out prefix>_<view>.png (640 x 480,
// or 1024 x 768 with "big").
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ilinefile.h"
#include "graphics/gx.h"
#include "graphics/light.h"
#include "graphics/model.h"
#include "graphics/mr.h"
#include "graphics/mr_local.h"
#include "graphics/vid.h"
#include "graphics/vid_local.h"
#include "physics/terrain.h"
#include "platform/capture.h"
#include "platform/video.h"
#include "race/graf.h"
#include "race/trackload.h"
#include "useful/file.h"
#include "useful/kernel.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/resource.h"
#include "useful/strtab.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"

namespace {

// The sky: 16 panels round the camera from the track's sky bottom to 200 m,
// radius 500 m, textures sky4, sky3, sky2, sky1 and again.
mrModel* SkyModel(std::vector<mrVertex>* v, std::vector<mrSurface>* s, std::vector<mrTriangle>* t, mrModelInfo* mi) {
  const int steps = 16;
  float bottom = TrackSkyBottom(), top = TrackSkyTop();
  for (int i = 0; i < steps; i++) {
    // Angles are measured from +z towards +x, and the half step turns the ring so that panel 0
    // spans 11.25 to 33.75 degrees. Panel 15 ends at 371.25 degrees, which is where panel 0
    // starts, so the ring closes.
    float a0 = (i + 0.5f) * 6.2831853f / steps, a1 = (i + 1.5f) * 6.2831853f / steps;
    int base = (int)v->size();
    auto vert = [&](float a, float y, float u, float vv) {
      mrVertex m{500 * std::sin(a), y, 500 * std::cos(a), 0, 0, 0, u, vv};
      mrVertexSetColor(&m, 0xFFFFFFFFu);
      v->push_back(m);
    };
    // Texture coordinates stay 1/128 inside the edges, half a texel on a 64-texel texture, so
    // filtering at a seam does not reach across the texture's border.
    const float lo = 1 / 128.0f, hi = 127 / 128.0f;
    vert(a0, top, lo, lo);
    vert(a1, top, hi, lo);
    vert(a1, bottom, hi, hi);
    vert(a0, bottom, lo, hi);
    mrSurface sf{};
    snprintf(sf.texture, sizeof sf.texture, "sky%d.tex", 4 - (i % 4));
    sf.vert_start = (int16_t)base;
    // Stops are one past the last index: panel 1 has vertices 4 to 7, stored as 4 and 8, and
    // triangles 2 and 3, stored as 2 and 4.
    sf.vert_stop = (int16_t)(base + 4);
    sf.tri_start = (int16_t)t->size();
    // seen from inside: top left, top right, bottom right
    t->push_back(mrTriangle{(uint16_t)base, (uint16_t)(base + 1), (uint16_t)(base + 2), 0});
    t->push_back(mrTriangle{(uint16_t)base, (uint16_t)(base + 2), (uint16_t)(base + 3), 0});
    sf.tri_stop = (int16_t)t->size();
    s->push_back(sf);
  }
  // the lid over the top, in the colour of the sky's top row
  {
    int base = (int)v->size();
    // 500 times the square root of 2, so the square lid reaches beyond the 500 m ring on all
    // sides.
    const float e = 707.1f, lo = 1 / 128.0f;
    const float c[4][2] = {{-e, e}, {e, e}, {e, -e}, {-e, -e}};
    for (auto& q : c) {
      // The second texture coordinate is the same at all four corners, so no other row shows; the
      // first runs only from about 0.008 to 0.208.
      mrVertex m{q[0], top, q[1], 0, 0, 0, lo + (q[0] > 0 ? 0.2f : 0), lo};
      mrVertexSetColor(&m, 0xFFFFFFFFu);
      v->push_back(m);
    }
    mrSurface sf{};
    snprintf(sf.texture, sizeof sf.texture, "sky1.tex");
    sf.vert_start = (int16_t)base;
    sf.vert_stop = (int16_t)(base + 4);
    sf.tri_start = (int16_t)t->size();
    // seen from below
    t->push_back(mrTriangle{(uint16_t)base, (uint16_t)(base + 2), (uint16_t)(base + 1), 0});
    t->push_back(mrTriangle{(uint16_t)base, (uint16_t)(base + 3), (uint16_t)(base + 2), 0});
    sf.tri_stop = (int16_t)t->size();
    s->push_back(sf);
  }
  *mi = mrModelInfo{(int32_t)v->size(),
                    v->data(),
                    (int32_t)s->size(),
                    s->data(),
                    (int32_t)t->size(),
                    t->data(),
                    0,
                    nullptr,
                    0,
                    nullptr};
  // The info holds bare pointers into the three vectors, so it is filled only after the last
  // push_back, which could move their storage. The caller owns the vectors and must not grow them
  // while the model may still use them.
  mrModel* m = mrModelCreate("sky", (int)t->size());
  mrModelSetInfoPrelit(m, mi, 7);
  return m;
}

// Draws one view in two passes, sky then track, and writes the finished frame as a PNG. Returns
// false when the picture can't be encoded or its file can't be opened.
bool Shoot(const std::string& path, mrModel* sky, const Point3D& from, const Point3D& to, int w, int h) {
  mrBeginFrame();
  mrSetViewport(0, 0, w, h, true);
  mrLookAt(&from, &to);
  // The sky first, behind everything.
  mrSetClip(1.0f, 1000.0f, 1.2217305f);
  mrModelSetRange(0, 500);
  // The panels stand only 500 m away while the track is drawn out to 1500 m. With depth writes
  // off, the sky leaves nothing in the depth buffer that would hide track beyond 500 m. All three
  // features must be back on before TrackDraw.
  mrFeatureOff(MR_FOG);
  mrFeatureOff(MR_ZTEST);
  mrFeatureOff(MR_ZWRITE);
  Place sp;
  MatrixIdentity(&sp);
  // The sky moves with the eye, so no camera comes nearer to its panels, and its bottom and top
  // heights count from the eye.
  sp.origin = from;
  mrModelSetPlace(&sp);
  mrModelDrawNoCull(sky);
  mrFeatureOn(MR_ZTEST);
  mrFeatureOn(MR_ZWRITE);
  mrFeatureOn(MR_FOG);
  const float draw = 1500.0f;
  mrModelSetRange(0, draw / 4);
  // Only the near and far limits change; the last argument must match the sky pass, or sky and
  // track would be drawn with different projections.
  mrSetClip(0.35f, draw, 1.2217305f);
  TrackDraw();
  mrEndFrame();
  const VideoSurface* s = vid_3d->surface;
  std::vector<uint8_t> png;
  if (!CaptureEncodePng(s->pixels, s->width, s->height, s->pitch, s->format, &png)) return false;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fwrite(png.data(), 1, png.size(), f);
  fclose(f);
  const GrafDrawStats& st = GrafLastDrawStats();
  int tris = 0, verts = 0, seen_t = 0, seen_v = 0;
  mrGetStats(&tris, &verts, &seen_t, &seen_v);
  printf("%s: %d nodes, %d models, %d + %d facing listed, %d drawn, %d triangles\n", path.c_str(), st.nodes_visited,
         st.models_drawn, st.facing_listed[0], st.facing_listed[1], st.facing_drawn, tris);
  return true;
}

}  // namespace

// Exits with 2 for missing arguments and 1 when start-up or loading fails. A view that fails only
// lowers the count printed at the end; the exit code is still 0.
int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: trackview <data folder> <track> <out prefix> [big]\n");
    return 2;
  }
  const std::string prefix = argv[3];
  bool big = argc > 4 && std::string(argv[4]) == "big";
  char root[4096];
  if (!getcwd(root, sizeof root)) return 1;
  // The root is taken from the starting folder, so this must come before the chdir below.
  FileSetRoot(root);
  KernelOptions k;
  k.background = false;
  k.exceptions = false;
  k.input = false;
  KernelBegin(k);
  if (chdir(argv[1]) != 0) {
    fprintf(stderr, "trackview: no folder %s\n", argv[1]);
    return 1;
  }
  // Both paths are the current folder, which is the data folder only after the chdir.
  ResourceBegin(".", ".");
  VideoSettings vs;
  vs.headless = true;
  VideoSetSettings(vs);
  gxBegin();
  mrBegin();
  gxSetMode(big ? VIDEO_1024x768x16 : VIDEO_640x480x16);
  int w = big ? 1024 : 640, h = big ? 768 : 480;
  mrFeatureOn(MR_MIPMAP);
  mrFeatureOn(MR_FILTER);
  if (!TrackSetLoad(argv[2]) || !TrackBegin(argv[2])) {
    fprintf(stderr, "trackview: can't begin track %s\n", argv[2]);
    return 1;
  }
  GrafSetLodMultiplier(1.0f);
  GrafSetVisibilityLimit(1500.0f);
  // These stay in main because the sky's model info points into them; they outlive the model.
  std::vector<mrVertex> sv;
  std::vector<mrSurface> ss;
  std::vector<mrTriangle> st;
  mrModelInfo smi;
  mrModel* sky = SkyModel(&sv, &ss, &st, &smi);
  int shots = 0;
  // Along the timing line (or the test track's centre), a chase view.
  ILineFile line;
  if (ILineFileLoad("track.ild", &line)) {
    size_t n = line.segs.size();
    for (int k = 0; k < 6; k++) {
      // Six places evenly spread, each starting one segment before its sixth and looking four
      // segments on, both wrapping. With 600 segments, k = 0 gives 599 and 3, and k = 1 gives 99
      // and 103.
      size_t i = (n * (size_t)k / 6 + n - 1) % n, j = (i + 4) % n;
      const ILSegRecord &a = line.segs[i], &b = line.segs[j];
      Point3D from{a.x - a.tx * 0.8f, 0, a.z - a.tz * 0.8f}, to{b.x, 0, b.z};
      from.y = TerrainGetHeight(from.x, from.z) + 2.4f;
      to.y = TerrainGetHeight(to.x, to.z) + 1.0f;
      char name[32];
      snprintf(name, sizeof name, "_chase%d.png", k);
      shots += Shoot(prefix + name, sky, from, to, w, h);
    }
  } else {
    for (int k = 0; k < 3; k++) {
      // Without a line the views run straight along z, from -20, 330 and 680, each looking 50 m
      // ahead.
      Point3D from{0, 0, -20.0f + 350.0f * k}, to{0, 0, 30.0f + 350.0f * k};
      from.y = TerrainGetHeight(from.x, from.z) + 2.0f;
      to.y = TerrainGetHeight(to.x, to.z) + 1.0f;
      char name[32];
      snprintf(name, sizeof name, "_chase%d.png", k);
      shots += Shoot(prefix + name, sky, from, to, w, h);
    }
  }
  // Three TV cameras, each looking at the nearest point of the line.
  if (ResourceExists("camera.tab")) {
    StringTable* t = StringTableLoad("camera.tab");
    int rows = StringTableNumRows(t);
    // Takes rows 1, 5 and 9, or fewer from a short table; row 0 is not read. The position comes
    // from columns 1 to 3.
    for (int r = 1; r < rows && r <= 9; r += 4) {
      Point3D from{strtof(StringTableCell(t, r, 1), nullptr), strtof(StringTableCell(t, r, 2), nullptr),
                   strtof(StringTableCell(t, r, 3), nullptr)};
      Point3D to = from;
      float best = 1e30f;
      for (const ILSegRecord& s : line.segs) {
        // Squared distance over the ground; the camera's height plays no part in the choice.
        float d = (s.x - from.x) * (s.x - from.x) + (s.z - from.z) * (s.z - from.z);
        if (d < best) best = d, to = Point3D{s.x, 0, s.z};
      }
      to.y = TerrainGetHeight(to.x, to.z) + 1.0f;
      // With no segments, best keeps its starting value, and the camera looks at a fixed offset
      // ahead and 5 m down. This must follow the terrain height above, which would overwrite the
      // target's y.
      if (best > 1e29f) to = Point3D{from.x + 10, from.y - 5, from.z + 30};
      char name[32];
      snprintf(name, sizeof name, "_tv%d.png", r);
      shots += Shoot(prefix + name, sky, from, to, w, h);
    }
    StringTableFree(t);
  }
  // From high above the start.
  {
    Point3D c = line.segs.empty() ? Point3D{0, 0, 300} : Point3D{line.segs[0].x, 0, line.segs[0].z};
    c.y = TerrainGetHeight(c.x, c.z);
    // About 341 m away over the ground and 160 m up, so the camera looks down at roughly 25
    // degrees.
    Point3D from{c.x - 220, c.y + 160, c.z - 260};
    shots += Shoot(prefix + "_aerial.png", sky, from, c, w, h);
  }
  // The sky goes while the renderer is still up, and the track ends before its set is unloaded,
  // the reverse of the loading order.
  mrModelDestroy(sky);
  TrackEnd();
  TrackSetUnload(argv[2]);
  gxUnsetMode();
  mrEnd();
  gxEnd();
  ResourceFreeAll();
  ResourceEnd();
  MemEnd();
  LogEnd();
  FileEnd();
  TaskEnd();
  SyncEnd();
  TimerEnd();
  printf("trackview: %d pictures\n", shots);
  return 0;
}
