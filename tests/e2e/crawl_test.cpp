// The crawler through every screen of the real game: each part starts at
// the main menu, presses one of its entries and every widget of every screen
// that leads to, and must meet the screens listed for it. Every screen the
// sources name is in one part's list or in the list of screens a crawl
// cannot reach, with the reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "career/career.h"
#include "crawler.h"
#include "screens.h"

namespace {

namespace fs = std::filesystem;

struct Part {
  std::string test;                    // the test of this part
  std::vector<std::string> entry;      // the widgets from the main menu to where it starts
  std::vector<std::string> screens;    // what it must reach
  bool replay = false;                 // a replay in the user's folder for the file dialog to offer
  bool season_end = false;             // a saved career at its season's last event
  std::set<std::string> frames = {};   // screens looked at on consecutive presented frames
  int mode = 0;                        // the options' video mode (0: the default, 640x480)
  std::set<std::string> at_mode = {};  // screens that must be crawled at the mode's size
};

// The page size of a video mode of the options.
std::pair<int, int> ModeSize(int mode) {
  switch (mode) {
    case 1:
      return {512, 384};
    case 3:
      return {800, 600};
    case 4:
      return {1024, 768};
    default:
      return {640, 480};
  }
}

const std::vector<Part>& Parts() {
  static const std::vector<Part> parts = {
      {"Options", {"Options"}, {"main_menu", "options", "controls_tuning", "dialog"}},
      {"SingleRace", {"Single Race"}, {"main_menu", "single_race", "prerace", "high_scores", "results", "paint_kit"}},
      {"Garage", {"Single Race", "Race!", "Garage"}, {"garage", "garage_file", "garage_setup_slots"}},
      {"Career",
       {"Career"},
       {"career_chooser", "career_new", "career_menu", "career_calendar", "career_testing", "career_ranking",
        "career_results"},
       false,
       false,
       {"career_results"}},
      // The season's last race, qualified for and ended at once, by a
      // player leading by more points than a race gives: the season's
      // standings, the champion, the season prize's cheque and the
      // certificate of the promotion.
      {"SeasonEnd",
       {"Career", "Load", "Events", "Enter"},
       {"prerace", "results", "career_results", "season_champion", "career_credits", "season_certificate"},
       false,
       true,
       {"career_results", "season_champion", "career_credits", "season_certificate"}},
      {"CareerShop", {"Career", "Create", "Create", "Upgrades"}, {"shop", "shop_catalog", "paint_kit"}},
      {"Multiplayer", {"Multiplayer"}, {"main_menu", "game_browser", "net_new_game", "net_progress", "lobby"}},
      // The game browser's protocol ends on IPX in the part above, which
      // hides Find Game.
      {"NetFindGame", {"Multiplayer", "Find Game"}, {"dialog", "net_find_game"}},
      {"PaintKit", {"key=112"}, {"main_menu", "paint_kit", "paint_templates", "paint_decals", "dialog"}},
      {"Replay", {"Replay"}, {"file_dialog", "replay_player", "replay_analysis"}, true},
      // The replay of the race just run: saved rather than loaded.
      {"RaceReplay",
       {"Single Race", "Race!", "Race!", "Replay"},
       {"results", "replay_player", "replay_analysis", "file_dialog"}},
  };
  // The menus are drawn at 640x480 whatever the mode; the race, its escape
  // menu, the replay player and the windows over it at the mode's size: the
  // race replay's part at 800x600 and 1024x768 ("RaceReplay800").
  static const std::vector<Part> all = [] {
    std::vector<Part> v = parts;
    for (int mode : {3, 4})
      for (Part p : parts)
        if (p.test == "RaceReplay") {
          p.test += std::to_string(ModeSize(mode).first);
          p.mode = mode;
          p.at_mode = p.frames = {"replay_player", "replay_analysis", "file_dialog"};
          v.push_back(p);
        }
    return v;
  }();
  return all;
}

// Screens the crawl does not reach, and why.
const std::map<std::string, std::string>& Unreached() {
  static const std::map<std::string, std::string> unreached = {
      {"suspension_tune", "a developer's screen: no menu of the game opens it"},
  };
  return unreached;
}

// A career in slot 0 at the last event of its first season: the player has
// won every event so far and leads by more points than one race gives.
void WriteSeasonEndCareer(const std::string& root) {
  std::string payload = ztest::ReadFile(std::string(ZORVO_BUILD_DIR) + "/gen/seasons/season0.ssn");
  // The payload as the data builder wrote it (its tracks are checked by the
  // game, against a track table this program has not loaded).
  SeasonInfo season{};
  ASSERT_GE(payload.size(), size_t(SEASON_HEADER_SIZE));
  memcpy(&season, payload.data(), SEASON_HEADER_SIZE);
  ASSERT_TRUE(season.num_events >= 2 && season.num_events <= MAX_SEASON_EVENTS);
  ASSERT_EQ(payload.size(), size_t(SEASON_HEADER_SIZE) + sizeof(SeasonEvent) * size_t(season.num_events));
  memcpy(season.events, payload.data() + SEASON_HEADER_SIZE, sizeof(SeasonEvent) * size_t(season.num_events));
  std::string why;
  CareerInfo c{};
  snprintf(c.name, sizeof c.name, "Crawler");
  c.realism = 1;
  c.damage_on = 1;
  c.upgrades[0] = 1;
  c.level = CLASS_AMATEUR;
  c.event = c.week = season.num_events - 1;
  // The first event: the player first, driver d in place d + 2; then the
  // player alone finished.
  c.standings[CAREER_PLAYER].place = 0;
  for (int d = 0; d < CAREER_PLAYER; d++) {
    c.standings[d].place = d + 1;
    c.standings[d].results[0] = d + 2;
    c.standings[d].points = season.events[0].points[d + 1];
  }
  for (int e = 0; e < c.event; e++) {
    c.standings[CAREER_PLAYER].results[e] = 1;
    c.standings[CAREER_PLAYER].points += season.events[e].points[0];
    c.funds += season.events[e].prize[0];
  }
  int best_rival = c.standings[0].points, most = 0;
  for (int k = 0; k < 8; k++) most = std::max(most, int(season.events[c.event].points[k]));
  ASSERT_GT(c.standings[CAREER_PLAYER].points, best_rival + most) << "the player must stay ahead whatever the race";
  ASSERT_TRUE(CareerInfoValid(c, &why)) << why;
  fs::create_directories(root + "/Config/career");
  ztest::WriteFile(root + "/Config/career/career0.dat", CareerFileImage(c));
}

const Part& PartOf(const std::string& test) {
  for (const Part& p : Parts())
    if (test == p.test) return p;
  static Part none{"", {}, {}};
  return none;
}

class Crawl : public e2e::Screen, public ::testing::WithParamInterface<std::string> {
 protected:
  void Run(const std::string& test,
           const std::vector<std::tuple<std::string, std::string, std::string>>& exclusions = {}) {
    const Part& part = PartOf(test);
    ASSERT_FALSE(part.entry.empty()) << "no part " << test;
    e2e::Game game(x_, "crawl-" + test);
    if (part.replay) {
      fs::create_directories(game.root() + "/Config/replay");
      fs::copy_file(std::string(ZORVO_DATA_DIR) + "/bench.rpl", game.root() + "/Config/replay/crawl.rpl");
    }
    if (part.season_end) {
      ASSERT_NO_FATAL_FAILURE(WriteSeasonEndCareer(game.root()));
    }
    if (part.mode) {
      fs::create_directories(game.root() + "/Config");
      std::ofstream(game.root() + "/Config/options.cfg") << "version 1\n[GX]\nvideo_mode " << part.mode << "\n";
    }
    e2e::GameOptions o;
    std::string dump = game.root() + "/widgets.txt";
    // The network screens on a loopback address of this run alone.
    int pid = int(getpid());
    std::string net = "127." + std::to_string(1 + (pid >> 8) % 250) + "." + std::to_string(pid & 255) + ".1";
    o.env = {"ZORVO_UI_DUMP=" + dump, "ZORVO_NET_BIND=" + net, "ZORVO_NET_FANOUT=" + net + "-1"};
    constexpr int kFrames = 4;  // every page of the flip chain, the first twice
    if (!part.frames.empty())
      for (const std::string& e : e2e::Crawler::FrameEnv(game, kFrames)) o.env.push_back(e);
    ASSERT_TRUE(game.Start(o));
    e2e::Crawler crawler(game, dump);
    crawler.CheckFrames(part.frames, kFrames);
    crawler.RaceMode(ModeSize(part.mode).first, ModeSize(part.mode).second);
    // The host name looked for stays on the loopback.
    crawler.Type("net_find_game", net);
    if (test == "NetFindGame") crawler.Type("dialog", net);
    crawler.Exclude("lobby", "Options", "crawled in the options' part");
    // The garage and the race's replay have parts of their own.
    if (test.rfind("RaceReplay", 0) != 0) crawler.Exclude("results", "Replay", "crawled in the race replay's part");
    if (test != "Garage") {
      crawler.Exclude("prerace", "Garage", "crawled in the garage's part");
      crawler.Exclude("prerace", "key=103", "crawled in the garage's part");
    }
    if (test == "Career") crawler.Exclude("career_menu", "Upgrades", "crawled in the career shop's part");
    crawler.AllowCut("shop_catalog", "Control:CatalogList",
                     "its 95-pixel rows scroll in 8-pixel steps, cut at the edges");
    for (const auto& [screen, label, why] : exclusions) crawler.Exclude(screen, label, why);
    ASSERT_TRUE(crawler.WaitMainMenu()) << crawler.failure();
    bool ok = crawler.CrawlFromMainMenu(part.entry) && crawler.Exit();
    std::cout << crawler.Report();
    ASSERT_TRUE(ok) << crawler.failure();
    for (const std::string& s : part.screens)
      EXPECT_TRUE(crawler.visited().count(s)) << "the crawl did not reach " << s << "\n"
                                              << crawler.Report() << "log:\n"
                                              << game.LogTail(40);
    for (const std::string& s : part.frames)
      EXPECT_TRUE(crawler.framed().count(s)) << "no frames of " << s << " were looked at\n" << crawler.Report();
    auto [mode_w, mode_h] = ModeSize(part.mode);
    std::string size = std::to_string(mode_w) + "x" + std::to_string(mode_h);
    for (const std::string& s : part.at_mode) {
      auto it = crawler.sizes().find(s);
      EXPECT_TRUE(it != crawler.sizes().end() && it->second.count(size)) << s << " was not crawled at " << size << "\n"
                                                                         << crawler.Report();
    }
    for (const auto& [key, fault] : crawler.text_faults()) ADD_FAILURE() << "text fault: " << fault;
    for (const auto& [key, fault] : crawler.place_faults()) ADD_FAILURE() << "place fault: " << fault;
  }
};

// Every window the sources name is in a part's list or among the unreached.
TEST(CrawlScreens, EveryScreenOfTheSourcesIsInTheWalk) {
  std::string why;
  auto names = e2e::ScreenNamesInSources(ZORVO_SOURCE_DIR, &why);
  EXPECT_EQ(why, "");
  ASSERT_GT(names.size(), 20u);
  std::set<std::string> walked;
  for (const Part& p : Parts()) walked.insert(p.screens.begin(), p.screens.end());
  for (const auto& [name, file] : names)
    EXPECT_TRUE(walked.count(name) || Unreached().count(name))
        << name << " (" << file << ") is in no part of the crawl";
  for (const std::string& s : walked) EXPECT_TRUE(names.count(s)) << s << " is not a screen of the sources";
  for (const auto& [s, reason] : Unreached()) EXPECT_TRUE(names.count(s)) << s << " is not a screen of the sources";
}

std::vector<std::string> PartNames() {
  std::vector<std::string> names;
  for (const Part& p : Parts()) names.push_back(p.test);
  return names;
}

TEST_P(Crawl, Part) { Run(GetParam()); }
INSTANTIATE_TEST_SUITE_P(, Crawl, ::testing::ValuesIn(PartNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
