// Languages (".lng" files), translated texts and display units.
//
// Texts are looked up by keys such as "UI:Back". Screens keep a static
// XlatString per text and use Text(), which looks the key up again whenever
// the language generation changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "useful/resource.h"

constexpr uint32_t LANG_TYPE = RES_TAG("LANG");
constexpr int LANG_VERSION = 0;
constexpr int LANG_MAX = 8;        // languages listed
constexpr int LANG_NAME_LEN = 32;  // listed names, NUL included
constexpr size_t LANG_PAYLOAD_NAME = 64;
constexpr size_t LANG_HEADER_SIZE = 68;
constexpr int LANG_CURRENCY_LEN = 64;
extern const char XLAT_MISSING[];  // "?!?"

class XlatString {
 public:
  explicit XlatString(const char* k);
  void Refresh();
  const char* Text();  // refreshes when stale
  const char* key;
  const char* text;
  int generation;
};

struct UnitPair {
  const char* name;
  float factor;  // SI value x factor = shown value
};

struct UnitsInfo {
  char decimal;       // the locale's decimal separator
  UnitPair distance;  // from metres
  UnitPair long_distance;
  UnitPair speed;         // from m/s
  UnitPair volume;        // from litres
  UnitPair displacement;  // from cubic centimetres
  UnitPair weight;        // from kilograms
  bool metric;
  char money_decimal[2];
};
extern UnitsInfo* units_info;

bool LangBegin();
void LangEnd();
void LangScan();
int LangCount();
const void* LangLoad(const char* fname);  // the payload, or null (reported)
void LangSelect(int n);
bool LangSelectByName(const char* name);
const char* LangGetName(int n);  // -1: the current language
int LangGeneration();
void LangBumpGeneration();
void LangRefreshUnits();

const char* Xlat(const char* key);
const char* XlatLookup(const char* key);
bool XlatHasKey(const char* key);

void LangFixDecimal(char* text);
void LangFormatCurrency(char* out, int amount);  // out holds LANG_CURRENCY_LEN bytes
bool LangFormatDate(char* out, int size, int day, int month, int year);

// Key order of language files: ASCII lower-case folding, then bytes.
int LangKeyCompare(const char* a, const char* b);

// Checks a 'LANG' payload: the name, the count, every offset and string.
bool LangParse(const void* payload, size_t n, std::string* name, std::string* err);

// Builds a 'LANG' payload (keys sorted for the lookup); false on a duplicate
// key (without regard to case), an empty key or a name too long.
bool LangBuildPayload(const std::string& name, std::vector<std::pair<std::string, std::string>> pairs,
                      std::vector<uint8_t>* out, std::string* err);
