/*
 * Checks the options parser by itself, then the table with its two files: the defaults in
 * options.def and the user's options.cfg. Parse gathers what the parser hands to its callback,
 * while OptFixture writes the files and calls OptBegin, which reads the defaults first and the
 * user file over them. Items keep the position at which they were first added, so many tests
 * address them by index. A test that starts the table again calls OptEnd first, and a saved file
 * then serves as the next start's user file.
 */
#include <locale.h>

#include <climits>
#include <filesystem>
#include <functional>

#include "res_fixture.h"
#include "special_files.h"
#include "useful/file.h"
#include "useful/options.h"
#include "useful/textscan.h"

using rtest::ResFixture;

namespace {

// Items stand in the order the parser reports them, with repeats kept, so a test sees what the
// callback got and not what a table would make of it.
struct Parsed {
  std::vector<std::string> items;  // "SECTION:key=value"
  bool ok = false;
};

Parsed Parse(const std::string& text, bool ignore_version = false) {
  Parsed p;
  p.ok = OptParseText(
      text.data(), text.size(), "test.def", ignore_version,
      [&](const char* s, const char* k, const char* v) { p.items.push_back(std::string(s) + ":" + k + "=" + v); });
  return p;
}

// The tests count on these positions: laps is item 0, name is 1 and fog is 2. An item put in
// between would shift them.
const char kDefaults[] =
    "version 1\r\n"
    "; defaults\r\n"
    "[GAME]\r\n"
    "laps 3\r\n"
    "name Long Name Here\r\n"
    "[GX]\r\n"
    "fog yes\r\n";

class OptFixture : public ResFixture {
 protected:
  void SetUp() override {
    ResFixture::SetUp();
    ASSERT_TRUE(FileMakePath("c:\\Config\\"));
  }
  void TearDown() override {
    // Also runs after tests that never began or have already ended the table, so OptEnd has to
    // bear being called without one.
    OptEnd();
    ResFixture::TearDown();
  }
  // An empty user text writes no file and removes none. A user file that is already there, such as
  // one from OptSave or a pipe placed by a test, is what OptBegin then meets.
  void Begin(const std::string& defaults = kDefaults, const std::string& user = "") {
    Put("options.def", defaults);
    if (!user.empty()) Put("Config/options.cfg", user);
    ASSERT_TRUE(OptBegin());
  }
  std::string Saved() { return ztest::ReadFile(kernel_->file("Config/options.cfg")); }
};

}  // namespace

