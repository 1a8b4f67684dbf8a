// modelbuild <out dir> <name>...: writes the procedural sample models as
// 'MINF' payloads, one file per model.
#include <cstdio>
#include <fstream>
#include <string>

#include "graphics/modelgen.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: modelbuild <out dir> <name>...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    std::vector<uint8_t> p = modelGenPayload(argv[i]);
    if (p.empty()) {
      fprintf(stderr, "modelbuild: no model named %s\n", argv[i]);
      return 1;
    }
    std::string path = std::string(argv[1]) + "/" + argv[i];
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)p.data(), (std::streamsize)p.size());
    if (!out) {
      fprintf(stderr, "modelbuild: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  printf("modelbuild: %d models\n", argc - 2);
  return 0;
}
