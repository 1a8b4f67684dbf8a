/*
 * Builds language files in memory and checks how they are parsed, how one is chosen, how texts are
 * looked up, and how units, money and dates follow the locale. The payload tests call the builder
 * and parser directly. The fixture tests first put files in place, then call Begin, because
 * LangBegin is what finds and selects them. Options have to be running around all of this: the
 * wanted language is read from them at the start and stored back at the end.
 */
#include <cstdlib>

#include "res_fixture.h"
#include "useful/file.h"
#include "useful/lang.h"
#include "useful/options.h"

using rtest::ResFixture;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Type and version can be set apart from the content, so a test can make a file that is wrong in
// one header field and sound in the rest.
std::vector<uint8_t> LangFile(const std::string& name, const Pairs& pairs, uint32_t type = LANG_TYPE,
                              uint32_t version = 0) {
  std::vector<uint8_t> payload;
  std::string err;
  EXPECT_TRUE(LangBuildPayload(name, pairs, &payload, &err)) << err;
  return ResourceSingleImage(type, version, payload.data(), payload.size());
}

// The key for long distances is left out on purpose, as a test expects the placeholder for it. The
// last two keys differ first at '_' against 'b', which makes them a probe for the sort order.
const Pairs kEnglish = {
    {"UI:Back", "Back"},
    {"Units:MetersAbbreviation", "m"},
    {"Units:KilometersPerHourAbbreviation", "km/h"},
    {"Units:KilogramsAbbreviation", "kg"},
    {"Units:MilesPerHourAbbreviation", "mph"},
    {"Units:PoundsAbbreviation", "lb"},
    {"Menu:A_b", "underscore"},
    {"Menu:Ab", "letters"},
};

// Starts the options before the language and ends them in the opposite order. A test puts its
// language files in place before Begin or BeginIn.
class LangFixture : public ResFixture {
 protected:
  void SetUp() override {
    ResFixture::SetUp();
    // LC_ALL outranks the other locale variables, so the machine's own settings cannot decide
    // units or language. It also undoes what BeginIn set in an earlier test of the same process.
    setenv("LC_ALL", "C", 1);
    // OptBegin stops the program without this file. A bare version line gives an empty table, so
    // no language is asked for unless a test does it.
    Put("options.def", "version 1\r\n");
    ASSERT_TRUE(FileMakePath("c:\\Config\\"));
    ASSERT_TRUE(OptBegin());
  }
  void TearDown() override {
    // LangEnd stores the language name in the options, so it has to run while the table still
    // exists.
    if (begun_) LangEnd();
    OptEnd();
    ResFixture::TearDown();
  }
  // A failed ASSERT returns before begun_ is set, so TearDown then leaves LangEnd out.
  void Begin() {
    ASSERT_TRUE(LangBegin());
    begun_ = true;
  }
  // Begins in a compiled locale; false (test skipped) when there is none.
  bool BeginIn(const std::string& locale) {
    std::string dir = rtest::TestLocale(locale);
    if (dir.empty()) return false;
    // glibc looks for compiled locales in the folder LOCPATH names. Both variables have to be set
    // before Begin, when the locale is taken up.
    setenv("LOCPATH", dir.c_str(), 1);
    setenv("LC_ALL", locale.c_str(), 1);
    Begin();
    return true;
  }
  // Counts how often the text stands in the whole log so far. The search moves on by one
  // character, so overlapping matches count too: "aa" is found twice in "aaa".
  size_t Count(const std::string& what) {
    std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
    return n;
  }
  // True from a successful Begin until LangEnd. A test that calls LangEnd itself has to clear it,
  // or TearDown would end the language a second time.
  bool begun_ = false;
};

}  // namespace

TEST(LangPayload, KeysAreSortedByLowerCaseFoldingAndFoundAgain) {
  std::vector<uint8_t> payload;
  std::string err;
  ASSERT_TRUE(LangBuildPayload("English", kEnglish, &payload, &err));
  std::string name;
  ASSERT_TRUE(LangParse(payload.data(), payload.size(), &name, &err)) << err;
  EXPECT_EQ(name, "English");
  // The direction of the folding shows here. '_' is 0x5F and lower-case 'b' is 0x62, so '_' comes
  // first; folded to upper case, 'B' would be 0x42 and the order would turn round.
  EXPECT_LT(LangKeyCompare("Menu:A_b", "Menu:Ab"), 0) << "'_' sorts before letters";
  EXPECT_EQ(LangKeyCompare("ui:BACK", "UI:back"), 0);
  EXPECT_FALSE(LangBuildPayload("English", {{"UI:Back", "a"}, {"ui:back", "b"}}, &payload, &err));
  EXPECT_NE(err.find("duplicate"), std::string::npos);
  // A name of 64 letters would fill the 64-byte field and leave no place for its NUL.
  EXPECT_FALSE(LangBuildPayload(std::string(64, 'n'), {}, &payload, &err));
}

