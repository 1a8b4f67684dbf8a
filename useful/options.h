// The options table: "options.def" (data folder), "options.cfg" (user
// folder) and other files of the same text form ("tune.def").
//
//   version 1
//   [SECTION]
//   ; comment
//   key value text
//
// Every module reads its settings with the typed getters, which create a
// missing item with the caller's value, and stores them with the setters.
#pragma once

#include <functional>
#include <string>

constexpr int MAX_ITEMS = 256;
constexpr int OPT_NAME_LEN = 32;   // section and key fields, NUL included
constexpr int OPT_TEXT_LEN = 64;   // text value field, NUL included
constexpr int OPT_LINE_MAX = 256;  // longest line read, line end included

enum OptType { OPT_READ = 0, OPT_BOOL = 1, OPT_INT = 2, OPT_TEXT = 3, OPT_FLOAT = 4 };

struct OptItem {
  char section[OPT_NAME_LEN];
  char key[OPT_NAME_LEN];
  bool bool_value;
  int int_value;
  float float_value;
  char text[OPT_TEXT_LEN];
  int type;
};

bool OptBegin();  // fatal when "options.def" cannot be read
void OptEnd();    // frees the items; call after the last OptSave
bool OptReadFile(const char* path, bool ignore_version);
void OptLoadFile(const char* path);  // fatal when the file cannot be opened
bool OptSave();                      // false (reported) when the file could not be written

// Finds an item, appending a new one when it is missing; true when it
// existed. A full table yields a scratch item that is not kept.
bool find_item(OptItem** out, const char* section, const char* key);

void OptGetBool(const char* section, const char* key, bool* value);
void OptGetInt(const char* section, const char* key, int* value);
void OptGetFloat(const char* section, const char* key, float* value);
void OptGetString(const char* section, const char* key, char* buf, int size);
void OptSetBool(const char* section, const char* key, bool value);
void OptSetInt(const char* section, const char* key, int value);
void OptSetFloat(const char* section, const char* key, float value);
void OptSetString(const char* section, const char* key, const char* text);

int OptNumItems();
const OptItem* OptGetItem(int index);  // null outside the table
const char* OptUserPath();             // the user's "options.cfg"

// ---- Parsing and writing (no file access) ----------------------------------

// Reads options text. Calls item(section, key, value) for each item line;
// bad lines are reported (as coming from `path`) and skipped, and counted in
// `refused` with a bad version line. False when the version line is missing
// or wrong and ignore_version is false.
bool OptParseText(const char* data, size_t n, const char* path, bool ignore_version,
                  const std::function<void(const char*, const char*, const char*)>& item, int* refused = nullptr);

// The file text of a table: "version 1", then the items in order under
// section lines, every line ending in CR LF; numbers in the "C" locale.
std::string OptFormat(const OptItem* items, int n);

// The values an item read from a file gets from its value text.
void OptSetFromText(OptItem* item, const char* value);
