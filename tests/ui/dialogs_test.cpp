// The standard dialogs and the load and save dialogs over a folder of
// generated files.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "testutil.h"
#include "ui_fixture.h"
#include "useful/lang.h"

namespace uitest {
namespace {

using Dialogs = UiTest;

// The labels' texts of the window being run.
std::vector<std::string> Labels() {
  std::vector<std::string> out;
  // The window pointer may be null when nothing is being run. The loop condition checks it on each
  // pass, so the result is then an empty list.
  WidgetWindow* ww = UICurrentWindow();
  for (int i = 0; ww && i < ww->num_widgets; ++i)
    if (auto* l = dynamic_cast<Label*>(ww->widgets[i])) out.push_back(l->GetText());
  return out;
}

bool HasLabel(const std::string& text) {
  for (const std::string& l : Labels())
    if (l == text) return true;
  return false;
}

// Keys are queued before the dialog starts and it reads them once it runs. In the case {'q', 'n'}
// the q answers nothing and the dialog stays open, so the n after it still gives UI_RESULT_NO.
TEST_F(Dialogs, YesAndNoAnswerTheirFirstLettersWhateverHasTheFocus) {
  struct Case {
    std::vector<int> keys;
    int want;  // -2 yes, -3 no, -1 cancel
    bool cancel;
  } cases[] = {
      {{'y'}, UI_RESULT_OK, false},      {{'n'}, UI_RESULT_NO, false}, {{UI_KEY_ENTER}, UI_RESULT_OK, false},
      {{'q', 'n'}, UI_RESULT_NO, false}, {{'n'}, UI_RESULT_NO, true},  {{UI_KEY_ESCAPE}, UI_RESULT_BACK, true},
  };
  for (const Case& c : cases) {
    for (int k : c.keys) Char(k);
    // The two dialogs report differently: the one with Cancel returns a UI_RESULT code, the plain
    // one only true or false. The lambda maps the latter to UI_RESULT_OK or UI_RESULT_NO so that
    // one comparison serves both.
    int r = RunDialog([&]() -> int {
      if (c.cancel) return UIYesNoCancelDialog("Question", "Really?");
      return UIYesNoDialog("Question", "Really?", nullptr) ? UI_RESULT_OK : UI_RESULT_NO;
    });
    EXPECT_EQ(r, c.want) << (char)c.keys[0];
  }
}

TEST_F(Dialogs, MessagesAndWrappedMessages) {
  // A message has no other answer than OK, so Escape must also come back as UI_RESULT_OK.
  Char(UI_KEY_ESCAPE);
  EXPECT_EQ(RunDialog([] { return UIMessageDialog("Note", "Saved."); }), UI_RESULT_OK);
  std::vector<std::string> seen;
  // This handler stays set for the OK/Cancel dialog further down and answers it with Enter too. It
  // also overwrites seen on each frame, so the checks on seen have to come before that second run.
  on_frame = [&](int f) {
    seen = Labels();
    Char(UI_KEY_ENTER);
  };
  const char* long_text = "The replay could not be saved because the folder it goes to is full or cannot be written.";
  EXPECT_EQ(RunDialog([&] { return UIWrappedMessageDialog("Replay", long_text); }), UI_RESULT_OK);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "Replay");
  EXPECT_NE(seen[1].find('\n'), std::string::npos) << "wrapped";
  // Walks the lines of the text: for "ab\ncd" the first pass has at 0 and nl 2, the second at 3
  // and nl 5, and then at is 6 and the loop ends.
  for (size_t at = 0, nl; at < seen[1].size(); at = nl + 1) {
    nl = seen[1].find('\n', at);
    // The last line has no newline. Without this, npos + 1 would wrap round to 0 and the loop
    // would start again from the first line.
    if (nl == std::string::npos) nl = seen[1].size();
    // The width is reckoned at 8 pixels a character, so a line may hold 35 characters (280 pixels)
    // but not 36 (288).
    EXPECT_LE((nl - at) * 8, 284u) << "each line fits the 284 pixels";
  }
  EXPECT_TRUE(RunDialog([&] { return UIWrappedOkCancelDialog("Sure?", long_text) ? 1 : 0; }));
  on_frame = [&](int) { Char(UI_KEY_ESCAPE); };
  EXPECT_FALSE(RunDialog([&] { return UIOkCancelDialog("Sure?", "Go on?", nullptr) ? 1 : 0; }));
  // The Escape handler must go first, or it would send its key into the error dialog as well. The
  // queued Enter is then the only input.
  on_frame = nullptr;
  Char(UI_KEY_ENTER);
  EXPECT_EQ(RunDialog([&] { return UIErrorDialog("Oops", "It broke.", nullptr); }), UI_RESULT_OK);
}

TEST_F(Dialogs, EveryDialogWrapsItsTextAndGrowsToHoldItWithinTheScreen) {
  const std::string tga =
      "The picture paint\\paint.tga could not be read. It must be a TGA file of 256 x 256 pixels "
      "in true colour (24 bits), without compression.";
  std::string huge;
  // 40 times 34 characters makes 1360, far more than the tga text, to press on the limits of the
  // screen.
  for (int i = 0; i < 40; ++i) huge += "Leave it and end it for everyone? ";
  // The position in this array is the number shown in the trace of a failure. Results are only
  // compared with kStuck later, so the yes or no ones are simply turned into 1 or 0.
  const std::function<int(const char*)> dialogs[] = {
      [](const char* t) { return UIMessageDialog("Title", t); },
      [](const char* t) { return UIErrorDialog("Title", t, nullptr); },
      [](const char* t) { return UIYesNoDialog("Title", t, nullptr) ? 1 : 0; },
      [](const char* t) { return UIYesNoCancelDialog("Title", t); },
      [](const char* t) { return UIOkCancelDialog("Title", t, nullptr) ? 1 : 0; },
      [](const char* t) { return UIWrappedMessageDialog("Title", t); },
      [](const char* t) { return UIWrappedYesNoDialog("Title", t) ? 1 : 0; },
      [](const char* t) {
        char b[16] = "x";
        return UITextDialog("Title", t, b, sizeof b) ? 1 : 0;
      },
  };
  const std::string* texts[] = {&tga, &huge};
  for (const std::string* text : texts) {
    for (size_t d = 0; d < std::size(dialogs); ++d) {
      SCOPED_TRACE("dialog " + std::to_string(d) + (text == &huge ? ", a huge text" : ""));
      bool looked = false;
      // A failed ASSERT inside this lambda leaves only the lambda, not the test, and the Enter at
      // its end is then not sent.
      on_frame = [&](int f) {
        if (f != 2) return;
        // Proves that the checks were reached; a dialog that ended before frame 2 would otherwise
        // pass without being measured.
        looked = true;
        WidgetWindow* ww = UICurrentWindow();
        ASSERT_TRUE(ww);
        EXPECT_GE(ww->x, 0);
        EXPECT_GE(ww->y, 0);
        EXPECT_LE(ww->x + ww->w, gx_screen_wid);
        EXPECT_LE(ww->y + ww->h, gx_screen_hit);
        Widget* message = nullptr;
        int lowest_button = 0;
        for (int i = 0; i < ww->num_widgets; ++i) {
          Widget* w = ww->widgets[i];
          if (auto* l = dynamic_cast<Label*>(w)) {
            // The title is a label as well and is told apart by its text alone, so no text under
            // test may be exactly "Title".
            if (l->GetText() != std::string("Title")) message = l;
          } else if (dynamic_cast<Button*>(w)) {
            // Widget coordinates count from the window's own corner, which is why they are
            // compared with ww->h and ww->w without adding ww->x or ww->y.
            EXPECT_LE(w->y2, ww->h) << "a button below the window";
            EXPECT_GE(w->x1, 0);
            EXPECT_LE(w->x2, ww->w);
            // Keeps the top edge of the lowest button, the line the message must not cross.
            lowest_button = std::max(lowest_button, w->y1);
          }
        }
        ASSERT_TRUE(message);
        std::string shown = dynamic_cast<Label*>(message)->GetText();
        EXPECT_NE(shown.find('\n'), std::string::npos) << "not wrapped";
        if (text == &tga) {
          // The whole text fits: inside the window, above the buttons.
          EXPECT_GE(message->x1, 0);
          EXPECT_LE(message->x2, ww->w) << shown;
          EXPECT_LE(message->y2, lowest_button) << shown;
        } else {
          // For the huge text only the width of the label is checked, not whether its bottom stays
          // above the buttons.
          EXPECT_LE(message->x2, ww->w) << "a line wider than the window";
        }
        Char(UI_KEY_ENTER);
      };
      EXPECT_NE(RunDialog([&] { return dialogs[d](text->c_str()); }), kStuck);
      EXPECT_TRUE(looked);
    }
  }
  // A short message keeps the dialog's own size.
  on_frame = [&](int f) {
    if (f != 2) return;
    EXPECT_EQ(UICurrentWindow()->w, 320);
    EXPECT_EQ(UICurrentWindow()->h, 200);
    Char(UI_KEY_ENTER);
  };
  RunDialog([] { return UIMessageDialog("Note", "Saved."); });
}

// The prompt appends to the text it is given: "Kim" and the typed "ba" make "Kimba". The buffer
// carries over to the second run, where "xyz" is typed and dropped by Escape.
TEST_F(Dialogs, TheTextPromptCopiesBackOnlyOnOk) {
  char name[16] = "Kim";
  Type("ba");
  Char(UI_KEY_ENTER);
  EXPECT_TRUE(RunDialog([&] { return UITextDialog("Name", "Your name", name, sizeof name) ? 1 : 0; }));
  EXPECT_STREQ(name, "Kimba");
  Type("xyz");
  Char(UI_KEY_ESCAPE);
  EXPECT_FALSE(RunDialog([&] { return UITextDialog("Name", "Your name", name, sizeof name) ? 1 : 0; }));
  EXPECT_STREQ(name, "Kimba");
  // The entry holds at most size - 1 characters: the caller's buffer cannot overflow.
  char small[4] = "";
  Type("abcdef");
  Char(UI_KEY_ENTER);
  EXPECT_TRUE(RunDialog([&] { return UITextDialog("Name", "Short", small, sizeof small) ? 1 : 0; }));
  EXPECT_STREQ(small, "abc");
}

using DialogsDeath = UiTest;

// Both size limits are tried at their edge: 256 is itself refused, as is one more than
// UI_FILE_PATH_SIZE. The array has 300 bytes, and the last call passes a size of 100 so that the
// null folder is what stops it.
TEST_F(DialogsDeath, OversizedBuffersAndMissingFoldersStop) {
  // In this style the child process runs the test binary anew up to the death statement, instead
  // of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char big[300] = "";
  EXPECT_DEATH(UITextDialog("t", "t", big, 256), "size < sizeof\\(buf1\\)");
  EXPECT_DEATH(UILoadDialog("t", "t", "*.rpl", big, UI_FILE_PATH_SIZE + 1, "files\\"), "size < sizeof\\(buf1\\)");
  EXPECT_DEATH(UISaveDialog("t", "t", "*.rpl", big, 100, nullptr), "dir");
}

// ---- File dialogs -----------------------------------------------------------------

class FileDialogs : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    mkdir("files", 0755);
    // Other.RPL checks that the pattern "*.rpl" matches whatever the case, notes.txt that other
    // endings are left out. Each file holds its own name as its content.
    for (const char* n : {"lap1.rpl", "lap2.rpl", "Other.RPL", "notes.txt"})
      ztest::WriteFile(std::string("files/") + n, n);
    mkdir("files/folder.rpl", 0755);  // no file: never listed
  }
  // Window coordinates of the 320 x 250 dialog on the screen.
  static int X(int x) { return 160 + x; }
  // The offsets centre the dialog on 640 x 480: (640 - 320) / 2 is 160 and (480 - 250) / 2 is 115.
  // If the dialog's size changes, these and the click positions change with it.
  static int Y(int y) { return 115 + y; }
  static void ClickOk() { Click(X(40), Y(210)); }
  ListView* View() {
    WidgetWindow* ww = UICurrentWindow();
    for (int i = 0; ww && i < ww->num_widgets; ++i)
      if (auto* v = dynamic_cast<ListView*>(ww->widgets[i])) return v;
    return nullptr;
  }
  void ClickRow(int row) {
    ListView* v = View();
    ASSERT_NE(v, nullptr);
    // Aims at the middle of a row, counted from the top of the list at 66 plus a margin of 2. With
    // rows 16 high, row 1 would be hit at 68 + 16 + 8 = 92 in the window. Scrolling is not taken
    // into account.
    Click(X(60), Y(66 + 2 + row * v->row_height + v->row_height / 2));
  }
  // Reads the list behind the view, so rows scrolled out of sight are included.
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    if (ListView* v = View())
      for (int i = 0; i < v->list->count; ++i) out.push_back(v->list->Get(i));
    return out;
  }
};

