// texbuild <car number file> <out dir>: writes the procedural sample textures
// as single-resource ".tex" files.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "graphics/tex.h"
#include "graphics/texgen.h"
#include "useful/resource.h"
#include "useful/textscan.h"

// Reads a one-digit car number from the first file, lets texGenSamples make the textures for it,
// and writes each one wrapped as a single-resource image under its own name in the output folder.
// A bad command line returns 2, other failures return 1, and the files written before a failure
// stay.
int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: texbuild <car number file> <out dir>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    fprintf(stderr, "texbuild: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // One line holding the number alone.
  TextScan scan(text);
  std::string word;
  int number = -1;
  // The word must be a single digit: "7" gives 7, while "12" or "x" leaves the number at -1.
  if (scan.NextLine() && scan.Word(&word) && word.size() == 1 && word[0] >= '0' && word[0] <= '9' && scan.AtEnd())
    number = word[0] - '0';
  if (number < 0 || scan.NextLine()) {
    fprintf(stderr, "texbuild: %s:%d: expected a car number 0 to 9\n", argv[1], scan.line());
    return 1;
  }
  int n = 0;
  for (const TexGenItem& t : texGenSamples(number)) {
    std::vector<uint8_t> img = ResourceSingleImage(TEX_TYPE, TEX_VERSION, t.payload.data(), t.payload.size());
    std::string path = std::string(argv[2]) + "/" + t.name;
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)img.data(), (std::streamsize)img.size());
    // A file that could not be opened also ends here, since writing to it leaves the stream in a
    // failed state.
    if (!out) {
      fprintf(stderr, "texbuild: cannot write %s\n", path.c_str());
      return 1;
    }
    ++n;
  }
  printf("texbuild: %d textures\n", n);
  return 0;
}
