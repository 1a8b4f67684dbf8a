#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>

#include "res_fixture.h"
#include "useful/file.h"
#include "useful/strcase.h"
#include "useful/task.h"

using rtest::ResFixture;

namespace {

constexpr uint32_t T_DATA = RES_TAG("DATA");
constexpr uint32_t T_TEXT = RES_TAG("TEXT");

// A set of two resident and two discardable resources, added interleaved.
std::vector<uint8_t> SampleSet(const std::string& tag = "") {
  ResourceSetWriter w;
  std::string err;
  EXPECT_TRUE(w.Add("alpha", T_DATA, 3, ("resident alpha" + tag).data(), 14 + tag.size(), false, &err));
  EXPECT_TRUE(w.Add("big", T_DATA, 1, ("discardable big" + tag).data(), 15 + tag.size(), true, &err));
  EXPECT_TRUE(w.Add("Beta", T_TEXT, 0, ("resident beta" + tag).data(), 13 + tag.size(), false, &err));
  EXPECT_TRUE(w.Add("cold", T_TEXT, 0, "discardable cold", 16, true, &err));
  return w.Build();
}

std::string Text(const void* p, int n) { return std::string(static_cast<const char*>(p), size_t(n)); }

// How many of the whole pages inside [p, p + n) are in this process's memory.
int PagesInMemory(const void* p, size_t n) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  uintptr_t from = (uintptr_t(p) + page - 1) / page, to = (uintptr_t(p) + n) / page;
  FILE* f = fopen("/proc/self/pagemap", "rb");
  if (!f) return -1;
  int in = 0;
  for (uintptr_t i = from; i < to; i++) {
    uint64_t bits = 0;
    if (fseek(f, long(i * 8), SEEK_SET) != 0 || fread(&bits, 8, 1, f) != 1) in = -1000000;
    in += int(bits >> 63);
  }
  fclose(f);
  return in;
}

// Bytes that differ from page to page.
std::vector<uint8_t> PagedBytes(size_t n, int step) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * step + i / 4096);
  return b;
}

}  // namespace

TEST(ResourceWriter, LayoutHasResidentFirstAndLoadedSizeOfResidentPart) {
  std::vector<uint8_t> img = SampleSet();
  ResSetInfo info;
  std::string err;
  ASSERT_TRUE(ResSetParse(img.data(), img.size(), img.size(), &info, &err)) << err;
  EXPECT_EQ(info.count, 4u);
  EXPECT_EQ(info.resident, 2u);
  EXPECT_STREQ(info.entries[0].name, "alpha");
  EXPECT_STREQ(info.entries[1].name, "Beta");
  EXPECT_STREQ(info.entries[2].name, "big");
  EXPECT_STREQ(info.entries[3].name, "cold");
  // 16 + 36 x count + the resident blocks with their 8-byte headers.
  EXPECT_EQ(info.loaded_size, 16u + 36u * 4 + (14 + 8) + (13 + 8));
  EXPECT_EQ(img.size(), info.loaded_size + (15 + 8) + (16 + 8));
  EXPECT_EQ(memcmp(img.data(), "0TSR", 4), 0);
  EXPECT_EQ(memcmp(img.data() + info.entries[0].block + 4, "!ZTK", 4), 0);
}

TEST(ResourceWriter, RefusesBadNames) {
  ResourceSetWriter w;
  std::string err;
  EXPECT_FALSE(w.Add("", T_DATA, 0, "x", 1, false, &err));
  EXPECT_FALSE(w.Add("sixteen_chars_xx", T_DATA, 0, "x", 1, false, &err));
  EXPECT_TRUE(w.Add("fifteen_chars_x", T_DATA, 0, "x", 1, false, &err));
  EXPECT_FALSE(w.Add("FIFTEEN_CHARS_X", T_DATA, 0, "x", 1, true, &err));
  EXPECT_NE(err.find("duplicate"), std::string::npos);
}

TEST(ResourceWriter, SingleImageHeader) {
  std::vector<uint8_t> img = ResourceSingleImage(T_TEXT, 7, "abc", 3);
  ASSERT_EQ(img.size(), 23u);
  EXPECT_EQ(memcmp(img.data(), "0SER", 4), 0);
  uint32_t type, version, size;
  std::string err;
  ASSERT_TRUE(ResSingleParse(img.data(), img.size(), &type, &version, &size, &err));
  EXPECT_EQ(type, T_TEXT);
  EXPECT_EQ(version, 7u);
  EXPECT_EQ(size, 3u);
}

