// Calls from a library to one above it go through the lower library's import
// table, which the game fills once at begin (app/wiring.cpp). Every table's
// setter checks what it was given here: an entry it needs and was not given
// stops the game with the table's and the entry's names.
#pragma once

#include <initializer_list>

struct ImportEntry {
  const char* name;
  bool given;
};
// One entry of a table, named as it is spelt: IMPORT_ENTRY(hooks, DashBegin).
#define IMPORT_ENTRY(table, entry) \
  ImportEntry { #entry, (table).entry != nullptr }

// The name of the first entry not given, or null when all were.
const char* ImportFirstMissing(std::initializer_list<ImportEntry> entries);
// A panic, "<table>: <entry> is not set", for the first entry not given.
void ImportCheck(const char* table, std::initializer_list<ImportEntry> entries);
