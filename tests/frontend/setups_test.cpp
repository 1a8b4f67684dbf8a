// Setup-set files and the HTML setup sheet.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/garage.h"
#include "special_files.h"
#include "testutil.h"
#include "ui/widgets.h"
#include "ui_fixture.h"
#include "useful/file.h"
#include "useful/resource.h"

namespace uitest {
namespace {

// The tests go through the game's own setup calls with the car's resources loaded. Bytes planted
// or written through the game's file layer are read back from the host's disk, so both sides of
// each call can be checked. Paths therefore come in two kinds: game paths for the calls of the
// file layer, and host paths, made from them by Host(), for the test's own reads and existence
// checks.
class SetupFiles : public UiTest {
 protected:
  // The link has a relative name, so it lands in whatever folder is current once the base SetUp
  // has run. The ASSERT ends this function before the load when the link can't be made.
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/zorvo.car").c_str(), "zorvo.car"), 0);
    ResourceSetLoad("zorvo.car");
  }
  // Undone in the opposite order to SetUp: the car's resources go before the base fixture they
  // were loaded on.
  void TearDown() override {
    ResourceSetUnload("zorvo.car");
    UiTest::TearDown();
  }
  // Turns a game path into a host path. EXPECT is used because gtest's ASSERT macros return void
  // and don't compile in a function that returns a value.
  static std::string Host(const char* path) {
    char host[1024];
    EXPECT_TRUE(FileHostPath(path, host, sizeof host));
    return host;
  }
  static std::string NewPlace(const char* track) {
    char p[1024];
    EXPECT_TRUE(SetupSetPath(p, sizeof p, track));
    return Host(p);
  }
  // Every slot gets a name of its own and current is 5, so a test can tell data that came from the
  // file from defaults, which have other names and current 0.
  static SetupSet Named() {
    SetupSet s;
    SetupSetDefaults(&s, "zorvo", "dundas");
    for (int i = 0; i < SETUP_SET_SLOTS; i++) snprintf(s.slot[i].name, sizeof s.slot[i].name, "slot %d", i);
    s.current = 5;
    return s;
  }
  // The file is a plain memory image of the struct, so these bytes serve both as input to plant
  // and as the expected file contents.
  static std::string Bytes(const SetupSet& s) { return std::string((const char*)&s, sizeof s); }
  std::string Log() const { return kernel_->LogText(); }
  // Writes a file at a path of the game's file layer.
  static void Put(const char* path, const std::string& bytes) {
    // The path is made first, so that the save doesn't depend on an earlier write having created
    // the folders.
    FileMakePath(path);
    ASSERT_TRUE(FileSaveAtomic(path, bytes.data(), bytes.size()));
  }
  // Gives the game path where NewPlace gives the host path. The buffer is static, so the pointer
  // outlives the call but the next call writes over the same text.
  static const char* NewPlaceGame() {
    static char p[1024];
    EXPECT_TRUE(SetupSetPath(p, sizeof p, "dundas"));
    return p;
  }
};

TEST_F(SetupFiles, AWrittenSetReadsBack) {
  SetupSet a = Named();
  ASSERT_TRUE(SetupSetWrite("dundas", &a));
  SetupSet b{};
  UserFileDamage d;
  SetupSetRead("zorvo", "dundas", &b, &d);
  // Comparing the whole struct also covers what follows the terminator in each name, not just the
  // visible text.
  EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
  EXPECT_FALSE(d.damaged);
  EXPECT_FALSE(std::filesystem::exists(NewPlace("dundas") + ".bad"));
}

TEST_F(SetupFiles, BadSetsAreReplacedByDefaults) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  SetupSet good = Named();
  SetupSet bad_size = good, bad_version = good;
  // Each of these two copies spoils one header field and keeps the right length, so the length
  // check passes and the check of that field has to catch it.
  bad_size.size = 1700;
  bad_version.version = 2;
  std::string b = Bytes(good);
  const Case cases[] = {
      {"1707 bytes", b.substr(0, 1707), "Bad setup set size: 1707"},
      {"1709 bytes", b + "x", "Bad setup set size: 1709"},
      {"empty", "", "Bad setup set size: 0"},
      {"size field", Bytes(bad_size), "Wrong setup size or old format"},
      {"version field", Bytes(bad_version), "Wrong setup set version: 2 (expecting 1)"},
  };
  for (const Case& c : cases) {
    Put(NewPlaceGame(), c.bytes);
    // Zeroed before each read, so the version 1 expected below can only have been filled in by the
    // reader.
    SetupSet got{};
    UserFileDamage d;
    SetupSetRead("zorvo", "dundas", &got, &d);
    // The player's eight setups are kept beside before anything writes over them.
    EXPECT_TRUE(d.damaged && d.kept) << c.what;
    // The same .bad name serves every case, so a later damaged set has to replace the copy kept
    // from the one before.
    EXPECT_TRUE(ztest::ReadFile(NewPlace("dundas") + ".bad") == c.bytes) << c.what;
    EXPECT_EQ(got.version, 1) << c.what;
    // The planted sets have current 5, except the empty one; 0 shows that nothing of a refused
    // file is carried over.
    EXPECT_EQ(got.current, 0) << c.what;
    EXPECT_STRNE(got.slot[0].name, "slot 0") << c.what;
    EXPECT_NE(Log().find(c.message), std::string::npos) << c.what;
    EXPECT_NE(Log().find("using defaults"), std::string::npos) << c.what;
  }
}

