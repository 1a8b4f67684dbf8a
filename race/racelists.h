// Display names of the race options and cameras, lap counts and track
// difficulty, and the two lists the menus choose from: the car list (the car
// files of the data folder) and the track table ("tracks.tab").
#pragma once

#include <cstddef>
#include <string>

struct StringTable;

constexpr int MAX_CARLIST = 32;
constexpr int CARLIST_NAME_SIZE = 32;  // names of at most 31 characters
constexpr int INVALID_TRACK_NUMBER = -1;

// ---------------------------------------------------------------- names
// Each returns a text valid until the language changes; a value out of
// range is a fatal assertion.
const char* GetRealismName(int r);
const char* GetRaceTypeName(int r);
const char* GetGhostTypeName(int t);
const char* GetWeatherName(int w);
const char* GetGameTimeName(int w);
const char* GetAIStrengthName(int w);
const char* GetOpponentTypeName(int t);
const char* GetEventTypeName(int t);  // built into a static buffer per type

// ---------------------------------------------------------------- tables

// Laps of a normal race type (0..3) on one of the eight circuits; a track not
// in the lap table is a panic.
int GetLapCountFromType(int race_type, const char* track);
// 0 easy, 1 medium, 2 hard, by track number 0..7.
int GetTrackDifficulty(int track_number);

// ---------------------------------------------------------------- lists

// Builds the car list from "*.car" in the data folder and loads the track
// table; the end frees both.
void RaceListsBegin();
void RaceListsEnd();

int GetTrackCount();
const char* GetTrackName(int n);   // column 0: the file name of the track
const char* GetTrackTitle(int n);  // translated column 1
const char* GetTrackInfo(int n);   // translated column 2
// The first row whose name is the start of the given name (without regard to
// case), so a variant such as "uptown2" finds "uptown"; else
// INVALID_TRACK_NUMBER.
int FindTrackNumber(const char* name);

int GetCarCount();
const char* GetCarName(int n);
// The index of a car name (without regard to case); not in the list is the
// panic "Can't find car %s".
int GetCarIndex(const char* name);
// The same without the panic: -1 when the name is not in the list.
int FindCarIndex(const char* name);