TEST_F(ResFixture, RoundTripGivesDataVersionAndFlags) {
  Put("sample.res", SampleSet());
  ResourceSetLoad("sample.res");
  struct Case {
    const char* name;
    uint32_t type;
    int version;
    const char* text;
  } cases[] = {
      {"alpha", T_DATA, 3, "resident alpha"},
      {"BETA", T_TEXT, 0, "resident beta"},
      {"big", T_DATA, 1, "discardable big"},
      {"sample.res/cold", T_TEXT, 0, "discardable cold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int version = -1, size = -1;
    bool unused = false, first = false;
    const void* p = ResourceGet(c.name, c.type, &version, &size, &unused, &first);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Text(p, size), c.text);
    EXPECT_EQ(version, c.version);
    EXPECT_TRUE(unused);
    EXPECT_TRUE(first);
    p = ResourceGet(c.name, c.type, &version, &size, &unused, &first);
    EXPECT_FALSE(unused);
    EXPECT_FALSE(first);
  }
  // Loading logs the timed steps.
  std::string log = Log();
  for (const char* step : {"Reading header sample.res", "Alloc1 sample.res", "Alloc2 sample.res", "Reading sample.res",
                           "Fixing up sample.res", "Loading sample.res"})
    EXPECT_NE(log.find(step), std::string::npos) << step;
}

TEST_F(ResFixture, ResidentDataIsOursAndDiscardableIsMapped) {
  Put("sample.res", SampleSet());
  ResourceSetLoad("sample.res");
  const void* a = ResourceGetBasic("alpha", T_DATA, nullptr, nullptr);
  const void* b = ResourceGetBasic("big", T_DATA, nullptr, nullptr);
  EXPECT_TRUE(ResourceIsResident(a));
  EXPECT_FALSE(ResourceIsResident(b));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4, 0u) << "resident data is 4-byte aligned here";
}

TEST_F(ResFixture, NewestSetWinsUnlessTheSetIsNamed) {
  Put("one.res", SampleSet("1"));
  Put("two.res", SampleSet("2"));
  ResourceSetLoad("one.res");
  ResourceSetLoad("two.res");
  int size = 0;
  const void* p = ResourceGetBasic("alpha", T_DATA, nullptr, &size);
  EXPECT_EQ(Text(p, size), "resident alpha2");
  p = ResourceGetBasic("ONE.RES/Alpha", T_DATA, nullptr, &size);
  EXPECT_EQ(Text(p, size), "resident alpha1");
  EXPECT_TRUE(ResourceExists("one.res/alpha"));
  EXPECT_FALSE(ResourceExists("one.res/nothing"));
  EXPECT_FALSE(ResourceExists("three.res/alpha"));
}

TEST_F(ResFixture, SetLoadedTwiceIsFreedBySecondUnload) {
  Put("sample.res", SampleSet());
  ResourceSetLoad("sample.res");
  ResourceSetLoad("SAMPLE.RES");
  ResourceSetUnload("sample.res");
  EXPECT_TRUE(ResourceExists("alpha"));
  ResourceSetUnload("sample.res");
  EXPECT_FALSE(ResourceExists("alpha"));
  ResourceSetUnload("sample.res");
  EXPECT_NE(Log().find("Tried to unload absent resource set \"sample.res\""), std::string::npos);
}

TEST_F(ResFixture, UnloadReportsResidentResourcesStillInUse) {
  Put("sample.res", SampleSet());
  ResourceSetLoad("sample.res");
  ResourceGetBasic("alpha", T_DATA, nullptr, nullptr);
  ResourceGetBasic("alpha", T_DATA, nullptr, nullptr);
  ResourceSetUnload("sample.res");
  EXPECT_NE(Log().find("ResourceSetUnload(\"sample.res\"): \"alpha\" still used by 2"), std::string::npos);
}

