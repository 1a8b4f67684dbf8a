// Line-oriented text sources.
#include "useful/textscan.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

// Newline is not listed, because NextLine has already split the text there.
bool TextIsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

TextScan::TextScan(std::string_view text, TextComment comment) : text_(text), comment_(comment) {}

// Moves to the next line with content. Skipped lines still raise line_, so it counts lines of the
// source; a last line without a newline is read as well.
bool TextScan::NextLine() {
  while (next_ < text_.size()) {
    size_t lf = text_.find('\n', next_);
    size_t end = lf == std::string_view::npos ? text_.size() : lf;
    cur_ = text_.substr(next_, end - next_);
    next_ = lf == std::string_view::npos ? text_.size() : lf + 1;
    line_++;
    if (!cur_.empty() && cur_.back() == '\r') cur_.remove_suffix(1);
    pos_ = 0;
    size_t first = 0;
    while (first < cur_.size() && TextIsBlank(cur_[first])) first++;
    if (first == cur_.size()) continue;
    // Applies in both comment modes. With Anywhere, "a 1 # x" is also cut to "a 1 " below.
    if (cur_[first] == '#') continue;
    if (comment_ == TextComment::Anywhere) {
      size_t hash = cur_.find('#');
      if (hash != std::string_view::npos) cur_ = cur_.substr(0, hash);
    }
    return true;
  }
  cur_ = {};
  pos_ = 0;
  return false;
}

// At the end of the line it returns false and leaves *out unchanged. The view points into the
// source text.
bool TextScan::Word(std::string_view* out) {
  while (pos_ < cur_.size() && TextIsBlank(cur_[pos_])) pos_++;
  if (pos_ == cur_.size()) return false;
  size_t start = pos_;
  while (pos_ < cur_.size() && !TextIsBlank(cur_[pos_])) pos_++;
  *out = cur_.substr(start, pos_ - start);
  return true;
}

bool TextScan::Word(std::string* out) {
  std::string_view w;
  if (!Word(&w)) return false;
  out->assign(w);
  return true;
}

bool TextScan::AtEnd() const { return Rest().empty(); }

// Trims both ends without moving pos_, so a Word call afterwards still reads the same text.
std::string_view TextScan::Rest() const {
  size_t a = pos_, b = cur_.size();
  while (a < b && TextIsBlank(cur_[a])) a++;
  while (b > a && TextIsBlank(cur_[b - 1])) b--;
  return cur_.substr(a, b - a);
}

namespace {

// The whole word as a finite number, read the same in every locale: an
// optional sign, then decimal digits with '.' as the point and an optional
// exponent, or "0x" and hexadecimal digits.
template <typename T>
bool WordToNumber(std::string_view word, T* out) {
  const char* first = word.data();
  const char* last = first + word.size();
  bool negative = first != last && *first == '-';
  if (first != last && (*first == '+' || *first == '-')) first++;
  // from_chars accepts a minus itself, so without this test "+-5" would pass.
  if (first == last || *first == '+' || *first == '-') return false;
  std::chars_format format = std::chars_format::general;
  // from_chars takes hex digits without the prefix: "-0x10" is read as "10" and negated to -16. A
  // bare "0x" is parsed as decimal and fails on the leftover x.
  if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
    first += 2;
    format = std::chars_format::hex;
  }
  T v{};
  auto [end, ec] = std::from_chars(first, last, v, format);
  // Refuses leftovers as in "12ab", values out of range, and "inf" or "nan", which from_chars
  // would accept.
  if (ec != std::errc() || end != last || !std::isfinite(v)) return false;
  *out = negative ? -v : v;
  return true;
}

}  // namespace

bool TextToDouble(std::string_view word, double* out) { return WordToNumber(word, out); }

bool TextToFloat(std::string_view word, float* out) { return WordToNumber(word, out); }
