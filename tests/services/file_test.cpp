/*
 * Tests the game's file calls against real files in a test installation folder. A test usually
 * plants files by their host paths, acts on them through game paths such as c:\Data\a.txt, and
 * then looks at the host side again, so the path mapping is tried along with each call. Open files
 * sit in a table of 32 slots shared by the whole program, and the test that fills it needs the log
 * file to be the only one open when it starts. The save tests go further and cut a writer off in a
 * forked child, and another test plants the kind of temporary names such a writer leaves behind.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "special_files.h"
#include "svc_fixture.h"
#include "useful/file_keep.h"
#include "useful/file_shown.h"

namespace fs = std::filesystem;
using svc::Services;
using ztest::ReadFile;
using ztest::WriteFile;

namespace {

class FileTest : public Services {
 protected:
  // Writes by the host path, without the calls under test, so a fault in them can't spoil their
  // own input. Parent folders are made as needed.
  void Make(const std::string& rel, const std::string& data) {
    fs::create_directories(fs::path(Host(rel)).parent_path());
    WriteFile(Host(rel), data);
  }
  std::string ReadAllOf(const char* path) {
    file_id f = FileOpenRead(path);
    if (!f) return "<none>";
    std::string s(FileSize(f), '\0');
    if (!s.empty()) FileRead(f, s.data(), (unsigned)s.size());
    FileClose(&f);
    return s;
  }
};

// The drive letters c and d and a leading backslash all stand for the installation folder. A
// relative path only has its separators turned, a path with a leading slash is already a host
// path, and a server path is refused.
TEST_F(FileTest, GamePathsMapToTheInstallationFolder) {
  struct Case {
    const char* path;
    std::string host;  // empty: refused
  } cases[] = {
      {"c:\\Data\\a.txt", Host("Data/a.txt")},
      {"C:/Data/a.txt", Host("Data/a.txt")},
      {"d:\\x", Host("x")},
      {"c:\\", Root()},
      {"\\Config\\options.cfg", Host("Config/options.cfg")},
      {"notes\\a.txt", "notes/a.txt"},
      {"/tmp/plain", "/tmp/plain"},
      {"\\\\server\\share\\x", ""},
  };
  for (const Case& c : cases) {
    char out[4096];
    bool ok = FileHostPath(c.path, out, sizeof out);
    EXPECT_EQ(ok, !c.host.empty()) << c.path;
    if (ok) {
      EXPECT_EQ(std::string(out), c.host) << c.path;
    }
  }
}

TEST_F(FileTest, ShownPathsAreThisMachinesFullPaths) {
  Make("Config/replay/Race.rpl", "x");
  // Relative paths are shown from the current folder, so the expected text is built from it at run
  // time.
  std::string cwd = fs::current_path().string();
  struct Case {
    const char* path;
    std::string shown;
  } cases[] = {
      {"c:\\Config\\replay\\race.rpl", Host("Config/replay/Race.rpl")},  // found without regard to case
      {"\\Config\\new.cfg", Host("Config/new.cfg")},
      {"replay\\a.rpl", cwd + "/replay/a.rpl"},
      {"./a.txt", cwd + "/a.txt"},
      {"/tmp/plain", "/tmp/plain"},
      {"\\\\server\\x", "\\\\server\\x"},  // not mapped: shown as given
  };
  for (const Case& c : cases) {
    std::string shown = FileShownPath(c.path);
    EXPECT_EQ(shown, c.shown) << c.path;
    // Whatever the input, no drive prefix may be left in what the player is shown.
    EXPECT_EQ(shown.find(":\\"), std::string::npos) << c.path;
  }
  EXPECT_EQ(FileShownPath(nullptr), "");
}

TEST_F(FileTest, NamesMatchWithoutRegardToCaseExactNameFirst) {
  Make("Data/Tracks/Oval.TRK", "oval");
  EXPECT_EQ(ReadAllOf("c:\\data\\tracks\\oval.trk"), "oval");
  EXPECT_EQ(ReadAllOf("C:\\DATA\\TRACKS\\OVAL.TRK"), "oval");
  // Two names that differ only in case: the exact one wins, else the first.
  Make("Data/twin.txt", "lower");
  Make("Data/TWIN.txt", "upper");
  EXPECT_EQ(ReadAllOf("c:\\Data\\twin.txt"), "lower");
  EXPECT_EQ(ReadAllOf("c:\\Data\\TWIN.txt"), "upper");
  EXPECT_EQ(ReadAllOf("c:\\Data\\Twin.TXT"), "upper");  // "TWIN.txt" < "twin.txt"
  EXPECT_EQ(ReadAllOf("c:\\Data\\missing.txt"), "<none>");
  EXPECT_EQ(FileOpenRead("c:\\Data"), FILEID_INVALID);  // a folder is not a file

  // Creating under another case replaces the file instead of making a twin.
  Make("Config/Options.cfg", "old");
  // The name differs from the existing one in case, and on a host that tells case apart a plain
  // create would make a second file. The count of one entry in the folder below proves that it
  // didn't.
  file_id f = FileCreate("c:\\CONFIG\\OPTIONS.CFG");
  ASSERT_NE(f, FILEID_INVALID);
  FileWrite(f, "new", 3);
  FileClose(&f);
  EXPECT_EQ(ReadFile(Host("Config/Options.cfg")), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(Host("Config")), fs::directory_iterator{}), 1);
}

TEST_F(FileTest, WriteAppendReadRoundTrip) {
  file_id f = FileCreate("c:\\out.bin");
  ASSERT_NE(f, FILEID_INVALID);
  // A valid id has bit 0x10000 set over its slot number, so slot 0 gives 0x10000 and can't be
  // mistaken for the invalid id, which is 0.
  EXPECT_EQ(f & 0x10000, 0x10000);
  EXPECT_TRUE(FileWrite(f, "hello ", 6));
  FileFlush(f);
  char buf[64];
  EXPECT_TRUE(FilePrintf(f, buf, "%d-%s", 42, "x"));
  FileClose(&f);
  EXPECT_EQ(f, FILEID_INVALID);
  // Reaches the same file under another case and adds to its end: 6 bytes, then the 4 of "42-x",
  // then 1 make the 11 checked below.
  f = FileOpenAppend("c:\\OUT.BIN");
  FileWrite(f, "!", 1);
  FileClose(&f);
  EXPECT_EQ(ReadFile(Host("out.bin")), "hello 42-x!");

  f = FileOpenRead("c:\\out.bin");
  EXPECT_EQ(FileSize(f), 11u);
  char part[6];
  EXPECT_TRUE(FileRead(f, part, 6));
  EXPECT_EQ(std::string(part, 6), "hello ");
  // The count goes in as the bytes wanted and comes back as the bytes read: 20 are asked for and
  // 11 - 6 = 5 are left. At the end of the file the call still succeeds, with a count of 0, so
  // callers must look at the count.
  unsigned n = 20;
  EXPECT_TRUE(FileReadSome(f, buf, &n));
  EXPECT_EQ(n, 5u);
  n = 20;
  EXPECT_TRUE(FileReadSome(f, buf, &n));
  EXPECT_EQ(n, 0u);  // end of file
  FileClose(&f);
  EXPECT_TRUE(FileDelete("c:\\Out.Bin"));
  EXPECT_FALSE(FileDelete("c:\\Out.Bin"));
}

TEST_F(FileTest, UserReadIsFalseOnAShortFileGameReadIsFatal) {
  Make("short.bin", "0123456789");
  file_id f = FileOpenRead("c:\\short.bin");
  char buf[16];
  // One byte more than the file holds. The user read reports this by its result, since a damaged
  // file of the player's must not stop the game.
  EXPECT_FALSE(FileReadUser(f, buf, 11));
  FileClose(&f);
  f = FileOpenRead("c:\\short.bin");
  EXPECT_TRUE(FileReadUser(f, buf, 10));
  EXPECT_FALSE(FileReadUser(f, buf, 1));
  FileClose(&f);
  // The same short read through FileRead ends the program, with a message that gives the size
  // asked for and the game path.
  EXPECT_FATAL(
      {
        file_id g = FileOpenRead("c:\\short.bin");
        FileRead(g, buf, 11);
      },
      "Can't read 11 bytes from \"c:\\short.bin\"");
}

TEST_F(FileTest, MisuseIsFatal) {
  Make("a.txt", "a");
  file_id f = FileOpenRead("c:\\a.txt");
  // FileClose clears the caller's variable, so a copy is kept to show that the old number is
  // refused as well once its slot is empty.
  file_id kept = f;
  FileClose(&f);
  EXPECT_FATAL(FileSize(f), "Invalid file_id (0x0)");
  char msg[64];
  snprintf(msg, sizeof msg, "Invalid file_id (0x%x)", kept);
  EXPECT_FATAL(FileSize(kept), msg);
  // 31 is the last of the 32 slots: the number is in range, but no file is open there.
  EXPECT_FATAL(FileSize(0x10000 + 31), "Invalid file_id (0x1001f)");
  // A file opened by FileCreate takes writes in order only: a write of 0 bytes and both kinds of
  // seek are fatal.
  file_id w = FileCreate("c:\\w.txt");
  EXPECT_FATAL(FileWrite(w, "x", 0), "Attempt to write 0 bytes to file c:\\w.txt");
  EXPECT_FATAL(FileSeekAbsolute(w, 5), "FileSeekAbsolute(\"c:\\w.txt\",5): Seeking is not permitted.");
  EXPECT_FATAL(FileSeekRelative(w, -2), "FileSeekRelative(\"c:\\w.txt\",-2): Seeking is not permitted.");
  FileClose(&w);
}

TEST_F(FileTest, TableHolds32FilesAndReusesFreedSlots) {
  Make("a.txt", "a");
  // The log file holds the first slot.
  file_id ids[31];
  for (int i = 0; i < 31; i++) {
    ids[i] = FileOpenRead("c:\\a.txt");
    // The log file has slot 0, so the ids run from 0x10001 for i = 0 to 0x1001f for i = 30, and
    // the table is then full.
    ASSERT_EQ(ids[i], 0x10001 + i);
  }
  EXPECT_FATAL(FileOpenRead("c:\\a.txt"), "file: Can't alloc file \"c:\\a.txt\", increase MAX_FILES");
  file_id freed = ids[7];
  FileClose(&ids[7]);
  ids[7] = FileOpenRead("c:\\a.txt");
  // The freed slot is the only free one, so its id, 0x10008, comes back. An old id that was kept
  // would now name the new file.
  EXPECT_EQ(ids[7], freed);
  for (file_id& f : ids) FileClose(&f);
}

TEST_F(FileTest, OverlongPathIsRefused) {
  // The drive prefix is 3 characters, so 3 + 253 = 256, one more than the slot can hold.
  std::string path = "c:\\" + std::string(253, 'x');  // 256 characters
  EXPECT_EQ(FileCreate(path.c_str()), FILEID_INVALID);
  path.pop_back();  // 255 characters fit the slot
  file_id f = FileCreate(path.c_str());
  ASSERT_NE(f, FILEID_INVALID);
  FileClose(&f);
  // 3 + 100 + 1 + 150 = 254 characters. The length is split between a folder and a file, so a long
  // path is tried with more than one part.
  std::string ok = "c:\\" + std::string(100, 'y') + "\\" + std::string(150, 'z');
  ASSERT_EQ(ok.size(), 254u);
  ASSERT_TRUE(FileMakePath(ok.c_str()));
  f = FileCreate(ok.c_str());
  ASSERT_NE(f, FILEID_INVALID);
  FileClose(&f);
}

// The result is true when the end of the line was reached. It is false when the buffer filled
// first, as with "longer ", which is 7 characters and the terminator in 8 bytes, and also when the
// file ended without a line end, as with "ef".
TEST_F(FileTest, ReadLineStripsLineEndsAndAlwaysTerminates) {
  Make("lines.txt", "ab\r\ncd\n\nlonger line\nef");
  file_id f = FileOpenRead("c:\\lines.txt");
  char buf[8];
  struct Step {
    bool ok;
    const char* text;
  } steps[] = {{true, "ab"}, {true, "cd"}, {true, ""}, {false, "longer "}, {true, "ine"}, {false, "ef"}, {false, ""}};
  for (const Step& s : steps) {
    // Filled with a letter first, so a missing terminator would show up as extra Z characters in
    // the text.
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(FileReadLine(f, buf, sizeof buf), s.ok) << s.text;
    EXPECT_STREQ(buf, s.text);
  }
  FileClose(&f);
}

TEST_F(FileTest, FindMatchesWildcardsWithoutRegardToCase) {
  // The names include one with a backslash in it, which a game path would read as a folder and a
  // file. It is expected in none of the results.
  for (const char* n :
       {"Alpha.TRK", "beta.trk", "Gamma.txt", "noext", "zz", "sub/inner.trk", "we\\ird.trk", "folder.trk/inner.trk"})
    Make(std::string("Data/") + n, "x");
  ASSERT_EQ(mkfifo(Host("Data/pipe.trk").c_str(), 0600), 0);
  // Collects the matches in the order they are given, so the comparisons check the order too. The
  // first name comes with the handle, hence the do loop, and -1 means no match and nothing to
  // close.
  auto find = [](const char* pattern) {
    std::vector<std::string> out;
    char name[260];
    int h = FileFindFirst(pattern, name, sizeof name);
    if (h == -1) return out;
    do out.push_back(name);
    while (FileFindNext(h, name, sizeof name));
    FileFindClose(h);
    return out;
  };
  using V = std::vector<std::string>;
  // Files only: folders and pipes are left out, whatever their names.
  EXPECT_EQ(find("c:\\DATA\\*.trk"), (V{"Alpha.TRK", "beta.trk"}));
  EXPECT_EQ(find("c:\\data\\?ETA.*"), (V{"beta.trk"}));
  // As on DOS, *.* also takes names without a dot, such as noext and zz.
  EXPECT_EQ(find("c:\\data\\*.*"), (V{"Alpha.TRK", "beta.trk", "Gamma.txt", "noext", "zz"}));
  EXPECT_EQ(find("c:\\data\\folder.trk"), V{});
  EXPECT_EQ(find("c:\\data\\NOEXT"), (V{"noext"}));
  EXPECT_EQ(find("c:\\Data\\Sub\\*"), (V{"inner.trk"}));
  EXPECT_EQ(find("c:\\data\\*.wav"), V{});
  EXPECT_EQ(find("c:\\nowhere\\*.*"), V{});
  // A name that does not fit the buffer is left out rather than cut.
  char small[6];
  // Six bytes hold five characters and the terminator, so noext and zz fit and the three longer
  // names are passed over.
  int h = FileFindFirst("c:\\data\\*", small, sizeof small);
  ASSERT_NE(h, -1);
  EXPECT_STREQ(small, "noext");
  EXPECT_TRUE(FileFindNext(h, small, sizeof small));
  EXPECT_STREQ(small, "zz");
  EXPECT_FALSE(FileFindNext(h, small, sizeof small));
  FileFindClose(h);
}

TEST_F(FileTest, MakePathCreatesEveryFolderButTheFileName) {
  EXPECT_TRUE(FileMakePath("c:\\a\\b\\c.txt"));
  EXPECT_TRUE(fs::is_directory(Host("a/b")));
  EXPECT_FALSE(fs::exists(Host("a/b/c.txt")));
  // The backslash at the end makes d a folder to be created, where c.txt above was taken for a
  // file name and left out.
  EXPECT_TRUE(FileMakePath("C:\\A\\b\\d\\"));  // existing folders in another case
  EXPECT_TRUE(fs::is_directory(Host("a/b/d")));
  EXPECT_FALSE(fs::exists(Host("A")));
  EXPECT_TRUE(FileMakeDir("c:\\a"));
  WriteFile(Host("plain"), "x");
  // A plain file in the place of a folder is a failure, both for the folder itself and for a path
  // that leads through it.
  EXPECT_FALSE(FileMakeDir("c:\\plain"));
  EXPECT_FALSE(FileMakePath("c:\\plain\\x\\"));
  EXPECT_TRUE(FileChangeDir("c:\\A\\B"));
  EXPECT_EQ(fs::current_path(), fs::path(Host("a/b")));
}

TEST_F(FileTest, MapGivesTheWholeFileReadOnly) {
  std::string data(10000, 'q');
  // The last byte differs from the rest, so a mapping that stops short of the end would be caught.
  data[9999] = 'z';
  Make("big.res", data);
  Make("empty.res", "");
  file_id f = FileOpenRead("c:\\BIG.RES");
  FileMapping m;
  FileMap(m, f);
  ASSERT_NE(m.mem, nullptr);
  EXPECT_EQ(m.size, data.size());
  EXPECT_EQ(std::string((const char*)m.mem, m.size), data);
  FileUnmap(m);
  EXPECT_EQ(m.mem, nullptr);
  FileClose(&f);
  f = FileOpenRead("c:\\empty.res");
  FileMap(m, f);
  // An empty file still maps to a non-null address, with size 0. Null is what FileUnmap leaves
  // behind, so it means not mapped.
  EXPECT_NE(m.mem, nullptr);
  EXPECT_EQ(m.size, 0u);
  FileUnmap(m);
  FileClose(&f);
}

TEST_F(FileTest, CopyAndTempFiles) {
  Make("src.bin", "payload");
  Make("Dst.bin", "old contents");
  // The destination comes first, then the source. The old contents are longer than the new, so a
  // tail that was not cut off would show.
  EXPECT_TRUE(FileCopy("c:\\dst.bin", "c:\\SRC.BIN"));
  EXPECT_EQ(ReadFile(Host("Dst.bin")), "payload");
  EXPECT_FALSE(FileCopy("c:\\x.bin", "c:\\missing.bin"));
  // A copy that fails for want of a source must not leave an empty destination behind.
  EXPECT_FALSE(fs::exists(Host("x.bin")));

  ASSERT_TRUE(FileChangeDir("c:\\"));
  file_id t = FileCreateTemp();
  ASSERT_NE(t, FILEID_INVALID);
  FileWrite(t, "tmp", 3);
  FileClose(&t);
  // The temporary file goes away when it is closed: no name that starts with ktz may remain in the
  // root, which was made the current folder above.
  for (auto& e : fs::directory_iterator(Root()))
    EXPECT_NE(e.path().filename().string().rfind("ktz", 0), 0u) << e.path();
}

// A pipe, a folder or a link loop at a file's name: every open is refused at
// once (a pipe is never waited on), the thing counts as in the way (a
// missing name or a link to nothing does not), and keeping it as ".bad"
// fails without touching it.
TEST_F(FileTest, WhatIsNotAFileIsRefusedWithoutWaitingAndLeftAlone) {
  ztest::FifoRescue rescue(Root());
  for (ztest::Special kind : ztest::kSpecials) {
    SCOPED_TRACE(ztest::SpecialName(kind));
    const std::string host = Host("Config/thing.dat");
    ASSERT_TRUE(ztest::PlaceSpecial(host, kind));
    const char* path = "c:\\Config\\thing.dat";
    // The four ways to open a file share one signature, so the same refusal is checked on each. An
    // id that did come back is closed, so it can't upset the kinds that follow.
    for (auto open : {FileOpenRead, FileCreate, FileOpenAppend, FileOpenUpdate}) {
      file_id f = open(path);
      EXPECT_EQ(f, FILEID_INVALID);
      if (f != FILEID_INVALID) FileClose(&f);
    }
    EXPECT_TRUE(FileIsInTheWay(path));
    EXPECT_FALSE(FileCopy("c:\\Config\\copy.dat", path));
    EXPECT_FALSE(fs::exists(Host("Config/copy.dat")));
    std::string bad;
    EXPECT_FALSE(FileKeepBad(path, &bad));
    // symlink_status looks at the name itself and doesn't follow a link, so a link loop that had
    // been moved to the .bad name would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(host + ".bad")));
    EXPECT_TRUE(ztest::SpecialIntact(host, kind));
    fs::remove_all(host);
  }
  Make("Config/file.dat", "x");
  EXPECT_FALSE(FileIsInTheWay("c:\\Config\\file.dat"));
  EXPECT_FALSE(FileIsInTheWay("c:\\Config\\missing.dat"));
  fs::create_symlink("nowhere.dat", Host("Config/dangling.dat"));
  EXPECT_FALSE(FileIsInTheWay("c:\\Config\\dangling.dat"));
  // A link to a file is the file.
  fs::create_symlink("file.dat", Host("Config/link.dat"));
  EXPECT_EQ(ReadAllOf("c:\\Config\\link.dat"), "x");
}

TEST_F(FileTest, SetWritable) {
  Make("ro.txt", "x");
  FileSetWritable("c:\\RO.txt", false);
  // Only the owner's write bit is compared; the other permission bits are left out of the check.
  EXPECT_EQ(fs::status(Host("ro.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
  FileSetWritable("c:\\ro.txt", true);
  EXPECT_NE(fs::status(Host("ro.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(FileTest, AtomicSaveReplacesWholeOrNotAtAll) {
  Make("Config/career.sav", "old save");
  EXPECT_TRUE(FileSaveAtomic("c:\\config\\CAREER.SAV", "new save", 8));
  EXPECT_EQ(ReadFile(Host("Config/career.sav")), "new save");
  // Saving no bytes is a valid save and makes an empty file, while a missing folder is a failure
  // and is not created.
  EXPECT_TRUE(FileSaveAtomic("c:\\config\\fresh.sav", "", 0));
  EXPECT_TRUE(fs::exists(Host("Config/fresh.sav")));
  EXPECT_FALSE(FileSaveAtomic("c:\\nofolder\\x.sav", "x", 1));

  std::string big(1 << 20, 'n');
  // A writer that runs out of room reports failure and leaves the old file.
  // A writer killed in the middle of its write also leaves the old file.
  for (bool killed : {false, true}) {
    // The size limit is set in a child process, so it can't hinder the writes of the tests that
    // follow.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A write past the limit of 4096 bytes raises SIGXFSZ. Ignored, it makes the write fail, so
      // the save returns false and the child exits with 3. Left at its default, it kills the child
      // in the middle of the 1 MiB save.
      signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
      rlimit lim = {4096, 4096};
      setrlimit(RLIMIT_FSIZE, &lim);
      bool ok = FileSaveAtomic("c:\\config\\career.sav", big.data(), big.size());
      // _exit leaves at once, so the child doesn't go on to run the test program's own clean-up or
      // write out buffers copied from the parent.
      _exit(ok ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (killed) {
      EXPECT_TRUE(WIFSIGNALED(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 3);
    }
    EXPECT_EQ(ReadFile(Host("Config/career.sav")), "new save");
  }
  std::set<std::string> left;
  for (auto& e : fs::directory_iterator(Host("Config"))) left.insert(e.path().filename().string());
  // Only the killed writer's temporary file may remain beside the saves.
  EXPECT_LE(left.size(), 3u);
  EXPECT_TRUE(left.count("career.sav") && left.count("fresh.sav"));
}

TEST_F(FileTest, LeftoversOfKilledSavesGoAtStartAndNothingElse) {
  // A leftover is .zsave- and exactly six letters or digits, in the given folder or one directly
  // inside it. The names to keep each miss this by one thing: three or seven characters, no dot,
  // an underscore, a folder too deep, or a place outside Config.
  const char* gone[] = {"Config/.zsave-Ab12Cd", "Config/career/.zsave-XXXXXX", "Config/paint/.zsave-q9Q9q9"};
  const char* kept[] = {"Config/.zsave-abc",    "Config/.zsave-ABCDEFG", "Config/zsave-ABCDEF",
                        "Config/.zsave-AB_CDE", "Config/career.sav",     "Config/paint/deep/.zsave-ABCDEF",
                        "Data/.zsave-ABCDEF",   "other/.zsave-ABCDEF"};
  for (const char* f : gone) Make(f, "half");
  for (const char* f : kept) Make(f, "keep");
  // A folder and a link with fitting names have to stay as well, since only plain files are
  // leftovers of a save. The link points to a file that must be kept.
  fs::create_directories(Host("Config/.zsave-DIRDIR"));
  fs::create_symlink(Host("other/.zsave-ABCDEF"), Host("Config/.zsave-LINK01"));
  {
    // The capture has its own block so that it ends before the second one below begins.
    svc::LogCapture cap;
    EXPECT_EQ(FileRemoveSaveTemps("c:\\config\\", true), 3);
    EXPECT_EQ(cap.Count("file: removed 3 unfinished saves in c:\\config\\"), 1) << cap.Text();
  }
  for (const char* f : gone) EXPECT_FALSE(fs::exists(Host(f))) << f;
  for (const char* f : kept) EXPECT_TRUE(fs::exists(Host(f))) << f;
  EXPECT_TRUE(fs::is_directory(Host("Config/.zsave-DIRDIR")));
  EXPECT_TRUE(fs::is_symlink(Host("Config/.zsave-LINK01")));
  // Nothing left: nothing said.
  svc::LogCapture cap;
  EXPECT_EQ(FileRemoveSaveTemps("c:\\config\\", true), 0);
  EXPECT_EQ(FileRemoveSaveTemps("c:\\nofolder\\", true), 0);
  EXPECT_EQ(cap.Count("unfinished save"), 0) << cap.Text();
}

TEST_F(FileTest, LeakReportSkipsTheLogFileUnderAnyCase) {
  Make("other.txt", "x");
  file_id log_file = FileOpenAppend("C:\\LOG.LOG");
  // The same log file by its host path. The report has to know it under this name as well as under
  // the game path in capitals.
  file_id mapped = FileOpenAppend((Root() + "/log.log").c_str());
  file_id other = FileOpenRead("c:\\Other.txt");
  {
    svc::LogCapture cap;
    FileReportLeaks();
    EXPECT_EQ(cap.Count("Handle to c:\\Other.txt was never freed."), 1) << cap.Text();
    // Counts the reports for any file, so with the line above it proves that neither of the two
    // log handles was listed.
    EXPECT_EQ(cap.Count("was never freed"), 1) << cap.Text();
  }
  FileClose(&log_file);
  FileClose(&mapped);
  FileClose(&other);
}

TEST(FileRoot, DefaultsToTheParentOfTheProgramsFolder) {
  // The root is shared by the whole program and this test has no fixture, so a copy is kept here
  // and put back at the end.
  std::string old = FileGetRoot();
  // An empty root asks for the default: for a program at /game/bin/test that is /game, two steps
  // up from the program itself.
  FileSetRoot("");
  std::string want = fs::canonical("/proc/self/exe").parent_path().parent_path().string();
  EXPECT_EQ(std::string(FileGetRoot()), want);
  // Slashes at the end are dropped, so that a name can be joined on with a single one.
  FileSetRoot("/some/where///");
  EXPECT_STREQ(FileGetRoot(), "/some/where");
  FileSetRoot(old.c_str());
}

// A plain name stays below the folder it is joined to: no drive, no separator at the front and no
// part that is just two dots. In a..b the dots are inside a longer name, so it passes. Empty and
// null names are refused.
TEST(FileNames, PlainNamesOnly) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {
      {"car.cf", true}, {"notes\\oval.txt", true}, {"a..b", true},    {"", false},         {"..", false},
      {"..\\x", false}, {"a\\..\\b", false},       {"a/../b", false}, {"\\etc\\x", false}, {"/etc/passwd", false},
      {"c:x", false},   {"C:\\x", false},          {"x\\..", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNameIsPlain(c.name), c.plain) << c.name;
  EXPECT_FALSE(FileNameIsPlain(nullptr));
}

}  // namespace