TEST_F(ResFixture, ForgetCountsUsesAndDiscardableCountsOnce) {
  Put("sample.res", SampleSet());
  ResourceSetLoad("sample.res");
  const void* a = ResourceGetBasic("alpha", T_DATA, nullptr, nullptr);
  ResourceGetBasic("alpha", T_DATA, nullptr, nullptr);
  EXPECT_FALSE(ResourceForget(a));
  EXPECT_TRUE(ResourceForget(a));
  const void* b = ResourceGetBasic("big", T_DATA, nullptr, nullptr);
  EXPECT_FALSE(ResourceForget(b));
  bool unused = true;
  ResourceGet("big", T_DATA, nullptr, nullptr, &unused, nullptr);
  EXPECT_FALSE(unused) << "a discardable resource keeps its single use";
}

TEST_F(ResFixture, ForgettingTooOftenIsFatal) {
  Put("sample.res", SampleSet());
  ResourceSetLoad("sample.res");
  const void* a = ResourceGetBasic("alpha", T_DATA, nullptr, nullptr);
  EXPECT_TRUE(ResourceForget(a));
  EXPECT_DEATH(ResourceForget(a), "");
  EXPECT_NE(Log().find("Someone tried to forget \"alpha\" too many times!"), std::string::npos);
  static const uint8_t junk[16] = {};
  EXPECT_DEATH(ResourceForget(junk + 8), "");
  EXPECT_NE(Log().find("Attempted to forget bad-cookie resource"), std::string::npos);
}

TEST_F(ResFixture, MissingResourceIsNullAndOnlyTheLoudCallReports) {
  EXPECT_EQ(ResourceGetQuietBasic("nothing", T_DATA, nullptr, nullptr), nullptr);
  EXPECT_EQ(Log().find("returning NULL"), std::string::npos);
  EXPECT_EQ(ResourceGetBasic("nothing", T_DATA, nullptr, nullptr), nullptr);
  EXPECT_NE(Log().find("ResourceGet(\"nothing\") returning NULL!"), std::string::npos);
}

