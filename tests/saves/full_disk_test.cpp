// Every file the player saves, on a full disk: the save reports failure,
// the game goes on, the old file stays as it was and no temporary file is
// left beside it. The disk is made full by the file layer's test hook.
#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "career/career.h"
#include "career/paintjob.h"
#include "career/tga.h"
#include "frontend/garage.h"
#include "frontend/scores.h"
#include "graphics/canvas.h"
#include "graphics/gx.h"
#include "physics/carfile.h"
#include "physics/carfile_local.h"
#include "platform/fs.h"
#include "race/records.h"
#include "race/records_local.h"
#include "testutil.h"
#include "ui_fixture.h"
#include "useful/file.h"
#include "useful/options.h"
#include "useful/resource.h"

namespace uitest {
namespace {

std::string Host(const std::string& game_path) {
  char host[4096];
  EXPECT_TRUE(FileHostPath(game_path.c_str(), host, sizeof host));
  return host;
}

// The folder part of a host path, which is where the disk is made full and where leftovers are
// looked for. A path without a slash comes back whole.
std::string FolderOf(const std::string& host) { return host.substr(0, host.rfind('/')); }

// Names in the folder that a save left behind.
std::vector<std::string> Leftovers(const std::string& dir) {
  // Two kinds of name count: those that begin with .zsave- and those that end in .part with
  // something before it. The size test also keeps the start position of the compare within the
  // name. A folder that can't be opened gives an empty list.
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind(".zsave-", 0) == 0 || (n.size() > 5 && n.compare(n.size() - 5, 5, ".part") == 0)) out.push_back(n);
    }
    closedir(d);
  }
  return out;
}

class FullDisk : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // symlink fails if the name is already there, so this also checks that the working folder is
    // fresh.
    ASSERT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/zorvo.car").c_str(), "zorvo.car"), 0);
    ResourceSetLoad("zorvo.car");
    FileMakeDir(ResourceUserFolder());
  }
  void TearDown() override {
    // The limit comes off first, so a test that stopped early on a failed assertion does not leave
    // the disk full for the next one.
    PlatFsSimulateFullDisk(nullptr, 0);
    ResourceSetUnload("zorvo.car");
    UiTest::TearDown();
  }
};

// One kind of file and the call that saves it. The calls capture the test's local variables by
// reference, so a Save must not outlive them.
struct Save {
  const char* what;
  std::string path;            // the game path it writes
  std::function<bool()> save;  // true when saved
  bool reports = true;         // the result says whether it was saved
};

TEST_F(FullDisk, EverySaveFailsSoftlyAndKeepsTheOldFile) {
  // Names are added straight to this string, so it has to end in a separator.
  const std::string user = ResourceUserFolder();
  FileMakeDir((user + "paint").c_str());
  FileMakeDir((user + "career").c_str());

  Canvas tga, paint, tex;
  gxCanvasCreate(&tga, PAINT_TEX_SIZE, PAINT_TEX_SIZE, GX_8888);
  gxCanvasCreate(&paint, PAINT_TEX_SIZE, PAINT_TEX_SIZE, GX_8888);
  gxCanvasCreate(&tex, PAINT_TEX_SIZE, PAINT_TEX_SIZE, GX_565);
  CarFile file;
  ASSERT_TRUE(CarFileLoad(&file, "zorvo.cf", nullptr, 0));
  CarSetup setup;
  CarFileDefaultSetup(&setup, "zorvo", "dundas");
  snprintf(setup.name, sizeof setup.name, "Wet");
  SetupSet set;
  SetupSetDefaults(&set, "zorvo", "dundas");
  CareerInfo career;
  CareerNewRecord(&career, "Tester", 1, true);
  char sheet[1024], set_path[1024], setup_path[1024];
  ASSERT_TRUE(SetupSheetPath(sheet, sizeof sheet, "dundas"));
  ASSERT_TRUE(SetupSetPath(set_path, sizeof set_path, "dundas"));
  ASSERT_TRUE(CarFileSetupPath(setup_path, sizeof setup_path, "zorvo", "dundas"));
  // The folders are made beforehand so that the later saves can fail for want of room and not for
  // want of a folder.
  FileMakePath(sheet);
  FileMakePath(set_path);
  FileMakePath(setup_path);

  const Save saves[] = {
      {"TGA export", user + "paint\\paint.tga", [&] { return TgaWrite(&tga, (user + "paint\\paint.tga").c_str()); }},
      {"paint canvas", user + "paint\\p.cvs", [&] { return CanvasWrite(&paint, (user + "paint\\p.cvs").c_str()); }},
      {"paint texture", user + "paint\\p.tex", [&] { return PaintTexWrite(&tex, (user + "paint\\p.tex").c_str()); }},
      {"setup sheet", sheet, [&] { return SetupSheetWrite("dundas", setup, file); }},
      {"setup set", set_path, [&] { return SetupSetWrite("dundas", &set); }},
      {"user setup", setup_path, [&] { return CarFileSaveSetup(&setup, "zorvo", "dundas"); }},
      {"career", CareerFileName(2), [&] { return CareerWriteFile(2, career); }},
      {"options", user + "options.cfg", [] { return OptSave(); }},
      {"race records", user + "dundas.sco",
       [] {
         RecordFile r("dundas");
         r.ClearBlock();
         return r.Flush();
       }},
      {"score board", user + "uptown.sco",
       [] {
         ScoreFile* f = ScoreFileOpen("uptown");
         ScoreFileClearBlock(f);
         // The file is closed without a result to check, so the call returns true to pass the
         // first save, and the false below skips the check for a reported failure. The old
         // contents and the leftovers are still checked.
         ScoreFileClose(f);
         return true;
       },
       false},
  };
  // Nothing fits, or the disk fills part way through the file.
  const long long rooms[] = {0, 100, 20000};
  for (const Save& s : saves) {
    SCOPED_TRACE(s.what);
    const std::string host = Host(s.path);
    // Saved once on a disk with room: the file the full disk must keep.
    PlatFsSimulateFullDisk(nullptr, 0);
    // The file is deleted first so that what is read back as the old contents surely comes from
    // this save.
    FileDelete(s.path.c_str());
    ASSERT_TRUE(s.save()) << "not saved with room on the disk";
    const std::string old = ztest::ReadFile(host);
    ASSERT_FALSE(old.empty());
    for (long long room : rooms) {
      SCOPED_TRACE(room);
      // A save that fits would rightly succeed, so that amount of room is passed over. A file of
      // 15000 bytes is tried with 0 and 100 bytes of room but not with 20000.
      if ((size_t)room >= old.size()) continue;
      // The limit is put on the folder of the file itself, since that is where both the file and
      // its temporary one would be written.
      PlatFsSimulateFullDisk(FolderOf(host).c_str(), room);
      bool saved = s.save();
      // The limit is lifted before anything is checked, so the checks run on a normal disk.
      PlatFsSimulateFullDisk(nullptr, 0);
      if (s.reports) {
        EXPECT_FALSE(saved) << "a failed save was reported as saved";
      }
      EXPECT_EQ(ztest::ReadFile(host), old) << "the old file was changed";
      EXPECT_EQ(Leftovers(FolderOf(host)), std::vector<std::string>{});
    }
  }
  gxCanvasFree(&tga);
  gxCanvasFree(&paint);
  gxCanvasFree(&tex);
}

}  // namespace
}  // namespace uitest
