// The track description: its text read into a TrackDesc, line by line,
// with the line of the first fault.
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <string>

#include "physics/volume_local.h"
#include "tools/trackgen/trackgen.h"
#include "tools/trackgen/trackgen_local.h"
#include "useful/textscan.h"
#include "useful/units.h"

using namespace pv;
using namespace trackgen_local;

namespace {

bool ParseSide(const std::string& w, int* sides) {
  if (w == "left")
    *sides = 1;
  else if (w == "right")
    *sides = 2;
  else if (w == "both")
    *sides = 3;
  else
    return false;
  return true;
}

// Index of a word in a list of names, or -1.
int NameIndex(const std::string& w, std::initializer_list<const char*> names) {
  int i = 0;
  for (const char* n : names) {
    if (w == n) return i;
    i++;
  }
  return -1;
}

bool ParseRunoff(const std::string& w, Runoff* r) {
  int i = NameIndex(w, {"grass", "gravel", "asphalt", "sand", "pavement"});
  if (i < 0) return false;
  *r = (Runoff)i;
  return true;
}

bool ParseWall(const std::string& w, WallKind* k) {
  int i = NameIndex(w, {"none", "armco", "tyres", "concrete", "fence"});
  if (i < 0) return false;
  *k = (WallKind)i;
  return true;
}

bool KnownTheme(const std::string& t) {
  return NameIndex(t, {"parkland", "city", "coast", "desert", "forest", "lakes", "mountain", "test"}) >= 0;
}

// One line of numbers (a word in place of a number where a side or a kind
// goes) and what the track so far holds.
struct LineScan {
  TrackDesc& d;
  int& next_id;
  std::string* err;
  int n;
  std::string key;
  std::vector<float> v;  // NAN where a word stands
  std::vector<std::string> words;