// The path buffers of the largest size a file dialog takes (the game's screens use them).
TEST_F(FileDialogs, LoadListsTheMatchingFilesAndReturnsTheChosenPath) {
  char path[UI_FILE_PATH_SIZE] = "";
  std::vector<std::string> rows;
  std::string name_after_click;
  on_frame = [&](int f) {
    if (f == 0) {
      rows = Rows();
      ClickRow(1);
    }
    // The click is sent at frame 0 and its effect is looked at some frames later, since the dialog
    // needs frames to take the input.
    if (f == 4) {
      EXPECT_TRUE(HasLabel("lap2")) << "the name follows the chosen row";
      ClickOk();
    }
  };
  EXPECT_TRUE(RunDialog([&] { return UILoadDialog("Load", "Choose a replay", "*.rpl", path, "files\\"); }));
  // Rows show names without their ending. The order ignores case: by plain character codes "Other"
  // would come before "lap1".
  EXPECT_EQ(rows, (std::vector<std::string>{"lap1", "lap2", "Other"}));
  EXPECT_STREQ(path, "files\\lap2.rpl");
}

TEST_F(FileDialogs, LoadOfAMissingNameFailsWithThePathInTheBuffer) {
  char path[64] = "c:\\somewhere\\ghost.rpl";  // a folder in the caller's name is dropped
  on_frame = [&](int f) {
    if (f == 0) ClickOk();
  };
  // The path is built before the file is looked for, so the buffer changes although the result is
  // false.
  EXPECT_FALSE(RunDialog([&] { return UILoadDialog("Load", "Choose", "*.rpl", path, sizeof path, "files\\"); }));
  EXPECT_STREQ(path, "files\\ghost.rpl");
}

