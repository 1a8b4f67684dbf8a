// The career's result screens: standings after a race or a season, the
// ranking on demand, the champion screen, the promotion certificate and the
// prize cheque.
#pragma once

#include <cstddef>

// place -1 after a race within the season; 0..7 the player's final place.
void CareerResults(int place);
void CareerRanking();
void CareerChampion();
void CareerCertificate();
// -1 the last race's prize, 0..7 the season prize of that place; nothing
// is shown for an amount of 0 or less.
void PrizeCheque(int place);
// The amount a cheque pays (the same rules, no screen).
int PrizeChequeAmount(int place);
// A translated memo format with exactly one integer conversion filled with
// n; any other text is copied as it stands (never used as a format).
void CareerFormatMemo(char* out, size_t size, const char* format, int n);