TEST(OptParse, LinesSectionsAndVersions) {
  ztest::KernelScope kernel;  // the parser reports bad lines
  struct Case {
    const char* what;
    std::string text;
    // Waives the version number but not the line: the first line is used up in either case, so
    // "key v" at the top of a file is lost as an item.
    bool ignore;
    bool ok;
    // Items before the first section belong to GLOBAL. Only the first blank splits key from value,
    // so later blanks stay in the value. An overlong section name is cut to 31 letters, but a key
    // of 32 drops its whole line, and so does a last line without a line feed. For line length, "a
    // " and 252 letters make 254 bytes and fit, while 302 bytes are skipped.
    std::vector<std::string> items;
  } cases[] = {
      {"plain",
       "version 1\nkey v\n[GX]\r\nfog yes\r\n; note\n\nmode a b  c\n",
       false,
       true,
       {"GLOBAL:key=v", "GX:fog=yes", "GX:mode=a b  c"}},
      {"version 2 refused", "version 2\nkey v\n", false, false, {}},
      {"version 2 ignored", "version 2\nkey v\n", true, true, {"GLOBAL:key=v"}},
      {"no version line", "key v\n", true, true, {}},
      {"empty", "", false, false, {}},
      {"section without ]", "version 1\n[GX and more\nk v\n", false, true, {"GX and more:k=v"}},
      {"item without value", "version 1\nlonely\nk v\n", false, true, {"GLOBAL:k=v"}},
      {"empty value", "version 1\nk \n", false, true, {"GLOBAL:k="}},
      {"last line without line feed", "version 1\na 1\nb 2", false, true, {"GLOBAL:a=1"}},
      {"key too long", "version 1\n" + std::string(32, 'k') + " v\nk v\n", false, true, {"GLOBAL:k=v"}},
      {"long section cut",
       "version 1\n[" + std::string(40, 'S') + "]\nk v\n",
       false,
       true,
       {std::string(31, 'S') + ":k=v"}},
      {"line too long is skipped", "version 1\na " + std::string(300, 'x') + "\nb 2\n", false, true, {"GLOBAL:b=2"}},
      {"line of 254 bytes fits",
       "version 1\na " + std::string(252, 'x') + "\n",
       false,
       true,
       {"GLOBAL:a=" + std::string(252, 'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed p = Parse(c.text, c.ignore);
    EXPECT_EQ(p.ok, c.ok);
    EXPECT_EQ(p.items, c.items);
  }
}

TEST(OptParse, ValueConversions) {
  // One text fills all three values at once, since its type is not known while reading. Only
  // "yes", in either case, is true; "1" is not. Numbers are read up to the first character that
  // does not belong, so "2.5x" gives 2 and 2.5. An integer out of range stops at INT_MAX or
  // INT_MIN, while the float keeps the size.
  struct Case {
    const char* text;
    bool b;
    int i;
    float f;
  } cases[] = {
      {"yes", true, 0, 0.0f},
      {"YES", true, 0, 0.0f},
      {"1", false, 1, 1.0f},
      {"-7 apples", false, -7, -7.0f},
      {"2.5x", false, 2, 2.5f},
      {"99999999999", false, INT_MAX, 99999999999.0f},
      {"-99999999999", false, INT_MIN, -99999999999.0f},
      {"no", false, 0, 0.0f},
      {"", false, 0, 0.0f},
  };
  for (const Case& c : cases) {
    OptItem it{};
    OptSetFromText(&it, c.text);
    EXPECT_EQ(it.bool_value, c.b) << c.text;
    EXPECT_EQ(it.int_value, c.i) << c.text;
    EXPECT_FLOAT_EQ(it.float_value, c.f) << c.text;
    EXPECT_STREQ(it.text, c.text);
    EXPECT_EQ(it.type, OPT_READ);
  }
  OptItem it{};
  // The text field holds 63 characters and a NUL, and a longer value is cut without an error.
  OptSetFromText(&it, std::string(100, 'v').c_str());
  EXPECT_EQ(std::string(it.text), std::string(63, 'v'));
}

// Runs body with a German locale (a comma for the decimal point) on this
// thread; false when the machine cannot make that locale.
bool InGermanLocale(const std::function<void()>& body) {
  std::string dir = rtest::TestLocale("de_DE.UTF-8");
  if (dir.empty()) return false;
  // Has to be set before newlocale, which looks for the compiled locale there.
  setenv("LOCPATH", dir.c_str(), 1);
  locale_t de = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0));
  EXPECT_NE(de, locale_t(0));
  // True means only that the locale files exist. The EXPECT above has already failed the test, and
  // false would turn that into a skip.
  if (de == locale_t(0)) return true;
  // uselocale changes the calling thread only. The old locale has to be back in use before de is
  // freed, because freeing a locale still in use is undefined.
  locale_t old = uselocale(de);
  body();
  uselocale(old);
  freelocale(de);
  return true;
}

TEST(OptFormat, NumbersStayInTheCLocaleUnderAThreadLocale) {
  OptItem it{};
  strcpy(it.section, "S");
  strcpy(it.key, "f");
  it.type = OPT_FLOAT;
  it.float_value = 1.5f;
  std::string text;
  // With a comma as decimal sign, printf would write 1,500000 and strtod would stop at the point
  // and read 2.25 as 2. Both directions run inside the locale; the results are compared after it
  // is gone.
  if (!InGermanLocale([&] {
        text = OptFormat(&it, 1);
        OptSetFromText(&it, "2.25");
      }))
    GTEST_SKIP() << "no locale sources";
  EXPECT_EQ(text, "version 1\r\n[S]\r\nf 1.500000\r\n");
  EXPECT_FLOAT_EQ(it.float_value, 2.25f);
}

// Data files read their numbers the same under a locale whose decimal
// separator is a comma.
TEST(OptFormat, DataNumbersReadTheSameUnderAThreadLocale) {
  double point = 0, comma = 0;
  float f = 0;
  // The flags start at the opposite of what is expected, so a body that does not run cannot pass.
  bool point_ok = false, comma_ok = true, float_ok = false;
  if (!InGermanLocale([&] {
        point_ok = TextToDouble("2.25", &point);
        // The comma must make the text invalid, not end the number early at 2.
        comma_ok = TextToDouble("2,25", &comma);
        float_ok = TextToFloat("-1.5e2", &f);
      }))
    GTEST_SKIP() << "no locale sources";
  EXPECT_TRUE(point_ok);
  EXPECT_EQ(point, 2.25);
  EXPECT_FALSE(comma_ok);
  EXPECT_TRUE(float_ok);
  EXPECT_EQ(f, -150.0f);
}

TEST_F(OptFixture, GettersReadItemsAndCreateMissingOnesWithTheDefault) {
  Begin();
  int laps = 0;
  // Section and key are matched without regard to case. The variable passed in carries the default
  // and takes the result, so its value before the call matters.
  OptGetInt("game", "LAPS", &laps);
  EXPECT_EQ(laps, 3);
  bool fog = false;
  OptGetBool("GX", "fog", &fog);
  EXPECT_TRUE(fog);
  int missing = 42;
  OptGetInt("GAME", "new_key", &missing);
  EXPECT_EQ(missing, 42);
  // A missing key is added at the end of the table with the caller's default, and its type comes
  // from the getter that asked.
  const OptItem* it = OptGetItem(OptNumItems() - 1);
  ASSERT_NE(it, nullptr);
  EXPECT_STREQ(it->key, "new_key");
  EXPECT_EQ(it->type, OPT_INT);
  EXPECT_EQ(it->int_value, 42);
  float f = 0.5f;
  OptGetFloat("GAME", "ratio", &f);
  // Cleared so that 0.5 can only come back from the item the first call created.
  f = 0;
  OptGetFloat("GAME", "ratio", &f);
  EXPECT_FLOAT_EQ(f, 0.5f);
  // Room for 7 characters and the NUL, so "Long Name Here" is cut to "Long Na".
  char buf[8];
  OptGetString("GAME", "name", buf, sizeof buf);
  EXPECT_STREQ(buf, "Long Na");
  char def[16] = "fallback";
  OptGetString("GAME", "absent_text", def, sizeof def);
  EXPECT_STREQ(def, "fallback");
  OptItem* item = nullptr;
  EXPECT_TRUE(find_item(&item, "GAME", "absent_text"));
  EXPECT_STREQ(item->text, "fallback");
  OptSetString("GAME", "long", std::string(80, 'z').c_str());
  char big[128];
  OptGetString("GAME", "long", big, sizeof big);
  EXPECT_EQ(std::string(big), std::string(63, 'z'));
}

TEST_F(OptFixture, UserFileOverridesDefaultsAndKeepsPositions) {
  // [gx] has to meet the default's GX section, and the user file names the sections in another
  // order. Known items change in place and only extra is added, as item 3, which makes four.
  Begin(kDefaults, "version 1\r\n[gx]\r\nfog no\r\n[GAME]\r\nlaps 9\r\nextra 1\r\n");
  EXPECT_STREQ(OptGetItem(0)->key, "laps");
  EXPECT_EQ(OptGetItem(0)->int_value, 9);
  EXPECT_STREQ(OptGetItem(2)->key, "fog");
  EXPECT_FALSE(OptGetItem(2)->bool_value);
  EXPECT_STREQ(OptGetItem(3)->key, "extra");
  EXPECT_EQ(OptNumItems(), 4);
}

TEST_F(OptFixture, WrongVersionUserFileMeansDefaults) {
  Begin(kDefaults, "version 2\r\n[GAME]\r\nlaps 9\r\n");
  EXPECT_EQ(OptGetItem(0)->int_value, 3);
  EXPECT_NE(Log().find("options.cfg: Wrong version"), std::string::npos);
  // The same wrong version is treated in two ways: it discards the whole user file, but
  // OptLoadFile only logs it and takes the items, so laps goes from 3 to 5.
  Put("tune.def", "version 2\r\n[GAME]\r\nlaps 5\r\n");
  OptLoadFile("tune.def");
  EXPECT_EQ(OptGetItem(0)->int_value, 5);
  EXPECT_NE(Log().find("tune.def: Ignoring wrong version"), std::string::npos);
  EXPECT_DEATH(OptLoadFile("absent.def"), "");
  EXPECT_NE(Log().find("Couldn't load absent.def"), std::string::npos);
}

// A damaged user file is kept as options.cfg.bad before the defaults are
// written over it, and every line it loses is said with its reason.
TEST_F(OptFixture, DamagedUserFileIsKeptAndEveryRefusedLineSaid) {
  std::string good = "version 1\r\n[GAME]\r\nlaps 9\r\nname Jo\xe9l\r\n[GX]\r\nfog no\r\n";
  std::string flipped_key = good;
  // Inverting the bits turns 'l' (0x6C) into 0x93, which is refused in the key. The 0xE9 in the
  // name's value is accepted as a letter.
  flipped_key[flipped_key.find("laps")] = (char)~'l';
  std::string random(600, '\0');
  // A fixed pattern, so a failure can be repeated. As 131 is odd, a run of 256 bytes holds each
  // value once, NUL and control bytes among them.
  for (size_t i = 0; i < random.size(); i++) random[i] = (char)((i * 131 + 7) & 0xFF);
  struct Case {
    const char* what;
    std::string user;
    std::vector<std::string> logged;
    int laps;  // what the table holds after reading
  } cases[] = {
      {"zero bytes", std::string(512, '\0'), {"options.cfg: Wrong version"}, 3},
      {"random bytes", random, {"options.cfg: Wrong version"}, 3},
      {"cut in a line",
       good.substr(0, good.size() - 4),
       {"options.cfg: line 6 is cut off (no line end) and was skipped"},
       9},
      {"byte flipped in a key", flipped_key, {"options.cfg: line 3 holds a byte that is not text and was skipped"}, 3},
      {"control byte in a value", "version 1\r\n[GAME]\r\nlaps 9\x01\r\n", {"line 3 holds a byte that is not text"}, 3},
      {"section cut", "version 1\r\n[GAM\r\nlaps 9\r\n", {"Expecting ] in config section"}, 3},
      {"line without value", "version 1\r\n[GAME]\r\nlaps\r\n", {"Item GAME:laps has no value"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An older kept copy must be replaced by the new damaged file.
    ztest::WriteFile(kernel_->file("Config/options.cfg.bad"), "older");
    // The log grows over the whole test. Searching from here keeps a message of an earlier case
    // from counting for this one.
    size_t from = Log().size();
    Begin(kDefaults, c.user);
    EXPECT_EQ(OptGetItem(0)->int_value, c.laps);
    for (const std::string& l : c.logged) EXPECT_NE(Log().find(l, from), std::string::npos) << l << "\n" << Log();
    // Said with this machine's path of the user file, not the game's.
    EXPECT_NE(Log().find("The damaged options file is kept as " + kernel_->file("Config/options.cfg.bad"), from),
              std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("\\Config\\", from), std::string::npos) << Log();
    // The kept copy has to equal the user file byte for byte, refused lines included. Only after
    // that does OptSave write a fresh file at the old name.
    EXPECT_EQ(ztest::ReadFile(kernel_->file("Config/options.cfg.bad")), c.user);
    ASSERT_TRUE(OptSave());
    EXPECT_EQ(Saved().compare(0, 11, "version 1\r\n"), 0);
    OptEnd();
  }
  // A sound file, names with letters above 127 included, is left alone.
  ztest::WriteFile(kernel_->file("Config/options.cfg.bad"), "older");
  size_t from = Log().size();
  Begin(kDefaults, good);
  EXPECT_EQ(OptGetItem(0)->int_value, 9);
  EXPECT_STREQ(OptGetItem(1)->text, "Jo\xe9l");
  EXPECT_EQ(ztest::ReadFile(kernel_->file("Config/options.cfg.bad")), "older");
  EXPECT_EQ(Log().find("damaged options file", from), std::string::npos) << Log();
}

// When the damaged file cannot be kept, it is not written over either.
TEST_F(OptFixture, DamagedUserFileThatCannotBeKeptIsNotWrittenOver) {
  // A folder takes the name the copy would need, so the damaged file cannot be kept. OptSave must
  // then give false and leave the user file as it was.
  std::filesystem::create_directories(kernel_->file("Config/options.cfg.bad"));
  Begin(kDefaults, "version 7\r\n");
  EXPECT_NE(Log().find("Can't keep the damaged options file"), std::string::npos) << Log();
  EXPECT_FALSE(OptSave());
  EXPECT_EQ(Saved(), "version 7\r\n");
}

// A pipe, a folder or a link loop at the user file's name: the game begins
// on the defaults at once (a pipe is never waited on), the thing counts as a
// damaged file that cannot be kept, and nothing is written over it.
TEST_F(OptFixture, WhatIsNotAFileAtTheUserFilesNameIsDamagedAndLeftAlone) {
  const std::string cfg = kernel_->file("Config/options.cfg");
  ztest::FifoRescue rescue(kernel_->root());
  for (ztest::Special kind : ztest::kSpecials) {
    SCOPED_TRACE(ztest::SpecialName(kind));
    ASSERT_TRUE(ztest::PlaceSpecial(cfg, kind));
    size_t from = Log().size();
    // Without a user text Begin writes nothing to options.cfg, so OptBegin meets the special entry
    // itself.
    Begin(kDefaults);
    EXPECT_EQ(OptGetItem(0)->int_value, 3);
    EXPECT_NE(Log().find("Can't keep the damaged options file", from), std::string::npos) << Log();
    EXPECT_FALSE(OptSave());
    OptEnd();
    // Looked at after OptEnd, so that a write at the end of the table would show as well.
    EXPECT_TRUE(ztest::SpecialIntact(cfg, kind));
    // symlink_status looks at the entry itself. Following links would miss a dangling one and fail
    // on a loop.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(cfg + ".bad")));
    std::filesystem::remove_all(cfg);
  }
}

TEST_F(OptFixture, MissingDefaultsStopTheProgram) {
  EXPECT_DEATH(OptBegin(), "");
  EXPECT_NE(Log().find("Can't load options.def"), std::string::npos);
}

TEST_F(OptFixture, SaveWritesEveryItemByItsType) {
  // The first blank ends the key a, and the value is " two  blanks " with its outer blanks. They
  // have to survive saving and reading.
  Begin("version 1\r\n[GAME]\r\na  two  blanks \r\n");
  OptSetFloat("GAME", "f", 1.0f);
  OptSetBool("GX", "b", true);
  OptSetInt("GAME", "i", -5);
  OptSetBool("GAME", "off", false);
  OptSetString("GAME", "s", "some text");
  ASSERT_TRUE(OptSave());
  // Items are saved in table order, and a section line is written whenever the section differs
  // from the item before. GAME therefore appears twice, around the single GX item.
  EXPECT_EQ(Saved(),
            "version 1\r\n[GAME]\r\na  two  blanks \r\nf 1.000000\r\n[GX]\r\nb yes\r\n"
            "[GAME]\r\ni -5\r\noff no\r\ns some text\r\n");
  // Reading the saved file gives the same table.
  OptEnd();
  // No user text is given, so the file just saved is read over empty defaults, and all six items
  // must come from it.
  Begin("version 1\r\n");
  EXPECT_EQ(OptNumItems(), 6);
  EXPECT_STREQ(OptGetItem(0)->text, " two  blanks ");
  EXPECT_FLOAT_EQ(OptGetItem(1)->float_value, 1.0f);
  EXPECT_TRUE(OptGetItem(2)->bool_value);
  EXPECT_EQ(OptGetItem(3)->int_value, -5);
}

TEST_F(OptFixture, SaveReplacesTheFileWhole) {
  Begin();
  OptSetInt("GAME", "laps", 7);
  ASSERT_TRUE(OptSave());
  std::string first = Saved();
  // 7 and 8 have the same length, so an equal file size shows that the second save did not add to
  // the first.
  OptSetInt("GAME", "laps", 8);
  ASSERT_TRUE(OptSave());
  EXPECT_NE(Saved().find("laps 8\r\n"), std::string::npos);
  EXPECT_EQ(Saved().size(), first.size());
  char name[260];
  int files = 0;
  int search = FileFindFirst("c:\\Config\\*", name, sizeof name);
  if (search != -1) {
    // FileFindFirst has already given the first name, so it is counted before the next one is
    // asked for. Only options.cfg may be there.
    do files++;
    while (FileFindNext(search, name, sizeof name));
    FileFindClose(search);
  }
  EXPECT_EQ(files, 1) << "no temporary file is left";
}

TEST_F(OptFixture, KeyWithABlankIsFatal) {
  Begin();
  int v = 0;
  // The file format splits at the first blank, so this key would be read back as "two" with the
  // value "words".
  EXPECT_DEATH(OptGetInt("GAME", "two words", &v), "");
  EXPECT_NE(Log().find("find_item: GAME:two words has a space in it"), std::string::npos);
}

TEST_F(OptFixture, FullTableRefusesFurtherItemsWithoutStopping) {
  std::string user = "version 1\r\n[JUNK]\r\n";
  // With the three defaults this makes 303 items, more than MAX_ITEMS. The defaults are read first
  // and so keep their places.
  for (int i = 0; i < 300; i++) user += "k" + std::to_string(i) + " " + std::to_string(i) + "\r\n";
  Begin(kDefaults, user);
  EXPECT_EQ(OptNumItems(), MAX_ITEMS);
  EXPECT_NE(Log().find("Options table full"), std::string::npos);
  int v = 11;
  // A getter that cannot add its item leaves the caller's default as it was.
  OptGetInt("GAME", "later", &v);
  EXPECT_EQ(v, 11);
  // A setter that finds no room drops the value without stopping the program, and the full table
  // can still be saved.
  OptSetInt("GAME", "later", 12);
  EXPECT_EQ(OptNumItems(), MAX_ITEMS);
  EXPECT_TRUE(OptSave());
}
