// The car's level-of-detail table: its rows as the car set gives them, and
// the row chosen for a distance, a detail bias and a ghost.
#include <gtest/gtest.h>

#include <string>

#include "race/carobj.h"

namespace {

const CarLodRow kRows[CAR_LOD_ROWS] = {
    {10, 0, true, false}, {30, 0, false, false}, {70, 1, false, true}, {150, 2, false, false}, {400, -1, false, false}};

TEST(CarLod, RowForDistanceBiasAndGhost) {
  struct {
    float d;
    int bias;
    bool ghost;
    int body, wheel;
  } cases[] = {
      {0, 0, false, 0, 0},    {9.9f, 0, false, 0, 0}, {10, 0, false, 1, 1},
      {69, 0, false, 2, 2},   {500, 0, false, 4, 4},  // no row exceeds it: row 4
      {1e9f, 3, false, 4, 4},                         // limited to the last row
      {0, 3, false, 3, 1},                            // the wheels take half the bias
      {0, 1, false, 1, 0},    {0, 0, true, 2, 2},     // a ghost never goes below row 2
      {100, 0, true, 3, 3},   {0, 2, true, 2, 2},
  };
  for (auto c : cases) {
    int body = -1, wheel = -1;
    CarLodChoose(kRows, c.d, c.bias, c.ghost, &body, &wheel);
    EXPECT_EQ(body, c.body) << c.d << " bias " << c.bias << " ghost " << c.ghost;
    EXPECT_EQ(wheel, c.wheel) << c.d << " bias " << c.bias << " ghost " << c.ghost;
  }
}

TEST(CarLod, TableNeedsExactlyFiveGoodRows) {
  const char* good[5][3] = {
      {"10", "0", "spec"}, {"30", "1", "alpha spec"}, {"70", "2", ""}, {"150", "x", ""}, {"1000", "x", ""}};
  CarLodRow out[CAR_LOD_ROWS];
  char why[96] = "";
  ASSERT_TRUE(CarLodParse(good, 5, out, why, sizeof why)) << why;
  EXPECT_TRUE(out[0].specular);
  EXPECT_FALSE(out[0].alpha);
  EXPECT_TRUE(out[1].alpha && out[1].specular);
  EXPECT_EQ(out[3].wheel_detail, -1);
  EXPECT_EQ(out[2].wheel_detail, 2);
  EXPECT_FLOAT_EQ(out[4].distance, 1000.0f);

  struct {
    int rows;
    int bad_row, bad_col;
    const char* cell;
    const char* why;
  } bad[] = {
      {4, -1, 0, nullptr, "4 rows"},  // too few: would read past the table
      {6, -1, 0, nullptr, "6 rows"},  // too many: more models than the record holds
      {5, 2, 0, "far", "distance"},    {5, 1, 1, "3", "wheel detail"},
      {5, 1, 1, "-1", "wheel detail"}, {5, 4, 2, "alpha", "mirror"},  // the mirror's row must be solid
  };
  const char* cells[6][3];
  for (auto b : bad) {
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 3; ++c) cells[r][c] = good[r < 5 ? r : 4][c];
    if (b.bad_row >= 0) cells[b.bad_row][b.bad_col] = b.cell;
    why[0] = 0;
    EXPECT_FALSE(CarLodParse(cells, b.rows, out, why, sizeof why)) << b.why;
    EXPECT_NE(std::string(why).find(b.why), std::string::npos) << why;
  }
}

}  // namespace
