// Locales: the user's language, units, number, money and date formats, and
// number text in the C locale whatever the thread's locale is.
#pragma once

#include <cstddef>

struct PlatLocale;  // an opened locale
// "" the user's locale (from the environment), "C" the neutral one; null
// when it cannot be had.
PlatLocale* PlatLocaleOpen(const char* name);
void PlatLocaleClose(PlatLocale* loc);
// The two-letter code of the locale's language; null or "" when unknown.
const char* PlatLocaleLanguage(PlatLocale* loc);
bool PlatLocaleMetric(PlatLocale* loc);        // false only for imperial measures
char PlatLocaleDecimal(PlatLocale* loc);       // the decimal separator of numbers
char PlatLocaleMoneyDecimal(PlatLocale* loc);  // of money; 0 when it has none
// A whole amount of money in the locale's currency ("%.0n").
void PlatLocaleFormatMoney(PlatLocale* loc, char* out, size_t n, int amount);
// The locale's short date; 0 when it does not fit.
size_t PlatLocaleFormatDate(PlatLocale* loc, char* out, size_t n, int day, int month, int year);

// strtod in the C locale.
double PlatStrtodC(const char* text, char** end);
// Formats numbers in the C locale on the calling thread for a scope.
class PlatCLocaleScope {
 public:
  PlatCLocaleScope();
  ~PlatCLocaleScope();
  PlatCLocaleScope(const PlatCLocaleScope&) = delete;
  PlatCLocaleScope& operator=(const PlatCLocaleScope&) = delete;

 private:
  void* old_;
};
