// The generated installation data and the builders that make it.
#include <gtest/gtest.h>

#include <set>

#include "kernel_fixture.h"
#include "testutil.h"
#include "tools/databuild/buildutil.cpp"  // the key scanner the builders use
#include "useful/lang.h"
#include "useful/options.h"
#include "useful/resource.h"

namespace {

const std::string kData = ZORVO_DATA_DIR;
const std::string kTools = std::string(ZORVO_BUILD_DIR) + "/tools/databuild/";
// The folders under ZORVO_SOURCE_DIR that both key scans are given. A key asked for in a folder
// missing from this list is not checked against the built data, so a new source folder has to be
// added here.
const std::vector<std::string> kScanDirs = {"platform", "useful", "graphics", "sound",  "physics", "ai",
                                            "ui",       "race",   "frontend", "career", "multi",   "app"};

// The cast matters because tolower takes only values of unsigned char or EOF, and a byte above 127
// would be negative where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Checks the resource header, then the payload behind it, and returns the keys in lower case so
// that callers can compare without regard to case. The EXPECT macros do not leave the function, so
// err is tested after both steps: a refused file gives an empty set, and nothing is read through
// offsets that were not accepted.
std::set<std::string> LanguageKeys(const std::string& file, std::string* name) {
  std::string img = ztest::ReadFile(file);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(img.data());
  uint32_t type = 0, version = 0, size = 0;
  std::string err;
  std::set<std::string> keys;
  EXPECT_TRUE(ResSingleParse(p, img.size(), &type, &version, &size, &err)) << err;
  if (!err.empty()) return keys;
  EXPECT_EQ(type, LANG_TYPE);
  EXPECT_EQ(version, 0u);
  const uint8_t* payload = p + RES_SINGLE_HEADER_SIZE;
  EXPECT_TRUE(LangParse(payload, size, name, &err)) << err;
  if (!err.empty()) return keys;
  // The pair count stands after the 64-byte name, and the pairs follow from byte 68, 8 bytes each
  // with the key's offset first. For i = 1 the key's offset is read at 76. Offsets count from the
  // start of the payload, and the keys are read as C strings, so LangParse has to accept the
  // payload before this loop runs.
  uint32_t count = ResRead32(payload + 64);
  for (uint32_t i = 0; i < count; i++)
    keys.insert(Lower(reinterpret_cast<const char*>(payload + ResRead32(payload + 68 + 8 * i))));
  return keys;
}

// Gives a test its own temporary folder and runs a builder in it, so that the files of one run do
// not mix with another's.
struct Tool {
  ztest::TempDir dir;
  ztest::RunResult Run(const std::vector<std::string>& args) { return ztest::Run(args, dir.path(), 60); }
};

}  // namespace

TEST(SampleData, EnglishHoldsEveryKeyTheProgramAsksFor) {
  std::string name;
  std::set<std::string> keys = LanguageKeys(kData + "/English.lng", &name);
  EXPECT_EQ(name, "English");
  std::vector<databuild::KeyUse> uses = databuild::ScanTextKeys(ZORVO_SOURCE_DIR, kScanDirs);
  // Without this floor a scanner that finds nothing would let the loop below pass on an empty
  // list.
  EXPECT_GE(uses.size(), 12u) << "the unit names at least";
  for (const auto& use : uses) EXPECT_TRUE(keys.count(Lower(use.key))) << use.key << " at " << use.where;
  // These keys are named outright, so they are checked even if the scanner does not report them.
  for (const char* k : {"Units:MetersAbbreviation", "Units:PoundsAbbreviation", "UI:Back", "ControlStrings:Unknown"})
    EXPECT_TRUE(keys.count(Lower(k))) << k;
}

TEST(SampleData, OptionsDefaultsCoverEverySectionAndEveryKeyRead) {
  std::string text = ztest::ReadFile(kData + "/options.def");
  std::set<std::string> sections, keys;
  ztest::KernelScope kernel;  // the parser reports bad lines
  // The false keeps the version check on, so a wrong version line makes ok false. A section gets
  // into the set only through an item, so an empty section counts as missing below.
  bool ok =
      OptParseText(text.data(), text.size(), "options.def", false, [&](const char* s, const char* k, const char*) {
        sections.insert(s);
        // Only the key is folded to lower case. The section stays as written, and the checks below
        // need its exact spelling.
        keys.insert(std::string(s) + ":" + Lower(k));
      });
  EXPECT_TRUE(ok);
  // The options table also takes the items that getters and setters create at run time, and a full
  // table refuses them. The defaults must therefore leave a quarter free: of 100 places they could
  // fill at most 74.
  EXPECT_LT(keys.size(), size_t(MAX_ITEMS) * 3 / 4) << "room for the items only the program makes";
  for (const char* s : {"GLOBAL", "GX", "MULTI", "SOUND", "CONTROL", "GAME", "PHYSICS"})
    EXPECT_TRUE(sections.count(s)) << s;
  for (const auto& use : databuild::ScanOptionKeys(ZORVO_SOURCE_DIR, kScanDirs)) {
    // Splits at the first colon so that only the part after it is folded: GAME:Laps is looked up
    // as GAME:laps.
    size_t colon = use.key.find(':');
    EXPECT_TRUE(keys.count(use.key.substr(0, colon) + ":" + Lower(use.key.substr(colon + 1))))
        << use.key << " at " << use.where;
  }
  EXPECT_TRUE(keys.count("GLOBAL:language"));
  // The blank after the key has to survive in the built file. The parser takes a line with no
  // blank for an item without a value and drops it, so the option would have no default at all.
  EXPECT_NE(text.find("\r\nlanguage \r\n"), std::string::npos) << "an empty default";
}

