// modelbuild <out dir> <name>...: writes the procedural sample models as
// 'MINF' payloads, one file per model: the sample car and track-side
// objects, and the car parts every race shares.
// modelbuild --textures <out dir>: writes the race's effect textures as
// single-resource ".tex" files.
#include <cstdio>
#include <fstream>
#include <string>

#include "graphics/modelgen.h"
#include "graphics/tex.h"
#include "raceparts.h"
#include "useful/resource.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
  if (out) return true;
  fprintf(stderr, "modelbuild: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: modelbuild <out dir> <name>... | modelbuild --textures <out dir>\n");
    return 2;
  }
  if (std::string(argv[1]) == "--textures") {
    int n = 0;
    for (const raceparts::Texture& t : raceparts::Textures()) {
      if (!Write(std::string(argv[2]) + "/" + t.name,
                 ResourceSingleImage(TEX_TYPE, TEX_VERSION, t.payload.data(), t.payload.size())))
        return 1;
      n++;
    }
    printf("modelbuild: %d textures\n", n);
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    std::vector<uint8_t> p = modelGenPayload(argv[i]);
    if (p.empty()) p = raceparts::Model(argv[i]);
    if (p.empty()) {
      fprintf(stderr, "modelbuild: no model named %s\n", argv[i]);
      return 1;
    }
    if (!Write(std::string(argv[1]) + "/" + argv[i], p)) return 1;
  }
  printf("modelbuild: %d models\n", argc - 2);
  return 0;
}
