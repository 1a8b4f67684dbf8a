/*
 * Reads language, units, separators and formats from a locale object through the _l functions,
 * leaving the process-wide locale alone. A null handle is accepted: the formatters then use a
 * shared C locale and the queries give neutral answers. PlatCLocaleScope instead switches the
 * calling thread's locale, for formatting calls that take no locale argument.
 */
#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>
#include <monetary.h>

#include <cstdlib>
#include <ctime>

struct PlatLocale {
  locale_t loc;
};

namespace {

locale_t CLocale() {
  // Created on first use and never freed, since all the fallbacks share it.
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

}  // namespace

PlatLocale* PlatLocaleOpen(const char* name) {
  locale_t l = newlocale(LC_ALL_MASK, name ? name : "C", locale_t(0));
  return l ? new PlatLocale{l} : nullptr;
}

void PlatLocaleClose(PlatLocale* loc) {
  if (!loc) return;
  freelocale(loc->loc);
  delete loc;
}

const char* PlatLocaleLanguage(PlatLocale* loc) { return loc ? nl_langinfo_l(_NL_ADDRESS_LANG_AB, loc->loc) : nullptr; }

bool PlatLocaleMetric(PlatLocale* loc) {
  const char* meas = loc ? nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, loc->loc) : nullptr;
  // The item is a single byte rather than text, so it is compared with the number 2; an unknown
  // value counts as metric.
  return !(meas && meas[0] == 2);
}

char PlatLocaleDecimal(PlatLocale* loc) {
  const char* radix = loc ? nl_langinfo_l(RADIXCHAR, loc->loc) : nullptr;
  return radix && *radix ? radix[0] : '.';
}

char PlatLocaleMoneyDecimal(PlatLocale* loc) {
  const char* mon = loc ? nl_langinfo_l(__MON_DECIMAL_POINT, loc->loc) : nullptr;
  return mon ? mon[0] : 0;
}

void PlatLocaleFormatMoney(PlatLocale* loc, char* out, size_t n, int amount) {
  if (!n) return;
  // No decimals are asked for, so the locale's symbol stays where it puts it.
  if (strfmon_l(out, n, loc ? loc->loc : CLocale(), "%.0n", double(amount)) < 0) out[0] = 0;
  out[n - 1] = 0;
}

size_t PlatLocaleFormatDate(PlatLocale* loc, char* out, size_t n, int day, int month, int year) {
  struct tm tm = {};
  tm.tm_mday = day;
  // struct tm counts months from 0 and years from 1900: March 2001 is stored as 2 and 101.
  tm.tm_mon = month - 1;
  tm.tm_year = year - 1900;
  return strftime_l(out, n, "%x", &tm, loc ? loc->loc : CLocale());
}

double PlatStrtodC(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

PlatCLocaleScope::PlatCLocaleScope() : old_(uselocale(CLocale())) {}
// Must run on the thread that opened the scope, because uselocale is per thread; nested scopes
// unwind in reverse order.
PlatCLocaleScope::~PlatCLocaleScope() { uselocale(static_cast<locale_t>(old_)); }