TEST_F(FileDialogs, SaveTakesATypedNameAndAsksBeforeOverwriting) {
  char path[UI_FILE_PATH_SIZE] = "";
  Type("new");
  Char(UI_KEY_ENTER);
  EXPECT_TRUE(RunDialog([&] { return UISaveDialog("Save", "Name the replay", "*.rpl", path, "files\\"); }));
  EXPECT_STREQ(path, "files\\new.rpl");
  // A proposed name gives way to the first character typed.
  strcpy(path, "replay");
  on_frame = [&](int f) {
    if (f != 1) return;  // once the dialog shows
    Type("mine");
    Char(UI_KEY_ENTER);
  };
  EXPECT_TRUE(RunDialog([&] { return UISaveDialog("Save", "Name the replay", "*.rpl", path, "files\\"); }));
  EXPECT_STREQ(path, "files\\mine.rpl");
  // An existing name kept (End first): the overwrite question; cancelling
  // leaves the buffer.
  strcpy(path, "lap1");
  // 99 is neither a row here nor the -1 for no choice, so the later check fails if frame 3 never
  // comes.
  int sel_seen = 99;
  std::vector<std::string> question;
  on_frame = [&](int f) {
    // End moves the caret and so keeps the proposal. The x then makes it "lap1x", and the
    // Backspace at frame 3 brings back "lap1", an existing file.
    if (f == 0) {
      VKey(35);  // End
      Type("x");
    }
    if (f == 3) {
      sel_seen = *View()->psel;
      Char(UI_KEY_BACKSPACE);
      Char(UI_KEY_ENTER);
    }
    // The question is by now the current window, so Labels() reads its texts and not those of the
    // save dialog. Escape follows a frame later, after they were copied.
    if (f == 8) question = Labels();
    if (f == 9) Char(UI_KEY_ESCAPE);
  };
  EXPECT_FALSE(RunDialog([&] { return UISaveDialog("Save", "Name", "*.rpl", path, sizeof path, "files\\"); }));
  EXPECT_EQ(sel_seen, -1) << "typing does not choose a row";
  EXPECT_STREQ(path, "lap1");
  ASSERT_EQ(question.size(), 2u);
  EXPECT_EQ(question[0], Xlat("UI:Save:DangerOverwritingDialog:Title"));
  EXPECT_EQ(question[1], Xlat("UI:Save:DangerOverwritingDialog:ReallyOverwritePrompt"));
  // And confirming it.
  on_frame = [&](int f) {
    // The buffer still holds "lap1" from the cancelled run. The first Enter accepts it and opens
    // the question, the second, at frame 4, confirms it.
    if (f == 0) Char(UI_KEY_ENTER);
    if (f == 4) Char(UI_KEY_ENTER);
  };
  EXPECT_TRUE(RunDialog([&] { return UISaveDialog("Save", "Name", "*.rpl", path, sizeof path, "files\\"); }));
  EXPECT_STREQ(path, "files\\lap1.rpl");
}

