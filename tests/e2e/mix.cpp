#include "mix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "sound/sfxfile.h"
#include "testutil.h"
#include "useful/resource.h"
#include "useful/strcase.h"

namespace e2e {

namespace {

// Both sides are compared by their changes from one value to the next: what
// is compared is the sample's hiss and ring above the engines' rumble (a low
// tone alike in many samples), over a stretch short enough for a pitch a
// little off the one searched for to stay in step.
constexpr double kRate = kMixRate;
constexpr double kCompareS = 0.03;   // the sample's first 30 ms
constexpr double kOnsetS = 0.02;     // energy windows before and after a place
constexpr double kAroundS = 0.005;   // looked at on either side of an onset
constexpr int kOnsets = 12;          // the strongest onsets looked at
constexpr double kPitchRange = 0.1;  // +-10 %
constexpr double kPitchStep = 0.0025;

std::vector<float> Changes(const std::vector<float>& x) {
  std::vector<float> y(x.size(), 0.0f);
  for (size_t i = 1; i < x.size(); i++) y[i] = x[i] - x[i - 1];
  return y;
}

// The sample played at `pitch`, its first n values.
std::vector<float> AtPitch(const std::vector<float>& s, double pitch, size_t n) {
  std::vector<float> t(n, 0.0f);
  for (size_t k = 0; k < n; k++) {
    double p = double(k) * pitch;
    size_t i = size_t(p);
    if (i + 1 >= s.size()) break;
    double f = p - double(i);
    t[k] = float(s[i] * (1 - f) + s[i + 1] * f);
  }
  return t;
}

double Correlation(const std::vector<float>& mix, size_t at, const std::vector<float>& t, double tt) {
  if (at + t.size() > mix.size() || tt <= 0) return 0;
  double xt = 0, xx = 0;
  for (size_t k = 0; k < t.size(); k++) {
    double x = mix[at + k];
    xt += x * t[k];
    xx += x * x;
  }
  return xx > 0 ? xt / std::sqrt(xx * tt) : 0;
}

// Places where the mix's energy rises most steeply, strongest first, no two
// within the compared stretch of each other.
std::vector<size_t> Onsets(const std::vector<float>& mix) {
  size_t w = size_t(kOnsetS * kRate);
  if (mix.size() < 2 * w + 1) return {};
  std::vector<double> sq(mix.size() + 1, 0.0);
  for (size_t i = 0; i < mix.size(); i++) sq[i + 1] = sq[i] + double(mix[i]) * mix[i];
  std::vector<std::pair<double, size_t>> rise;
  for (size_t i = w; i + w <= mix.size(); i++) {
    double before = sq[i] - sq[i - w], after = sq[i + w] - sq[i];
    rise.push_back({after / (before + 1e3 * double(w)), i});
  }
  std::sort(rise.begin(), rise.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<size_t> picked;
  size_t apart = size_t(kCompareS * kRate);
  for (const auto& r : rise) {
    if ((int)picked.size() >= kOnsets) break;
    bool near = false;
    for (size_t p : picked) near |= (r.second > p ? r.second - p : p - r.second) < apart;
    if (!near) picked.push_back(r.second);
  }
  return picked;
}

// Eight running sums, so that the compiler can keep them in one register.
double Dot(const float* a, const float* b, size_t n) {
  float acc[8] = {};
  size_t k = 0;
  for (; k + 8 <= n; k += 8)
    for (size_t j = 0; j < 8; j++) acc[j] += a[k + j] * b[k + j];
  double sum = 0;
  for (float v : acc) sum += v;
  for (; k < n; k++) sum += double(a[k]) * b[k];
  return sum;
}

}  // namespace

std::vector<float> MixMono(const std::string& raw, size_t from) {
  std::string d = ztest::ReadFile(raw);
  from -= from % kMixFrameBytes;
  std::vector<float> out;
  for (size_t i = from; i + kMixFrameBytes <= d.size(); i += kMixFrameBytes) {
    auto at = [&](size_t k) { return int16_t(uint16_t(uint8_t(d[k])) | uint16_t(uint8_t(d[k + 1])) << 8); };
    out.push_back(float(at(i)) + float(at(i + 2)));
  }
  return out;
}

std::vector<float> SampleOf(const std::string& set, const std::string& name) {
  std::string image = ztest::ReadFile(set);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(image.data());
  ResSetInfo info;
  std::string err;
  if (!ResSetParse(p, image.size(), image.size(), &info, &err)) return {};
  for (const ResSetEntryInfo& e : info.entries) {
    if (StrCaseCmp(e.name, name.c_str()) != 0 || e.type != RES_TAG("SFX0")) continue;
    if (e.block + 8 + e.size > image.size()) return {};
    SfxInfo sfx;
    char why[96];
    if (!SfxParse(p + e.block + 8, e.size, int(e.version), &sfx, why, sizeof why)) return {};
    std::vector<float> out(size_t(sfx.sample_len));
    for (size_t i = 0; i < out.size(); i++) {
      int16_t v;
      memcpy(&v, sfx.bytes + 2 * i, 2);
      out[i] = v;
    }
    return out;
  }
  return {};
}

SampleMatch FindSample(const std::vector<float>& mix, const std::vector<float>& sample) {
  SampleMatch best;
  std::vector<float> m = Changes(mix), s = Changes(sample);
  size_t n = size_t(kCompareS * kRate), around = size_t(kAroundS * kRate);
  if (s.size() < n) return best;
  std::vector<size_t> onsets = Onsets(m);
  for (double pitch = 1 - kPitchRange; pitch <= 1 + kPitchRange + 1e-9; pitch += kPitchStep) {
    std::vector<float> t = AtPitch(s, pitch, n);
    double tt = 0;
    for (float v : t) tt += double(v) * v;
    for (size_t o : onsets)
      for (size_t at = o > around ? o - around : 0; at <= o + around; at++) {
        double c = Correlation(m, at, t, tt);
        if (c > best.score) best = SampleMatch{c, double(at) / kRate, pitch};
      }
  }
  return best;
}

SampleMatch FindSampleAnywhere(const std::vector<float>& mix, const std::vector<float>& sample, double pitch_range) {
  SampleMatch best;
  std::vector<float> m = Changes(mix), s = Changes(sample);
  size_t n = size_t(kCompareS * kRate);
  if (s.size() < n || m.size() < n) return best;
  std::vector<double> sq(m.size() + 1, 0.0);
  for (size_t i = 0; i < m.size(); i++) sq[i + 1] = sq[i] + double(m[i]) * m[i];
  for (double pitch = 1 - pitch_range; pitch <= 1 + pitch_range + 1e-9; pitch += kPitchStep) {
    std::vector<float> t = AtPitch(s, pitch, n);
    double tt = 0;
    for (float v : t) tt += double(v) * v;
    if (tt <= 0) continue;
    for (size_t at = 0; at + n <= m.size(); at++) {
      double xx = sq[at + n] - sq[at];
      if (xx <= 0) continue;
      double c = Dot(m.data() + at, t.data(), n) / std::sqrt(xx * tt);
      if (c > best.score) best = SampleMatch{c, double(at) / kRate, pitch};
    }
  }
  return best;
}

}  // namespace e2e