TEST(SampleData, ResourceSetsAreValid) {
  // EXPECT is used in place of ASSERT, so a refused set does not keep the others from being tried.
  for (const char* set : {"common.res", "ui.res", "drivers.res"}) {
    std::string img = ztest::ReadFile(kData + "/" + set);
    ResSetInfo info;
    std::string err;
    EXPECT_TRUE(ResSetParse(reinterpret_cast<const uint8_t*>(img.data()), img.size(), img.size(), &info, &err))
        << set << ": " << err;
  }
}

TEST(Respack, PacksResidentDiscardableVersionedAndWrappedPayloads) {
  Tool t;
  ztest::WriteFile(t.dir.file("a.bin"), "resident");
  ztest::WriteFile(t.dir.file("b.bin"), "discardable");
  // A payload that already carries its own header, with version 4 and 7 bytes of content. The
  // manifest line for it gives no version.
  std::vector<uint8_t> wrapped = ResourceSingleImage(RES_TAG("TEXT"), 4, "wrapped", 7);
  ztest::WriteFile(t.dir.file("c.bin"), std::string(wrapped.begin(), wrapped.end()));
  // A line holds name, type, R or D with an optional version after a colon, and the path. The
  // discardable entry is put first on purpose, to show that respack reorders, and the empty line
  // must be passed over.
  ztest::WriteFile(t.dir.file("set.manifest"), "dname DATA D:2 " + t.dir.file("b.bin") + "\n\nrname DATA R " +
                                                   t.dir.file("a.bin") + "\nwname TEXT R " + t.dir.file("c.bin") +
                                                   "\n");
  ztest::RunResult r = t.Run({kTools + "respack", t.dir.file("set.manifest"), t.dir.file("out.res")});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string img = ztest::ReadFile(t.dir.file("out.res"));
  ResSetInfo info;
  std::string err;
  ASSERT_TRUE(ResSetParse(reinterpret_cast<const uint8_t*>(img.data()), img.size(), img.size(), &info, &err)) << err;
  // This has to stop the test on failure, as the entries are indexed next.
  ASSERT_EQ(info.count, 3u);
  EXPECT_EQ(info.resident, 2u);
  // Resident entries come first and keep their manifest order, so dname moves from first to last.
  EXPECT_STREQ(info.entries[0].name, "rname");
  EXPECT_STREQ(info.entries[1].name, "wname");
  // The 4 comes from the wrapped file's header, and the size of 7 shows that the header was taken
  // off before packing.
  EXPECT_EQ(info.entries[1].version, 4u);
  EXPECT_EQ(info.entries[1].size, 7u);
  EXPECT_STREQ(info.entries[2].name, "dname");
  EXPECT_EQ(info.entries[2].version, 2u);
  // The content begins 8 bytes into the block. As substr runs to the end of the file, this also
  // shows that nothing follows the last payload.
  EXPECT_EQ(img.substr(size_t(info.entries[2].block) + 8), "discardable");
}

