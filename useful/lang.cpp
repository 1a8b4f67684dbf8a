// Languages, translated texts and display units.
#include "useful/lang.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/locale.h"
#include "useful/file.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/strcase.h"

const char XLAT_MISSING[] = "?!?";

namespace {

// What LangScan keeps of each language: the name to match and show, and the file that LangSelect
// loads again.
struct LangEntry {
  char name[LANG_NAME_LEN];
  char file[LANG_NAME_LEN];
};

LangEntry g_list[LANG_MAX];
int g_count = 0;
// Index into g_list, or -1 while no language is selected; LangSelect panics unless it is -1.
int g_current = -1;
// Held from LangSelect to LangEnd. Translated texts are pointers into it, not copies.
const uint8_t* g_payload = nullptr;
// A cached XlatString whose generation differs from this looks its key up again.
int g_generation = 0;
// True between LangBegin and LangEnd; outside that span missing keys are not reported.
bool g_active = false;
PlatLocale* g_locale = nullptr;

UnitsInfo g_units = {'.',
                     {XLAT_MISSING, 1.0f},
                     {XLAT_MISSING, 0.001f},
                     {XLAT_MISSING, 3.6f},
                     {XLAT_MISSING, 1.0f},
                     {XLAT_MISSING, 1.0f},
                     {XLAT_MISSING, 1.0f},
                     true,
                     {'.', 0}};

struct UnitDef {
  XlatString name;
  float factor;
};

// distance, long distance, speed, volume, displacement, weight
UnitDef g_metric[6] = {
    {XlatString("Units:MetersAbbreviation"), 1.0f},
    {XlatString("Units:KilometersAbbreviation"), 0.001f},
    {XlatString("Units:KilometersPerHourAbbreviation"), 3.6f},
    {XlatString("Units:LitersAbbreviation"), 1.0f},
    {XlatString("Units:CubicCentimetersAbbreviation"), 1.0f},
    {XlatString("Units:KilogramsAbbreviation"), 1.0f},
};
// The factors take a foot as 0.305 m and a mile as 1600 m: 1 / 1600 = 0.000625 for distance and
// 3600 / 1600 = 2.25 for speed. Change the last two together.
UnitDef g_us[6] = {
    {XlatString("Units:FeetAbbreviation"), 3.27869f},          {XlatString("Units:MilesAbbreviation"), 0.000625f},
    {XlatString("Units:MilesPerHourAbbreviation"), 2.25f},     {XlatString("Units:GallonsAbbreviation"), 0.264f},
    {XlatString("Units:CubicInchesAbbreviation"), 0.0610237f}, {XlatString("Units:PoundsAbbreviation"), 1.0f / 0.4545f},
};

// Must run again whenever the metric flag or the unit names change, since g_units holds copies.
// The order of out has to match the order of both tables.
void CopyUnits() {
  const UnitDef* t = g_units.metric ? g_metric : g_us;
  UnitPair* out[6] = {&g_units.distance, &g_units.long_distance, &g_units.speed,
                      &g_units.volume,   &g_units.displacement,  &g_units.weight};
  for (int i = 0; i < 6; i++) {
    // The text is null until the first Refresh, so the placeholder stands in for it.
    out[i]->name = t[i].name.text ? t[i].name.text : XLAT_MISSING;
    out[i]->factor = t[i].factor;
  }
}

// The native names of the languages a locale may ask for.
struct NativeName {
  const char* code;
  const char* name;
};
const NativeName kNative[] = {
    {"en", "English"},
    {"de", "Deutsch"},
    {"fr",
     "Fran\xc3\xa7"
     "ais"},
    {"es", "Espa\xc3\xb1ol"},
    {"it", "Italiano"},
    {"nl", "Nederlands"},
    {"sv", "Svenska"},
    {"da", "Dansk"},
    {"no", "Norsk"},
    {"nb", "Norsk"},
    {"fi", "Suomi"},
    {"pt", "Portugu\xc3\xaas"},
    {"pl", "Polski"},
    {"cs",
     "\xc4\x8c"
     "e\xc5\xa1tina"},
};

// Null when there is no locale, no language code or no table entry; LangBegin then falls back to
// English.
const char* NativeLanguageName() {
  if (!g_locale) return nullptr;
  const char* ab = PlatLocaleLanguage(g_locale);
  if (!ab || !*ab) return nullptr;
  for (const NativeName& n : kNative)
    if (StrCaseCmp(n.code, ab) == 0) return n.name;
  return nullptr;
}

// Folds ASCII letters only, so the bytes of UTF-8 characters pass unchanged and the key order does
// not depend on the C locale.
inline char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// A pair is two 32-bit offsets from the payload's start, key then text. Pair 2's text offset is
// read at 68 + 16 + 4 = 88. Nothing is bounds-checked here, so the payload must have passed
// LangParse.
const char* PairString(const uint8_t* p, size_t i, int which) {
  return reinterpret_cast<const char*>(p + ResRead32(p + LANG_HEADER_SIZE + 8 * i + 4 * size_t(which)));
}

// Cuts at cap - 1 bytes and always ends with a NUL; cap must be at least 1.
void CopyCut(char* dst, size_t cap, const char* src) {
  size_t n = strnlen(src, cap - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

UnitsInfo* units_info = &g_units;

// Building, checking and looking up all depend on this one order. Bytes compare as unsigned, so
// those from 0x80 up sort after ASCII, and a key sorts before any longer key it begins.
int LangKeyCompare(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char x = static_cast<unsigned char>(FoldLower(*a));
    unsigned char y = static_cast<unsigned char>(FoldLower(*b));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

// On failure err gets the reason, so it must not be null; name may be null. The checks run in
// order of dependence: header size, name, pair count, then offsets, because each one makes the
// next read possible.
bool LangParse(const void* payload, size_t n, std::string* name, std::string* err) {
  const uint8_t* p = static_cast<const uint8_t*>(payload);
  if (n < LANG_HEADER_SIZE) {
    *err = "shorter than its header";
    return false;
  }
  if (!memchr(p, 0, LANG_PAYLOAD_NAME)) {
    *err = "language name without its NUL";
    return false;
  }
  uint32_t count = ResRead32(p + LANG_PAYLOAD_NAME);
  // The product is taken in 64 bits: a count of 0x20000000 times 8 would wrap to 0 in 32 bits and
  // pass.
  if (uint64_t(count) * 8 > n - LANG_HEADER_SIZE) {
    *err = "more pairs than the file holds";
    return false;
  }
  // Every string must end before the payload does: an offset up to the last
  // NUL has one.
  size_t last_nul = n;
  for (size_t i = n; i-- > 0;) {
    if (p[i] == 0) {
      last_nul = i;
      break;
    }
  }
  for (uint32_t i = 0; i < count; i++) {
    for (int w = 0; w < 2; w++) {
      uint32_t off = ResRead32(p + LANG_HEADER_SIZE + 8 * size_t(i) + 4 * size_t(w));
      if (off >= n || last_nul == n || off > last_nul) {
        *err = "string offset outside the file";
        return false;
      }
    }
    // Both offsets of this pair were checked just above, so its key can be read. Disorder would
    // break the binary search in XlatLookup; equal keys are let through, and the lookup takes the
    // first.
    if (i > 0 && LangKeyCompare(PairString(p, i - 1, 0), PairString(p, i, 0)) > 0) {
      *err = std::string("keys out of order at ") + PairString(p, i, 0);
      return false;
    }
  }
  if (name) *name = reinterpret_cast<const char*>(p);
  return true;
}

bool LangBuildPayload(const std::string& name, std::vector<std::pair<std::string, std::string>> pairs,
                      std::vector<uint8_t>* out, std::string* err) {
  if (name.empty() || name.size() >= LANG_PAYLOAD_NAME || name.find('\0') != std::string::npos) {
    *err = "language name must have 1 to 63 characters";
    return false;
  }
  // The list came by value, so sorting leaves the caller's own order alone. Sorting also puts
  // equal keys side by side, so the duplicate check below compares neighbours only.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return LangKeyCompare(a.first.c_str(), b.first.c_str()) < 0; });
  for (size_t i = 0; i < pairs.size(); i++) {
    const auto& [k, v] = pairs[i];
    if (k.empty() || k.find('\0') != std::string::npos || v.find('\0') != std::string::npos) {
      *err = "bad key or text \"" + k + "\"";
      return false;
    }
    if (i > 0 && LangKeyCompare(pairs[i - 1].first.c_str(), k.c_str()) == 0) {
      *err = "duplicate key \"" + k + "\"";
      return false;
    }
  }
  // The zero fill supplies the NUL after the name and reserves the offset table, which is filled
  // in as the strings are appended.
  out->assign(LANG_HEADER_SIZE + 8 * pairs.size(), 0);
  memcpy(out->data(), name.data(), name.size());
  ResPut32(out->data() + LANG_PAYLOAD_NAME, uint32_t(pairs.size()));
  for (size_t i = 0; i < pairs.size(); i++) {
    for (int w = 0; w < 2; w++) {
      const std::string& s = w ? pairs[i].second : pairs[i].first;
      if (out->size() > 0x7fff0000) {
        *err = "language too large";
        return false;
      }
      // The string starts at the current end of the payload. With two pairs the first key lands at
      // 68 + 16 = 84; if it is one letter long, its text follows at 86. Appending may move the
      // buffer, so data() is fetched anew each time.
      ResPut32(out->data() + LANG_HEADER_SIZE + 8 * i + 4 * size_t(w), uint32_t(out->size()));
      out->insert(out->end(), s.begin(), s.end());
      out->push_back(0);
    }
  }
  return true;
}

// ---- XlatString ---------------------------------------------------------------

XlatString::XlatString(const char* k) : key(k), text(nullptr), generation(~g_generation) {}

// A miss leaves generation alone, so a stale string stays stale and the next Text() tries again.
void XlatString::Refresh() {
  const char* t = XlatLookup(key);
  if (t) {
    text = t;
    generation = g_generation;
    return;
  }
  if (g_active) LogReport("WARNING: Can't XLAT %.*s", LOG_CLIP, key);
  text = XLAT_MISSING;
}

const char* XlatString::Text() {
  if (generation != g_generation) Refresh();
  return text;
}

const char* XlatLookup(const char* key) {
  // There is no payload before a language is selected or after LangEnd, so every lookup misses
  // then.
  if (!g_payload || !key) return nullptr;
  uint32_t count = ResRead32(g_payload + LANG_PAYLOAD_NAME);
  size_t lo = 0, hi = count;
  // Binary search over lo up to but not including hi. With 5 pairs and the key at index 3, mid
  // goes 2, 4, 3: the first step sets lo to 3, the second sets hi to 4.
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int c = LangKeyCompare(PairString(g_payload, mid, 0), key);
    if (c == 0) {
      // Keys equal without regard to case: the first of them.
      while (mid > 0 && LangKeyCompare(PairString(g_payload, mid - 1, 0), key) == 0) mid--;
      return PairString(g_payload, mid, 1);
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

bool XlatHasKey(const char* key) { return XlatLookup(key) != nullptr; }

// Never returns null: a missing key gives the placeholder, so the result can be printed directly.
const char* Xlat(const char* key) {
  const char* t = XlatLookup(key);
  if (t) return t;
  if (g_active) LogReport("WARNING: Can't XLAT %.*s", LOG_CLIP, key ? key : "");
  return XLAT_MISSING;
}

// ---- Languages ------------------------------------------------------------------

// A "*.lng" file found in the folder is only handed to the resource module
// when it can be one of ours: a name it can hold and a single-resource header
// of the language type (anything else there would stop the program). A name
// that a loaded set holds is the set's.
bool LangFileFits(const char* fname) {
  if (ResourceExists(fname)) return true;
  if (strlen(fname) > size_t(RES_SINGLETON_NAME_MAX)) {
    LogReport("Language file %.*s: name too long, skipped", LOG_CLIP, fname);
    return false;
  }
  uint8_t hdr[8] = {};
  file_id f = FileOpenRead(fname);
  // A file that will not open, is shorter than 8 bytes or fails to read ends up skipped like one
  // of the wrong type. The close below runs in each case where the open succeeded.
  bool read = f != FILEID_INVALID && FileSize(f) >= sizeof hdr && FileReadUser(f, hdr, sizeof hdr);
  if (f != FILEID_INVALID) FileClose(&f);
  if (!read || ResRead32(hdr) != RESOURCE_SINGLE_MAGIC || ResRead32(hdr + 4) != LANG_TYPE) {
    LogReport("Language file %.*s: not a language resource, skipped", LOG_CLIP, fname);
    return false;
  }
  return true;
}

// A payload that is returned stays held until the caller passes it to ResourceForget; one that
// fails a check is released here.
const void* LangLoad(const char* fname) {
  int version = 0, size = 0;
  const void* data = ResourceGetQuiet(fname, LANG_TYPE, &version, &size, nullptr, nullptr);
  if (!data) {
    LogReport("Can't load %.*s", LOG_CLIP, fname);
    return nullptr;
  }
  if (version != LANG_VERSION) {
    LogReport("Bad version on %.*s", LOG_CLIP, fname);
    ResourceForget(data);
    return nullptr;
  }
  std::string err;
  if (!LangParse(data, size_t(size), nullptr, &err)) {
    LogReport("Bad language file %.*s: %s", LOG_CLIP, fname, err.c_str());
    ResourceForget(data);
    return nullptr;
  }
  return data;
}

void LangScan() {
  g_count = 0;
  char name[260];
  int h = FileFindFirst("*.lng", name, sizeof name);
  if (h != -1) {
    do {
      name[sizeof name - 1] = 0;
      if (strlen(name) >= size_t(LANG_NAME_LEN)) {
        LogReport("Language file %.*s: name too long, skipped", LOG_CLIP, name);
        // In a do-while loop, continue goes to the condition, so the search still moves on to the
        // next file.
        continue;
      }
      if (!LangFileFits(name)) continue;
      const void* p = LangLoad(name);
      if (!p) continue;
      if (g_count >= LANG_MAX) {
        LogReport("Too many languages: %.*s skipped", LOG_CLIP, name);
      } else {
        // The payload begins with the language name, whose NUL LangParse has confirmed. A name
        // over 31 bytes is cut in the list.
        CopyCut(g_list[g_count].name, LANG_NAME_LEN, static_cast<const char*>(p));
        CopyCut(g_list[g_count].file, LANG_NAME_LEN, name);
        g_count++;
      }
      // Only the names are needed for the list; the selected language is loaded again later.
      ResourceForget(p);
    } while (FileFindNext(h, name, sizeof name));
    FileFindClose(h);
  }
  // Past this point at least one language is listed, so LangBegin can fall back to entry 0.
  if (g_count == 0) LogPanic("No language resources found!");
}

int LangCount() { return g_count; }
int LangGeneration() { return g_generation; }
void LangBumpGeneration() { g_generation++; }

void LangSelect(int n) {
  if (n < 0 || n >= g_count) return;
  // One selection is allowed per LangBegin, because texts already handed out point into the
  // current payload.
  if (g_current >= 0) LogPanic("Can't swap langs at runtime!");
  const void* p = LangLoad(g_list[n].file);
  g_payload = static_cast<const uint8_t*>(p);
  // The order matters: the payload is in place first, then the new generation, so the unit names
  // are looked up in the new language and stamped as current.
  LangBumpGeneration();
  LangRefreshUnits();
  g_current = n;
}

bool LangSelectByName(const char* name) {
  for (int i = 0; i < g_count; i++) {
    if (StrCaseCmp(g_list[i].name, name) == 0) {
      LangSelect(i);
      return true;
    }
  }
  return false;
}

const char* LangGetName(int n) {
  if (n == -1) n = g_current;
  if (n < 0 || n >= g_count) return nullptr;
  return g_list[n].name;
}

void LangRefreshUnits() {
  for (int i = 0; i < 6; i++) {
    g_metric[i].name.Refresh();
    g_us[i].name.Refresh();
  }
  CopyUnits();
}

bool LangBegin() {
  g_active = true;
  if (!g_locale) g_locale = PlatLocaleOpen("");
  if (!g_locale) g_locale = PlatLocaleOpen("C");
  LangScan();
  // LangSelect panics if a language is already current, so this is reset before any selection.
  g_current = -1;
  char want[LANG_NAME_LEN] = "";
  OptGetString("GLOBAL", "language", want, sizeof want);
  // Tries the saved option, then the locale's own language, then English, then the first in the
  // list. A saved name that is no longer listed falls through to the next choice.
  if (!(*want && LangSelectByName(want))) {
    const char* native = NativeLanguageName();
    if (!(native && LangSelectByName(native)) && !LangSelectByName("English")) LangSelect(0);
  }
  // LangSelect copied the units under the earlier metric flag, so they are copied again once the
  // locale has set it.
  g_units.metric = PlatLocaleMetric(g_locale);
  CopyUnits();
  g_units.decimal = PlatLocaleDecimal(g_locale);
  g_units.money_decimal[0] = PlatLocaleMoneyDecimal(g_locale);
  g_units.money_decimal[1] = 0;
  return true;
}

void LangEnd() {
  if (g_payload) ResourceForget(g_payload);
  g_payload = nullptr;
  g_active = false;
  // Saved while the index and the list are still valid, so that the next LangBegin finds the same
  // language.
  if (g_current >= 0) OptSetString("GLOBAL", "language", g_list[g_current].name);
  g_current = -1;
  g_count = 0;
  PlatLocaleClose(g_locale);
  g_locale = nullptr;
}

// Changes every point in place, so 3.5 becomes 3,5 under a comma locale. Pass it number text only,
// since the full stops of a sentence would change too.
void LangFixDecimal(char* text) {
  if (!text || g_units.decimal == '.') return;
  for (char* s = text; *s; s++)
    if (*s == '.') *s = g_units.decimal;
}

void LangFormatCurrency(char* out, int amount) { PlatLocaleFormatMoney(g_locale, out, LANG_CURRENCY_LEN, amount); }

// When the date does not fit, out becomes an empty string; with a null out or no room at all
// nothing is written.
bool LangFormatDate(char* out, int size, int day, int month, int year) {
  if (!out || size <= 0) return false;
  size_t n = PlatLocaleFormatDate(g_locale, out, size_t(size), day, month, year);
  if (n == 0) {
    out[0] = 0;
    LogReport("GetDateFormat fails: %s", "the date does not fit");
    return false;
  }
  return true;
}