// With a good header the slots are judged one by one. Slot 2 fails by its version and slot 4 by
// its size; both become defaults while their neighbours and the current index survive. The file as
// a whole still counts as damaged and is copied to .bad unchanged.
TEST_F(SetupFiles, ABadSlotIsReplacedAndTheRestKept) {
  SetupSet s = Named();
  s.slot[2].version = 2;
  s.slot[4].size = 100;
  Put(NewPlaceGame(), Bytes(s));
  SetupSet got{};
  UserFileDamage d;
  SetupSetRead("zorvo", "dundas", &got, &d);
  EXPECT_TRUE(d.damaged && d.kept);
  EXPECT_TRUE(ztest::ReadFile(NewPlace("dundas") + ".bad") == Bytes(s));
  EXPECT_STREQ(got.slot[1].name, "slot 1");
  EXPECT_STREQ(got.slot[7].name, "slot 7");
  EXPECT_STRNE(got.slot[2].name, "slot 2");
  EXPECT_EQ(got.slot[2].version, 1);
  EXPECT_EQ(got.slot[4].size, 212);
  // The message gives version and size together, each as found against wanted, so the size pair
  // 212 != 212 appears even though only the version is wrong. The leading 2 is the slot's index,
  // counted from 0.
  EXPECT_NE(Log().find("2: Wrong CarSetup version (2 != 1 || 212 != 212)"), std::string::npos);
  EXPECT_EQ(got.current, 5);
}

// These slots have the right version and size, so they are not replaced; the single values are
// corrected instead.
TEST_F(SetupFiles, HostileValuesAreKeptInRange) {
  SetupSet s = Named();
  s.current = 9;  // would make the save target lie outside the set
  s.slot[1].wheel_lock = 40.0f;
  s.slot[1].gear_ratio[5] = 0.0f;
  // A NaN fails every ordered comparison, so a clamp written only as "below the minimum, above the
  // maximum" would let it through.
  s.slot[1].final_drive = NAN;
  // Fills the array to its last byte and leaves no terminator. The reader has to cut the name to
  // 63 characters, or strlen below would run on into the next field.
  memset(s.slot[3].name, 'x', sizeof s.slot[3].name);
  Put(NewPlaceGame(), Bytes(s));
  SetupSet got{};
  // The damage report is optional; this call leaves it out.
  SetupSetRead("zorvo", "dundas", &got);
  EXPECT_EQ(got.current, 0);
  EXPECT_FLOAT_EQ(got.slot[1].wheel_lock, 1.0f);
  EXPECT_GE(got.slot[1].gear_ratio[5], 0.1f);
  EXPECT_TRUE(std::isfinite(got.slot[1].final_drive));
  EXPECT_EQ(strlen(got.slot[3].name), 63u);
}