TEST(Respack, TakesATypeWithABlankFromTheWrappedPayload) {
  Tool t;
  // The tag ends in a blank, which cannot be written in a manifest whose fields are split at
  // blanks. The * makes respack take type and version from the file's header.
  std::vector<uint8_t> tex = ResourceSingleImage(RES_TAG("TEX "), 3, "pixels", 6);
  ztest::WriteFile(t.dir.file("t.tex"), std::string(tex.begin(), tex.end()));
  ztest::WriteFile(t.dir.file("plain.bin"), "plain");
  ztest::WriteFile(t.dir.file("set.manifest"), "t.tex * R " + t.dir.file("t.tex") + "\n");
  ztest::RunResult r = t.Run({kTools + "respack", t.dir.file("set.manifest"), t.dir.file("out.res")});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string img = ztest::ReadFile(t.dir.file("out.res"));
  ResSetInfo info;
  std::string err;
  ASSERT_TRUE(ResSetParse(reinterpret_cast<const uint8_t*>(img.data()), img.size(), img.size(), &info, &err)) << err;
  ASSERT_EQ(info.count, 1u);
  EXPECT_EQ(info.entries[0].type, RES_TAG("TEX "));
  EXPECT_EQ(info.entries[0].version, 3u);
  // a plain payload has no type to take
  ztest::WriteFile(t.dir.file("bad.manifest"), "p.bin * R " + t.dir.file("plain.bin") + "\n");
  // The output goes to another name, so the set packed before cannot be mistaken for the result of
  // this run.
  r = t.Run({kTools + "respack", t.dir.file("bad.manifest"), t.dir.file("bad.res")});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.output.find("type * needs a single-resource file"), std::string::npos) << r.output;
}

TEST(Builders, BadSourcesFailTheBuildWithAClearMessage) {
  struct Case {
    const char* what;
    std::string tool;
    std::string file;  // relative to the source folder
    std::string text;
    // A part of the expected output, not the whole line. The two length cases are one over the
    // limit: 32 letters for a key of at most 31, and 64 for a value of at most 63.
    std::string message;
  } cases[] = {
      {"duplicate text key", "langbuild", "a.txt", "UI:Back = Back\nui:back = Again\n", "duplicate key ui:back"},
      {"bad text key", "langbuild", "a.txt", "NoColon = text\n", "bad key"},
      {"text line without =", "langbuild", "a.txt", "UI:Back Back\n", "expected"},
      {"duplicate option", "optbuild", "a.opt", "[GX]\nfog yes\nFOG no\n", "duplicate key GX:FOG"},
      {"option key too long", "optbuild", "a.opt", "[GX]\n" + std::string(32, 'k') + " 1\n", "longer than 31"},
      {"option value too long", "optbuild", "a.opt", "[GX]\nk " + std::string(64, 'v') + "\n", "longer than 63"},
      {"unknown section", "optbuild", "a.opt", "[NOPE]\nk 1\n", "unknown section"},
      {"item before a section", "optbuild", "a.opt", "k 1\n", "before the first section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tool t;
    std::string src = t.dir.file("English");
    std::filesystem::create_directories(src);
    ztest::WriteFile(src + "/" + c.file, c.text);
    ztest::RunResult r = t.Run({kTools + c.tool, t.dir.file("out"), src});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // The colon behind the file name ties the match to a position report and not to a mere mention
    // of the file.
    EXPECT_NE(r.output.find(c.file + ":"), std::string::npos) << "names the file and line: " << r.output;
  }
}

TEST(Builders, KeysTheCodeAsksForMustBePresent) {
  Tool t;
  for (const char* d : {"English", "opts", "root/ui"}) std::filesystem::create_directories(t.dir.file(d));
  ztest::WriteFile(t.dir.file("root/ui/screen.cpp"),
                   "static XlatString title(\"Menu:Title\");\nvoid F() { Xlat(\"Menu:Other\"); int n = 1;\n"
                   "  OptGetInt(\"GAME\", \"laps\", &n); }\n");
  ztest::WriteFile(t.dir.file("English/a.txt"), "Menu:Title = Title\n");
  ztest::WriteFile(t.dir.file("opts/a.opt"), "[GAME]\nrealism 1\n");
  ztest::RunResult r = t.Run(
      {kTools + "langbuild", t.dir.file("English.lng"), t.dir.file("English"), "--scan", t.dir.file("root"), "ui"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("Menu:Other (asked for at ui/screen.cpp:2)"), std::string::npos) << r.output;
  // Menu:Title is in a.txt, so a key that is present must not be reported along with the one that
  // is absent.
  EXPECT_EQ(r.output.find("Menu:Title"), std::string::npos) << r.output;
  r = t.Run({kTools + "optbuild", t.dir.file("options.def"), t.dir.file("opts"), "--scan", t.dir.file("root"), "ui"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("GAME:laps (read at ui/screen.cpp:3)"), std::string::npos) << r.output;
  // The doubled backslash puts a backslash and an n into the source file, not a line feed, so the
  // entry stays on one line. The next run reads a.txt and b.txt together and finds both keys.
  ztest::WriteFile(t.dir.file("English/b.txt"), "Menu:Other = Other\\nline\n");
  r = t.Run(
      {kTools + "langbuild", t.dir.file("English.lng"), t.dir.file("English"), "--scan", t.dir.file("root"), "ui"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string name;
  std::set<std::string> keys = LanguageKeys(t.dir.file("English.lng"), &name);
  EXPECT_EQ(keys, (std::set<std::string>{"menu:title", "menu:other"}));
}
