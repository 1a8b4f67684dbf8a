// Career save files, seasons, ranking and awards.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "career/careermenu.h"
#include "career/careerscreens.h"
#include "career_fixture.h"
#include "race/racelists.h"
#include "useful/file.h"
#include "useful/resource.h"
#include "useful/strcase.h"

namespace careertest {
namespace {

using CareerFiles = CareerTest;

// The shared valid record for the file tests. Fields across the whole struct get distinctive
// values, down to a reserved byte, so a round trip that drops or shifts part of it shows up in the
// whole-record compares. Keep it valid: the refusal cases each break one thing in it and expect
// that one reason.
CareerInfo SampleRecord() {
  CareerInfo r;
  CareerNewRecord(&r, "Jo Racer", 2, true);
  r.funds = 12345;
  r.level = 1;
  r.event = 3;
  r.week = 3;
  r.upgrades[4] = 1;
  r.qualify_info.qualified = 1;
  // Grid and times are filled together: the grid runs 7, 6, ... 0, a permutation of the eight
  // drivers, and the times run from 80 to 87. Because qualified is 1, the parser checks this grid,
  // which the bad-grid cases depend on.
  for (int g = 0; g < 8; ++g) r.qualify_info.grid[g] = 7 - g, r.qualify_info.times[g] = 80.0f + g;
  r.standings[7].results[0] = 1;
  r.awards[0][0] = AWARD_FIRST;
  r.awards[0][1] = AWARD_PROMOTED;
  r.reserved[10] = 0x77;
  return r;
}

// The expected checksum: a plain sum of all bytes of the unscrambled record, any padding included,
// wrapping at 32 bits. It is worked out here separately, so the image test doesn't rely on the
// code under test for the answer.
uint32_t Sum(const CareerInfo& r) {
  uint32_t s = 0;
  for (size_t i = 0; i < sizeof r; ++i) s += ((const uint8_t*)&r)[i];
  return s;
}

// An image whose checksum is recomputed after the change: only the field
// checks can refuse it.
std::string Forged(const std::function<void(CareerInfo&)>& change) {
  // Each call starts from a fresh sample, so changes from one case can't leak into another.
  CareerInfo r = SampleRecord();
  change(r);
  return CareerFileImage(r);
}

TEST_F(CareerFiles, ImageHoldsTheHeaderAndTheScrambledRecord) {
  CareerInfo r = SampleRecord();
  std::string img = CareerFileImage(r);
  // 16 header bytes plus the 1652-byte record make 1668. A change to the size of CareerInfo breaks
  // this and the length check below, a sign that existing saves would no longer match.
  ASSERT_EQ(img.size(), 1668u);
  EXPECT_EQ(img.substr(0, 4), "FNIC");
  // After the four tag bytes come three 32-bit values: version at offset 4, payload length at 8
  // and checksum at 12. The payload starts at 16.
  uint32_t v[3];
  memcpy(v, img.data() + 4, 12);
  EXPECT_EQ(v[0], 2u);
  EXPECT_EQ(v[1], 1652u);
  EXPECT_EQ(v[2], Sum(r));
  for (int i = 0; i < 1652; ++i)
    ASSERT_EQ((uint8_t)img[16 + i], (uint8_t)(((const uint8_t*)&r)[i] ^ CAREER_SCRAMBLE)) << i;
  CareerInfo back;
  std::string err;
  ASSERT_TRUE(CareerParseFile(img.data(), img.size(), &back, &err)) << err;
  EXPECT_EQ(memcmp(&back, &r, sizeof r), 0);
}

TEST_F(CareerFiles, DamagedAndForgedImagesAreRefusedWithTheirReason) {
  std::string good = CareerFileImage(SampleRecord());
  // Flipping the lowest bit moves a byte by exactly one, so a byte sum must differ. On a payload
  // byte the scrambling doesn't hide this, since XOR with a constant carries the flipped bit
  // through to the decoded byte.
  auto flip = [&](size_t at) {
    std::string s = good;
    s[at] = (char)(s[at] ^ 1);
    return s;
  };
  // Overwrites one header field and leaves the rest intact. The checksum covers the record alone,
  // so these cases must be caught by the tag, version and length checks themselves.
  auto with_u32 = [&](size_t at, uint32_t v) {
    std::string s = good;
    memcpy(&s[at], &v, 4);
    return s;
  };
  struct Case {
    const char* what;
    std::string image;
    const char* reason;
  } cases[] = {
      {"empty", "", "Can't read career header"},
      {"short header", good.substr(0, 15), "Can't read career header"},
      {"wrong tag", with_u32(0, 0x43494E47), "Bad or corrupt career file"},
      {"version 1", with_u32(4, 1), "Bad or corrupt career file"},
      {"length 1651", with_u32(8, 1651), "Bad or corrupt career file"},
      {"truncated payload", good.substr(0, 1000), "Bad or corrupt career file"},
      {"one byte too many", good + "x", "Bad or corrupt career file"},
      {"payload byte changed", flip(16 + 30), "checksum fails"},
      {"checksum changed", flip(12), "checksum fails"},
      {"class 4", Forged([](CareerInfo& r) { r.level = 4; }), "Bad or corrupt career file: bad class"},
      {"class -1", Forged([](CareerInfo& r) { r.level = -1; }), "Bad or corrupt career file: bad class"},
      {"event 32", Forged([](CareerInfo& r) { r.event = 32; }), "Bad or corrupt career file: bad event"},
      {"grid index 8", Forged([](CareerInfo& r) { r.qualify_info.grid[2] = 8; }),
       "Bad or corrupt career file: grid not a permutation"},
      {"grid twice the same driver", Forged([](CareerInfo& r) { r.qualify_info.grid[2] = r.qualify_info.grid[3]; }),
       "Bad or corrupt career file: grid not a permutation"},
      {"qualifying time NaN", Forged([](CareerInfo& r) { r.qualify_info.times[1] = NAN; }),
       "Bad or corrupt career file: bad qualifying time"},
      {"result 9", Forged([](CareerInfo& r) { r.standings[2].results[5] = 9; }),
       "Bad or corrupt career file: bad result"},
      {"places not a permutation", Forged([](CareerInfo& r) { r.standings[0].place = r.standings[1].place; }),
       "Bad or corrupt career file: places not a permutation"},
      {"negative funds", Forged([](CareerInfo& r) { r.funds = -1; }), "Bad or corrupt career file: negative count"},
      {"name without its end", Forged([](CareerInfo& r) { memset(r.name, 'A', sizeof r.name); }),
       "Bad or corrupt career file: bad name"},
      {"empty name", Forged([](CareerInfo& r) { r.name[0] = 0; }), "Bad or corrupt career file: bad name"},
      {"realism 3", Forged([](CareerInfo& r) { r.realism = 3; }), "Bad or corrupt career file: bad realism or damage"},
      {"upgrade flag 2", Forged([](CareerInfo& r) { r.upgrades[9] = 2; }),
       "Bad or corrupt career file: bad upgrade flag"},
      {"award 6", Forged([](CareerInfo& r) { r.awards[3][7] = 6; }), "Bad or corrupt career file: bad award"},
  };
  // The exact reason is compared, not just the refusal, so a case can't pass because some other
  // check happened to reject its image first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CareerInfo out;
    // A known fill pattern makes any partial write visible: a parser that decoded straight into
    // the output before finishing its checks would disturb the 0x5C bytes.
    memset(&out, 0x5C, sizeof out);
    CareerInfo before = out;
    std::string err;
    EXPECT_FALSE(CareerParseFile(c.image.data(), c.image.size(), &out, &err));
    EXPECT_EQ(err, c.reason);
    EXPECT_EQ(memcmp(&out, &before, sizeof out), 0) << "the record is left alone";
  }
  // Before qualifying the grid is not checked (it is rebuilt before use).
  std::string unqualified = Forged([](CareerInfo& r) {
    // Driver 99 would be refused in a qualified record, as index 8 is above; with qualified at 0
    // the same kind of damage has to load.
    r.qualify_info.qualified = 0;
    r.qualify_info.grid[0] = 99;
  });
  CareerInfo out;
  // Passing null for the error text is allowed, at least when the parse succeeds.
  EXPECT_TRUE(CareerParseFile(unqualified.data(), unqualified.size(), &out, nullptr));
}

TEST_F(CareerFiles, SlotsOnDiskReadBackAndADamagedFileIsListedAndLeftAlone) {
  CareerInfo r = SampleRecord();
  ASSERT_TRUE(CareerWriteFile(2, r));
  CareerInfo back{};
  EXPECT_EQ(CareerReadFileStatus(2, &back), CAREER_FILE_OK);
  EXPECT_EQ(memcmp(&back, &r, sizeof r), 0);
  EXPECT_EQ(CareerReadFileStatus(3, &back), CAREER_FILE_MISSING);
  // A damaged save: refused, shown as damaged, and its bytes stay as they were.
  std::string bad = CareerFileImage(r);
  // Offset 100 lies past the 16-byte header, at byte 84 of the record. The header stays valid and
  // the byte sum shifts by 16, so it is the checksum that gives the damage away.
  bad[100] = (char)(bad[100] ^ 0x10);
  WriteBytes(5, bad);
  // The listing has to come after both files are on disk, because the slot checks below expect it
  // to have seen them. Slot 0 was not written and stands for the missing case.
  CareerListSlots();
  EXPECT_EQ(CareerSlotStatus(2), CAREER_FILE_OK);
  EXPECT_STREQ(CareerSlotRecord(2).name, "Jo Racer");
  EXPECT_EQ(CareerSlotStatus(5), CAREER_FILE_DAMAGED);
  EXPECT_EQ(CareerSlotRecord(5).name[0], 0);
  EXPECT_EQ(CareerSlotStatus(0), CAREER_FILE_MISSING);
  EXPECT_EQ(SaveBytes(5), bad);
  // A new write replaces the whole file, never leaving a mix.
  r.funds = 1;
  ASSERT_TRUE(CareerWriteFile(2, r));
  EXPECT_EQ(SaveBytes(2), CareerFileImage(r));
}

TEST_F(CareerFiles, AFailedWriteIsReportedAndKeepsTheSavedCopy) {
  // The career folder's place is taken by a file: nothing can be written.
  char host[1024];
  std::string dir = std::string(ResourceUserFolder()) + "career";
  ASSERT_TRUE(FileHostPath(dir.c_str(), host, sizeof host));
  FILE* f = fopen(host, "wb");
  ASSERT_TRUE(f);
  fclose(f);
  EXPECT_FALSE(CareerWriteFile(0, SampleRecord()));
  StartCareer();
  CareerGetInfo().funds = 500;
  // Enter on the third frame answers the dialog that the save brings up; without a key the run
  // would have nothing to end it.
  on_frame = [](int fr) {
    if (fr == 3) Char(13);
  };
  EXPECT_FALSE(RunDialog([] { return (int)::CareerSave(); }) == uitest::kStuck);
  EXPECT_TRUE(CareerUnsaved()) << "leaving still asks to save";
  // The 500 is in the live record only: a failed write must not update the saved copy, or the
  // change would count as saved and be lost on leaving.
  EXPECT_EQ(CareerSavedCopy().funds, 0);
}

TEST_F(CareerFiles, AWriterKilledInTheMiddleOfASaveLeavesTheOldSave) {
  CareerInfo old_rec = SampleRecord();
  ASSERT_TRUE(CareerWriteFile(1, old_rec));
  CareerInfo new_rec = old_rec;
  new_rec.funds = 999;
  // The child may write fewer bytes than a save holds: it dies part-way.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The default action of this signal ends the process. If it were inherited as ignored, the
    // write would merely return an error and the child would live on.
    signal(SIGXFSZ, SIG_DFL);
    // The limit of 1000 bytes is below the 1668 of a full save, so the child dies with part of the
    // data written.
    rlimit lim = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &lim);
    CareerWriteFile(1, new_rec);
    // Reached only if the write did not kill the child. Leaving with _exit skips the test
    // framework's cleanup in the forked copy, and the normal exit then fails the signal check in
    // the parent.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  CareerInfo back;
  ASSERT_EQ(CareerReadFileStatus(1, &back), CAREER_FILE_OK);
  // The save still holds the old funds of 12345, not 999 and not a mixture, so a save has to be
  // built aside and put in place once complete.
  EXPECT_EQ(memcmp(&back, &old_rec, sizeof back), 0);
  // The next save goes through whole.
  ASSERT_TRUE(CareerWriteFile(1, new_rec));
  ASSERT_TRUE(CareerReadFile(1, &back));
  EXPECT_EQ(back.funds, 999);
}

