// The load and save dialogs over a folder of the user's files.
#include <cstdio>
#include <cstring>

#include "ui/ui_local.h"
#include "ui/widgets.h"
#include "useful/file.h"
#include "useful/file_shown.h"
#include "useful/lang.h"
#include "useful/log.h"

namespace {

// Working buffers one longer than the largest caller buffer.
constexpr int kPathMax = UI_FILE_PATH_SIZE + 1;
constexpr int kListEntries = 64, kListChars = 32;

XlatString g_ok("UI:Ok");
XlatString g_cancel("UI:Cancel");
XlatString g_overwrite_title("UI:Save:DangerOverwritingDialog:Title");
XlatString g_overwrite_prompt("UI:Save:DangerOverwritingDialog:ReallyOverwritePrompt");
XlatString g_empty_name("UI:Save:EmptyName");
XlatString g_bad_name("UI:Save:BadName");
XlatString g_long_name("UI:Save:LongName");

// The state one file dialog shares with its callbacks (not re-entrant).
struct FileDialogState {
  ListBox* list = nullptr;
  int sel = -1;
  // The selection the hook dealt with last. The list writes sel through a pointer, and a
  // difference between the two is how FileListHook() notices a new choice.
  int seen = -1;
  char* name = nullptr;
  // The size of the caller's buffer. It limits the typed name and also the whole path that is
  // handed back.
  int name_size = 0;
  bool save = false;
  const char* dir = nullptr;
  const char* ext = "";
  char path[kPathMax];
  char message[128];
} g_fd;

// Copies the name part of a file name: what follows the last '\' or '/',
// without the extension (everything from the last '.').
void BaseName(char* out, size_t size, const char* name) {
  // The folder goes first, so that a dot in a folder name is not taken for the extension:
  // "my.dir/game" gives "game", and "saves/race.one.sav" gives "race.one".
  const char* p = name;
  for (const char* q = name; *q; ++q)
    if (*q == '\\' || *q == '/') p = q + 1;
  UICopyText(out, size, p);
  if (char* dot = strrchr(out, '.')) *dot = 0;
}

// dir + name + ext into out; false when it does not fit.
bool Compose(char* out, size_t size, const char* dir, const char* name, const char* ext) {
  // No separator is added, so dir must end with its own. snprintf returns the length without the
  // terminator: "save/", "a" and ".sav" make 10 characters and need a size of 11.
  int n = snprintf(out, size, "%s%s%s", dir, name, ext);
  return n >= 0 && (size_t)n < size;
}

bool FileListHook(int* result) {
  // A proposed name is replaced by the first character typed.
  if (g_fd.save) UITakeWhole(UICurrentWindow(), g_fd.name);
  // The name is copied only when the selection changes. Copying it on every call would overwrite
  // what the user types after choosing a row.
  if (g_fd.sel != g_fd.seen && g_fd.sel >= 0) {
    const char* text = g_fd.list->Get(g_fd.sel);
    if (text)
      UICopyText(g_fd.name, (size_t)g_fd.name_size, text);
    else
      g_fd.sel = -1;
  }
  // Taken after the lookup, so a row without text, which set sel back to -1, also counts as dealt
  // with.
  g_fd.seen = g_fd.sel;
  return false;
}

// OK of the save dialog: a plain, non-empty name whose path fits the
// caller's buffer; otherwise the dialog says why and stays open.
bool SaveOk(int id) {
  // Stays null as long as nothing speaks against the name. The first objection wins, and g_fd.path
  // is composed only for a name that passed the earlier tests.
  const char* why = nullptr;
  const char* n = g_fd.name;
  bool blank = true;
  for (const char* p = n; *p; ++p)
    if (*p != ' ') blank = false;
  if (blank)
    why = g_empty_name.Text();
  else if (strpbrk(n, "\\/:") || strstr(n, "..") || !FileNameIsPlain(n))
    why = g_bad_name.Text();
  else if (!Compose(g_fd.path, sizeof g_fd.path, g_fd.dir, n, g_fd.ext) || (int)strlen(g_fd.path) >= g_fd.name_size)
    why = g_long_name.Text();
  // A label shows this buffer while the dialog runs, so an accepted name also clears the reason
  // given before.
  UICopyText(g_fd.message, sizeof g_fd.message, why ? why : "");
  return why == nullptr;
}

bool RunFileDialog(bool save, const char* title, const char* text, const char* pattern, char* buffer, int size,
                   const char* dir) {
  char buf1[kPathMax];
  ASSERT(dir);
  ASSERT(pattern);
  ASSERT(buffer);
  // buf1 is filled and edited with the caller's size as its limit, so it must be at least that
  // large.
  UI_ASSERT(size < (int)sizeof buf1, "size < sizeof(buf1)");
  ASSERT(size > 0);
  char search[kPathMax];
  if (!Compose(search, sizeof search, dir, pattern, "")) {
    LogReport("UI: folder path too long for a file dialog (%d)", (int)strlen(dir));
    return false;
  }
  BaseName(buf1, (size_t)size, buffer);
  // The pattern supplies the extension that is put back on the chosen name: "*.sav" gives ".sav",
  // and a pattern without a dot gives none.
  const char* dot = strrchr(pattern, '.');
  ListBox list(kListEntries, kListChars);
  UIScroll scroll{kListEntries, 16, 0};
  g_fd = FileDialogState{};
  // g_fd borrows these locals and the caller's strings, so its pointers hold only while this call
  // runs.
  g_fd.list = &list;
  g_fd.name = buf1;
  g_fd.name_size = size;
  g_fd.save = save;
  g_fd.dir = dir;
  g_fd.ext = dot ? dot : "";
  char found[260];
  int search_id = FileFindFirst(search, found, sizeof found);
  // A folder without matches is only reported. The dialog still opens with an empty list, so a
  // first file can be saved.
  if (search_id < 0) {
    LogReport("Couldn't find any files matching \"%.*s\"", LOG_CLIP, save ? FileShownPath(search).c_str() : pattern);
  } else {
    do {
      char base[260];
      BaseName(base, sizeof base, found);
      list.Add(base);
    } while (FileFindNext(search_id, found, sizeof found));
    FileFindClose(search_id);
  }
  // Eight pixels per character for at most 32 characters: a size of 20 gives 160, larger ones stop
  // at 256.
  int w = (size < 32 ? size : 32) * 8;
  // Saving edits buf1 in a one-row entry, while loading only shows it in a label. SaveOk is
  // attached for saving alone, and the Enter key that UIBuildItems() adds for the OK button runs
  // it too.
  UIItem items[] = {UIItem(ITEM_LABEL, 0, 160, 32, 0, 0, text, 0, nullptr, 14),
                    save ? UIItem(ITEM_TEXT_ENTRY, 0, 40, 36, w, 16, 1, size, buf1, 9)
                         : UIItem(ITEM_LABEL, 0, 40, 34, 0, 0, (const char*)buf1, 0, nullptr, 12),
                    UIItem(ITEM_LIST, 0, 50, 66, 220, 130, &scroll, 0, &list, 0, 0, 0, &g_fd.sel),
                    UIItem(ITEM_VSCROLL, 0, 289, 60, 10, 135, nullptr, 0, &scroll),
                    UIItem(ITEM_LABEL, 0, 160, 243, 0, 0, (const char*)g_fd.message, 0, nullptr, 14),
                    UIItem(ITEM_BUTTON, UI_RESULT_OK, 9, 203, 0, 0, g_ok.Text(), 0, save ? SaveOk : nullptr, 0),
                    UIItem(ITEM_BUTTON, UI_RESULT_BACK, 215, 203, 0, 0, g_cancel.Text(), 0, nullptr, 0),
                    UIItem()};
  UIDialog d{title, "fdialog.stp", UI_RESULT_OK, items, FileListHook, "file_dialog"};
  int result = UIRunDialog(&d, 320, 250, UI_CENTRE, UI_CENTRE, UI_3D_AFTER);
  g_fd.list = nullptr;
  if (result != UI_RESULT_OK) return false;
  char path[kPathMax];
  // Loading has no SaveOk, so this is where its path length is tested. The path is composed apart
  // from buffer, which a failure here leaves untouched.
  if (!Compose(path, sizeof path, dir, buf1, g_fd.ext) || (int)strlen(path) >= size) {
    LogReport("UI: the chosen path does not fit its buffer (%d)", size);
    return false;
  }
  if (!save) {
    // The buffer is filled before the test, so after a false result it can hold the path of a file
    // that could not be opened.
    UICopyText(buffer, (size_t)size, path);
    return UIFileExists(buffer);
  }
  if (UIFileExists(path) && !UIOkCancelDialog(g_overwrite_title.Text(), g_overwrite_prompt.Text(), nullptr))
    return false;
  UICopyText(buffer, (size_t)size, path);
  return true;
}

}  // namespace

// Tests by opening the file for reading, so one that exists but cannot be opened counts as
// missing.
bool UIFileExists(const char* path) {
  file_id f = FileOpenRead(path);
  if (!f) return false;
  FileClose(&f);
  return true;
}

// The buffer works both ways: it brings the name to propose and receives the full path. Its size
// must be from 1 to UI_FILE_PATH_SIZE.
bool UILoadDialog(const char* title, const char* text, const char* pattern, char* buffer, int size, const char* dir) {
  UI_CHECK();
  return RunFileDialog(false, title, text, pattern, buffer, size, dir);
}

bool UISaveDialog(const char* title, const char* text, const char* pattern, char* buffer, int size, const char* dir) {
  UI_CHECK();
  return RunFileDialog(true, title, text, pattern, buffer, size, dir);
}
