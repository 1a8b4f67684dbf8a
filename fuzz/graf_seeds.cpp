// graf_seeds <folder> [<track set>]: writes small valid graphics trees for
// the fuzzer's corpus, made with the tree writer, and with a track set the
// models of its graphics tree, each as a tree of its own.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/seed_files.h"
#include "graphics/model_local.h"
#include "race/graf.h"

namespace {

// A model payload by hand: one surface, a quad of four prelit vertices.
std::vector<uint8_t> Quad(float x, float z) {
  std::vector<uint8_t> p(MINF_HEADER_SIZE, 0);
  auto put_int = [&](size_t at, int32_t v) { memcpy(&p[at], &v, 4); };
  put_int(0, 4);
  put_int(8, 1);
  put_int(16, 2);
  mrVertex v[4] = {{x, 0, z, 0, 0, 0, 0, 0},
                   {x + 1, 0, z, 0, 0, 0, 1, 0},
                   {x + 1, 0, z + 1, 0, 0, 0, 1, 1},
                   {x, 0, z + 1, 0, 0, 0, 0, 1}};
  for (mrVertex& e : v) mrVertexSetColor(&e, 0xFF808080u);
  mrSurface s{};
  snprintf(s.texture, sizeof s.texture, "grass.tex");
  s.vert_start = 0, s.vert_stop = 4, s.tri_start = 0, s.tri_stop = 2;
  mrTriangle t[2] = {{0, 1, 2, 0}, {0, 2, 3, 0}};
  auto append = [&](const void* d, size_t n) { p.insert(p.end(), (const uint8_t*)d, (const uint8_t*)d + n); };
  append(v, sizeof v);
  append(&s, sizeof s);
  append(t, sizeof t);
  return p;
}

// Up to `most` of the tree's models that fit the fuzzer's input size, each
// as a one-node tree, spread over the tree.
int WriteTrackModels(const std::string& dir, const char* set_path, size_t max_len, int most) {
  std::vector<uint8_t> grf = SeedSetEntry(SeedReadAll(set_path), "track.grf");
  GrafTree tree;
  std::string err;
  if (grf.empty() || !GrafParse(grf.data(), grf.size(), GRAF_VERSION, &tree, &err)) {
    fprintf(stderr, "graf_seeds: no graphics tree in %s %s\n", set_path, err.c_str());
    return -1;
  }
  std::vector<std::vector<uint8_t>> fits;
  for (const GrafNode& n : tree.nodes) {
    if (!n.info) continue;
    GrafWriter w;
    w.Model(-1, mrModelInfoImage(n.info));
    std::vector<uint8_t> img = w.Image();
    if (img.size() <= max_len) fits.push_back(img);
  }
  int written = 0;
  size_t step = fits.size() > (size_t)most ? fits.size() / (size_t)most : 1;
  for (size_t i = 0; i < fits.size() && written < most; i += step)
    if (SeedSave(dir + "/track" + std::to_string(written), fits[i])) written++;
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: graf_seeds <folder> [<track set>]\n");
    return 2;
  }
  std::string dir = argv[1];
  GrafWriter a;
  int root = a.Visibility(-1, false, Point3D{0, 0, 0}, 0);
  int vis = a.Visibility(root, true, Point3D{5, 0, 5}, 20);
  int near_lod = a.Distance(vis, Point3D{5, 0, 5}, 100, 0);
  a.Model(near_lod, Quad(0, 0));
  a.Facing(near_lod, GRAF_FACE_AXIS, Point3D{2, 0, 2}, 0, Quad(-0.5f, 0));
  a.Facing(near_lod, GRAF_FACE_DYNO, Point3D{3, 0, 3}, 7, Quad(-0.5f, 0));
  int far_lod = a.Distance(vis, Point3D{5, 0, 5}, 1000, 100);
  a.Model(far_lod, Quad(0, 0));
  a.Distance(root, Point3D{0, 0, 0}, 10, -1);
  GrafWriter b;
  b.Facing(-1, GRAF_FACE_CAMERA, Point3D{0, 1, 0}, 0, Quad(0, 0));
  if (!SeedSave(dir + "/tree", a.Image()) || !SeedSave(dir + "/facing", b.Image())) {
    fprintf(stderr, "graf_seeds: can't write into %s\n", dir.c_str());
    return 1;
  }
  if (argc == 3 && WriteTrackModels(dir, argv[2], 8192, 24) <= 0) return 1;
  return 0;
}
