// The line and word reader of the text sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "useful/textscan.h"

namespace {

// Every line the reader stops at: "<number>:<word>|<word>|...".
std::vector<std::string> Lines(const std::string& text, TextComment comment) {
  std::vector<std::string> out;
  TextScan scan(text, comment);
  // Word is called until it fails before NextLine moves on, so a wrong line number, a lost word or
  // a wrong split all show up in one string comparison.
  while (scan.NextLine()) {
    std::string s = std::to_string(scan.line()) + ":";
    std::string w;
    bool first = true;
    while (scan.Word(&w)) {
      s += (first ? "" : "|") + w;
      first = false;
    }
    out.push_back(s);
  }
  return out;
}

TEST(TextScan, SplitsLinesAndWordsAndNumbersTheLines) {
  struct Case {
    const char* what;
    std::string text;
    TextComment comment;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty text", "", TextComment::Anywhere, {}},
      {"no line end at the end", "a b", TextComment::Anywhere, {"1:a|b"}},
      {"blank and comment lines are passed over but counted",
       "\n  \t\n# c\n   # c\nkey 1 2\n",
       TextComment::Anywhere,
       {"5:key|1|2"}},
      {"a comment ends the line", "width 12 # metres\nx#y\n", TextComment::Anywhere, {"1:width|12", "2:x"}},
      {"a line holding only a comment after a key", "key # none\n", TextComment::Anywhere, {"1:key"}},
      {"whole-line comments keep '#' in values", "title A # B\n # note\n", TextComment::WholeLine, {"1:title|A|#|B"}},
      {"CR LF line ends", "a 1\r\nb 2\r\n\r\n", TextComment::Anywhere, {"1:a|1", "2:b|2"}},
      {"tabs and runs of blanks separate words", "\tk\t\t v  w \x0b\f", TextComment::Anywhere, {"1:k|v|w"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Lines(c.text, c.comment), c.lines);
  }
}

TEST(TextScan, AtTheEndTheLineNumberIsTheNumberOfLines) {
  // A final newline ends its line and does not start an empty one, so "a" and "a\n" both give 1.
  for (auto [text, lines] : std::vector<std::pair<std::string, int>>{
           {"", 0}, {"a", 1}, {"a\n", 1}, {"a\n\n", 2}, {"# x\n# y", 2}, {"a\nb\n  \n", 3}}) {
    TextScan scan(text);
    while (scan.NextLine()) {
    }
    EXPECT_EQ(scan.line(), lines) << text;
    EXPECT_FALSE(scan.NextLine());
    EXPECT_EQ(scan.line(), lines) << "stays at the end";
  }
}

TEST(TextScan, RestAndTextOfTheLine) {
  TextScan scan("  path  R  some folder/with blanks.bin  # not a comment here\n", TextComment::WholeLine);
  ASSERT_TRUE(scan.NextLine());
  EXPECT_EQ(scan.text(), "  path  R  some folder/with blanks.bin  # not a comment here");
  std::string a, b;
  // Taking two words leaves the third as the start of Rest, which skips the blanks before it but
  // keeps those inside, so a path with blanks can be the last value of a line.
  ASSERT_TRUE(scan.Word(&a) && scan.Word(&b));
  EXPECT_EQ(a + "/" + b, "path/R");
  EXPECT_FALSE(scan.AtEnd());
  EXPECT_EQ(scan.Rest(), "some folder/with blanks.bin  # not a comment here");
  std::string_view w;
  while (scan.Word(&w)) {
  }
  EXPECT_TRUE(scan.AtEnd());
  EXPECT_EQ(scan.Rest(), "");

  TextScan cut("k v   # c\n");
  ASSERT_TRUE(cut.NextLine());
  // text() stops at the comment and keeps the three blanks before it; Rest() trims them.
  EXPECT_EQ(cut.text(), "k v   ");
  EXPECT_EQ(cut.Rest(), "k v");
}

TEST(TextScan, NumbersAreWholeFiniteWords) {
  struct Case {
    const char* word;
    bool ok;
    double value;
  } cases[] = {
      {"12", true, 12},    {"-0.5", true, -0.5}, {"1e3", true, 1000}, {"0x10", true, 16}, {"", false, 0},
      {"12m", false, 0},   {"1.2.3", false, 0},  {"inf", false, 0},   {"nan", false, 0},  {"1e999", false, 0},
      {"+1.5", true, 1.5}, {"-0x10", true, -16}, {".25", true, 0.25}, {"+-1", false, 0},  {"--1", false, 0},
      {"-", false, 0},     {"0x", false, 0},     {" 1", false, 0},    {"1 ", false, 0},   {"2,5", false, 0},
  };
  // The whole word must be one finite number: a unit, a second dot, a comma or a blank on either
  // side fails it, and 1e999 is refused because it overflows. The value is compared only on
  // success, so what a failed call leaves in d and f is not pinned down.
  for (const Case& c : cases) {
    double d = -1;
    float f = -1;
    EXPECT_EQ(TextToDouble(c.word, &d), c.ok) << c.word;
    EXPECT_EQ(TextToFloat(c.word, &f), c.ok) << c.word;
    if (c.ok) {
      EXPECT_EQ(d, c.value) << c.word;
      EXPECT_EQ(f, (float)c.value) << c.word;
    }
  }
  // A float is read from the text, not rounded twice through a double.
  float f;
  // The text lies just above 1 + 2^-24, halfway between 1 and the next float. Read directly it
  // rounds up to 1 + 2^-23; a double would drop the last digit, leaving an exact tie that rounds
  // to 1.
  ASSERT_TRUE(TextToFloat("1.00000005960464477539062500000001", &f));
  EXPECT_EQ(f, strtof("1.00000005960464477539062500000001", nullptr));
}

}  // namespace
