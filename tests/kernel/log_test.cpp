/*
 * Compares what the log's calls leave in its file, and what its hooks hear, with the exact text
 * expected. A KernelScope supplies a fresh log, and its text is read back while the log is still
 * running. Calls that end the program run in a forked child, which writes to the same log file for
 * the parent to search afterwards. The hooks gather their texts in the shared vector seen, so a
 * test that compares it clears it first.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "death.h"
#include "useful/file.h"
#include "useful/log.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"

namespace {

const std::string kBar = Bar('=', 70);

// What a fresh log holds before the first report. An entry starts with its line break and has none
// at its end, so the next entry supplies it.
std::string Header() { return "\r\n" + kBar + "\r\n" + LogGetBuildString() + "\r\n" + kBar; }

std::vector<std::string> seen;
int HookA(const char* t) {
  seen.push_back(std::string("A:") + t);
  return 0;
}
int HookB(const char* t) {
  seen.push_back(std::string("B:") + t);
  return 0;
}
int HookC(const char* t) {
  seen.push_back(std::string("C:") + t);
  return 0;
}
int HookNop(const char*) { return 0; }

}  // namespace

TEST(Log, FileHasHeaderLineBreaksAndContinuations) {
  ztest::KernelScope k;
  LogReport("first %d", 1);
  LogReport("$ and more");
  LogReport("%s", "");
  LogError("bad %s", "thing");
  // The "$" drops the line break, which joins " and more" to "first 1". The empty text still gives
  // a line break of its own, so two stand before the error's bar.
  EXPECT_EQ(k.LogText(), Header() + "\r\nfirst 1 and more\r\n" + "\r\n" + kBar + "\r\nERROR : bad thing\r\n" + kBar);
  EXPECT_TRUE(LogIsRunning());
}

TEST(Log, LineLengthLimit) {
  ztest::KernelScope k;
  // Both are the longest that fit: "ERROR : " is 8 characters and counts towards the limit, so 8 +
  // 247 = 255.
  std::string t255(255, 'x'), t247(247, 'e');
  LogReport("%s", t255.c_str());
  LogError("%s", t247.c_str());
  std::string log = k.LogText();
  EXPECT_NE(log.find("\r\n" + t255 + "\r\n"), std::string::npos);
  EXPECT_NE(log.find("\r\nERROR : " + t247 + "\r\n"), std::string::npos);
  std::string t256(256, 'y'), t248(248, 'f');
  EXPECT_FATAL_LOGGED(k, LogReport("%s", t256.c_str()), "Panic : Someone LogReport'd a message that was too long!");
  EXPECT_FATAL_LOGGED(k, LogError("%s", t248.c_str()), "Panic : Someone LogReport'd a message that was too long!");
  EXPECT_EQ(k.LogText().find(t256), std::string::npos);
}

TEST(Log, OutsideTextIsClippedNotFatal) {
  ztest::KernelScope k;
  std::string path(1000, 'p');
  // LogClip fills both arguments of "%.*s", the precision and the text. Unclipped, the 12 + 1000
  // characters would pass the 255 limit and be fatal.
  LogReport("Config Dir: %.*s", LogClip(path.c_str()));
  std::string want = "\r\nConfig Dir: " + std::string(LOG_CLIP, 'p');
  std::string log = k.LogText();
  ASSERT_GE(log.size(), want.size());
  // The prefix right before the p's makes this exact: one p too many or too few would fail.
  EXPECT_EQ(log.substr(log.size() - want.size()), want);
}

TEST(Log, SizeLimitWritesMarkerOnce) {
  ztest::KernelScope k;
  // 4000 lines of 250 are 1000000 characters, and the header takes the count past that before the
  // loop ends.
  std::string line(250, 'z');
  // The header counts 70 + build + 70 characters; 4000 lines pass the limit.
  for (int i = 0; i < 4000; i++) LogReport("%s", line.c_str());
  LogReport("after the limit");
  std::string log = k.LogText();
  const std::string mark = "<<< Maximum logfile size reached >>>";
  size_t at = log.find(mark);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(log.find(mark, at + 1), std::string::npos);
  EXPECT_EQ(at + mark.size(), log.size()) << "nothing follows the marker";
  EXPECT_EQ(log.compare(at - 250, 250, line), 0) << "no line break before the marker";
  EXPECT_EQ(log.find("after the limit"), std::string::npos);
  EXPECT_GT(log.size(), 1000000u);
  // Line breaks come on top of the counted text: up to 2 bytes for each of the 4000 lines, with
  // 300 more for the header and the last line.
  EXPECT_LT(log.size(), 1000000u + 2 * 4000 + 300 + mark.size());
}

// The last line before an immediate exit: ended by a line break and the
// last one in the file, whatever another thread goes on writing; hooks
// still hear later lines.
TEST(Log, LastLineEndsTheFileWhole) {
  ztest::KernelScope k;
  LogReport("Race running");
  std::thread other([] {
    for (int i = 0; i < 200; i++) LogReport("from another thread %d", i);
  });
  while (k.LogText().find("from another thread 100") == std::string::npos) std::this_thread::yield();
  // The wait above lets the other thread get about halfway, so that this line can land among its
  // writes.
  LogLastLine("The window was closed");
  // Joined before the hook goes in: seen has no lock, and it must hold no line from that thread.
  other.join();
  seen.clear();
  LogInstallHook(HookA);
  LogReport("after the last line");
  LogUninstallHook(HookA);
  std::string log = k.LogText();
  const std::string tail = "\r\nThe window was closed\r\n";
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  EXPECT_NE(log.find("\r\nRace running\r\n"), std::string::npos);
  EXPECT_EQ(log.find("after the last line"), std::string::npos);
  EXPECT_EQ(seen, std::vector<std::string>{"A:after the last line"});
}

TEST(Log, CfgFirstWord) {
  struct Case {
    std::string bytes;
    const char* word;
  } cases[] = {
      {"\n  LOGHOST more words\n", "LOGHOST"},
      {"HOST", "HOS"},  // the last byte read is not looked at
      {"HOST\n", "HOST"},
      {"", ""},
      {"   \n\t ", ""},
      {std::string(40, 'w'), "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"},  // 31 of the first 32 bytes
  };
  for (const auto& c : cases) {
    char word[64];
    // At most 32 bytes are passed, and the last of them is not examined: 40 w's become 32 and give
    // a word of 31. "HOST" loses its T, while in "HOST\n" the line feed is the byte given up. The
    // count is unsigned, so an empty input must not wrap when one is taken off.
    bool found = LogParseCfgWord(c.bytes.data(), (unsigned)std::min<size_t>(c.bytes.size(), 32), word, sizeof word);
    EXPECT_STREQ(word, c.word) << "cfg: '" << c.bytes << "'";
    EXPECT_EQ(found, c.word[0] != 0);
  }
}

TEST(Log, HooksSeeEveryTextInOrder) {
  ztest::KernelScope k;
  seen.clear();
  LogInstallHook(HookA);
  LogInstallHook(HookB);
  LogInstallHook(HookC);
  LogReport("one");
  LogUninstallHook(HookA);
  LogReport("two");
  LogUninstallHook(HookC);
  LogUninstallHook(HookB);
  LogReport("three");
  // Removing A moves the last hook, C, into its place, so the second report reaches C before B.
  // "three" finds no hook left.
  std::vector<std::string> want = {"A:one", "B:one", "C:one", "C:two", "B:two"};
  EXPECT_EQ(seen, want);
}

TEST(Log, HookTableLimitsAndMisuse) {
  ztest::KernelScope k;
  EXPECT_FATAL_LOGGED(k, LogUninstallHook(HookA), "Panic : LogUninstallHook: 0 of 0 funcs matches 0x");
  EXPECT_FATAL_LOGGED(k, LogInstallHook(nullptr), "\"f != NULL\"");
  // The same function may be installed repeatedly and takes one entry each time. An uninstall
  // gives back one entry, so the test needs ten of them at the end.
  for (int i = 0; i < 10; i++) LogInstallHook(HookNop);
  EXPECT_FATAL_LOGGED(k, LogInstallHook(HookNop), "Panic : LogInstallHook: Increase hook capacity");
  for (int i = 0; i < 10; i++) LogUninstallHook(HookNop);
}

TEST(Log, AssertionReportForm) {
  ztest::KernelScope k;
  // The report keeps just the bare file name: folder and extension are dropped, and
  // "/src/useful/sync.cpp" becomes "sync".
  EXPECT_FATAL_LOGGED(k, LogAssert(405, "/src/useful/sync.cpp", "m"),
                      "\r\n" + kBar + "\r\nASSERTION FAILURE: (405/sync)\n\t\"m\"\r\n" + kBar);
  EXPECT_EQ(LogAssertMsg(true, "never %d", 1), 0);
  EXPECT_FATAL_LOGGED(k, LogAssertMsg(false, "bad %d", 42), "\r\nASSERTION FAILURE: bad 42\r\n");
  EXPECT_FATAL_LOGGED(k, LogHang("stuck %s", "here"), "\r\nHang! stuck here\r\n");
}

TEST(Log, OverlongFatalTextIsCutNotLost) {
  ztest::KernelScope k;
  std::string why = "reason " + std::string(400, 'r');
  // "Panic : " takes 8 of the 255 characters. The 247 left hold "reason " and 240 of the 400 r's.
  EXPECT_FATAL_LOGGED(k, LogPanic("%s", why.c_str()), "\r\nPanic : " + why.substr(0, 255 - 8) + "\r\n" + kBar);
}

TEST(Log, PanicAfterLogEndGoesToLastResort) {
  ztest::TempDir dir;
  FileSetRoot(dir.path().c_str());
  // Brought up by hand, so that the log can be ended while the modules below it still run; they
  // are ended in reverse order.
  TimerBegin();
  SyncBegin();
  TaskBegin();
  FileBegin();
  LogBegin();
  LogEnd();
  EXPECT_FALSE(LogIsRunning());
  EXPECT_DEATH(LogPanic("late %d", 3), "Last-Resort Log: Panic : late 3");
  FileEnd();
  TaskEnd();
  SyncEnd();
  TimerEnd();
}

// A log file that cannot be written any more: the file service's panic must
// not try to write its own report to the same file again.
std::string hook_file;
// Opens and closes the file for each text, so that a line is complete on disk even if the process
// dies right after it.
int FileHook(const char* t) {
  FILE* f = fopen(hook_file.c_str(), "a");
  if (f) {
    fprintf(f, "%s\n", t);
    fclose(f);
  }
  return 0;
}

void LogIntoFullFile(const std::string& log) {
  // The signal's default action would kill the child; ignored, it lets the write fail with an
  // error that the file service can see.
  signal(SIGXFSZ, SIG_IGN);
  struct stat st;
  stat(log.c_str(), &st);
  struct rlimit lim;
  // With the limit at the log's present size, the next byte written to it fails. The limit holds
  // for the hook's file too, so its text has to stay below that size.
  lim.rlim_cur = lim.rlim_max = (rlim_t)st.st_size;
  setrlimit(RLIMIT_FSIZE, &lim);
  LogInstallHook(FileHook);
  LogReport("x");
}

TEST(Log, FailedLogWriteSwitchesOutputOff) {
  ztest::KernelScope k;
  hook_file = k.file("hook.txt");
  EXPECT_DEATH(LogIntoFullFile(k.file("log.log")), "");
  std::string hooked = ztest::ReadFile(hook_file);
  EXPECT_NE(hooked.find("Panic : WriteFile"), std::string::npos) << hooked;
  size_t first = hooked.find("Panic : ");
  // A second panic would mean that reporting the failed write had tried the same file again.
  EXPECT_EQ(hooked.find("Panic : ", first + 1), std::string::npos) << "reported once: " << hooked;
}

TEST(Log, MonoDisplayOnlyChecksTheModule) {
  ztest::KernelScope k;
  D("x");
  D_XY(1, 2, "y");
  D_Clear();
  D_Box(0, 0, 79, 24);
  std::string before = k.LogText();
  // The display calls leave nothing in the log: it still holds just its header.
  EXPECT_EQ(before, Header());
}

TEST(Log, ErrorNames) {
  EXPECT_STREQ(Win32ErrorName(0), "NO_ERROR");
  EXPECT_STREQ(Win32ErrorName(2), "ENOENT");
  EXPECT_STREQ(Win32ErrorName(11), "EAGAIN");
  EXPECT_STREQ(Win32ErrorName(99999), "<unknown>");
  errno = 13;
  EXPECT_STREQ(Win32LastErrorName(), "EACCES");
}