TEST_F(CareerFiles, RankingSortsByPointsThenNameWithoutCaseAndAlwaysGivesAPermutation) {
  StartCareer("alpha");
  CareerInfo& c = CareerGetInfo();
  // Every driver on equal points: names decide, case ignored.
  CareerRankStandings();
  // Turns the table round: standings are indexed by driver and hold a place, while order is
  // indexed by place and holds a name. Neighbours can then be compared directly.
  std::vector<std::string> order(8);
  for (int d = 0; d < 8; ++d) order[(size_t)c.standings[d].place] = CareerDriverName(d);
  for (size_t k = 1; k < order.size(); ++k) EXPECT_LE(StrCaseCmp(order[k - 1].c_str(), order[k].c_str()), 0) << k;
  // Driver 3 gets 50 points, driver 7 gets 40 and the rest none, so points must override the name
  // order found above. The six drivers still tied must also receive separate places.
  for (int d = 0; d < 8; ++d) c.standings[d].points = d == 3 ? 50 : d == 7 ? 40 : 0;
  CareerRankStandings();
  EXPECT_EQ(c.standings[3].place, 0);
  EXPECT_EQ(c.standings[7].place, 1);
  bool seen[8] = {};
  for (int d = 0; d < 8; ++d) seen[c.standings[d].place] = true;
  for (bool s : seen) EXPECT_TRUE(s);
}