TEST(LangPayload, BadPayloadsAreRefused) {
  std::vector<uint8_t> good;
  std::string err;
  ASSERT_TRUE(LangBuildPayload("English", {{"A:a", "1"}, {"B:b", "2"}}, &good, &err));
  // Changes one 32-bit field in a fresh copy, so each case made with it has a single fault. Byte
  // 64 holds the count, 68 the first key's offset and 72 its text's offset; the second pair lies 8
  // bytes further on.
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    ResPut32(b.data() + at, v);
    return b;
  };
  std::vector<uint8_t> no_name_nul = good;
  memset(no_name_nul.data(), 'x', 64);
  std::vector<uint8_t> no_end_nul = good;
  no_end_nul.back() = 'x';
  // The largest count guards against wrapped arithmetic: in 32 bits, 68 + 8 * 0xffffffff comes to
  // 60, which would look as if it fitted the payload.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"short", std::vector<uint8_t>(good.begin(), good.begin() + 60), "shorter"},
      {"name without NUL", no_name_nul, "without its NUL"},
      {"count too big", with(64, 1000), "more pairs"},
      {"count overflow", with(64, 0xffffffffu), "more pairs"},
      {"offset outside", with(68, 100000), "outside"},
      {"text offset outside", with(72 + 8, uint32_t(good.size())), "outside"},
      {"last text without NUL", no_end_nul, "outside"},
      {"keys out of order", with(68 + 8, ResRead32(good.data() + 68)) /* second key = first */, ""},
  };
  for (const Case& c : cases) {
    std::string e;
    bool ok = LangParse(c.bytes.data(), c.bytes.size(), nullptr, &e);
    // An empty reason means the parser is run on the bytes but its answer is not judged.
    if (!*c.reason) continue;  // equal keys in a row are allowed
    EXPECT_FALSE(ok) << c.what;
    EXPECT_NE(e.find(c.reason), std::string::npos) << c.what << ": " << e;
  }
  std::vector<uint8_t> swapped;
  ASSERT_TRUE(LangBuildPayload("English", {{"A:a", "1"}, {"B:b", "2"}}, &swapped, &err));
  // Swaps the two key offsets, at 68 and 76, so that B:b stands before A:a. Both offsets still
  // point inside the payload, which leaves the order as the only thing to refuse.
  uint32_t k0 = ResRead32(swapped.data() + 68), k1 = ResRead32(swapped.data() + 76);
  ResPut32(swapped.data() + 68, k1);
  ResPut32(swapped.data() + 76, k0);
  EXPECT_FALSE(LangParse(swapped.data(), swapped.size(), nullptr, &err));
  EXPECT_NE(err.find("out of order"), std::string::npos);
}

TEST_F(LangFixture, LookupsIgnoreCaseAndMissingKeysWarnAtEveryUse) {
  Put("English.lng", LangFile("English", kEnglish));
  EXPECT_EQ(XlatLookup("UI:Back"), nullptr) << "no language before LangBegin";
  XlatString early("UI:Back");
  EXPECT_STREQ(early.Text(), "?!?");
  EXPECT_EQ(Count("Can't XLAT"), 0u) << "silent before LangBegin";
  Begin();
  EXPECT_STREQ(XlatLookup("ui:back"), "Back");
  EXPECT_STREQ(XlatLookup("MENU:A_B"), "underscore");
  EXPECT_STREQ(XlatLookup("menu:ab"), "letters");
  EXPECT_TRUE(XlatHasKey("Units:MetersAbbreviation"));
  EXPECT_FALSE(XlatHasKey("UI:Nothing"));
  EXPECT_STREQ(Xlat("UI:Nothing"), "?!?");
  EXPECT_STREQ(early.Text(), "Back") << "the new generation makes the handle look up again";
  XlatString missing("UI:Missing");
  EXPECT_STREQ(missing.Text(), "?!?");
  // A miss is not remembered: the handle keeps an out-of-date generation, so the second call looks
  // up and warns again. That gives two warnings, where a found text would be kept.
  EXPECT_STREQ(missing.Text(), "?!?");
  EXPECT_EQ(Count("WARNING: Can't XLAT UI:Missing"), 2u);
  EXPECT_NE(missing.generation, LangGeneration());
  XlatString found("UI:Back");
  // Text() has to run first, as it is what brings the handle's generation up to date. After the
  // bump the handle is one behind until the next Text().
  found.Text();
  int gen = found.generation;
  LangBumpGeneration();
  EXPECT_NE(found.generation, LangGeneration());
  EXPECT_STREQ(found.Text(), "Back");
  EXPECT_EQ(found.generation, gen + 1);
}

