// respack <manifest> <out.res>
//
// Packs a resource set. Each manifest line is
//   <name> <type> <R|D>[:<version>] <payload path>
// R entries are resident, D entries discardable. A payload that is itself a
// single-resource file gives its data and version (its type must match); a
// type of "*" takes the type from such a file (for types with a blank).
#include <strings.h>

#include <cstdlib>
#include <string>

#include "buildutil.h"
#include "useful/resource.h"
#include "useful/textscan.h"

using namespace databuild;

int main(int argc, char** argv) {
  SetToolName("respack");
  if (argc != 3) Fail("usage: respack <manifest> <out.res>");
  std::string manifest = argv[1];
  std::string text;
  if (!ReadText(manifest, &text)) Fail("cannot read manifest " + manifest);
  ResourceSetWriter w;
  TextScan lines(text, TextComment::WholeLine);
  while (lines.NextLine()) {
    std::string where = manifest + ":" + std::to_string(lines.line()) + ": ";
    std::string name, type, kind;
    // The payload path is the rest of the line: it may hold blanks.
    if (!lines.Word(&name) || !lines.Word(&type) || !lines.Word(&kind) || lines.AtEnd())
      Fail(where + "expected \"<name> <type> <R|D> <payload path>\"");
    std::string path(lines.Rest());
    const bool type_from_file = type == "*";
    if (!type_from_file && type.size() != 4) Fail(where + "type \"" + type + "\" must have four characters");
    bool discardable;
    if (kind[0] == 'R')
      discardable = false;
    else if (kind[0] == 'D')
      discardable = true;
    else
      Fail(where + "kind must be R or D, not \"" + kind + "\"");
    long version = -1;
    if (kind.size() > 1) {
      char* end = nullptr;
      if (kind[1] != ':' || kind.size() < 3) Fail(where + "bad kind \"" + kind + "\"");
      version = strtol(kind.c_str() + 2, &end, 10);
      if (*end || version < 0) Fail(where + "bad version in \"" + kind + "\"");
    }
    uint32_t tag = 0;
    if (!type_from_file) {
      char tag_text[5] = {type[0], type[1], type[2], type[3], 0};
      tag = (uint32_t(uint8_t(tag_text[0])) << 24) | (uint32_t(uint8_t(tag_text[1])) << 16) |
            (uint32_t(uint8_t(tag_text[2])) << 8) | uint32_t(uint8_t(tag_text[3]));
    }
    std::string payload;
    if (!ReadText(path, &payload)) Fail(where + "cannot read payload " + path);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(payload.data());
    size_t n = payload.size();
    uint32_t ftype, fversion, fsize;
    std::string err;
    if (n >= 4 && ResRead32(data) == RESOURCE_SINGLE_MAGIC) {
      if (!ResSingleParse(data, n, &ftype, &fversion, &fsize, &err)) Fail(where + path + ": " + err);
      if (type_from_file)
        tag = ftype;
      else if (ftype != tag)
        Fail(where + path + " holds another type than " + type);
      if (version < 0) version = long(fversion);
      data += RES_SINGLE_HEADER_SIZE;
      n = fsize;
    } else if (type_from_file) {
      Fail(where + "type * needs a single-resource file, not " + path);
    }
    if (version < 0) version = 0;
    if (!w.Add(name, tag, uint32_t(version), data, n, discardable, &err)) Fail(where + err);
  }
  std::vector<uint8_t> image = w.Build();
  WriteOutput(argv[2], image.data(), image.size());
  return 0;
}