TEST_F(CareerFiles, TheNinthAwardOfAClassDropsTheOldest) {
  StartCareer();
  CareerInfo& c = CareerGetInfo();
  for (int i = 0; i < 9; ++i) CareerAddAward(i % 4 + 1);
  // The calls add 1, 2, 3, 4, 1, 2, 3, 4, 1. The row holds eight, so the first 1 falls out and the
  // others move down one, with the newest last.
  const int want[8] = {2, 3, 4, 1, 2, 3, 4, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c.awards[0][i], want[i]) << i;
  // The overflow must not spill into the next class's row.
  EXPECT_EQ(c.awards[1][0], 0);
}

TEST_F(CareerFiles, SeasonsAreCheckedAndTheSampleSeasonsLoad) {
  for (int level = 0; level < CLASS_MAX; ++level) {
    CareerReset(0);
    CareerLoadSeason(level);
    ASSERT_TRUE(CareerGetSeason());
    EXPECT_GE(CareerGetSeason()->num_events, 1);
    EXPECT_EQ(CareerGetInfo().level, level);
  }
  // A minimal valid season of two events, with zero prizes. It has to parse first, so that each
  // refusal below can be put down to its single change.
  SeasonInfo s{};
  s.num_events = 2;
  for (int i = 0; i < 2; ++i) {
    strcpy(s.events[i].track, "uptown");
    s.events[i].laps = 3;
  }
  std::string ok = SeasonPayload(s);
  SeasonInfo out;
  std::string err;
  ASSERT_TRUE(SeasonParse(ok.data(), ok.size(), &out, &err)) << err;
  // The changes work on raw payload bytes: the event count is at offset 0, and the first event has
  // its track name at 36, laps at 56 and first prize at 60. A change in the layout means updating
  // these offsets.
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
  } cases[] = {
      {"no events", [](std::string& p) { memset(&p[0], 0, 4); }},
      {"33 events", [](std::string& p) { p[0] = 33; }},
      {"shorter than its events", [](std::string& p) { p.resize(p.size() - 1); }},
      {"header only", [](std::string& p) { p.resize(20); }},
      {"unknown track", [](std::string& p) { memcpy(&p[36], "nowhere", 8); }},
      {"test track", [](std::string& p) { memcpy(&p[36], "hell\0", 5); }},
      {"track without its end", [](std::string& p) { memset(&p[36], 'a', 16); }},
      {"no laps", [](std::string& p) { memset(&p[36 + 20], 0, 4); }},
      {"negative prize", [](std::string& p) { memset(&p[36 + 24], 0xFF, 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages its own copy, since some of them also shorten the string.
    std::string p = ok;
    c.change(p);
    EXPECT_FALSE(SeasonParse(p.data(), p.size(), &out, &err));
  }
}

TEST_F(CareerFiles, MemoTextsAreNeverUsedAsFormatsUnlessTheyHoldOneInteger) {
  struct Case {
    const char* format;
    const char* want;
  } cases[] = {
      {"Race prize, finished %d", "Race prize, finished 3"},
      {"100%% for place %i", "100% for place 3"},
      {"Prize %s", "Prize %s"},
      {"%d and %d", "%d and %d"},
      {"%n%d", "%n%d"},
      {"no number", "no number"},
  };
  for (const Case& c : cases) {
    char out[64];
    // The one argument is the integer 3, so a format is applied only if it asks for exactly one
    // integer. A %% takes no argument and doesn't count, while %s, %n or a second %d would read an
    // argument that isn't there, so those texts come back unchanged.
    CareerFormatMemo(out, sizeof out, c.format, 3);
    EXPECT_STREQ(out, c.want) << c.format;
  }
}

}  // namespace
}  // namespace careertest
