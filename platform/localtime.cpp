/*
 * Takes one real-time clock reading and splits it into local calendar fields, so the milliseconds
 * belong to the same instant as the seconds.
 */
#include "platform/localtime.h"

#include <time.h>

void PlatLocalTimeNow(PlatCalendarTime* out) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  localtime_r(&ts.tv_sec, &t);
  out->year = t.tm_year + 1900;
  out->month = t.tm_mon + 1;
  out->day = t.tm_mday;
  out->hour = t.tm_hour;
  out->minute = t.tm_min;
  out->second = t.tm_sec;
  out->millisecond = (int)(ts.tv_nsec / 1000000);
  out->weekday = t.tm_wday;
}