TEST_F(LangFixture, ChoiceFollowsOptionThenLocaleThenEnglishThenFirst) {
  Put("English.lng", LangFile("English", {{"UI:Back", "Back"}}));
  // File name and language name differ on purpose. The option is matched against the name inside
  // the payload, without regard to case.
  Put("Other.lng", LangFile("Otherish", {{"UI:Back", "Retour"}}));
  OptSetString("GLOBAL", "language", "otherish");
  Begin();
  EXPECT_STREQ(LangGetName(-1), "Otherish");
  EXPECT_STREQ(Xlat("UI:Back"), "Retour");
  // The death test runs in a child process, so the language stays selected here. Its pattern is
  // empty and matches whatever the child prints; the reason is looked for in the log.
  EXPECT_DEATH(LangSelect(0), "");
  EXPECT_NE(Log().find("Can't swap langs at runtime!"), std::string::npos);
  LangEnd();
  begun_ = false;
  char buf[32] = "";
  OptGetString("GLOBAL", "language", buf, sizeof buf);
  EXPECT_STREQ(buf, "Otherish") << "the end stores the language";

  // No file has this name and the C locale points to no language, so the choice falls to English.
  OptSetString("GLOBAL", "language", "Missing");
  Begin();
  EXPECT_STREQ(LangGetName(-1), "English");
}

TEST_F(LangFixture, WithoutEnglishTheFirstFileIsChosen) {
  Put("Aaa.lng", LangFile("First", {{"UI:Back", "1"}}));
  Put("Bbb.lng", LangFile("Second", {{"UI:Back", "2"}}));
  OptSetString("GLOBAL", "language", "Missing");
  Begin();
  ASSERT_EQ(LangCount(), 2);
  // Compared with entry 0 and not with "First", so the test does not depend on the order in which
  // the files are listed.
  EXPECT_STREQ(LangGetName(-1), LangGetName(0));
  EXPECT_EQ(LangGetName(2), nullptr);
}

TEST_F(LangFixture, StrayLanguageFilesAreSkippedWithAReport) {
  Put("English.lng", LangFile("English", kEnglish));
  Put("short.lng", "0SER");
  Put("text.lng", "not a language file at all, just text");
  Put("other.lng", LangFile("Other", {}, RES_TAG("TEXT")));
  Put("version.lng", LangFile("Versioned", {}, LANG_TYPE, 1));
  std::vector<uint8_t> corrupt = LangFile("Corrupt", {{"A:a", "b"}});
  // The 20 skips the resource header and 68 leads to the first key's offset. Header and type stay
  // right, so the fault shows only when the payload is parsed.
  ResPut32(corrupt.data() + 20 + 68, 99999);
  Put("corrupt.lng", corrupt);
  // With its ending this name has 14 characters and is too long, while the 11 of version.lng get
  // as far as the version check.
  Put("Portuguese.lng", LangFile("Portugues", {}));
  Put(std::string(40, 'l') + ".lng", LangFile("Long", {}));
  Begin();
  EXPECT_EQ(LangCount(), 1);
  EXPECT_STREQ(LangGetName(0), "English");
  std::string log = Log();
  EXPECT_NE(log.find("Bad version on version.lng"), std::string::npos);
  EXPECT_NE(log.find("Bad language file corrupt.lng: string offset outside"), std::string::npos);
  // A wrong type or a name the resource module cannot hold would stop it:
  // such files are left alone.
  EXPECT_NE(log.find("Language file other.lng: not a language resource, skipped"), std::string::npos);
  EXPECT_NE(log.find("Language file text.lng: not a language resource, skipped"), std::string::npos);
  EXPECT_NE(log.find("Language file Portuguese.lng: name too long, skipped"), std::string::npos);
  EXPECT_NE(log.find("Language file " + std::string(40, 'l') + ".lng: name too long, skipped"), std::string::npos);
}

TEST_F(LangFixture, AtMostEightLanguagesAreListed) {
  // One file more than the list holds. The ninth is reported and left out, and the program goes
  // on.
  for (int i = 0; i < 9; i++) Put("L" + std::to_string(i) + ".lng", LangFile("Lang" + std::to_string(i), {}));
  Begin();
  EXPECT_EQ(LangCount(), LANG_MAX);
  EXPECT_NE(Log().find("Too many languages"), std::string::npos);
}

