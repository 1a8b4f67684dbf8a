// The career record, its save files, the season and the shared operations.
#include "career/career.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_api.h"
#include "race/race_api.h"
#include "ui/ui_api.h"
#include "useful/file.h"
#include "useful/file_keep.h"
#include "useful/file_shown.h"
#include "useful/kernel.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/strcase.h"

namespace {

// Keeps the one loaded career in a file-wide state and moves it between memory, the save slots and
// the screens. CareerReset picks the slot and clears the state, the caller then fills the record,
// and CareerLoadSeason brings in the season of its class; until then CareerGetSeason gives null.
// Screens change the record in place through the reference from CareerGetInfo, and CareerUnsaved
// finds such changes by comparing it with the saved copy. CareerSave therefore refreshes that copy
// only after the file has been written.
struct CareerState {
  CareerInfo info{};
  CareerInfo saved{};
  SeasonInfo season{};
  bool season_loaded = false;
  int slot = 0;
  bool promoted = false;
};
CareerState g_career;

bool Fail(std::string* err, const char* why) {
  if (err) *err = why;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- seasons

bool SeasonParse(const void* data, size_t size, SeasonInfo* out, std::string* err) {
  if (!data || size < SEASON_HEADER_SIZE) return Fail(err, "season too short");
  SeasonInfo s{};
  memcpy(&s.num_events, data, 4);
  // The count is bounded before it sizes the copy below, which goes into an array of 32 events.
  if (s.num_events < 1 || s.num_events > MAX_SEASON_EVENTS) return Fail(err, "event count outside 1..32");
  // Two events need 36 + 2 * 88 = 212 bytes; a longer payload is accepted and its tail ignored.
  if (size < (size_t)SEASON_HEADER_SIZE + sizeof(SeasonEvent) * (size_t)s.num_events)
    return Fail(err, "season shorter than its events");
  memcpy(s.season_prize, (const uint8_t*)data + 4, sizeof s.season_prize);
  memcpy(s.events, (const uint8_t*)data + SEASON_HEADER_SIZE, sizeof(SeasonEvent) * (size_t)s.num_events);
  for (int p : s.season_prize)
    if (p < 0) return Fail(err, "negative season prize");
  for (int i = 0; i < s.num_events; ++i) {
    const SeasonEvent& e = s.events[i];
    // The terminator is looked for inside the 16 bytes before the name is used as a C string.
    if (!memchr(e.track, 0, sizeof e.track)) return Fail(err, "track name not terminated");
    int t = FindTrackNumber(e.track);
    if (t < 0 || t > 7) return Fail(err, "track not a circuit of the track table");
    if (e.is_reversed > 1) return Fail(err, "reversed flag not 0 or 1");
    if (e.laps < 1 || e.laps > 999) return Fail(err, "laps outside 1..999");
    for (int k = 0; k < 8; ++k)
      if (e.prize[k] < 0 || e.points[k] < 0) return Fail(err, "negative prize or points");
  }
  *out = s;
  return true;
}

std::string SeasonPayload(const SeasonInfo& s) {
  // The struct begins with the count and the eight season prizes, 4 + 8 * 4 = 36 bytes, which is
  // exactly the payload's header, so it is copied as it lies in memory.
  std::string out((const char*)&s, SEASON_HEADER_SIZE);
  int n = std::clamp(s.num_events, 0, MAX_SEASON_EVENTS);
  out.append((const char*)s.events, sizeof(SeasonEvent) * (size_t)n);
  return out;
}

// ---------------------------------------------------------------- save files

const char* CareerFileName(int slot) {
  static char path[512];
  snprintf(path, sizeof path, "%scareer\\career%d.dat", ResourceUserFolder(), slot);
  return path;
}

// Something at the path that cannot be opened as a file counts as damaged, not missing, so the
// chooser does not treat the slot as free. The record is filled only when the result is
// CAREER_FILE_OK.
CareerFileStatus CareerReadFileStatus(int slot, CareerInfo* rec) {
  const char* path = CareerFileName(slot);
  file_id f = FileOpenRead(path);
  if (f == FILEID_INVALID) {
    if (!FileIsInTheWay(path)) return CAREER_FILE_MISSING;
    LogReport("Not a save file: %.*s", LOG_CLIP, FileShownPath(path).c_str());
    return CAREER_FILE_DAMAGED;
  }
  // One byte more than a save holds shows a file that is too long.
  std::string buf(CAREER_FILE_SIZE + 1, '\0');
  unsigned n = (unsigned)buf.size(), got = 0;
  // A read may bring less than was asked, so it repeats until the buffer is full or nothing more
  // comes. A good save ends at 1668 bytes; one that fills all 1669 is refused by the parser's size
  // check.
  while (got < n) {
    unsigned chunk = n - got;
    if (!FileReadSome(f, &buf[got], &chunk) || chunk == 0) break;
    got += chunk;
  }
  FileClose(&f);
  std::string err;
  if (!CareerParseFile(buf.data(), got, rec, &err)) {
    LogReport("%s: %.*s", err.c_str(), LOG_CLIP, FileShownPath(path).c_str());
    return CAREER_FILE_DAMAGED;
  }
  return CAREER_FILE_OK;
}

bool CareerReadFile(int slot, CareerInfo* rec) { return CareerReadFileStatus(slot, rec) == CAREER_FILE_OK; }

bool CareerWriteFile(int slot, const CareerInfo& rec) {
  char dir[512];
  snprintf(dir, sizeof dir, "%scareer", ResourceUserFolder());
  FileMakeDir(dir);  // one level, inside the user folder; fails harmlessly when it exists
  const char* path = CareerFileName(slot);
  std::string image = CareerFileImage(rec);
  if (!FileSaveAtomic(path, image.data(), image.size())) {
    LogReport("Can't create career file %.*s", LOG_CLIP, FileShownPath(path).c_str());
    return false;
  }
  return true;
}

bool CareerKeepDamaged(int slot) {
  const char* path = CareerFileName(slot);
  std::string bad;
  if (!FileKeepBad(path, &bad)) {
    LogReport("Can't keep the damaged career save %.*s: it is not written over", LOG_CLIP, FileShownPath(path).c_str());
    return false;
  }
  LogReport("The damaged career save is kept as %.*s", LOG_CLIP, FileShownPath(bad.c_str()).c_str());
  return true;
}

// False means either that the player declined or that the file could not be deleted.
bool CareerDeleteSlot(int slot) {
  XlatString title("Career:AbandonCareerDialog:Title"), text("Career:AbandonCareerDialog:Message");
  if (!UIYesNoDialog(title.Text(), text.Text(), nullptr)) return false;
  return FileDelete(CareerFileName(slot));
}

// ---------------------------------------------------------------- state

CareerInfo& CareerGetInfo() { return g_career.info; }
CareerInfo& CareerSavedCopy() { return g_career.saved; }
const SeasonInfo* CareerGetSeason() { return g_career.season_loaded ? &g_career.season : nullptr; }
bool CareerPromoted() { return g_career.promoted; }
void CareerSetPromoted(bool on) { g_career.promoted = on; }

// Both records end up all zero, so CareerUnsaved is false straight afterwards. The slot is
// remembered because CareerSave writes to it and not to its argument.
void CareerReset(int slot) {
  g_career.slot = slot;
  g_career.promoted = false;
  g_career.season_loaded = false;
  memset(&g_career.info, 0, sizeof g_career.info);
  memset(&g_career.saved, 0, sizeof g_career.saved);
}

// Also stores the level in the career record, so loading another class makes the career unsaved.
// The season is read into a local and checked there; the shared one is replaced and flagged as
// loaded only at the end.
void CareerLoadSeason(int level) {
  g_career.info.level = level;
  CareerReleaseSeason();
  char name[32];
  snprintf(name, sizeof name, "season%d.ssn", level);
  int version = 0, size = 0;
  const void* r = ResourceGetBasic(name, SEAS_TYPE, &version, &size);
  if (!r) LogPanic("Can't load season %s", name);
  SeasonInfo s;
  std::string err;
  bool ok = SeasonParse(r, (size_t)size, &s, &err);
  // SeasonParse has copied everything into the local, so the resource can go before the result is
  // looked at.
  ResourceForget(r);
  if (!ok) LogPanic("Bad season %s: %s", name, err.c_str());
  // CareerMoneyWords shows a prize by looking up a text for its exact amount, so a prize of 5000
  // needs the key "Career:Money:5000". Checking each one here reports a gap when the season loads
  // and not when the prize is paid; a prize of 0 needs its key too.
  char key[48];
  for (int k = 0; k < 8; ++k) {
    snprintf(key, sizeof key, "Career:Money:%d", s.season_prize[k]);
    if (!XlatHasKey(key)) LogPanic("Can't xlate season prize %d: $%d", k, s.season_prize[k]);
  }
  for (int i = 0; i < s.num_events; ++i)
    for (int k = 0; k < 8; ++k) {
      snprintf(key, sizeof key, "Career:Money:%d", s.events[i].prize[k]);
      if (!XlatHasKey(key)) LogPanic("Can't xlate Event %d prize %d: $%d", i, k, s.events[i].prize[k]);
    }
  g_career.season = s;
  g_career.season_loaded = true;
}

// Only the flag is dropped: the old events stay in memory, but CareerGetSeason gives null from
// here on.
void CareerReleaseSeason() { g_career.season_loaded = false; }
void CareerReloadSeason() { CareerLoadSeason(g_career.info.level); }

// ---------------------------------------------------------------- names and ranks

const char* CareerClassName(int level) {
  static XlatString names[CLASS_MAX] = {XlatString("Career:ClassName:Amateur"), XlatString("Career:ClassName:Club"),
                                        XlatString("Career:ClassName:Pro"), XlatString("Career:ClassName:GT")};
  if (!(level >= 0 && level < CLASS_MAX)) LogAssert(__LINE__, __FILE__, "level >= 0 && level < CLASS_MAX");
  return names[level].Text();
}

const AIDriverRecord* CareerGetDriver(int i) { return AIDriverGet(g_career.info.level + 3, i); }

// The player's name comes from the record, the others from the roster at strength level + 3, so
// class 1 uses strength 4.
const char* CareerDriverName(int i) {
  if (i == CAREER_PLAYER) return g_career.info.name;
  return AIDriverDisplayName(g_career.info.level + 3, i);
}

const char* CareerDefaultCar() { return "zorvo"; }

// Each class keeps its last eight awards, oldest first, and 0 marks a free place, so 0 cannot
// itself be added as an award. A full list 4 4 3 2 2 1 1 1 given award 5 becomes 4 3 2 2 1 1 1 5.
void CareerAddAward(int code) {
  CareerInfo& c = g_career.info;
  if (!(c.level < CLASS_MAX)) LogAssert(__LINE__, __FILE__, "career_info.level < CLASS_MAX");
  int32_t* list = c.awards[c.level];
  for (int i = 0; i < 8; ++i)
    if (list[i] == 0) {
      list[i] = code;
      return;
    }
  memmove(list, list + 1, 7 * sizeof list[0]);
  list[7] = code;
}

void CareerRankStandings() {
  CareerInfo& c = g_career.info;
  int order[CAREER_DRIVERS];
  for (int i = 0; i < CAREER_DRIVERS; ++i) order[i] = i;
  // Equal points and names keep driver order, so places are reproducible.
  std::stable_sort(order, order + CAREER_DRIVERS, [&](int a, int b) {
    if (c.standings[a].points != c.standings[b].points) return c.standings[a].points > c.standings[b].points;
    return StrCaseCmp(CareerDriverName(a), CareerDriverName(b)) < 0;
  });
  // The sorted list gives the driver at each rank; this turns it round. If driver 7 leads,
  // order[0] is 7 and standings[7].place becomes 0. The places stay a permutation of 0..7, which
  // CareerInfoValid demands.
  for (int k = 0; k < CAREER_DRIVERS; ++k) c.standings[order[k]].place = k;
}

void CareerNewRecord(CareerInfo* rec, const char* name, int realism, bool damage) {
  memset(rec, 0, sizeof *rec);
  // At most 12 characters and the terminator, although the field holds 16: CareerInfoValid refuses
  // longer names. It refuses an empty one too, so the caller must supply a name.
  snprintf(rec->name, 13, "%s", name);
  rec->realism = std::clamp(realism, 0, 2);
  rec->damage_on = damage ? 1 : 0;
  rec->upgrades[0] = 1;
  for (int i = 0; i < CAREER_DRIVERS; ++i) rec->standings[i].place = i, rec->qualify_info.grid[i] = i;
}

// The result is false even after a good save, which keeps the menu open when this runs from a
// button. A caller that needs the outcome asks CareerUnsaved.
bool CareerSave(int) {
  if (CareerWriteFile(g_career.slot, g_career.info)) {
    g_career.saved = g_career.info;
    LogReport("Career saved in slot %d", g_career.slot);
    XlatString title("Career:SaveOkDialog:Title"), text("Career:SaveOkDialog:Message");
    UIMessageDialog(title.Text(), text.Text());
  } else {
    // The saved copy stays as it was: leaving still asks to save.
    XlatString title("Career:SaveFailedDialog:Title"), text("Career:SaveFailedDialog:Message");
    UIMessageDialog(title.Text(), text.Text());
  }
  return false;
}

// The whole record is compared, padding and reserved bytes included. A change that has been undone
// counts as saved.
bool CareerUnsaved() { return memcmp(&g_career.info, &g_career.saved, sizeof g_career.info) != 0; }

// ---------------------------------------------------------------- money

const char* CareerMoneyWords(int amount) {
  static char key[48];
  snprintf(key, sizeof key, "Career:Money:%d", amount);
  return Xlat(key);
}

// The next call overwrites the text, so each amount must be used before another is formatted.
const char* MoneyText(int amount) {
  static char out[LANG_CURRENCY_LEN];
  LangFormatCurrency(out, amount);
  return out;
}
