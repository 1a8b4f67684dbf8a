// The runner's own judgement of user files and its damages: what it calls
// a lost or torn file must be one, and a sound save must pass.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "career/career.h"
#include "kernel_fixture.h"
#include "physics/carfile_local.h"
#include "plan.h"
#include "race/ghost_local.h"
#include "race/worlddata.h"
#include "testutil.h"
#include "userfiles.h"

namespace {

using combo::Entry;
using Tree = std::map<std::string, Entry>;

// Leaves dir false and other empty, so file() is true even when the bytes are empty. The tables
// below rely on that to tell an empty file from a folder or a link.
Entry File(const std::string& bytes) { return Entry{false, bytes, ""}; }

// The trees are built by hand instead of read from a disk, so a failure here lies in
// CheckUserFiles and not in ReadTree. Keys are paths relative to Config/, as ReadTree gives them,
// and `damaged` uses the same keys.
TEST(ComboUserFiles, LostAndTornFilesAreFoundSoundSavesPass) {
  const std::string cfg = "version 1\n[GX]\nvideo_mode 2\n";
  // Filler, not a readable ghost: the next test expects 300 such bytes to be called torn. It
  // serves here because the file stands only in a before tree, where its loss is what counts.
  const std::string ghost(300, 'g');
  struct Case {
    const char* what;
    Tree before, after;
    std::set<std::string> damaged;
    const char* fault;  // a part of the one fault expected, or "" for none
  } cases[] = {
      {"intact", {{"options.cfg", File(cfg)}}, {{"options.cfg", File(cfg)}}, {}, ""},
      {"a valid save written anew",
       {{"options.cfg", File(cfg)}},
       {{"options.cfg", File(cfg + "[GAME]\nrealism 1\n")}},
       {},
       ""},
      {"a save cut short",
       {{"options.cfg", File(cfg)}},
       {{"options.cfg", File("version 1\n[GX]\nvid")}},
       {},
       "torn: options.cfg"},
      {"a save gone", {{"dundas.gcf", File(ghost)}}, {}, {}, "lost: dundas.gcf"},
      {"a damaged file overwritten",
       {{"paint/paint0.cvs", File("damaged")}},
       {{"paint/paint0.cvs", File(std::string(262200, 0))}},
       {"paint/paint0.cvs"},
       "lost: the damaged paint/paint0.cvs"},
      {"a damaged file deleted", {{"dundas.gcf", File("damaged")}}, {}, {"dundas.gcf"}, "removed without a .bad copy"},
      {"a damaged file kept as .bad",
       {{"dundas.gcf", File("damaged")}},
       {{"dundas.gcf.bad", File("damaged")}},
       {"dundas.gcf"},
       ""},
      {"a damaged file kept as .bad beside a new save",
       {{"options.cfg", File("garbage")}},
       {{"options.cfg", File(cfg)}, {"options.cfg.bad", File("garbage")}},
       {"options.cfg"},
       ""},
      {"an empty file replaced", {{"dundas.sco", File("")}}, {{"dundas.sco", File("new")}}, {"dundas.sco"}, ""},
      {"an unfinished save left", {}, {{"replay/.zsave-Ab12Cd", File("part")}}, {}, "unfinished save"},
      {"a new save without bytes", {}, {{"replay/lap.rpl", File("")}}, {}, "torn: replay/lap.rpl"},
      {"a folder in a file's place stays",
       {{"replay/x.rpl", Entry{true, "", ""}}},
       {{"replay/x.rpl", Entry{true, "", ""}}},
       {"replay/x.rpl"},
       ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> faults = combo::CheckUserFiles(c.before, c.after, c.damaged);
    // An empty fault text means the row must pass without a single fault. It has to be tested
    // apart, because find("") succeeds in every string and would let any fault through.
    if (std::string(c.fault).empty()) {
      EXPECT_TRUE(faults.empty()) << c.what << ": " << (faults.empty() ? "" : faults[0]);
    } else {
      // Exactly one fault, so that a file is not reported twice under different names. The
      // overwritten paint file, for example, must be called lost and nothing more. The assertion
      // also keeps faults[0] below within the vector.
      ASSERT_EQ(faults.size(), 1u) << c.what;
      EXPECT_NE(faults[0].find(c.fault), std::string::npos) << c.what << ": " << faults[0];
    }
  }
}

// Each kind's save is read back with the game's own reader: bytes its
// reader refuses are a torn save, whatever their kind.
TEST(ComboUserFiles, ASaveItsReaderRefusesIsTorn) {
  // The image is made and parsed in memory with the game's own writer and reader. The whole image
  // is the sound row of the table below and its first half the torn one.
  CareerInfo rec{};
  CareerNewRecord(&rec, "Combo", 1, true);
  std::string career = CareerFileImage(rec);
  std::string why;
  CareerInfo back;
  // Settles first that the image itself is readable. If the sound career row fails later, the
  // cause is then in the checker and not in these bytes.
  ASSERT_TRUE(CareerParseFile(career.data(), career.size(), &back, &why)) << why;
  const std::string replay = ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/bench.rpl");
  ASSERT_GT(replay.size(), 4000u);
  const std::string sound_cfg = "version 1\r\n[GX]\r\nvideo_mode 2\r\n";
  // A ghost lap as the game writes it: its car and track are the game's own.
  std::string ghost;
  {
    // The lists need a kernel with its heap running, so the kernel comes first and, being
    // destroyed in reverse order, goes last. Both end with this block, before CheckUserFiles is
    // called, so the checker cannot lean on lists begun here.
    ztest::KernelScope kernel(ztest::KernelOptions{.mem = true});
    combo::RaceListsScope lists(kernel.root());
    GhostHeader h;
    h.version = GhostTrackVersion("dundas");
    snprintf(h.trackname, sizeof h.trackname, "dundas");
    h.entry.type = PLAYER_CAR;
    CarEntrySetNames(&h.entry, "Ann", "zorvo");
    CarSetup setup;
    CarFileGenericSetup(&setup);
    // Copies a fixed number of bytes out of the struct, so CarSetup must stay at least
    // CARENTRY_SETUP_SIZE bytes long.
    memcpy(h.entry.setup, &setup, CARENTRY_SETUP_SIZE);
    const int frames = 2221;  // a lap shorter than the frames hold
    // Six ticks a frame: 2221 frames make 13326 ticks, and at 0.016 s a tick the lap time below is
    // about 213.2 s. Change the frame count and all of these follow, as does the size of the frame
    // buffer.
    h.lap = GhostLap{frames * 6, 0, frames};
    h.lap_time = h.lap.ticks * 0.016f;
    std::vector<uint8_t> f((size_t)frames * GHOST_FRAME_SIZE);
    // Each frame gets a position of three floats, 12 bytes from offset 6, and keeps zeros
    // elsewhere. The first coordinate grows by 2 a frame, from 0 to 4440 in the last, so the car
    // moves through the lap. A frame must hold at least 18 bytes, or the last copy would run past
    // the buffer.
    for (int i = 0; i < frames; i++) {
      float p[3] = {i * 2.0f, 0.5f, 3.0f};
      memcpy(&f[(size_t)i * GHOST_FRAME_SIZE + 6], p, 12);
    }
    std::vector<uint8_t> img = GhostFileImage(h, f.data());
    ghost.assign(img.begin(), img.end());
    // A version of zero or less would mean that the track was not found as expected, and the sound
    // ghost row would then fail for a reason that has nothing to do with the checker.
    ASSERT_GT(h.version, 0);
  }
  struct Case {
    const char* rel;
    std::string bytes;
    bool torn;
  } cases[] = {
      {"options.cfg", sound_cfg, false},
      {"options.cfg", "version 9\n[GX]\nvideo_mode 2\n", true},
      {"career/career0.dat", career, false},
      {"career/career0.dat", career.substr(0, career.size() / 2), true},
      {"dundas.sco", std::string(100, 's'), true},
      {"ghostcar/duna zorv.gcf", std::string(300, 'g'), true},
      {"ghostcar/dunazorv.gcf", ghost, false},
      {"ghostcar/dunazorv.gcf", ghost.substr(0, ghost.size() - 70), true},
      {"setups/dundas.set", std::string(50, 'x'), true},
      {"setups/zorvo_dundas.csu", std::string(50, 'x'), true},
      {"paint/paint0.cvs", std::string(1000, 'c'), true},
      {"replay/race.rpl", replay, false},
      {"replay/race.rpl", std::string(4000, 'r'), true},
  };
  for (const Case& c : cases) {
    Tree after = {{c.rel, File(c.bytes)}};
    // With nothing before and nothing damaged, no file can be lost. A fault can therefore only
    // concern the new file itself, and the row needs no fault text.
    std::vector<std::string> faults = combo::CheckUserFiles({}, after, {});
    EXPECT_EQ(!faults.empty(), c.torn) << c.rel << ": " << (faults.empty() ? "no fault" : faults[0]);
  }
}

// A FIFO, a folder and a link to itself at a user file's name are placed
// without blocking, read back as what they are and never read.
TEST(ComboUserFiles, ThingsThatAreNoFilesStandAtUserFileNames) {
  combo::Plan p;
  p.track = 0;
  std::vector<std::string> names = combo::UserFileNames(p);
  ASSERT_FALSE(names.empty());
  for (combo::Harm h : {combo::Harm::Fifo, combo::Harm::Folder, combo::Harm::Loop}) {
    // A fresh root for each harm, so that a FIFO from one pass does not occupy the name where the
    // next wants a folder.
    ztest::TempDir root;
    combo::Plan q = p;
    for (const std::string& n : names) q.files.push_back({n, "", h, 0, 0});
    std::set<std::string> damaged = combo::PlaceUserFiles(root.path(), q, "version 1\n");
    Tree tree = combo::ReadTree(root.path() + "/Config");
    for (const std::string& n : names) {
      EXPECT_EQ(damaged.count(n), 1u) << combo::HarmName(h) << " " << n;
      // Must be asserted before tree[n] is used: the map would insert a default Entry for a
      // missing name, and that one counts as a file.
      ASSERT_EQ(tree.count(n), 1u) << combo::HarmName(h) << " " << n;
      EXPECT_FALSE(tree[n].file()) << combo::HarmName(h) << " " << n;
    }
    // The game may put a save in its place.
    Tree after = tree;
    // An empty file is accepted at these names because something that was no file stood there
    // before. Where nothing stood, as with replay/lap.rpl in the first test, a save without bytes
    // is torn. options.cfg is then given readable text.
    for (const std::string& n : names) after[n] = File("");
    after["options.cfg"] = File("version 1\n");
    std::vector<std::string> faults = combo::CheckUserFiles(tree, after, damaged);
    // The message is evaluated only when the expectation fails, so faults[0] is read only if there
    // is a fault.
    EXPECT_TRUE(faults.empty()) << combo::HarmName(h) << ": " << faults[0];
  }
}

// Appending through a link changes the target and leaves the link's own size and time alone.
// Listing must therefore describe what a link points to, or such a write would go unseen.
TEST(ComboUserFiles, AWriteThroughALinkedDataFileIsSeen) {
  ztest::TempDir root, build;
  ztest::WriteFile(build.file("a.trk"), "track");
  std::filesystem::create_directories(root.file("Data"));
  std::filesystem::create_symlink(build.file("a.trk"), root.file("Data/a.trk"));
  auto before = combo::Listing(root.path());
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // second Listing. The target grows from 5 to 30 bytes, which shows the change even if the file
  // time is too coarse to differ.
  std::ofstream(root.file("Data/a.trk"), std::ios::app) << " written through the link";
  // Makes sure the write went through the link and did not put a plain file in its place, which
  // would be another case.
  ASSERT_TRUE(std::filesystem::is_symlink(root.file("Data/a.trk")));
  std::vector<std::string> faults = combo::CheckOutside(before, combo::Listing(root.path()));
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("changed outside Config/: Data/a.trk"), std::string::npos) << faults[0];
}

TEST(ComboUserFiles, FilesOutsideTheUserFolderThatComeGoOrChangeAreFound) {
  std::map<std::string, std::string> before = {{"Data", "folder"}, {"Data/a.trk", "10 bytes, time 1.0"}};
  EXPECT_TRUE(combo::CheckOutside(before, before).empty());
  auto added = before;
  added["Data/new.sco"] = "3 bytes, time 2.0";
  auto changed = before;
  changed["Data/a.trk"] = "11 bytes, time 2.0";
  auto gone = before;
  gone.erase("Data/a.trk");
  // Each tree differs from `before` in one entry, so one fault is expected, and its text must name
  // both the kind of change and the path.
  for (const auto& [after, what] : std::vector<std::pair<std::map<std::string, std::string>, std::string>>{
           {added, "written outside Config/: Data/new.sco"},
           {changed, "changed outside Config/: Data/a.trk"},
           {gone, "removed outside Config/: Data/a.trk"}}) {
    std::vector<std::string> faults = combo::CheckOutside(before, after);
    ASSERT_EQ(faults.size(), 1u) << what;
    EXPECT_NE(faults[0].find(what), std::string::npos) << faults[0];
  }
}

TEST(ComboUserFiles, DamagesHarmWhereTheySayAndTheSameSeedHarmsAlike) {
  const std::string bytes(4000, 'x');
  struct Case {
    combo::Harm harm;
    // The range is half open: a header flip may touch bytes 0 to 63, a body flip 64 to 3999.
    size_t from, to;  // where bytes may differ
  } cases[] = {{combo::Harm::FlipHeader, 0, 64}, {combo::Harm::FlipBody, 64, 4000}};
  for (const Case& c : cases) {
    combo::FileDamage d{"f", "", c.harm, 16, 1234};
    std::string out = combo::Damaged(bytes, d);
    ASSERT_EQ(out.size(), bytes.size());
    int differ = 0;
    for (size_t i = 0; i < out.size(); i++)
      if (out[i] != bytes[i]) {
        differ++;
        EXPECT_TRUE(i >= c.from && i < c.to) << combo::HarmName(c.harm) << " changed byte " << i;
      }
    EXPECT_GT(differ, 0) << combo::HarmName(c.harm);
    // The same damage on the same bytes must give the same result, or a failing run could not be
    // repeated from its seed.
    EXPECT_EQ(out, combo::Damaged(bytes, d));
  }
  combo::FileDamage cut{"f", "", combo::Harm::Truncate, 0, 123456};
  EXPECT_LT(combo::Damaged(bytes, cut).size(), bytes.size());
  EXPECT_EQ(bytes.compare(0, combo::Damaged(bytes, cut).size(), combo::Damaged(bytes, cut)), 0);
  EXPECT_TRUE(combo::Damaged(bytes, {"f", "", combo::Harm::Empty, 0, 0}).empty());
}

// An options file left readable by its damage (cut at a line's end) is the
// game's to write anew; one with a line the game refuses must be kept.
TEST(ComboUserFiles, OnlyOptionsTheGameRefusesCountAsDamaged) {
  const std::string options = "version 1\n[GX]\nvideo_mode 2\n[GAME]\nrealism 1\n";
  struct Case {
    const char* what;
    combo::Harm harm;
    // Each cut is a multiple of the file's 45 bytes plus the wanted offset, so taken modulo the
    // size it falls there. 45028 gives 28 and leaves whole lines up to video_mode 2; 45039 gives
    // 39 and leaves a last line reading "real".
    uint64_t where;
    bool damaged;
  } cases[] = {
      {"cut at a line's end", combo::Harm::Truncate, options.size() * 1000 + options.find("[GAME]"), false},
      {"cut inside a key", combo::Harm::Truncate, options.size() * 1000 + options.find("ism"), true},
      {"empty", combo::Harm::Empty, 0, true},
      {"a folder", combo::Harm::Folder, 0, true},
  };
  for (const Case& c : cases) {
    ztest::TempDir root;
    combo::Plan p;
    p.files.push_back({"options.cfg", "", c.harm, 1, c.where});
    // CheckUserFiles demands that the bytes of every path in this set survive. A file the game can
    // still read must stay out of it, or the game's ordinary rewrite of its options would be
    // reported as a loss.
    std::set<std::string> damaged = combo::PlaceUserFiles(root.path(), p, options);
    EXPECT_EQ(damaged.count("options.cfg") == 1, c.damaged) << c.what;
  }
}

TEST(ComboPlan, ASeedDrawsOneCombinationAndSeedsCoverEveryMode) {
  EXPECT_EQ(combo::Draw(77, {}).Describe(), combo::Draw(77, {}).Describe());
  std::set<std::string> modes;
  for (uint64_t s = 1; s <= 300; s++) modes.insert(combo::ModeName(combo::Draw(s, {}).mode));
  // The number of modes is written out, so it must be raised when Draw gains a mode. The seeds are
  // fixed, which gives the same outcome on every run.
  EXPECT_EQ(modes.size(), 8u);
}

// Every kind of user file a race opens is drawn for damage at its own name:
// its bytes harmed (from the corpus, or emptied while the corpus has none of
// its kind) and a folder, a FIFO and a link loop in its place.
TEST(ComboPlan, EveryUserFileKindIsDrawnForEveryHarm) {
  ztest::TempDir corpus;
  std::vector<combo::Source> some;
  // One source for each kind that needs the corpus. An options file is not among them, since its
  // text is handed to PlaceUserFiles directly.
  for (const char* rel : {"dundas.sco", "paint/paint0.cvs", "setups/dundas.set", "setups/zorvo_dundas.csu",
                          "career/career0.dat", "ghostcar/dunazorv.gcf", "paint0.tex"}) {
    std::filesystem::create_directories(std::filesystem::path(corpus.file(rel)).parent_path());
    ztest::WriteFile(corpus.file(rel), std::string(300, 'x'));
    some.push_back({rel, corpus.file(rel)});
  }
  for (bool with_corpus : {false, true}) {
    std::map<std::string, std::set<std::string>> harms;  // kind -> harms drawn
    combo::Plan p;
    std::set<std::string> kinds;
    for (const std::string& n : combo::UserFileNames(p)) kinds.insert(combo::Kind(n));
    for (uint64_t s = 1; s <= 3000; s++) {
      combo::Plan q = combo::Draw(s, with_corpus ? some : std::vector<combo::Source>{});
      for (const combo::FileDamage& f : q.files) {
        // Flips and cuts are folded into one name, as any of them will do for a kind. Empty keeps
        // its own name because it needs no source bytes and is expected without a corpus too.
        std::string h = combo::HarmsBytes(f.harm) && f.harm != combo::Harm::Empty ? "bytes" : combo::HarmName(f.harm);
        harms[combo::Kind(f.path)].insert(h);
      }
    }
    for (const std::string& k : kinds) {
      std::set<std::string> want = {"empty", "folder", "fifo", "link-loop"};
      // Without a corpus only the options file has bytes to harm; the other kinds can merely be
      // emptied or replaced.
      if (with_corpus || k == "|.cfg") want.insert("bytes");
      // A kind that was never drawn gets an empty set from harms[k], so it shows up as one failure
      // for each wanted harm.
      for (const std::string& h : want)
        EXPECT_EQ(harms[k].count(h), 1u) << k << ": never " << h << (with_corpus ? " (corpus)" : "");
    }
  }
}

// Some races are driven to their end: a circuit's as a sprint of one lap, the
// test track's as runs of an event its setup panel offers, and careers.
TEST(ComboPlan, SomeRacesAreDrivenToTheirEnd) {
  int circuits = 0, runs = 0, careers = 0;
  for (uint64_t s = 1; s <= 600; s++) {
    combo::Plan p = combo::Draw(s, {});
    // The rules below bind only plans driven to their end; other plans may combine modes, menus
    // and events freely as far as this test goes.
    if (!p.finish) continue;
    EXPECT_TRUE(p.mode == combo::Mode::Single || p.mode == combo::Mode::Career) << p.Describe();
    EXPECT_FALSE(p.menus) << p.Describe();
    if (p.mode == combo::Mode::Career)
      careers++;
    else if (p.track == 8) {
      // The events allowed here, 1, 3 and 5, are the ones the quiet start test in
      // crash_sound_test.cpp runs on track 8.
      runs++;
      EXPECT_TRUE(p.event == 1 || p.event == 3 || p.event == 5) << p.Describe();
      EXPECT_GE(p.runs, 1) << p.Describe();
    } else if (p.track < 8) {
      circuits++;
      EXPECT_EQ(p.race_type, 0) << p.Describe();
      EXPECT_EQ(p.event, 0) << p.Describe();
    }
  }
  // Without these minimums the test would pass if Draw never set finish, since every check in the
  // loop would be skipped.
  EXPECT_GT(circuits, 10);
  EXPECT_GT(runs, 1);
  EXPECT_GT(careers, 3);
}

}  // namespace