  bool Fail(const std::string& why) const { return ::Fail(err, n, why); }
  bool IsNum(size_t i) const { return i < v.size() && !std::isnan(v[i]); }
  // lo..hi numbers and no word.
  bool Nums(size_t lo, size_t hi) const { return words.empty() && v.size() >= lo && v.size() <= hi; }
  // "S0 S1 SIDE X": two numbers, a side word, then a value (a word when
  // value_is_word).
  bool Stretch(TrackStretch* st, bool value_is_word) const {
    if (v.size() != 4 || !IsNum(0) || !IsNum(1) || IsNum(2)) return false;
    if (!ParseSide(words[0], &st->sides)) return false;
    st->s0 = v[0];
    st->s1 = v[1];
    if (!(st->s1 > st->s0)) return false;
    if (value_is_word) return !IsNum(3) && words.size() == 2;
    if (!IsNum(3) || words.size() != 1) return false;
    st->value = v[3];
    return true;
  }
  // One side only, at word i: -1 left, 1 right.
  bool SideOf(size_t i, int* side) const {
    int s = 0;
    if (IsNum(i) || words.empty() || !ParseSide(words[0], &s) || s == 3) return false;
    *side = s == 1 ? -1 : 1;
    return true;
  }
};

// What a line handler made of its line: taken, not its form (the next
// handler of the keyword is tried), or refused with the error set.
enum class Parsed { kTaken, kNotMine, kRefused };

Parsed Refused(const LineScan& l, const std::string& why) {
  l.Fail(why);
  return Parsed::kRefused;
}

// A setting of one number; ok: the line is one number and in its range.
Parsed Setting(LineScan& l, float* to, bool ok) {
  if (!ok) return Parsed::kNotMine;
  *to = l.v[0];
  return Parsed::kTaken;
}

// A switch: one number, not 0 for on.
Parsed Switch(LineScan& l, bool* to) {
  if (!l.Nums(1, 1)) return Parsed::kNotMine;
  *to = l.v[0] != 0;
  return Parsed::kTaken;
}

Parsed ParseStretch(LineScan& l) {
  TrackStretch st;
  st.key = l.key == "verge" ? TrackStretch::Verge : TrackStretch::Kerb;
  if (!l.Stretch(&st, false) || st.value < 0 || st.value > 200) return Refused(l, "expected S0 S1 SIDE WIDTH");
  l.d.stretches.push_back(st);
  return Parsed::kTaken;
}

Parsed ParseKindStretch(LineScan& l) {
  TrackStretch st;
  bool ok = l.Stretch(&st, true);
  if (l.key == "runoff") {
    st.key = TrackStretch::RunoffKind;
    ok = ok && ParseRunoff(l.words[1], &st.runoff);
  } else {
    st.key = TrackStretch::Wall;
    ok = ok && ParseWall(l.words[1], &st.wall);
  }
  if (!ok) return Refused(l, "expected S0 S1 SIDE KIND");
  l.d.stretches.push_back(st);
  return Parsed::kTaken;
}

Parsed ParsePoint(LineScan& l) {
  const std::vector<float>& v = l.v;
  if (!l.Nums(2, 5)) return Parsed::kNotMine;
  TrackPoint p{v[0], v.size() > 2 ? v[2] : 0.0f, v[1], v.size() > 3 ? v[3] : -1.0f, v.size() > 4 ? v[4] : 0.0f};
  if (p.width == 0 || p.width < -1 || fabsf(p.bank) >= 60) return Refused(l, "bad width or banking");
  l.d.points.push_back(p);
  return Parsed::kTaken;
}

Parsed ParseSectors(LineScan& l) {
  if (!(l.Nums(2, 2) && l.v[0] > 0 && l.v[1] > l.v[0])) return Parsed::kNotMine;
  l.d.sector2 = l.v[0];
  l.d.sector3 = l.v[1];
  return Parsed::kTaken;
}

Parsed ParseStretchFeature(LineScan& l) {
  const std::vector<float>& v = l.v;
  TrackFeature f;
  f.kind = l.key == "pits" ? TrackFeature::Pits : TrackFeature::Stand;
  if (v.size() != 3 || !l.IsNum(0) || !l.IsNum(1) || !l.SideOf(2, &f.side) || !(v[1] > v[0]))
    return Refused(l, "expected S0 S1 SIDE");
  f.s0 = v[0];
  f.s1 = v[1];
  l.d.features.push_back(f);
  return Parsed::kTaken;
}

Parsed ParseBuilding(LineScan& l) {
  const std::vector<float>& v = l.v;
  TrackFeature f;
  f.kind = TrackFeature::Building;
  bool ok = v.size() == 7 && l.IsNum(0) && l.SideOf(1, &f.side);
  for (size_t i = 2; ok && i < 7; i++) ok = l.IsNum(i);
  if (!ok || !(v[3] > 0 && v[4] > 0 && v[5] > 0) || v[6] < 0 || v[6] > 5)
    return Refused(l, "expected S SIDE OFFSET W D H STYLE");
  f.s0 = f.s1 = v[0];
  f.offset = v[2];
  f.w = v[3];
  f.d = v[4];
  f.h = v[5];
  f.style = (int)v[6];
  l.d.features.push_back(f);
  return Parsed::kTaken;
}

Parsed ParsePointFeature(LineScan& l) {
  const std::vector<float>& v = l.v;
  TrackFeature f;
  f.kind = l.key == "cones" ? TrackFeature::Cones : TrackFeature::Pole;
  size_t want = l.key == "cones" ? 3 : 2;
  if (v.size() != want || !l.IsNum(0) || !l.SideOf(1, &f.side))
    return Refused(l, "expected S SIDE" + std::string(want == 3 ? " N" : ""));
  f.s0 = f.s1 = v[0];
  if (want == 3) {
    if (!l.IsNum(2) || v[2] < 1 || v[2] > 20) return Refused(l, "a row has 1 to 20 cones");
    f.style = (int)v[2];
  }
  l.d.features.push_back(f);
  return Parsed::kTaken;
}

Parsed ParsePatch(LineScan& l) {
  const std::vector<float>& v = l.v;
  TrackPatch p;
  p.kind = l.key == "forest" ? TrackPatch::Forest : l.key == "lake" ? TrackPatch::Lake : TrackPatch::Hill;
  size_t count = p.kind == TrackPatch::Lake ? 3 : 4;
  if (!l.Nums(count, count)) return Parsed::kNotMine;
  p.x = v[0];
  p.z = v[1];
  p.r = v[2];
  p.h = v.size() > 3 ? v[3] : 0.0f;
  if (!(p.r > 0) || (p.kind == TrackPatch::Forest && (p.h < 1 || p.h > 2000))) return Refused(l, "bad patch");
  l.d.patches.push_back(p);
  return Parsed::kTaken;
}

// An object's id: the one given, else one more than the last.
void AddObject(LineScan& l, SoblObjectDesc o) {
  l.next_id = o.id + 1;
  l.d.objects.push_back(o);
}

Parsed ParseBox(LineScan& l) {
  const std::vector<float>& v = l.v;
  if (!l.Nums(6, 8)) return Parsed::kNotMine;
  SoblObjectDesc o;
  identity(o.place);
  MatrixRotateY(&mat(o.place), (v.size() > 6 ? v[6] : 0.0f) * kRadiansPerDegree);
  o.place.origin = mk(v[0], v[1], v[2]);
  o.volume_type = BOX_TYPE;
  o.half[0] = v[3];
  o.half[1] = v[4];
  o.half[2] = v[5];
  if (!(v[3] > 0 && v[4] > 0 && v[5] > 0)) return Refused(l, "box half extents must be positive");
  o.id = v.size() > 7 ? (int)v[7] : l.next_id;
  AddObject(l, o);
  return Parsed::kTaken;
}

Parsed ParseSphere(LineScan& l) {
  const std::vector<float>& v = l.v;
  if (!l.Nums(4, 5)) return Parsed::kNotMine;
  SoblObjectDesc o;
  identity(o.place);
  o.place.origin = mk(v[0], v[1], v[2]);
  o.volume_type = SPHERE_TYPE;
  o.radius = v[3];
  o.centre = zero();
  if (!(v[3] > 0)) return Refused(l, "sphere radius must be positive");
  o.id = v.size() > 4 ? (int)v[4] : l.next_id;
  AddObject(l, o);
  return Parsed::kTaken;
}

Parsed ParseTube(LineScan& l) {
  const std::vector<float>& v = l.v;
  if (!l.Nums(5, 6)) return Parsed::kNotMine;
  if (!(v[3] > 0 && v[4] > 0)) return Refused(l, "tube radius and half length must be positive");
  AddObject(l, Tube(mk(v[0], v[1] - v[4], v[2]), v[3], 2 * v[4], v.size() > 5 ? (int)v[5] : l.next_id));
  return Parsed::kTaken;
}

// The lines of numbers by keyword, each form of a keyword in the order
// tried (a lone number sets the whole track's verge or kerb; a stretch of
// one follows its own form).
struct LineKind {
  const char* key;
  Parsed (*parse)(LineScan&);
};
const LineKind kLineKinds[] = {
    {"closed", [](LineScan& l) { return Switch(l, &l.d.closed); }},
    {"walls", [](LineScan& l) { return Switch(l, &l.d.walls); }},
    {"spacing", [](LineScan& l) { return Setting(l, &l.d.spacing, l.Nums(1, 1) && l.v[0] >= 0.5f); }},
    {"width", [](LineScan& l) { return Setting(l, &l.d.width, l.Nums(1, 1) && l.v[0] > 0); }},
    {"verge", [](LineScan& l) { return Setting(l, &l.d.verge, l.Nums(1, 1) && l.v[0] >= 0); }},
    {"kerb", [](LineScan& l) { return Setting(l, &l.d.kerb, l.Nums(1, 1) && l.v[0] >= 0); }},
    {"wall_height", [](LineScan& l) { return Setting(l, &l.d.wall_height, l.Nums(1, 1) && l.v[0] > 0); }},
    {"trees", [](LineScan& l) { return Setting(l, &l.d.trees, l.Nums(1, 1) && l.v[0] >= 0 && l.v[0] <= 400); }},
    {"sectors", ParseSectors},
    {"point", ParsePoint},
    {"verge", ParseStretch},
    {"kerb", ParseStretch},
    {"runoff", ParseKindStretch},
    {"wallkind", ParseKindStretch},
    {"pits", ParseStretchFeature},
    {"stand", ParseStretchFeature},
    {"building", ParseBuilding},
    {"cones", ParsePointFeature},
    {"pole", ParsePointFeature},
    {"forest", ParsePatch},
    {"lake", ParsePatch},
    {"hill", ParsePatch},
    {"box", ParseBox},
    {"sphere", ParseSphere},
    {"tube", ParseTube},
};

}  // namespace

