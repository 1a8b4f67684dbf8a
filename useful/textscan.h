// Reading the line-oriented text sources ("key value ... # comment"): line and
// word splitting, comments, and line numbers for error messages.
#pragma once

#include <string>
#include <string_view>

// Where a comment may begin.
enum class TextComment {
  Anywhere,   // '#' to the end of the line, wherever it stands
  WholeLine,  // only a line whose first non-blank character is '#' (values may hold '#')
};

// Walks a text line by line, passing over blank and comment lines, and reads
// the words of the current line one at a time. Lines end at '\n'; a '\r'
// before it is dropped. Words are separated by blanks (space, tab, '\r',
// '\v', '\f').
class TextScan {
 public:
  explicit TextScan(std::string_view text, TextComment comment = TextComment::Anywhere);

  // Moves to the next line that holds more than blanks and a comment. False
  // at the end of the text; line() is then the number of lines it has.
  bool NextLine();
  // Number of the current line, from 1.
  int line() const { return line_; }
  // The current line without its comment and line end, untrimmed.
  std::string_view text() const { return cur_; }

  // The next word of the current line; false when none is left.
  bool Word(std::string_view* out);
  bool Word(std::string* out);
  // Whether no word is left on the current line.
  bool AtEnd() const;
  // What is left of the current line, without blanks at either end.
  std::string_view Rest() const;

 private:
  std::string_view text_, cur_;
  size_t next_ = 0;  // offset of the line after the current one
  size_t pos_ = 0;   // read position inside cur_
  int line_ = 0;
  TextComment comment_;
};

// Whether c separates words.
bool TextIsBlank(char c);
// A whole word as a finite number; false for an empty word, trailing
// characters, infinity or NaN. The float form rounds once, from the text.
bool TextToDouble(std::string_view word, double* out);
bool TextToFloat(std::string_view word, float* out);