TEST_F(LangFixture, NoLanguageIsFatal) {
  // begun_ stays false, so TearDown does not end a language that never began.
  EXPECT_DEATH(LangBegin(), "");
  EXPECT_NE(Log().find("No language resources found!"), std::string::npos);
}

TEST_F(LangFixture, MetricUnitsInTheCLocale) {
  Put("English.lng", LangFile("English", kEnglish));
  Begin();
  EXPECT_TRUE(units_info->metric);
  EXPECT_FLOAT_EQ(units_info->speed.factor, 3.6f);
  EXPECT_STREQ(units_info->speed.name, "km/h");
  EXPECT_STREQ(units_info->distance.name, "m");
  EXPECT_STREQ(units_info->long_distance.name, "?!?") << "a key the language lacks";
  // 2200 * 0.4545 is 999.9, and the metric factor leaves it so. Adding 0.5 before the cut to int
  // gives 1000, where a plain cut would give 999.
  float shown = 2200.0f * 0.4545f * units_info->weight.factor;
  EXPECT_NEAR(shown, 999.9f, 0.01f);
  EXPECT_EQ(int(shown + 0.5f), 1000);
  EXPECT_STREQ(units_info->weight.name, "kg");
  char text[] = "1.5";
  LangFixDecimal(text);
  EXPECT_STREQ(text, "1.5");
  char money[LANG_CURRENCY_LEN];
  LangFormatCurrency(money, 1205);
  EXPECT_STREQ(money, "1205");
}

TEST_F(LangFixture, UsUnitsCurrencyAndDate) {
  Put("English.lng", LangFile("English", kEnglish));
  if (!BeginIn("en_US.UTF-8")) GTEST_SKIP() << "no locale sources";
  EXPECT_FALSE(units_info->metric);
  EXPECT_FLOAT_EQ(units_info->speed.factor, 2.25f);
  EXPECT_STREQ(units_info->speed.name, "mph");
  // The same 999.9 has to come back as 2200 after rounding, so the factor must lie between about
  // 2.1997 and 2.2007.
  float shown = 2200.0f * 0.4545f * units_info->weight.factor;
  EXPECT_EQ(int(shown + 0.5f), 2200);
  EXPECT_STREQ(units_info->weight.name, "lb");
  char money[LANG_CURRENCY_LEN];
  LangFormatCurrency(money, 1205);
  EXPECT_STREQ(money, "$1,205");
  char date[32];
  ASSERT_TRUE(LangFormatDate(date, sizeof date, 15, 12, 2026));
  EXPECT_STREQ(date, "12/15/2026");
  // The date needs 11 bytes with its NUL. A buffer of 3 gives false and a log line, not a
  // shortened date.
  EXPECT_FALSE(LangFormatDate(date, 3, 15, 12, 2026));
  EXPECT_NE(Log().find("GetDateFormat fails"), std::string::npos);
}

TEST_F(LangFixture, CommaLocaleKeepsTheSymbolAfterTheAmount) {
  Put("English.lng", LangFile("English", kEnglish));
  // The literal is split because a hex escape takes in as many hex digits as follow, and the c of
  // "ck" is one. English is there as well, so choosing Deutsch shows that the locale goes before
  // English.
  Put("Deutsch.lng", LangFile("Deutsch", {{"UI:Back",
                                           "Zur\xc3\xbc"
                                           "ck"}}));
  if (!BeginIn("de_DE.UTF-8")) GTEST_SKIP() << "no locale sources";
  EXPECT_STREQ(LangGetName(-1), "Deutsch") << "the locale's native language";
  EXPECT_TRUE(units_info->metric);
  EXPECT_EQ(units_info->decimal, ',');
  EXPECT_STREQ(units_info->money_decimal, ",");
  char text[] = "1.5 and 2.25";
  // Works in place and changes both points, not just the first. The length stays the same, so the
  // buffer needs no spare room.
  LangFixDecimal(text);
  EXPECT_STREQ(text, "1,5 and 2,25");
  char money[LANG_CURRENCY_LEN];
  LangFormatCurrency(money, 1205);
  EXPECT_STREQ(money, "1.205 \xe2\x82\xac");
  char date[32];
  ASSERT_TRUE(LangFormatDate(date, sizeof date, 5, 3, 2027));
  EXPECT_STREQ(date, "05.03.2027");
}
