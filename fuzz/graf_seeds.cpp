// graf_seeds <folder>: writes small valid graphics trees for the fuzzer's
// corpus, made with the tree writer.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "race/graf.h"

namespace {

// A model payload by hand: one surface, a quad of four prelit vertices.
std::vector<uint8_t> Quad(float x, float z) {
  std::vector<uint8_t> p(MINF_HEADER_SIZE, 0);
  auto put_int = [&](size_t at, int32_t v) { memcpy(&p[at], &v, 4); };
  put_int(0, 4);
  put_int(8, 1);
  put_int(16, 2);
  mrVertex v[4] = {{x, 0, z, 0, 0, 0, 0, 0}, {x + 1, 0, z, 0, 0, 0, 1, 0}, {x + 1, 0, z + 1, 0, 0, 0, 1, 1},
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

bool Save(const std::string& path, const std::vector<uint8_t>& b) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: graf_seeds <folder>\n");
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
  if (!Save(dir + "/tree", a.Image()) || !Save(dir + "/facing", b.Image())) {
    fprintf(stderr, "graf_seeds: can't write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