// A resource of another type than asked in a set stops the program with the
// line that says which; a single-resource file (a user's file, maybe
// damaged) is refused with that line and left alone.
TEST_F(ResFixture, TypeMismatchStopsInASetAndRefusesALooseFile) {
  Put("sample.res", SampleSet());
  Put("loose.bin", ResourceSingleImage(T_TEXT, 0, "x", 1));
  ResourceSetLoad("sample.res");
  EXPECT_DEATH(ResourceGetQuietBasic("alpha", T_TEXT, nullptr, nullptr), "");
  EXPECT_NE(Log().find("ResourceGet(\"alpha\"): Expected type 0x54455854, got type 0x44415441"), std::string::npos);
  EXPECT_EQ(ResourceGetBasic("loose.bin", T_DATA, nullptr, nullptr), nullptr);
  EXPECT_NE(Log().find("Resource \"loose.bin\": type 0x54455854, not 0x44415441"), std::string::npos);
  // The right types load.
  EXPECT_NE(ResourceGetBasic("alpha", T_DATA, nullptr, nullptr), nullptr);
  const void* p = ResourceGetBasic("loose.bin", T_TEXT, nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(ResourceForget(p));
}

TEST_F(ResFixture, SingletonsLoadByNameAndStarGivesOwnCopies) {
  Put("loose.bin", ResourceSingleImage(T_TEXT, 2, "single data", 11));
  int version = 0, size = 0;
  const void* a = ResourceGetBasic("*loose.bin", T_TEXT, &version, &size);
  const void* b = ResourceGetBasic("*loose.bin", T_TEXT, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(Text(a, size), "single data");
  EXPECT_EQ(version, 2);
  EXPECT_TRUE(ResourceIsResident(a));
  EXPECT_TRUE(ResourceForget(a));
  EXPECT_TRUE(ResourceForget(b));
  // A plain name finds the loaded copy and shares it.
  const void* c = ResourceGetBasic("loose.bin", T_TEXT, nullptr, nullptr);
  const void* d = ResourceGetBasic("LOOSE.BIN", T_TEXT, nullptr, nullptr);
  EXPECT_EQ(c, d);
  EXPECT_FALSE(ResourceForget(c));
  EXPECT_TRUE(ResourceForget(d));
  EXPECT_TRUE(ResourceExists("*loose.bin"));
  EXPECT_FALSE(ResourceExists("*absent.bin"));
}

TEST_F(ResFixture, UserFolderNamesUseTheConfigFolder) {
  ASSERT_TRUE(FileMakePath("c:\\Config\\"));
  ztest::WriteFile(kernel_->file("Config/mine.dat"), rtest::Bytes(ResourceSingleImage(T_DATA, 0, "u", 1)));
  EXPECT_TRUE(ResourceExists("~mine.dat"));
  const void* p = ResourceGetBasic("~mine.dat", T_DATA, nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(ResourceForget(p));
}

TEST_F(ResFixture, BadSingleResourceFilesAreRefusedWithoutStopping) {
  struct Case {
    const char* file;
    std::string bytes;
  } cases[] = {
      {"short.bin", std::string("0SER\0\0\0", 8)},
      {"tiny.bin", "0S"},
      {"nocookie.bin", std::string("0SERTXET\0\0\0\0\0\0\0\0XXXXdata", 24)},
      {"other.bin", "just some text that is long enough"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Put(c.file, c.bytes);
    EXPECT_EQ(ResourceGetQuietBasic(c.file, T_DATA, nullptr, nullptr), nullptr);
    EXPECT_EQ(ResourceGetQuietBasic((std::string("*") + c.file).c_str(), T_DATA, nullptr, nullptr), nullptr);
  }
  std::string log = Log();
  EXPECT_NE(log.find("short.bin\": shorter than its header"), std::string::npos);
  EXPECT_NE(log.find("nocookie.bin\": bad cookie"), std::string::npos);
}

// A single-resource name longer than an entry holds is a reported miss, by
// either lookup (callers fall back to a common resource); thirteen
// characters still load.
TEST_F(ResFixture, SingleResourceNameTooLongIsAReportedMiss) {
  Put("thirteen_.bin", ResourceSingleImage(T_DATA, 0, "x", 1));
  const void* p = ResourceGetBasic("thirteen_.bin", T_DATA, nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(ResourceForget(p));
  Put("fourteen_c.bin", ResourceSingleImage(T_DATA, 0, "x", 1));
  for (const char* name : {"fourteen_c.bin", "*fourteen_c.bin", "absent_name_long.bin"})
    EXPECT_EQ(ResourceGetQuietBasic(name, T_DATA, nullptr, nullptr), nullptr) << name;
  std::string log = Log();
  EXPECT_NE(
      log.find("Resource \"fourteen_c.bin\": file name too long for a single resource (14 characters, at most 13)"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("Resource \"absent_name_long.bin\": file name too long"), std::string::npos);
}

TEST_F(ResFixture, NamesThatWouldLeaveTheFoldersAreRefused) {
  ASSERT_TRUE(FileMakePath("c:\\sub\\"));
  Put("sub/in.bin", ResourceSingleImage(T_DATA, 0, "x", 1));
  const void* ok = ResourceGetBasic("*sub\\in.bin", T_DATA, nullptr, nullptr);
  ASSERT_NE(ok, nullptr) << "a '*' name may name a sub-folder";
  ResourceForget(ok);
  for (const char* bad :
       {"*..\\x.bin", "*\\etc\\passwd", "*c:\\x.bin", "~..\\x.bin", "sub\\in.bin", "..", "*sub\\..\\..\\x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ResourceGetQuietBasic(bad, T_DATA, nullptr, nullptr), nullptr);
    EXPECT_FALSE(ResourceExists(bad));
  }
  EXPECT_NE(Log().find("not a resource name"), std::string::npos);
  EXPECT_FALSE(ResourceSetTryLoad("..\\x.res"));
  EXPECT_FALSE(ResourceSetTryLoad("sixteen_chars.res"));
}

TEST(ResourceNames, PlainNameCheck) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {{"track1.trk", true}, {"A-b_c.car", true}, {"", false},    {"*x", false}, {"~x", false},
               {"a/b", false},       {"a\\b", false},     {"c:x", false}, {"..", false}, {"a..b", false}};
  for (const Case& c : cases) EXPECT_EQ(ResourceNameIsPlain(c.name), c.plain) << c.name;
}

TEST_F(ResFixture, MinimiseDropsDiscardablePartAndMaximiseBringsItBack) {
  Put("sample.res", SampleSet());
  ResourceSetLoad("sample.res");
  int size = 0;
  const void* a = ResourceGetBasic("alpha", T_DATA, nullptr, &size);
  ResourceSetMinimizeAll();
  EXPECT_EQ(Text(a, size), "resident alpha") << "resident data stays";
  EXPECT_EQ(ResourceGetBasic("big", T_DATA, nullptr, nullptr), nullptr);
  EXPECT_NE(Log().find("its set is minimised"), std::string::npos);
  ResourceSetMaximizeAll();
  const void* b = ResourceGetBasic("big", T_DATA, nullptr, &size);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Text(b, size), "discardable big");
  EXPECT_DEATH(ResourceSetMaximize("sample.res"), "");
  EXPECT_DEATH(ResourceSetMinimize("absent.res"), "");
}

// A race minimises the sets at its start and maximises them at its end;
// models fetched before it release their data after it. The file comes back
// at the same addresses even when other views were made meanwhile, so the
// data is the same and forgetting it is the discardable no-op, not a read of
// memory that now belongs to something else.
TEST_F(ResFixture, MaximiseMapsTheSetWhereItWas) {
  Put("sample.res", SampleSet());
  Put("other.res", SampleSet("-other"));
  ResourceSetLoad("sample.res");
  int size = 0;
  const void* big = ResourceGetBasic("sample.res/big", T_DATA, nullptr, &size);
  ASSERT_NE(big, nullptr);
  for (int round = 0; round < 3; round++) {
    ResourceSetMinimize("sample.res");
    // Another set mapped while this one is minimised takes other addresses.
    ResourceSetLoad("other.res");
    ResourceSetMaximize("sample.res");
    const void* again = ResourceGetBasic("sample.res/big", T_DATA, nullptr, nullptr);
    EXPECT_EQ(again, big) << "round " << round;
    EXPECT_EQ(Text(big, size), "discardable big");
    EXPECT_FALSE(ResourceForget(big));
    ResourceSetUnload("other.res");
  }
  // A set unloaded while minimised gives its addresses back.
  ResourceSetMinimize("sample.res");
  ResourceSetUnload("sample.res");
  EXPECT_FALSE(ResourceExists("sample.res/big"));
}

TEST_F(ResFixture, MissingSetIsFatalForLoadAndFalseForTryLoad) {
  EXPECT_FALSE(ResourceSetTryLoad("absent.res"));
  EXPECT_DEATH(ResourceSetLoad("absent.res"), "");
  EXPECT_NE(Log().find("Can't load resource set \"absent.res\""), std::string::npos);
}

// Hand-made bad sets: every one is refused with a report, none crashes.
TEST_F(ResFixture, BadSetsAreRefused) {
  std::vector<uint8_t> good = SampleSet();
  ResSetInfo info;
  std::string err;
  ASSERT_TRUE(ResSetParse(good.data(), good.size(), good.size(), &info, &err));
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    ResPut32(b.data() + at, v);
    return b;
  };
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
  std::vector<uint8_t> no_nul = good;
  memset(no_nul.data() + 16, 'x', 16);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"magic", with(0, RES_TAG("RST1")), "not a resource set"},
      {"short header", cut(10), "shorter than its header"},
      {"resident > count", with(8, 5), "more resident entries"},
      {"count overflow", with(4, 0x7fffffff), "beyond the end of the file"},
      {"loaded beyond file", with(12, uint32_t(good.size() + 1)), "beyond the end of the file"},
      {"loaded below table", with(12, 20), "does not cover the table"},
      {"resident size too big", with(16 + 24, 1000), "beyond its part"},
      {"discardable beyond file", with(16 + 36 * 3 + 24, 1000), "beyond its part"},
      {"size with mark", with(16 + 24, 0x80000010u), "bad size"},
      {"name without NUL", no_nul, "without its NUL"},
      {"resident cookie", with(size_t(info.entries[1].block) + 4, 0), "bad cookie"},
      {"discardable cookie", with(size_t(info.entries[3].block) + 4, 0), "bad cookie"},
      {"discardable owner", with(size_t(info.entries[2].block), 7), "has an owner"},
      {"truncated discardable", cut(good.size() - 1), "beyond its part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("bad.res", c.bytes);
    EXPECT_FALSE(ResourceSetTryLoad("bad.res"));
    EXPECT_NE(Log().find(c.reason), std::string::npos);
    EXPECT_FALSE(ResourceExists("alpha"));
  }
}

// Random damage to a valid set: the loader refuses or loads, and whatever it
// gives out are bytes of the file (a resource read from outside the file, or
// with a size that runs past it, would not be).
TEST_F(ResFixture, DamagedSetsNeverReadOutside) {
  std::vector<uint8_t> good = SampleSet();
  std::mt19937 rng(1234);
  int loaded = 0, refused = 0, given = 0;
  for (int round = 0; round < 300; round++) {
    std::vector<uint8_t> b = good;
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; e++) {
      size_t at = rng() % b.size();
      switch (rng() % 3) {
        case 0:
          b[at] ^= uint8_t(1u << (rng() % 8));
          break;
        case 1:
          b[at] = uint8_t(rng());
          break;
        default:
          b.resize(at + 1);
          break;
      }
    }
    Put("fuzz.res", b);
    if (!ResourceSetTryLoad("fuzz.res")) {
      refused++;
      continue;
    }
    loaded++;
    // Each entry is asked for by its name with the type the lookup finds
    // first (another type would stop the program).
    ResSetInfo info;
    std::string err;
    ASSERT_TRUE(ResSetParse(b.data(), b.size(), b.size(), &info, &err)) << "round " << round << ": " << err;
    for (const ResSetEntryInfo& e : info.entries) {
      const char* n = e.name;
      if (strpbrk(n, "/\\") || n[0] == '*' || n[0] == '~') continue;
      uint32_t t = e.type;
      for (const ResSetEntryInfo& f : info.entries)
        if (StrCaseCmp(f.name, n) == 0) {
          t = f.type;
          break;
        }
      {
        int size = -1;
        const void* p = ResourceGetQuietBasic((std::string("fuzz.res/") + n).c_str(), t, nullptr, &size);
        if (!p) continue;
        given++;
        ASSERT_GE(size, 0) << "round " << round << " " << n;
        ASSERT_LE(size_t(size), b.size()) << "round " << round << " " << n;
        const uint8_t* data = static_cast<const uint8_t*>(p);
        EXPECT_NE(std::search(b.begin(), b.end(), data, data + size), b.end())
            << "round " << round << ": " << n << " holds bytes that are not the file's";
        ResourceForget(p);
      }
    }
    ResourceSetUnload("fuzz.res");
  }
  // Both outcomes were seen, and loaded sets gave resources out.
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
  EXPECT_GT(given, 0);
}

namespace {
std::atomic<bool> g_task_ok{true};
void GetForgetLoop() {
  for (int i = 0; i < 20000; i++) {
    const void* a = ResourceGetQuietBasic("alpha", T_DATA, nullptr, nullptr);
    const void* s = ResourceGetQuietBasic("*loose.bin", T_TEXT, nullptr, nullptr);
    if (!a || !s) g_task_ok = false;
    if (a) ResourceForget(a);
    if (s && !ResourceForget(s)) g_task_ok = false;
  }
}
}  // namespace

// A resident resource is read from its file when first touched; when its
// last user forgets it (or its set is minimised) its pages leave memory, and
// the next fetch finds the same bytes at the same address.
TEST_F(ResFixture, ResidentPagesNobodyHoldsLeaveMemoryAndReadAgain) {
  std::vector<uint8_t> big(256 * 1024);
  for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i * 7 + i / 4096);
  ResourceSetWriter w;
  std::string err;
  ASSERT_TRUE(w.Add("small", T_DATA, 0, "s", 1, false, &err));
  ASSERT_TRUE(w.Add("big", T_DATA, 0, big.data(), big.size(), false, &err));
  ASSERT_TRUE(w.Add("after", T_TEXT, 0, "after", 5, false, &err));
  Put("pages.res", w.Build());
  ResourceSetLoad("pages.res");
  const int whole = int(big.size() / size_t(sysconf(_SC_PAGESIZE))) - 1;
  int size = 0;
  const void* p = ResourceGetBasic("big", T_DATA, nullptr, &size);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(size_t(size), big.size());
  EXPECT_EQ(PagesInMemory(p, big.size()), 0) << "nothing is read before it is touched";
  EXPECT_EQ(memcmp(p, big.data(), big.size()), 0);
  EXPECT_EQ(PagesInMemory(p, big.size()), whole);
  ResourceGetBasic("big", T_DATA, nullptr, nullptr);
  EXPECT_FALSE(ResourceForget(p));
  EXPECT_EQ(PagesInMemory(p, big.size()), whole) << "still held";
  EXPECT_TRUE(ResourceForget(p));
  EXPECT_EQ(PagesInMemory(p, big.size()), 0);
  // the neighbours' headers (owner and cookie) stay where they were written
  const void* s = ResourceGetBasic("small", T_DATA, nullptr, &size);
  EXPECT_EQ(Text(s, size), "s");
  EXPECT_TRUE(ResourceForget(s));
  const void* a = ResourceGetBasic("after", T_TEXT, nullptr, &size);
  EXPECT_EQ(Text(a, size), "after");
  EXPECT_TRUE(ResourceForget(a));
  bool first = false;
  const void* again = ResourceGet("big", T_DATA, nullptr, &size, nullptr, &first);
  EXPECT_EQ(again, p);
  EXPECT_FALSE(first);
  EXPECT_EQ(memcmp(again, big.data(), big.size()), 0);
  EXPECT_TRUE(ResourceForget(again));
  // minimising gives back what nobody holds, also pages read by a neighbour
  EXPECT_EQ(memcmp(p, big.data(), big.size()), 0) << "a stale reader still reads the file";
  EXPECT_EQ(PagesInMemory(p, big.size()), whole);
  ResourceSetMinimizeAll();
  EXPECT_EQ(PagesInMemory(p, big.size()), 0);
  ResourceSetMaximizeAll();
}

// A held resource that was read once (decoded into memory of its user's
// own) leaves memory when its set is minimised, when another set is loaded
// or unloaded, or when all sets are trimmed; it reads the same bytes at the
// same address when it is read again. A page that was written to keeps what
// was written.
TEST_F(ResFixture, HeldPagesReadOnceLeaveMemoryAtSceneChanges) {
  const std::vector<uint8_t> big = PagedBytes(256 * 1024, 13);
  ResourceSetWriter w;
  std::string err;
  ASSERT_TRUE(w.Add("big", T_DATA, 0, big.data(), big.size(), false, &err));
  ASSERT_TRUE(w.Add("disc", T_DATA, 0, big.data(), big.size(), true, &err));
  Put("held.res", w.Build());
  Put("other.res", SampleSet());
  ResourceSetLoad("held.res");
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const int whole = int(big.size() / page) - 1;
  int size = 0;
  const uint8_t* p = static_cast<const uint8_t*>(ResourceGetBasic("big", T_DATA, nullptr, &size));
  const uint8_t* d = static_cast<const uint8_t*>(ResourceGetBasic("disc", T_DATA, nullptr, nullptr));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(size_t(size), big.size());
  ASSERT_GE(PagesInMemory(p, big.size()), 0) << "no page table to read";
  struct Change {
    const char* what;
    void (*run)();
    bool mapped;  // the discardable part stays mapped
  };
  const Change changes[] = {
      {"another set loaded", [] { ResourceSetLoad("other.res"); }, true},
      {"another set unloaded", [] { ResourceSetUnload("other.res"); }, true},
      {"all sets trimmed", [] { ResourceTrimAll(); }, true},
      {"minimised", [] { ResourceSetMinimizeAll(); }, false},
  };
  for (const Change& c : changes) {
    EXPECT_EQ(memcmp(p, big.data(), big.size()), 0) << c.what;
    EXPECT_EQ(memcmp(d, big.data(), big.size()), 0) << c.what;
    EXPECT_EQ(PagesInMemory(p, big.size()), whole) << c.what;
    c.run();
    EXPECT_EQ(PagesInMemory(p, big.size()), 0) << c.what << ": a held resource";
    if (c.mapped) {
      EXPECT_EQ(PagesInMemory(d, big.size()), 0) << c.what << ": a discardable resource";
    }
  }
  ResourceSetMaximizeAll();
  EXPECT_EQ(memcmp(p, big.data(), big.size()), 0) << "read again from the file";
  EXPECT_EQ(memcmp(d, big.data(), big.size()), 0);
  // a page written to (against the rules) is not given back, nor lost
  uint8_t* writable = const_cast<uint8_t*>(p);
  const size_t at = 3 * page;
  writable[at] = uint8_t(~big[at]);
  const uint8_t* written = reinterpret_cast<const uint8_t*>(uintptr_t(p + at) & ~uintptr_t(page - 1));
  ResourceSetMinimizeAll();
  EXPECT_EQ(PagesInMemory(written, page), 1);
  EXPECT_EQ(p[at], uint8_t(~big[at]));
  EXPECT_EQ(PagesInMemory(p, big.size()), 1);
  ResourceSetMaximizeAll();
  EXPECT_TRUE(ResourceForget(p));
  EXPECT_FALSE(ResourceForget(d));
}

// Forgetting the last hold of a resource gives back the set's other pages
// that read the same again too (a touch can bring in many of the file's
// pages at once), a held neighbour's and a discardable one's among them;
// they read the same when read again, and a page written to is kept.
TEST_F(ResFixture, ForgettingGivesBackTheSetsCleanPages) {
  const std::vector<uint8_t> big = PagedBytes(128 * 1024, 7);
  ResourceSetWriter w;
  std::string err;
  ASSERT_TRUE(w.Add("held", T_DATA, 0, big.data(), big.size(), false, &err));
  ASSERT_TRUE(w.Add("once", T_DATA, 0, big.data(), big.size(), false, &err));
  ASSERT_TRUE(w.Add("disc", T_DATA, 0, big.data(), big.size(), true, &err));
  Put("forget.res", w.Build());
  ResourceSetLoad("forget.res");
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const int whole = int(big.size() / page) - 1;
  const uint8_t* held = static_cast<const uint8_t*>(ResourceGetBasic("held", T_DATA, nullptr, nullptr));
  const uint8_t* disc = static_cast<const uint8_t*>(ResourceGetBasic("disc", T_DATA, nullptr, nullptr));
  ASSERT_NE(held, nullptr);
  ASSERT_NE(disc, nullptr);
  ASSERT_GE(PagesInMemory(held, big.size()), 0) << "no page table to read";
  for (int round = 0; round < 2; round++) {
    const uint8_t* once = static_cast<const uint8_t*>(ResourceGetBasic("once", T_DATA, nullptr, nullptr));
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(memcmp(held, big.data(), big.size()), 0) << round;
    EXPECT_EQ(memcmp(once, big.data(), big.size()), 0) << round;
    EXPECT_EQ(memcmp(disc, big.data(), big.size()), 0) << round;
    EXPECT_EQ(PagesInMemory(held, big.size()), whole) << round;
    EXPECT_TRUE(ResourceForget(once));
    EXPECT_EQ(PagesInMemory(once, big.size()), 0) << round << ": the forgotten resource";
    EXPECT_EQ(PagesInMemory(held, big.size()), 0) << round << ": a held neighbour";
    EXPECT_EQ(PagesInMemory(disc, big.size()), 0) << round << ": a discardable neighbour";
  }
  // a page written to (against the rules) is neither given back nor lost
  uint8_t* writable = const_cast<uint8_t*>(held);
  const size_t at = 2 * page;
  writable[at] = uint8_t(~big[at]);
  const void* once = ResourceGetBasic("once", T_DATA, nullptr, nullptr);
  EXPECT_TRUE(ResourceForget(once));
  EXPECT_EQ(PagesInMemory(held, big.size()), 1);
  EXPECT_EQ(held[at], uint8_t(~big[at]));
  EXPECT_TRUE(ResourceForget(held));
  EXPECT_FALSE(ResourceForget(disc));
}

// Gets and forgets from two tasks at once keep the counts exact.
TEST_F(ResFixture, GetAndForgetFromTwoTasks) {
  Put("sample.res", SampleSet());
  Put("loose.bin", ResourceSingleImage(T_TEXT, 0, "x", 1));
  ResourceSetLoad("sample.res");
  task_id t = TaskCreate("forgetter", GetForgetLoop);
  ASSERT_NE(t, TASKID_INVALID);
  GetForgetLoop();
  TaskDestroy(t);
  EXPECT_TRUE(g_task_ok);
  bool unused = false;
  const void* a = ResourceGet("alpha", T_DATA, nullptr, nullptr, &unused, nullptr);
  EXPECT_TRUE(unused) << "every use was released";
  EXPECT_TRUE(ResourceForget(a));
}