// The old place is one file per car in the user folder, with no track in its name. It is looked at
// when the track has no set of its own, and an import is not reported as damage.
TEST_F(SetupFiles, AnOldSetIsImportedAndWrittenToTheNewPlace) {
  SetupSet s = Named();
  char old[1024];
  snprintf(old, sizeof old, "%szorvo.set", ResourceUserFolder());
  Put(old, Bytes(s));
  SetupSet got{};
  UserFileDamage d;
  SetupSetRead("zorvo", "dundas", &got, &d);
  EXPECT_FALSE(d.damaged);
  EXPECT_NE(Log().find("Importing old setups..."), std::string::npos);
  EXPECT_STREQ(got.slot[5].name, "slot 5");
  ASSERT_TRUE(SetupSetWrite("dundas", &got));
  // Importing and writing again changes no byte: the new file equals the planted old one.
  EXPECT_TRUE(ztest::ReadFile(NewPlace("dundas")) == Bytes(s));
  EXPECT_TRUE(ztest::ReadFile(Host(old)) == Bytes(s));  // the old file stays
}

// A pipe, a folder or a link loop at the track's set: defaults at once (a
// pipe is never waited on), told as a damaged set that could not be kept,
// the thing left as it is, and no older set imported over it.
TEST_F(SetupFiles, WhatIsNotAFileAtTheSetsNameIsDamagedAndLeftAlone) {
  char old[1024];
  snprintf(old, sizeof old, "%szorvo.set", ResourceUserFolder());
  // A good old set is planted so that a wrong import would show: its slot 5 is named "slot 5",
  // which the check below must not find.
  Put(old, Bytes(Named()));
  const std::string set = NewPlace("dundas");
  ztest::FifoRescue rescue(std::filesystem::path(Host(old)).parent_path().string());
  for (ztest::Special kind : ztest::kSpecials) {
    SCOPED_TRACE(ztest::SpecialName(kind));
    ASSERT_TRUE(ztest::PlaceSpecial(set, kind));
    SetupSet got{};
    UserFileDamage d;
    SetupSetRead("zorvo", "dundas", &got, &d);
    EXPECT_TRUE(d.damaged);
    EXPECT_FALSE(d.kept);
    EXPECT_STRNE(got.slot[5].name, "slot 5");
    EXPECT_TRUE(ztest::SpecialIntact(set, kind));
    // symlink_status looks at the name itself without following it, so even a broken or looping
    // link called .bad would be found.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(set + ".bad")));
  }
  // The last kind placed is still there, and remove_all takes a folder as well as a single entry.
  std::filesystem::remove_all(set);
}

TEST_F(SetupFiles, NoSetAnywhereGivesDefaults) {
  SetupSet got{};
  SetupSetRead("zorvo", "dundas", &got);
  EXPECT_NE(Log().find("Can't open"), std::string::npos);
  // The struct was zeroed, so a correct size shows that the defaults were written into it.
  EXPECT_EQ(got.size, SETUP_SET_SIZE);
}

TEST_F(SetupFiles, TrackNamesThatAreNotPlainAreRefused) {
  char p[256];
  // The track name becomes part of a file path, so separators of either kind, a drive colon and an
  // empty name are refused.
  for (const char* t : {"../x", "a/b", "a\\b", "c:x", ""}) EXPECT_FALSE(SetupSetPath(p, sizeof p, t)) << t;
  // Two dots in a row are refused anywhere in a setup name, even in "x..y". A single dot, as in
  // "Dry 2.5", is allowed, and so is an empty name, unlike for a track.
  for (const char* n : {"a/b", "a\\b", "..", "x..y", "c:"}) EXPECT_FALSE(SetupNameIsAcceptable(n)) << n;
  for (const char* n : {"Wet", "", "Dry 2.5"}) EXPECT_TRUE(SetupNameIsAcceptable(n)) << n;
}

