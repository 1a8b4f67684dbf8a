/*
 * Walks a table's entries in list order and panics on the first one not given.
 */
#include "useful/imports.h"

#include "useful/log.h"

const char* ImportFirstMissing(std::initializer_list<ImportEntry> entries) {
  for (const ImportEntry& e : entries)
    if (!e.given) return e.name;
  return nullptr;
}

void ImportCheck(const char* table, std::initializer_list<ImportEntry> entries) {
  // Null means complete, so no panic.
  if (const char* missing = ImportFirstMissing(entries)) LogPanic("%s: %s is not set", table, missing);
}