TEST_F(FileDialogs, SaveRefusesNamesThatAreNotPlainAndSaysWhy) {
  struct Case {
    const char* typed;
    const char* message_key;
  } cases[] = {
      {"", "UI:Save:EmptyName"},        {"   ", "UI:Save:EmptyName"},
      {"..", "UI:Save:BadName"},        {"a\\b", "UI:Save:BadName"},
      {"x/y", "UI:Save:BadName"},       {"c:evil", "UI:Save:BadName"},
      {"up..again", "UI:Save:BadName"}, {"abcdefghijklmno", "UI:Save:LongName"},
  };
  for (const Case& c : cases) {
    char path[24] = "";  // "files\" + 15 letters + ".rpl" is 25: too long for it
    std::string said;
    // Keys are taken one a frame, so the longest name, 15 letters, is in the entry well before
    // Enter at frame 20. The labels are read at frame 22, and only then does Escape end the
    // dialog, which makes the result false.
    on_frame = [&](int f) {
      if (f == 0) Type(c.typed);
      if (f == 20) Char(UI_KEY_ENTER);
      if (f == 22) {
        for (const std::string& l : Labels())
          if (l == Xlat(c.message_key)) said = l;
        Char(UI_KEY_ESCAPE);
      }
    };
    EXPECT_FALSE(RunDialog([&] { return UISaveDialog("Save", "Name", "*.rpl", path, sizeof path, "files\\"); }))
        << c.typed;
    EXPECT_EQ(said, Xlat(c.message_key)) << "the dialog said why and stayed open: " << c.typed;
    EXPECT_STREQ(path, "") << c.typed;
  }
}