bool TrackParse(const std::string& text, TrackDesc* out, std::string* err) {
  TrackDesc d;
  TextScan ls(text);
  int n = 0;
  int next_id = 1;
  while (ls.NextLine()) {
    n = ls.line();
    std::string key;
    ls.Word(&key);
    // Words first: the keyword's own words, then numbers.
    auto word = [&](std::string* w) { return ls.Word(w); };
    if (key == "name") {
      if (!word(&d.name)) return Fail(err, n, "name without a value");
      for (char c : d.name)
        if (!(isalnum((unsigned char)c) || c == '_')) return Fail(err, n, "a track name is letters, digits and '_'");
      if (d.name.size() > 8) return Fail(err, n, "a track name has at most 8 characters");
      continue;
    }
    if (key == "theme") {
      if (!word(&d.theme) || !KnownTheme(d.theme)) return Fail(err, n, "unknown theme");
      continue;
    }
    if (key == "wall") {
      std::string w;
      if (!word(&w) || !ParseWall(w, &d.wall)) return Fail(err, n, "unknown wall kind");
      continue;
    }
    // Lines of numbers with at most one word after the first two numbers
    // (a side) and one word after that (a kind).
    LineScan l{d, next_id, err, n, key, {}, {}};
    std::string_view wv;
    while (ls.Word(&wv)) {
      float f;
      if (TextToFloat(wv, &f)) {
        l.v.push_back(f);
      } else {
        if (l.words.size() >= 2) return Fail(err, n, "not a number: " + std::string(wv.substr(0, 40)));
        l.words.emplace_back(wv.substr(0, 40));
        l.v.push_back(NAN);  // keeps the place of the word
      }
    }
    Parsed got = Parsed::kNotMine;
    for (const LineKind& k : kLineKinds) {
      if (key != k.key) continue;
      got = k.parse(l);
      if (got != Parsed::kNotMine) break;
    }
    if (got == Parsed::kRefused) return false;
    if (got == Parsed::kNotMine) return Fail(err, n, "unknown or malformed line: " + key.substr(0, 40));
  }
  n = ls.line();
  if (d.name.empty()) return Fail(err, n, "no name");
  if (d.points.size() < 2) return Fail(err, n, "a centre line needs at least two points");
  for (TrackPoint& p : d.points)
    if (p.width < 0) p.width = d.width;
  for (size_t i = 0; i < d.objects.size(); i++)
    for (size_t j = 0; j < i; j++)
      if (d.objects[i].id == d.objects[j].id)
        return Fail(err, n, "two objects with id " + std::to_string(d.objects[i].id));
  *out = std::move(d);
  return true;
}
