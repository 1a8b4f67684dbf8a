// The parts of the single-race flow and of the pre-race and post-race
// screens that the front end's files share: the grid's layout, the race
// information, the test drive's record and the standings' layout.
#pragma once

#include "frontend/raceflow.h"

// The single-race menu, then the car list and the race's resources; false
// when the player backed out.
bool SingleRaceChoose(WorldData* w);
void SingleRaceEnd(WorldData* w);

// The grid's layout: car view n's top-left corner in the grid, and where a
// view of w x h draws its grid number (top centre), driver name and time
// (top centre, one column), in the view's coordinates, and the height of
// the model's viewport at the view's top (the texts lie under it).
// A field of more than 8 cars is shown in three rows of smaller views.
void PreRaceGridPlace(int n, int* x, int* y, int cars = 8);
int PreRaceGridSide(int cars);
struct PreRaceGridText {
  int number_x, number_y, name_x, name_y, time_y, model_h;
  int model_y = 0;  // the model's viewport starts below the number
};
// line: the height of a line of the name font; number_h that of the number's.
PreRaceGridText PreRaceGridTextPlaces(int w, int h, int line, int number_h = 0);
// The car entries the grid's views show, at most max: the first ones, the
// player's car in the last view when it starts further back. The count.
int PreRaceGridEntries(const WorldData* w, int* out, int max);
// The race information text of the pre-race screen.
void PreRaceInfoText(const WorldData* w, char* out, int size);
// The test drive's one-car record: the player's entry in slot 0.
WorldData TestDriveRecord(const WorldData& w);

// The post-race screen's rows as its source gives them; each answer is false
// when there is no such record.
struct PostRaceRow {
  char driver[13];
  float race_time;  // -1 did not finish
  float best_lap;
  float top_speed;  // m/s
  int flags;        // 2 new best lap, 4 new top speed, 8 new race record
  int day, month, year;
};
struct PostRaceLap {
  float time;
  float top_speed;
  int flags;
};
struct PostRaceSource {
  bool (*RaceRow)(int car, PostRaceRow* out);
  bool (*LapRow)(int car, int lap, PostRaceLap* out);
  bool (*HasStage1)(int car, int lap);  // the lap has a stage-1 record
};
void PostRaceSetSource(const PostRaceSource& s);
// Laps 1, 2, ... in a row that have a stage-1 record of the car.
int PostRaceCountLaps(int car);
// The x of the standings' four columns (driver, race time, best lap, top
// speed) from the table's left edge, in the table's text style.
void PostRaceStandingsColumns(int style, int col[4]);
// Where the standings' headings and rows go (from the table's top) for a
// number of rows in a table of height h: the usual places while ten rows
// fit, else the headings closer under the title and the rows closer
// together, so that every row is inside the table.
struct PostRaceStandingsRows {
  int heading_y, first_y, step;
};
PostRaceStandingsRows PostRaceStandingsLayout(int rows, int h);
// A test-track run's figure as the results show it: a braking event's
// distance in the language's unit ("38.5 m"), a time with hundredths.
void PostRaceRunText(int event_type, float value, char* out, int size);
// Pages of ten laps (at least 1).
inline int PostRacePages(int laps) { return laps <= 10 ? 1 : (laps + 9) / 10; }