// ---- The sheet ------------------------------------------------------------

// Tags in order, with the text between them; fails on an unbalanced tag.
struct Html {
  std::vector<std::string> cells;  // texts of the TD elements
  // Empty when the text parsed cleanly. A stray > is noted and parsing goes on, so a later error
  // can replace it.
  std::string error;
};

// Keeps a stack of open tags that each closing tag must match. No tag counts as self-closing, so a
// lone BR would be reported as unclosed. Entities are not decoded: a cell holding &lt; is returned
// with those four characters.
Html ParseHtml(const std::string& text) {
  Html out;
  std::vector<std::string> open;
  std::string cell;
  bool in_td = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '<') {
      if (text[i] == '>') out.error = "stray >";
      // Line ends inside a cell are dropped, so a cell's text compares equal however the sheet
      // breaks its lines.
      if (in_td && text[i] != '\r' && text[i] != '\n') cell += text[i];
      i++;
      continue;
    }
    size_t end = text.find('>', i);
    if (end == std::string::npos) {
      out.error = "unterminated tag";
      break;
    }
    std::string tag = text.substr(i + 1, end - i - 1);
    i = end + 1;
    bool closing = !tag.empty() && tag[0] == '/';
    // The name runs to the first space, after the slash if there is one: "TD ALIGN=CENTER" and
    // "/TD" both give "TD".
    std::string name = tag.substr(
        closing ? 1 : 0, tag.find(' ') == std::string::npos ? std::string::npos : tag.find(' ') - (closing ? 1 : 0));
    if (!closing) {
      open.push_back(name);
      if (name == "TD") in_td = true, cell.clear();
      continue;
    }
    if (open.empty() || open.back() != name) {
      out.error = "unbalanced </" + name + ">";
      break;
    }
    open.pop_back();
    if (name == "TD") {
      out.cells.push_back(cell);
      in_td = false;
    }
  }
  // Stopping at an error usually leaves tags open, so this is reported only when nothing else went
  // wrong.
  if (out.error.empty() && !open.empty()) out.error = "unclosed <" + open.back() + ">";
  return out;
}

TEST_F(SetupFiles, TheSheetParsesBackWithItsValuesAndEscapesTheName) {
  CarFile f{};
  ASSERT_TRUE(CarFileLoad(&f, "zorvo.cf", nullptr, 0));
  struct Case {
    float bias;
    const char* shown;
  };
  // The bias is shown as its distance from one half in percent with the letter of the end: 0.4 is
  // 10 below, "10F", and 0.6 is 10 above, "10R". An even split counts as R.
  for (Case c : {Case{0.4f, "10F"}, Case{0.6f, "10R"}, Case{0.5f, "0R"}}) {
    CarSetup s;
    CarFileGenericSetup(&s);
    s.brake_bias = c.bias;
    s.spring[0] = 0.25f;
    s.gear_ratio[3] = 1.27f;
    snprintf(s.name, sizeof s.name, "Fast <b>&</b> \"dry\"");
    ASSERT_TRUE(SetupSheetWrite("dundas", s, f));
    char p[1024];
    ASSERT_TRUE(SetupSheetPath(p, sizeof p, "dundas"));
    std::string text = ztest::ReadFile(Host(p));
    Html h = ParseHtml(text);
    EXPECT_EQ(h.error, "") << text;
    EXPECT_NE(text.find("Fast &lt;b&gt;&amp;&lt;/b&gt;"), std::string::npos) << text;
    // The sheet's own tags are in capitals, so a lower-case b tag could only come from the setup's
    // name left unescaped.
    EXPECT_EQ(text.find("<b>"), std::string::npos);
    // Returns the cell that follows the first cell with this label. A missing label gives
    // "(none)", which makes the comparison fail with a readable text.
    auto after = [&](const std::string& label) {
      for (size_t i = 0; i + 1 < h.cells.size(); i++)
        if (h.cells[i] == label) return h.cells[i + 1];
      return std::string("(none)");
    };
    EXPECT_EQ(after("Brake bias"), c.shown);
    EXPECT_EQ(after("Springs"), "25");
    EXPECT_EQ(after("Gearbox"), "2.66");
    EXPECT_NE(text.find("<TD ALIGN=CENTER>1.27</TD>"), std::string::npos);
    EXPECT_NE(text.find("\r\n"), std::string::npos);
  }
}