TEST_F(FileDialogs, ListsAtMostSixtyFourNamesAndReportsAnEmptyFolder) {
  mkdir("many", 0755);
  // Starting at 100 keeps each number at three digits, so the names f100 to f169 sort in the order
  // of their numbers and the 64th is f163.
  for (int i = 0; i < 70; ++i) ztest::WriteFile("many/f" + std::to_string(100 + i) + ".rpl", "x");
  mkdir("empty", 0755);
  char path[64] = "";
  std::vector<std::string> rows;
  on_frame = [&](int f) {
    if (f == 0) rows = Rows();
    if (f == 1) Char(UI_KEY_ESCAPE);
  };
  EXPECT_FALSE(RunDialog([&] { return UILoadDialog("Load", "Choose", "*.rpl", path, sizeof path, "many\\"); }));
  ASSERT_EQ(rows.size(), 64u);
  EXPECT_EQ(rows[63], "f163");
  std::string log = kernel_->LogText();
  size_t reports = 0;
  for (size_t at = log.find("Adding too many entries"); at != std::string::npos;
       at = log.find("Adding too many entries", at + 1))
    ++reports;
  // 70 files less the 64 kept leaves 6, one report for each name that found no room.
  EXPECT_EQ(reports, 6u);
  // The handler set above stays in place for the calls below, so rows must not keep the 64 names
  // of the earlier run.
  rows.clear();
  EXPECT_FALSE(RunDialog([&] { return UISaveDialog("Save", "Name", "*.rpl", path, sizeof path, "empty\\"); }));
  EXPECT_TRUE(rows.empty());
  // The folder as this machine names it.
  EXPECT_NE(kernel_->LogText().find("/empty/*.rpl\""), std::string::npos) << kernel_->LogText();
  EXPECT_FALSE(RunDialog([&] { return UILoadDialog("Load", "Choose", "*.rpl", path, sizeof path, "empty\\"); }));
  EXPECT_NE(kernel_->LogText().find("Couldn't find any files matching \"*.rpl\""), std::string::npos);
}

TEST_F(FileDialogs, AFolderTooLongForTheSearchFailsCleanly) {
  std::string dir(300, 'd');
  dir += "\\";
  char path[64] = "x";
  // Called directly, without RunDialog and without any keys: the failure has to come before the
  // dialog waits for input.
  EXPECT_FALSE(UILoadDialog("Load", "Choose", "*.rpl", path, sizeof path, dir.c_str()));
  EXPECT_STREQ(path, "x");
  EXPECT_NE(kernel_->LogText().find("folder path too long"), std::string::npos);
}

}  // namespace
}  // namespace uitest
