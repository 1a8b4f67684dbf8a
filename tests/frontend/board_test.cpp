// The score file as the board reads it, the board screen, and the single-race
// car list and test-drive record.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fe_fixture.h"
#include "frontend/board.h"
#include "frontend/frontend_api.h"
#include "frontend/raceflow_local.h"
#include "race/racesetup.h"
#include "race/worlddata.h"
#include "special_files.h"
#include "useful/file.h"
#include "useful/lang.h"
#include "useful/options.h"

namespace fetest {
namespace {

using Board = FrontTest;
using Flows = FrontTest;

// The eight-byte header holds the file size and then the version as two 32-bit numbers. All that
// follows is zero, which the board reads as no records.
std::vector<uint8_t> EmptyScores() {
  std::vector<uint8_t> b(SCORE_FILE_SIZE, 0);
  int32_t head[2] = {SCORE_FILE_SIZE, SCORE_FILE_VERSION};
  memcpy(b.data(), head, sizeof head);
  return b;
}

// At most 13 bytes of the name are copied and no terminator is added; a shorter name ends in the
// zeros the record starts with.
ScoreRecord Rec(float race_time, const char* driver) {
  ScoreRecord r{};
  r.flags = SCORE_LIVE;
  r.race_time = race_time;
  r.time = 61.5f;
  r.speed = 50.0f;
  r.day = 3, r.month = 4, r.year = 2024;
  memcpy(r.driver_name, driver, strnlen(driver, 13));
  return r;
}

// Copies raw bytes, so the offset needs no alignment. Nothing checks the range: the offset must
// leave room for a whole record inside the buffer.
void Put(std::vector<uint8_t>* b, size_t off, const ScoreRecord& r) { memcpy(b->data() + off, &r, sizeof r); }

// Blocks follow the 8-byte header: three realism levels driven forwards, then the same three
// reversed. Realism 2 reversed is block 2 + 3 = 5, so it starts at 8 + 5 * SCORE_BLOCK_SIZE.
size_t Block(int realism, bool reversed) { return 8 + (size_t)(realism + (reversed ? 3 : 0)) * SCORE_BLOCK_SIZE; }
// A block opens with two single records of 72 bytes (144 in all), followed by a table of ten
// 72-byte slots (720) for each race type. Slot 9 of race type 0 thus starts 144 + 648 = 792 bytes
// into its block.
size_t Slot(int realism, bool reversed, int race_type, int slot) {
  return Block(realism, reversed) + 144 + (size_t)race_type * 720 + (size_t)slot * 72;
}

// Through the file module: the user folder is a path of the game's own form.
void Write(const std::string& path, const std::vector<uint8_t>& b) {
  // A failed assertion leaves only this helper; the test that called it runs on with the failure
  // recorded.
  ASSERT_TRUE(FileSaveAtomic(path.c_str(), b.data(), b.size()));
}

// A file that can't be opened gives an empty vector, the same as a file of no bytes. The
// missing-file case below relies on this when it compares the result with its own empty bytes.
std::vector<uint8_t> Read(const std::string& path) {
  file_id f = FileOpenRead(path.c_str());
  if (f == FILEID_INVALID) return {};
  std::vector<uint8_t> b(FileSize(f));
  if (!b.empty()) {
    EXPECT_TRUE(FileReadUser(f, b.data(), (unsigned)b.size()));
  }
  FileClose(&f);
  return b;
}

// Slots are filled from the end, best time in slot 9, while ScoreFileRace counts from the best:
// index 0 is slot 9 and index 2 is slot 7. Index 3 is a slot without a record and index 10 lies
// past the table; both must give null.
TEST_F(Board, ReadsTheSelectedBlockBestFirstWithNamesBounded) {
  std::vector<uint8_t> b = EmptyScores();
  Put(&b, Slot(2, true, RT_SHORT, 9), Rec(180.0f, "Best"));
  Put(&b, Slot(2, true, RT_SHORT, 8), Rec(190.0f, "Second"));
  ScoreRecord unterminated = Rec(200.0f, "Thirteenchars");
  // Fills the whole name field so that it holds no zero byte; the reader has to cut it to 12
  // characters itself.
  memset(unterminated.driver_name, 'x', sizeof unterminated.driver_name);
  Put(&b, Slot(2, true, RT_SHORT, 7), unterminated);
  // The best lap is the second of the block's two single records, hence the 72. The first stays
  // zero, which is why ScoreFileMaxSpeed gives null below.
  Put(&b, Block(2, true) + 72, Rec(0.0f, "Lapper"));
  Write(UserDir() + "uptown.sco", b);
  ScoreFile* f = ScoreFileOpen("uptown");
  ASSERT_NE(f, nullptr);
  ScoreFileSelect(f, 2, RT_SHORT, true);
  ASSERT_NE(ScoreFileRace(f, 0), nullptr);
  EXPECT_STREQ(ScoreFileRace(f, 0)->driver_name, "Best");
  EXPECT_STREQ(ScoreFileRace(f, 1)->driver_name, "Second");
  EXPECT_EQ(strlen(ScoreFileRace(f, 2)->driver_name), 12u);
  EXPECT_EQ(ScoreFileRace(f, 3), nullptr);
  EXPECT_EQ(ScoreFileRace(f, 10), nullptr);
  EXPECT_STREQ(ScoreFileBestLap(f)->driver_name, "Lapper");
  EXPECT_EQ(ScoreFileMaxSpeed(f), nullptr);
  // Another block of the same file holds nothing.
  ScoreFileSelect(f, 2, RT_SHORT, false);
  EXPECT_EQ(ScoreFileRace(f, 0), nullptr);
  ScoreFileClose(f);
}

TEST_F(Board, MissingOrDamagedFilesShowEmptyAndStayAsTheyWere) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // empty: no file
  } cases[] = {
      {"missing", {}},
      {"short", std::vector<uint8_t>(100, 7)},
      {"foreign version",
       [] {
         std::vector<uint8_t> b = EmptyScores();
         // Byte 4 is the low byte of the version, right after the four bytes of the size, so the
         // file keeps its proper length and differs in the version alone.
         b[4] = 9;
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = UserDir() + "dundas.sco";
    // Removes what the previous case left, so that a case without bytes really starts with no
    // file.
    FileDelete(path.c_str());
    if (!c.bytes.empty()) Write(path, c.bytes);
    ScoreFile* f = ScoreFileOpen("dundas");
    ASSERT_NE(f, nullptr);
    ScoreFileSelect(f, 0, 0, false);
    EXPECT_EQ(ScoreFileRace(f, 0), nullptr);
    EXPECT_EQ(ScoreFileBestLap(f), nullptr);
    ScoreFileClose(f);
    EXPECT_EQ(Read(path), c.bytes);  // only a Clear writes
  }
  // A name that is no plain track name is refused with null, unlike a missing file, which opens as
  // an empty board.
  EXPECT_EQ(ScoreFileOpen("../etc/passwd"), nullptr);
  EXPECT_EQ(ScoreFileOpen(""), nullptr);
}

// Records A and B share a block though their race types differ, so clearing with the sprint table
// selected must remove both. C is in the reversed block and must survive; the comparison covers
// every byte of the file, header included.
TEST_F(Board, ClearEmptiesOnlyTheShownBlock) {
  std::vector<uint8_t> b = EmptyScores();
  Put(&b, Slot(1, false, RT_SPRINT, 9), Rec(100.0f, "A"));
  Put(&b, Slot(1, false, RT_ENDURO, 9), Rec(900.0f, "B"));
  Put(&b, Slot(1, true, RT_SPRINT, 9), Rec(101.0f, "C"));
  std::string path = UserDir() + "kenyon.sco";
  Write(path, b);
  ScoreFile* f = ScoreFileOpen("kenyon");
  ScoreFileSelect(f, 1, RT_SPRINT, false);
  ScoreFileClearBlock(f);
  EXPECT_EQ(ScoreFileRace(f, 0), nullptr);
  ScoreFileClose(f);
  std::vector<uint8_t> after = Read(path);
  ASSERT_EQ(after.size(), (size_t)SCORE_FILE_SIZE);
  std::vector<uint8_t> want = b;
  memset(want.data() + Block(1, false), 0, SCORE_BLOCK_SIZE);
  EXPECT_EQ(after, want);
}

// Clear on a board that could not be read keeps the damaged file as ".bad"
// first; what is not a file at its name (a pipe, a folder, a link loop) is
// shown empty at once, cannot be kept and is not written over.
TEST_F(Board, ClearOnADamagedBoardKeepsItAsBadFirst) {
  const std::string path = UserDir() + "dundas.sco";
  char host[1024];
  // The game's path is turned into the host's, since the standard library calls below work on the
  // file system directly.
  ASSERT_TRUE(FileHostPath(path.c_str(), host, sizeof host));
  const std::string bad = std::string(host) + ".bad";
  const std::vector<uint8_t> damaged(100, 7);
  Write(path, damaged);
  ScoreFile* f = ScoreFileOpen("dundas");
  ScoreFileClearBlock(f);
  ScoreFileClose(f);
  EXPECT_EQ(ztest::ReadFile(bad), std::string(damaged.begin(), damaged.end()));
  EXPECT_EQ(Read(path).size(), (size_t)SCORE_FILE_SIZE);

  ztest::FifoRescue rescue(std::filesystem::path(host).parent_path().string());
  for (ztest::Special kind : ztest::kSpecials) {
    SCOPED_TRACE(ztest::SpecialName(kind));
    // Drops the copy kept by the earlier clear, so that a ".bad" found at the end of a round can
    // only come from that round.
    std::filesystem::remove_all(bad);
    ASSERT_TRUE(ztest::PlaceSpecial(host, kind));
    f = ScoreFileOpen("dundas");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ScoreFileRace(f, 0), nullptr);
    ScoreFileClearBlock(f);
    ScoreFileClose(f);
    EXPECT_TRUE(ztest::SpecialIntact(host, kind));
    // Looks at the name itself without following links, so even a link leading nowhere would count
    // as a copy.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(bad)));
  }
  std::filesystem::remove_all(host);
}

TEST_F(Board, BoardScreenOpensForKnownAndUnknownTracks) {
  std::vector<uint8_t> b = EmptyScores();
  Put(&b, Slot(0, false, RT_SHORT, 9), Rec(-1.0f, "Nofinish"));
  Write(UserDir() + "heaven.sco", b);
  for (const char* track : {"heaven", "nowhere"}) {
    // Presses Escape (27) on the third frame. Ending in under 20 frames then shows that the screen
    // was up and took the key, for a track with a score file and for one without.
    on_frame = [&](int f) {
      if (f == 3) Char(27);
    };
    RunDialog([&] {
      BoardMenu(track, 0, RT_SHORT, false, EV_RACE);
      return 0;
    });
    EXPECT_LT(frame, 20) << track;
  }
}

// The field is the computer cars plus the player, held between 1 and 16: 3 gives 4, -2 gives the
// player alone, and 40 gives 16.
TEST_F(Flows, SingleRaceCarsPutThePlayerWhereTheRosterSaysAndClampTheField) {
  OptSetString("GLOBAL", "player_name", "Me");
  OptSetInt("GLOBAL", "player_paintjob", 3);
  struct Case {
    int ai_cars, want_cars;
  } cases[] = {{3, 4}, {0, 1}, {-2, 1}, {15, 16}, {40, 16}};
  for (const Case& c : cases) {
    WorldData w;
    SetupSingleRaceCars(&w, "kestrel", c.ai_cars);
    ASSERT_EQ(w.num_cars(), c.want_cars) << c.ai_cars;
    const CarEntry& p = w.car(c.want_cars - 1);  // the doubles' roster starts the player last
    EXPECT_EQ(p.type, PLAYER_CAR);
    EXPECT_STREQ(p.car_name, "kestrel");
    EXPECT_STREQ(p.driver_name, "Me");
    // The player's paint job is stored as its bitwise complement: 3 becomes -4.
    EXPECT_EQ(p.paint, ~3);
    for (int i = 0; i < c.want_cars - 1; ++i) {
      EXPECT_EQ(w.car(i).type, AI_CAR);
      EXPECT_STREQ(w.car(i).car_name, "zorvo");
    }
  }
}

TEST_F(Flows, ATestDriveRacesThePlayersEntryAlone) {
  WorldData w;
  SetupSingleRaceCars(&w, "kestrel", 3);
  WorldData t = TestDriveRecord(w);
  EXPECT_EQ(t.num_cars(), 1);
  EXPECT_EQ(t.car(0).type, PLAYER_CAR);
  EXPECT_STREQ(t.car(0).car_name, "kestrel");
  EXPECT_EQ(w.num_cars(), 4);  // the race's own record is left alone
}

// No car view's grid number lies under another's driver name or time, the
// time is under the name, not on it, and no view's turning model (drawn over
// the texts) reaches any view's number, name or time; every view is inside
// the grid, for 8 cars and for the three rows of a bigger field.
TEST(PreRaceGrid, NumbersModelsNamesAndTimesClearOfEachOther) {
  struct Box {
    int x1, y1, x2, y2;
    // The comparisons are strict, so boxes that only share an edge don't meet: one ending at x 100
    // and one starting there are clear of each other.
    bool Meets(const Box& o) const { return x1 < o.x2 && o.x1 < x2 && y1 < o.y2 && o.y1 < y2; }
  };
  const int number_half = 9, number_h = 14;
  for (int cars : {8, 9, 16})
    for (int line : {10, 12, 14}) {
      SCOPED_TRACE(testing::Message() << cars << " cars, line " << line);
      const int side = PreRaceGridSide(cars), text_half = side / 2;
      PreRaceGridText t = PreRaceGridTextPlaces(side, side, line, number_h);
      EXPECT_GE(t.time_y - t.name_y, line);
      std::vector<Box> numbers(cars), texts(cars), models(cars), views(cars);
      for (int n = 0; n < cars; ++n) {
        int x, y;
        PreRaceGridPlace(n, &x, &y, cars);
        numbers[n] = {x + t.number_x - number_half, y + t.number_y, x + t.number_x + number_half,
                      y + t.number_y + number_h};
        // One box spans from the top of the name to the bottom of the time line, as wide as the
        // view, so the gap between the two texts counts as taken too.
        texts[n] = {x + t.name_x - text_half, y + t.name_y, x + t.name_x + text_half, y + t.time_y + line};
        models[n] = {x, y + t.model_y, x + side, y + t.model_h};
        views[n] = {x, y, x + side, y + side};
        EXPECT_GE(numbers[n].x1, x) << n;  // inside its own view
        EXPECT_LE(texts[n].y2, y + side) << n;
        EXPECT_LE(y + side, 230) << n;  // inside the grid
        EXPECT_LE(x + side, 480) << n;
      }
      for (int a = 0; a < cars; ++a)
        for (int b = 0; b < cars; ++b) {
          // These three checks include a == b, since a view's own number, model and texts must be
          // clear of each other as well. Only the view check leaves that pair out, as a view
          // always meets itself.
          EXPECT_FALSE(numbers[a].Meets(texts[b])) << "number " << a + 1 << ", texts of " << b + 1;
          EXPECT_FALSE(models[a].Meets(texts[b])) << "model " << a + 1 << ", texts of " << b + 1;
          EXPECT_FALSE(models[a].Meets(numbers[b])) << "model " << a + 1 << ", number of " << b + 1;
          if (a != b) {
            EXPECT_FALSE(views[a].Meets(views[b])) << "views " << a + 1 << " and " << b + 1;
          }
        }
    }
}

// The grid's eight views show the first eight cars; a player starting
// ninth takes the last view.
TEST(PreRaceGrid, ThePlayersCarIsAlwaysShown) {
  // With nine cars and the player at index 8, the player replaces car 7 in the last view. With the
  // player at 3, already among the first eight, car 8 is simply left out.
  const struct {
    int cars, player;
    std::vector<int> shown;
  } cases[] = {{3, 0, {0, 1, 2}},
               {8, 7, {0, 1, 2, 3, 4, 5, 6, 7}},
               {9, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
               {9, 8, {0, 1, 2, 3, 4, 5, 6, 8}},
               {9, 3, {0, 1, 2, 3, 4, 5, 6, 7}}};
  for (const auto& c : cases) {
    WorldData w;
    w.carlist.num_cars = c.cars;
    for (int i = 0; i < c.cars; ++i) w.car(i).type = i == c.player ? PLAYER_CAR : AI_CAR;
    int out[8];
    int n = PreRaceGridEntries(&w, out, 8);
    EXPECT_EQ(std::vector<int>(out, out + n), c.shown) << c.cars << " cars, player " << c.player;
  }
}

TEST_F(Flows, PreRaceInfoNamesLapsRealismAndDamage) {
  WorldData w;
  w.game_opts.laps = 1;
  w.game_opts.realism = RE_SIMULATION;
  w.game_opts.damage_on = 1;
  char text[256];
  PreRaceInfoText(&w, text, sizeof text);
  EXPECT_STREQ(text, "Race 1 lap\nRealism: Simulation\nDamage: on");
  w.game_opts.laps = 3;
  w.game_opts.damage_on = 0;
  PreRaceInfoText(&w, text, sizeof text);
  EXPECT_STREQ(text, "Race 3 laps\nRealism: Simulation\nDamage: off");
  // A test event has runs: its name, with the speed's unit, for the laps.
  w.game_opts.event_type = EV_TOZERO;
  // A lap count above one is set on purpose: the word "laps" would appear if the event were still
  // described by its laps.
  w.game_opts.laps = 20;
  PreRaceInfoText(&w, text, sizeof text);
  EXPECT_EQ(std::string(text).find("laps"), std::string::npos) << text;
  // Searching backwards from position 0 can match only at the very start, so the text must begin
  // with the event's name, a blank and the speed unit.
  EXPECT_EQ(std::string(text).rfind(std::string(GetEventTypeName(EV_TOZERO)) + " " + units_info->speed.name, 0), 0u)
      << text;
}

}  // namespace
}  // namespace fetest