TEST_F(SetupFiles, EveryPlaceShowsASettingAsThePagesDo) {
  // The pages' number displays, the file page and the sheet: one rounding
  // rule, and no "-0.0".
  struct Case {
    float v, scale, offset;
    int decimals;
    // Null where the product lies about on a rounding tie, such as 0.485 x 100. There the two
    // displays only have to agree with each other.
    const char* want;
  } cases[] = {
      {0.729f, 100.0f, 0.0f, 0, "73"}, {0.725f, 100.0f, 0.0f, 0, nullptr}, {0.485f, 100.0f, 0.0f, 0, nullptr},
      {0.5f, 2.0f, -1.0f, 1, "0.0"},   {0.49f, 2.0f, -1.0f, 1, "0.0"},     {0.4f, 2.0f, -1.0f, 1, "-0.2"},
      {0.0f, 0.5f, -0.04f, 1, "0.0"},  {0.3f, 3.0f, 1.0f, 2, "1.90"},
  };
  // 0.49 x 2 - 1 is -0.02, which printf alone would print as "-0.0" with one decimal; the sign has
  // to go. 0.4 x 2 - 1 is -0.2 and keeps its sign.
  for (const Case& c : cases) {
    // The display takes a pointer to a non-const float and the case is const, so it gets a local
    // copy that lives as long as the display.
    float v = c.v;
    FloatDisplay shown(0, 0, &v, c.scale, c.offset,
                       c.decimals == 0   ? "%1.0f"
                       : c.decimals == 1 ? "%1.1f"
                                         : "%1.2f",
                       12, false);
    char mine[32];
    GarageNumber(mine, sizeof mine, c.v, c.scale, c.offset, c.decimals);
    EXPECT_STREQ(mine, shown.GetText()) << c.v << " x " << c.scale;
    if (c.want) {
      EXPECT_STREQ(mine, c.want) << c.v << " x " << c.scale;
    }
  }
  // The sheet: springs of 0.729 read 73, a toe that rounds to nothing 0.0.
  CarFile f{};
  ASSERT_TRUE(CarFileLoad(&f, "zorvo.cf", nullptr, 0));
  CarSetup s;
  CarFileGenericSetup(&s);
  s.spring[0] = 0.729f;
  // Sets the ends of the toe range, so the setting 0.49 means -0.5 + 0.49 x 1.0 = -0.01, which has
  // to round to an unsigned zero.
  f.susp0[10] = -0.5f, f.susp1[10] = 0.5f;
  s.toe_in[0] = 0.49f;  // -0.01 degrees
  ASSERT_TRUE(SetupSheetWrite("dundas", s, f));
  char p[1024];
  ASSERT_TRUE(SetupSheetPath(p, sizeof p, "dundas"));
  std::string text = ztest::ReadFile(Host(p));
  Html h = ParseHtml(text);
  auto after = [&](const std::string& label) {
    for (size_t i = 0; i + 1 < h.cells.size(); i++)
      if (h.cells[i] == label) return h.cells[i + 1];
    return std::string("(none)");
  };
  EXPECT_EQ(after("Springs"), "73");
  EXPECT_EQ(after("Toe-in"), "0.0") << text;
  EXPECT_EQ(text.find("-0.0"), std::string::npos) << text;
  // Searching backwards from position 0 can only match at the very start, so this tests a prefix.
  EXPECT_EQ(text.rfind("<HTML><HEAD><TITLE>", 0), 0u) << text;
}

}  // namespace
}  // namespace uitest
