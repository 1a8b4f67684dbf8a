// fuzzseeds <folder>: writes a valid sample input for every fuzzer into
// <folder>/<fuzzer>/, made with the writers the builders use.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "useful/lang.h"
#include "useful/resource.h"
#include "useful/strtab.h"

namespace {

void Put(const std::string& path, const std::vector<uint8_t>& b) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count gives status 2 and writes nothing.
  if (argc != 2) return 2;
  std::string dir = argv[1];
  std::string err;
  ResourceSetWriter w;
  // The three entries differ in version, in the discardable flag and in size, the last one being
  // empty, so mutations start from several kinds of entry.
  w.Add("alpha", RES_TAG("DATA"), 1, "resident", 8, false, &err);
  w.Add("beta", RES_TAG("TEXT"), 0, "discardable", 11, true, &err);
  w.Add("gamma", RES_TAG("DATA"), 2, "", 0, true, &err);
  Put(dir + "/resset/seed", w.Build());
  Put(dir + "/ressingle/seed", ResourceSingleImage(RES_TAG("TEXT"), 3, "single", 6));
  std::vector<uint8_t> lang;
  LangBuildPayload("English", {{"UI:Back", "Back"}, {"Units:MetersAbbreviation", "m"}, {"Menu:A_b", "x"}}, &lang, &err);
  Put(dir + "/lang/seed", lang);
  std::vector<uint8_t> tab;
  // The rows are out of order, mix upper and lower case and include an empty cell, which gives
  // sorting and searching something to work on.
  StringTableBuild({{"b", "1"}, {"C", "22"}, {"a", ""}}, 2, &tab, &err);
  Put(dir + "/strtab/seed", tab);
  // Besides plain items this holds a value with a blank, a section line without its closing
  // bracket, an empty line and a key without a value.
  std::string opts = "version 1\r\n[GAME]\r\nlaps 5\r\nname Some Name\r\n[GX\r\nfog yes\r\n; c\r\n\r\nlonely\r\n";
  Put(dir + "/options/seed", std::vector<uint8_t>(opts.begin(), opts.end()));
  return 0;
}
