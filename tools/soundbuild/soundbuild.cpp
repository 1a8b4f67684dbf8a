// soundbuild <source folder> <out folder> [--wav <folder>]
//
// Synthesizes every sample listed in <source>/sounds.txt into a
// single-resource file of type 'SFX0' (version 1) in <out>, and the engine
// description <source>/engine.layers into "engine.ens" ('ESFX', version 1).
// With --wav, each sample is also written as a WAV file for listening.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sound/ensfile.h"
#include "sound/sfxfile.h"
#include "sound/wavfile.h"
#include "useful/textscan.h"

namespace {

// Turns text recipes into 16-bit mono samples and packs them, with an engine layer table, into
// resource files. main reads one list line at a time; Make picks the recipe, which fills a Buf of
// doubles, and the result passes through ToPcm, SfxBuild and Single to WriteFile. Recipes for
// loops keep the two ends joined with whole cycles, two-pass filters and pulses that wrap round
// the end; one-shots filter once from silence and mostly fade with Envelope. Each recipe ends with
// Normalize, because mixing and clipping leave the peak anywhere. Random numbers come from an Rng
// local to the recipe, so list order does not change a sample.
constexpr double kRate = 22050.0;
constexpr double kPi = 3.14159265358979323846;
using Buf = std::vector<double>;

// Ends the process at once, so files written before the error stay in the output folder. Being
// noreturn, it also lets Make end without a return value.
[[noreturn]] void Fail(const std::string& msg) {
  fprintf(stderr, "soundbuild: %s\n", msg.c_str());
  exit(1);
}

// ---- Small deterministic tools ---------------------------------------------

struct Rng {
  // The xorshift state. Zero maps to zero in Next, so it must not be zero; the constant added in
  // the constructor gives seed 0 a usable start.
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
  // Each draw advances the state, so adding or removing one in a recipe changes the values drawn
  // after it, even with the same seed.
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Keeps the top 53 bits, as many as a double holds exactly, so the result can be 0 but stays
  // below 1.
  double Uni() { return double(Next() >> 11) / double(1ull << 53); }  // 0..1
  double Sym() { return Uni() * 2.0 - 1.0; }                          // -1..1
};

// Rounds to the nearest sample: 0.004 s is 88.2, so 88.
int Samples(double seconds) { return int(std::lround(seconds * kRate)); }

// One-pole low-pass over a loop: run twice so the state at the start equals
// the state at the end (the loop stays seamless).
void LowPass(Buf& b, double hz, bool loop) {
  // The share of the gap to the input that y closes per sample: 180 Hz gives about 0.05, a
  // twentieth.
  double a = 1.0 - std::exp(-2.0 * kPi * hz / kRate);
  double y = 0;
  int passes = loop ? 2 : 1;
  for (int p = 0; p < passes; p++)
    for (double& x : b) {
      y += a * (x - y);
      // The first of two passes must leave the buffer untouched, since the second needs the same
      // input; results are stored in the last pass.
      if (p == passes - 1) x = y;
    }
}

// Subtracts a low-passed copy, so what remains is the part above hz. A loop stays seamless because
// the copy is filtered as a loop too.
void HighPass(Buf& b, double hz, bool loop) {
  Buf lp = b;
  LowPass(lp, hz, loop);
  for (size_t i = 0; i < b.size(); i++) b[i] -= lp[i];
}

// The low-pass runs twice, so the sound falls off more steeply above hi than below lo.
void BandPass(Buf& b, double lo, double hi, bool loop) {
  HighPass(b, lo, loop);
  LowPass(b, hi, loop);
  LowPass(b, hi, loop);
}

// Two-pole resonator (band emphasis) over a loop.
void Resonate(Buf& b, double hz, double q, bool loop) {
  double w = 2.0 * kPi * hz / kRate;
  // The pole radius. It is below 1 for positive hz and q, so the ringing dies out; a larger q
  // brings it nearer 1 and narrows the band. For 1800 Hz and q 3 it is about 0.918.
  double r = std::exp(-w / (2.0 * q));
  double c1 = 2.0 * r * std::cos(w), c2 = -r * r;
  // Scales the input down as the ringing gets longer. The gain at the peak is not exactly 1, so
  // callers set the level afterwards.
  double g = (1.0 - r);
  double y1 = 0, y2 = 0;
  // For a loop the first pass only builds up y1 and y2, so the ringing of the end carries into the
  // start.
  int passes = loop ? 2 : 1;
  for (int p = 0; p < passes; p++)
    for (double& x : b) {
      double y = g * x + c1 * y1 + c2 * y2;
      y2 = y1;
      y1 = y;
      if (p == passes - 1) x = y;
    }
}

Buf Noise(int n, Rng& rng) {
  Buf b(static_cast<size_t>(n));
  for (double& x : b) x = rng.Sym();
  return b;
}

void Normalize(Buf& b, double peak) {
  // The tiny floor keeps a silent buffer from dividing by zero; it simply stays silent.
  double m = 1e-12;
  for (double x : b) m = std::max(m, std::fabs(x));
  for (double& x : b) x *= peak / m;
}

// Dividing by tanh(drive) maps 1 to 1, but larger input can come out above 1: with drive 1.3 the
// limit is about 1.16. Callers therefore normalize afterwards. The drive must not be zero.
void SoftClip(Buf& b, double drive) {
  for (double& x : b) x = std::tanh(x * drive) / std::tanh(drive);
}

// Attack and release ramps for a one-shot.
void Envelope(Buf& b, double attack_s, double release_s) {
  int a = Samples(attack_s), r = Samples(release_s), n = int(b.size());
  for (int i = 0; i < n; i++) {
    double g = 1.0;
    if (i < a) g = double(i) / a;
    // The smaller gain wins where the ramps overlap in a short buffer. The last sample keeps 1/r
    // of its level, which is close enough to silence to end without a click.
    if (i > n - r) g = std::min(g, double(n - i) / r);
    b[size_t(i)] *= g;
  }
}

// Adds a decaying sine partial starting at sample `at`.
void AddPartial(Buf& b, int at, double hz, double amp, double decay_s, double phase = 0) {
  for (size_t i = size_t(std::max(at, 0)); i < b.size(); i++) {
    double t = double(i - size_t(at)) / kRate;
    double e = std::exp(-t / decay_s);
    // The decay only falls, so nothing audible follows once it is below 1e-4, about 9.2 decay
    // times after the start.
    if (e < 1e-4) break;
    b[i] += amp * e * std::sin(2.0 * kPi * hz * t + phase);
  }
}

// A tone whose frequency follows f(t) around a loop of n samples; the carrier
// is nudged so the phase closes after the loop.
Buf LoopTone(int n, const std::function<double(double)>& f, const std::vector<double>& harmonics) {
  // Phase is kept in cycles, not radians, and summed sample by sample, so a changing f bends the
  // pitch without jumps.
  std::vector<double> phase(size_t(n) + 1);
  double ph = 0;
  for (int i = 0; i < n; i++) {
    phase[size_t(i)] = ph;
    ph += f(double(i) / kRate) / kRate;
  }
  // Stretches the total to a whole number of cycles. With f at 261.63 over one second, k is 262 /
  // 261.63 and the tone plays at 262 Hz. The sum must reach at least half a cycle, or it rounds to
  // zero and the tone is silent.
  double k = std::round(ph) / ph;
  Buf b(size_t(n), 0.0);
  for (int i = 0; i < n; i++) {
    double p = 2.0 * kPi * phase[size_t(i)] * k;
    double s = 0;
    // Harmonics are whole multiples of the phase, so they close at the seam together with the
    // fundamental.
    for (size_t h = 0; h < harmonics.size(); h++) s += harmonics[h] * std::sin(p * double(h + 1));
    b[size_t(i)] = s;
  }
  return b;
}

// Loop-friendly amplitude modulation: a sum of sines with whole cycles per loop.
double LoopLfo(double t, double loop_s, int cycles, double phase) {
  // cycles is an integer so that t = loop_s gives the value at t = 0. loop_s must match the length
  // of the buffer being modulated.
  return std::sin(2.0 * kPi * cycles * t / loop_s + phase);
}

// ---- Recipes -----------------------------------------------------------------

struct Params {
  std::map<std::string, double> v;
  // A missing key gives the recipe's default d, and a key the recipe does not ask for has no
  // effect.
  double Get(const std::string& k, double d) const {
    auto it = v.find(k);
    return it == v.end() ? d : it->second;
  }
};

// Combustion pulses of a V8 (four firings per revolution) laid around a loop
// of whole engine cycles: each a sharp attack into a damped exhaust
// resonance, with per-cylinder imbalance (the burble under the firing note),
// cycle-to-cycle roughness, intake noise that breathes with the firing, and
// a little saturation for grit.
Buf EngineLoop(double rpm, double bright, double rough, uint64_t seed, double loop_target_s, double lope) {
  Rng rng(seed);
  double cycle_hz = rpm / 120.0;  // one engine cycle = two revolutions
  // The length bends to fit whole cycles, so the rpm stays true. At 850 rpm and 1.6 s, cycle_hz is
  // 7.083, which gives 11.33, so 11 cycles and 34242 samples.
  int cycles = std::max(1, int(std::lround(loop_target_s * cycle_hz)));
  int n = Samples(cycles / cycle_hz);
  // Taken from the rounded n rather than from the rpm, so the last cycle ends exactly at the seam.
  double cycle_len = double(n) / cycles;  // samples per engine cycle
  const int cyl = 8;
  double imbalance[cyl];
  // Drawn once for the loop, so a weak cylinder stays weak in each cycle and is heard as a steady
  // pattern.
  for (double& x : imbalance) x = 1.0 + 0.18 * rng.Sym();
  // Firing order spacing is even; a cross-plane crank's uneven exhaust
  // pulses pair up, which the small timing offsets stand for.
  const double offset[cyl] = {0.0, 0.02, -0.015, 0.01, 0.0, -0.02, 0.015, -0.01};
  Buf b(size_t(n), 0.0);
  double firing_hz = cycle_hz * cyl;
  // At 3000 rpm and bright 0.5 the firing rate is 200 Hz, so this is 90 + 130 + 120 = 340 Hz, and
  // the decay below is 4.5 ms.
  double res_hz = 90.0 + 260.0 * bright + firing_hz * 0.6;
  double decay_s = 0.9 / firing_hz;
  for (int c = 0; c < cycles; c++) {
    // Here the LFO counts in cycles instead of seconds: one slow swell over the loop, which joins
    // up at the seam.
    double cycle_gain = 1.0 + rough * 0.35 * rng.Sym() + lope * LoopLfo(c, cycles, 1, 0.3);
    for (int k = 0; k < cyl; k++) {
      double pos = (c + (k + offset[k] + rough * 0.03 * rng.Sym()) / cyl) * cycle_len;
      double amp = imbalance[k] * cycle_gain * (1.0 + rough * 0.25 * rng.Sym());
      int start = int(pos);
      // A pulse lasts three firing intervals, overlapping the next ones. By then it has decayed to
      // about 3.6%, so cutting it off is hardly heard.
      int len = int(cycle_len / cyl * 3.0);
      double jitter_res = res_hz * (1.0 + 0.04 * rng.Sym());
      for (int j = 0; j < len; j++) {
        double t = j / kRate;
        // The rise over about 0.6 ms avoids a step at the start of the pulse.
        double env = (1.0 - std::exp(-t / 0.0006)) * std::exp(-t / decay_s);
        double s = std::sin(2.0 * kPi * jitter_res * t) + 0.45 * std::sin(2.0 * kPi * jitter_res * 2.03 * t) * bright +
                   0.3 * std::sin(2.0 * kPi * firing_hz * 0.5 * t);
        b[size_t(((start + j) % n + n) % n)] += amp * env * s;  // the first pulse may start before 0
      }
    }
  }
  // Intake and mechanical noise, shaped by the firing rhythm.
  Buf nz = Noise(n, rng);
  BandPass(nz, 300.0 + 900.0 * bright, 1500.0 + 3500.0 * bright, true);
  Normalize(nz, 1.0);
  // With pulses and noise both at peak 1, the noise factors below are true mixing proportions at
  // any rpm.
  Normalize(b, 1.0);
  for (int i = 0; i < n; i++) {
    // Position within the current firing interval, 0 to 1. At 3000 rpm the interval is 110.25
    // samples, and the noise gain falls from 1.0 to about 0.56 across it.
    double ph = std::fmod(double(i) / cycle_len * cyl, 1.0);
    double breathe = 0.55 + 0.45 * std::exp(-ph * 4.0);
    b[size_t(i)] += nz[size_t(i)] * (0.10 + 0.18 * rough + 0.10 * bright) * breathe;
  }
  // Low body of the exhaust.
  Buf body = b;
  LowPass(body, 120.0 + firing_hz * 0.5, true);
  // Trades body for edge: bright 0 mixes 0.6 of the full sound with 1.2 of the low part, bright 1
  // mixes 1.0 with 0.2.
  for (int i = 0; i < n; i++) b[size_t(i)] = b[size_t(i)] * (0.6 + 0.4 * bright) + body[size_t(i)] * (1.2 - bright);
  LowPass(b, 2500.0 + 6000.0 * bright, true);
  // Takes out any constant offset, which would make the clipping below lopsided.
  HighPass(b, 25.0, true);
  // Back to peak 1 first, so the drive bites equally whatever level the mixing left.
  Normalize(b, 1.0);
  SoftClip(b, 1.6 + bright);
  Normalize(b, 0.85);
  return b;
}

Buf Squeal(const Params& p) {
  Rng rng(uint64_t(p.Get("seed", 20)));
  double loop_s = 1.2;
  int n = Samples(loop_s);
  // The pitch wanders between 1015 and 1285 Hz. Both wobbles make whole turns in the loop, 6 and
  // 17, so the pitch also matches at the seam.
  Buf a = LoopTone(
      n, [&](double t) { return 1150.0 + 90.0 * LoopLfo(t, loop_s, 6, 0) + 45.0 * LoopLfo(t, loop_s, 17, 1.1); },
      {1.0, 0.35, 0.18, 0.08});
  Buf b = LoopTone(
      n, [&](double t) { return 1690.0 + 70.0 * LoopLfo(t, loop_s, 9, 2.0) + 30.0 * LoopLfo(t, loop_s, 23, 0.4); },
      {1.0, 0.25, 0.1});
  Buf nz = Noise(n, rng);
  BandPass(nz, 900.0, 4000.0, true);
  Normalize(nz, 1.0);
  Buf out(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    double t = i / kRate;
    // The two tones swell 5 and 7 times per loop. The counts share no factor, so their balance
    // does not repeat within the 1.2 s.
    double wa = 0.65 + 0.35 * LoopLfo(t, loop_s, 5, 0.7);
    double wb = 0.45 + 0.35 * LoopLfo(t, loop_s, 7, 2.9);
    double chatter = 0.75 + 0.25 * LoopLfo(t, loop_s, 37, 0.0);
    out[size_t(i)] = (a[size_t(i)] * wa + b[size_t(i)] * wb * 0.6) * chatter + nz[size_t(i)] * 0.22;
  }
  SoftClip(out, 1.3);
  Normalize(out, 0.8);
  return out;
}

Buf Road(const Params& p) {
  Rng rng(uint64_t(p.Get("seed", 21)));
  int n = Samples(2.0);
  Buf rumble = Noise(n, rng);
  LowPass(rumble, 180.0, true);
  // A second low-pass in series makes the highs fall away faster, leaving rumble without hiss.
  LowPass(rumble, 260.0, true);
  Normalize(rumble, 1.0);
  Buf hiss = Noise(n, rng);
  BandPass(hiss, 500.0, 2500.0, true);
  Normalize(hiss, 1.0);
  Buf hum = LoopTone(n, [](double) { return 95.0; }, {1.0, 0.5, 0.25, 0.12});
  Buf out(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    double t = i / kRate;
    // The 2.0 is the loop length given to Samples above; the two must change together.
    double swell = 0.8 + 0.2 * LoopLfo(t, 2.0, 3, 0.5);
    out[size_t(i)] = rumble[size_t(i)] * swell + hiss[size_t(i)] * 0.18 + hum[size_t(i)] * 0.12;
  }
  Normalize(out, 0.75);
  return out;
}

Buf Scrape(const Params& p) {
  Rng rng(uint64_t(p.Get("seed", 22)));
  double loop_s = 1.5;
  int n = Samples(loop_s);
  Buf grind = Noise(n, rng);
  BandPass(grind, 1800.0, 5500.0, true);
  // Rings the noise near 2900 Hz to give it a metallic pitch.
  Resonate(grind, 2900.0, 6.0, true);
  Normalize(grind, 1.0);
  Buf low = Noise(n, rng);
  LowPass(low, 300.0, true);
  Normalize(low, 1.0);
  Buf out(size_t(n), 0.0);
  // Grinding bursts: a slowly varying roughness of the contact.
  Buf rough = Noise(n, rng);
  LowPass(rough, 18.0, true);
  Normalize(rough, 1.0);
  for (int i = 0; i < n; i++) {
    // rough peaks at 1 either way, so the gain lies between 0.10 and 1.0 and the grinding never
    // stops or flips sign.
    double g = 0.55 + 0.45 * rough[size_t(i)];
    out[size_t(i)] = grind[size_t(i)] * g + low[size_t(i)] * 0.35;
  }
  // Crackles where the metal catches.
  for (int k = 0; k < 40; k++) {
    int at = int(rng.Uni() * n);
    double hz = 2500.0 + 4000.0 * rng.Uni();
    for (int j = 0; j < Samples(0.01); j++) {
      double t = j / kRate;
      // Wraps round the end, so a crackle starting near the seam continues at the start of the
      // loop.
      out[size_t((at + j) % n)] += 0.8 * rng.Uni() * std::exp(-t / 0.002) * std::sin(2 * kPi * hz * t);
    }
  }
  SoftClip(out, 1.5);
  Normalize(out, 0.8);
  return out;
}

Buf Crash(const Params& p) {
  Rng rng(uint64_t(p.Get("seed", 31)));
  // Must be above zero, as it divides the frequencies. Larger is longer and deeper: size 2 lasts
  // 1.9 s and its main thud drops from 55 to 27.5 Hz.
  double size = p.Get("size", 1.0);
  int n = Samples(1.1 + 0.4 * size);
  Buf out(size_t(n), 0.0);
  // The hit: a broadband burst and a low thud.
  Buf burst = Noise(n, rng);
  LowPass(burst, 6000.0, false);
  for (int i = 0; i < n; i++) out[size_t(i)] += burst[size_t(i)] * std::exp(-(i / kRate) / (0.05 * size));
  AddPartial(out, 0, 55.0 / size, 2.2, 0.12 * size);
  AddPartial(out, 0, 90.0 / size, 1.2, 0.08 * size, 0.5);
  // Body panels ringing: inharmonic partials.
  const double panel[] = {310, 587, 941, 1297, 1733, 2251, 2903};
  for (double hz : panel)
    AddPartial(out, Samples(0.003 * rng.Uni()), hz / size * (1.0 + 0.05 * rng.Sym()), 0.25 * rng.Uni() + 0.08,
               0.15 + 0.35 * rng.Uni());
  // Secondary impacts and debris, and glass tinkling as it settles.
  for (int k = 0; k < 3; k++) {
    int at = Samples(0.05 + 0.25 * rng.Uni());
    for (int j = 0; at + j < n && j < Samples(0.08); j++)
      out[size_t(at + j)] += 0.6 * rng.Sym() * std::exp(-(j / kRate) / 0.02);
    AddPartial(out, at, 70.0 + 40.0 * rng.Uni(), 0.8, 0.06);
  }
  for (int k = 0; k < 30; k++) {
    // The product of two draws favours small values, so the tinkling is dense early and thins out.
    int at = Samples(0.08 + 0.9 * size * rng.Uni() * rng.Uni());
    AddPartial(out, at, 3000.0 + 5000.0 * rng.Uni(), 0.12 * rng.Uni(), 0.01 + 0.03 * rng.Uni());
  }
  SoftClip(out, 2.0);
  // Faded after the clipping, which would otherwise flatten the ramps.
  Envelope(out, 0.0005, 0.1);
  Normalize(out, 0.95);
  return out;
}

Buf Splash(const Params& p) {
  Rng rng(uint64_t(p.Get("seed", 40)));
  int n = Samples(1.3);
  Buf wash = Noise(n, rng);
  LowPass(wash, 2500.0, false);
  Buf out(size_t(n), 0.0);
  for (int i = 0; i < n; i++) {
    double t = i / kRate;
    double env = (1.0 - std::exp(-t / 0.012)) * std::exp(-t / 0.35);
    out[size_t(i)] = wash[size_t(i)] * env;
  }
  AddPartial(out, 0, 60.0, 0.8, 0.1);
  // Bubbles: short rising chirps.
  for (int k = 0; k < 45; k++) {
    int at = Samples(0.05 + 0.8 * rng.Uni());
    double f0 = 350.0 + 900.0 * rng.Uni();
    double len = 0.02 + 0.04 * rng.Uni();
    double ph = 0;
    for (int j = 0; j < Samples(len) && at + j < n; j++) {
      double t = j / kRate;
      // Summing phase makes the true pitch rise from f0 to 2.5 times f0. Using frequency times t
      // in the sine would sweep too far.
      ph += (f0 * (1.0 + 1.5 * t / len)) / kRate;
      out[size_t(at + j)] += 0.2 * std::exp(-t / (len * 0.4)) * std::sin(2 * kPi * ph);
    }
  }
  Envelope(out, 0.002, 0.2);
  Normalize(out, 0.9);
  return out;
}

Buf Horn(const Params&) {
  int n = Samples(1.0);
  // Two trumpets a major third apart, reedy, through the horn's resonance.
  Buf a = LoopTone(n, [](double) { return 415.0; }, {1.0, 0.7, 0.55, 0.4, 0.3, 0.22, 0.16, 0.1});
  Buf b = LoopTone(n, [](double) { return 523.0; }, {1.0, 0.7, 0.55, 0.4, 0.3, 0.22, 0.16, 0.1});
  Buf out(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) out[size_t(i)] = a[size_t(i)] + b[size_t(i)] * 0.9;
  Buf formant = out;
  // Works on a copy, so the dry tone can be mixed back in with the resonance.
  Resonate(formant, 1800.0, 3.0, true);
  for (int i = 0; i < n; i++) out[size_t(i)] = out[size_t(i)] * 0.5 + formant[size_t(i)] * 2.0;
  SoftClip(out, 2.5);
  // Dense and loud already: leave headroom for the engine it plays over.
  Normalize(out, 0.45);
  return out;
}

Buf Starter(const Params& p) {
  Rng rng(uint64_t(p.Get("seed", 50)));
  double loop_s = 1.0;
  int n = Samples(loop_s);
  const int compressions = 4;  // per loop: the engine turning over slowly
  Buf out(size_t(n), 0.0);
  // Starter motor whine, slowed by each compression.
  auto load = [&](double t) {
    double ph = std::fmod(t / loop_s * compressions, 1.0);
    // A bump of height 1 at the middle of a compression. It is almost zero at both ends, so the
    // fmod wrap causes no jump; at the peak the whine drops from 190 to about 156 Hz.
    return std::exp(-std::pow((ph - 0.5) / 0.12, 2.0));
  };
  Buf whine = LoopTone(n, [&](double t) { return 190.0 * (1.0 - 0.18 * load(t)); }, {1.0, 0.6, 0.45, 0.3, 0.2});
  Buf rattle = Noise(n, rng);
  BandPass(rattle, 1500.0, 4500.0, true);
  Normalize(rattle, 1.0);
  for (int i = 0; i < n; i++) {
    double t = i / kRate;
    out[size_t(i)] = whine[size_t(i)] * (0.5 + 0.3 * (1.0 - load(t))) + rattle[size_t(i)] * 0.12;
  }
  // The chug of each compression stroke.
  for (int k = 0; k < compressions; k++) {
    // The half places the chug on the peak of load, where the motor is slowest: the first starts
    // at sample 2756.
    int at = int((k + 0.5) * n / compressions);
    for (int j = 0; j < Samples(0.12); j++) {
      double t = j / kRate;
      out[size_t((at + j) % n)] += 0.9 * std::exp(-t / 0.04) * std::sin(2 * kPi * 65.0 * t);
    }
  }
  SoftClip(out, 1.4);
  Normalize(out, 0.8);
  return out;
}

Buf Shift(const Params& p) {
  Rng rng(uint64_t(p.Get("seed", 51)));
  int n = Samples(0.2);
  Buf out(size_t(n), 0.0);
  Buf click = Noise(n, rng);
  // Filtered as a one-shot: a warm-up pass would let the end of the noise colour the attack.
  BandPass(click, 800.0, 5000.0, false);
  for (int i = 0; i < n; i++) out[size_t(i)] = click[size_t(i)] * std::exp(-(i / kRate) / 0.006);
  // The thump starts 4 ms after the click, so the two are heard as parts of one mechanical
  // movement.
  AddPartial(out, Samples(0.004), 95.0, 0.6, 0.045);
  AddPartial(out, Samples(0.004), 1630.0, 0.12, 0.03);
  AddPartial(out, Samples(0.002), 2710.0, 0.06, 0.02);
  Envelope(out, 0.0005, 0.03);
  Normalize(out, 0.85);
  return out;
}

Buf Beep(double hz, double len) {
  int n = Samples(len);
  Buf out(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    double t = i / kRate;
    out[size_t(i)] = std::sin(2 * kPi * hz * t) + 0.25 * std::sin(4 * kPi * hz * t) + 0.08 * std::sin(6 * kPi * hz * t);
  }
  Envelope(out, 0.004, 0.03);
  Normalize(out, 0.75);
  return out;
}

Buf Buzzer(const Params&) {
  int n = Samples(0.7);
  Buf out(size_t(n), 0.0);
  for (int i = 0; i < n; i++) {
    double t = i / kRate;
    double s = 0;
    // Odd harmonics at 1/h approximate a square wave. The 220 and 227 Hz fundamentals beat 7 times
    // a second, which makes the rasp.
    for (int h = 1; h <= 9; h += 2) s += std::sin(2 * kPi * 220.0 * h * t) / h + std::sin(2 * kPi * 227.0 * h * t) / h;
    out[size_t(i)] = s;
  }
  SoftClip(out, 2.0);
  Envelope(out, 0.005, 0.04);
  Normalize(out, 0.7);
  return out;
}

Buf Click(const Params&) {
  // The seed is fixed, so the list cannot vary this sample.
  Rng rng(7);
  int n = Samples(0.02);
  Buf out(size_t(n), 0.0);
  for (int i = 0; i < n; i++) out[size_t(i)] = rng.Sym() * std::exp(-(i / kRate) / 0.0012);
  AddPartial(out, 0, 3200.0, 0.6, 0.003);
  AddPartial(out, 0, 1100.0, 0.3, 0.004);
  Envelope(out, 0.0002, 0.004);
  Normalize(out, 0.6);
  return out;
}

Buf Chime(const Params&) {
  int n = Samples(0.6);
  Buf out(size_t(n), 0.0);
  // Higher partials start weaker and die sooner, as in a struck bell, so the tone mellows as it
  // fades.
  AddPartial(out, 0, 660.0, 1.0, 0.25);
  AddPartial(out, 0, 990.0, 0.5, 0.18);
  AddPartial(out, 0, 1320.0, 0.25, 0.12);
  AddPartial(out, 0, 1980.0, 0.12, 0.08);
  Envelope(out, 0.002, 0.05);
  Normalize(out, 0.7);
  return out;
}

Buf Pips(const Params& p) {
  double hz = p.Get("freq", 500), step = p.Get("step", 1.0);
  int count = int(p.Get("count", 2));
  bool soft = p.Get("soft", 0) != 0;
  double pip = soft ? 0.16 : 0.09, gap = soft ? 0.05 : 0.05;
  // The defaults give 2 * (0.09 + 0.05) + 0.05 = 0.33 s, the last part being silence after the
  // final gap.
  int n = Samples(count * (pip + gap) + 0.05);
  Buf out(size_t(n), 0.0);
  for (int k = 0; k < count; k++) {
    int at = Samples(k * (pip + gap));
    Buf one = Beep(hz, pip);
    if (soft) {
      // Clears the beep and keeps its length, so the soft pip is built from silence.
      one.assign(size_t(Samples(pip)), 0.0);
      AddPartial(one, 0, hz, 1.0, pip * 0.5);
      AddPartial(one, 0, hz * 2, 0.3, pip * 0.3);
      Envelope(one, 0.002, 0.02);
    }
    for (size_t j = 0; j < one.size() && size_t(at) + j < out.size(); j++) out[size_t(at) + j] += one[j];
    // The pitch changes by a ratio per pip: freq 500, step 1.5 and count 3 give 500, 750 and 1125
    // Hz.
    hz *= step;
  }
  Normalize(out, 0.7);
  return out;
}

Buf Note(const Params& p) {
  int n = Samples(1.0);
  double hz = p.Get("freq", 440);
  return [&] {
    // The loop is one second, so LoopTone rounds the note to a whole number of hertz.
    Buf b = LoopTone(n, [&](double) { return hz; }, {1.0, 0.45, 0.25, 0.12, 0.06});
    Normalize(b, 0.7);
    return b;
  }();
}

// where is used just for the error text. Numbers arrive as doubles, so seeds are cut to integers
// here or in the recipe.
Buf Make(const std::string& recipe, const Params& p, const std::string& where) {
  if (recipe == "engine")
    return EngineLoop(p.Get("rpm", 3000), p.Get("bright", 0.5), p.Get("rough", 0.2), uint64_t(p.Get("seed", 1)), 1.0,
                      0.0);
  // Idle uses a longer loop than engine, so its roughness repeats less often, and adds a lope that
  // engine sets to zero.
  if (recipe == "idle") return EngineLoop(p.Get("rpm", 850), 0.2, 0.6, uint64_t(p.Get("seed", 1)), 1.6, 0.12);
  if (recipe == "squeal") return Squeal(p);
  if (recipe == "road") return Road(p);
  if (recipe == "scrape") return Scrape(p);
  if (recipe == "crash") return Crash(p);
  if (recipe == "splash") return Splash(p);
  if (recipe == "horn") return Horn(p);
  if (recipe == "starter") return Starter(p);
  if (recipe == "shift") return Shift(p);
  if (recipe == "beep") return Beep(p.Get("freq", 880), p.Get("len", 0.25));
  if (recipe == "buzzer") return Buzzer(p);
  if (recipe == "click") return Click(p);
  if (recipe == "chime") return Chime(p);
  if (recipe == "pips") return Pips(p);
  if (recipe == "note") return Note(p);
  Fail(where + ": unknown recipe \"" + recipe + "\"");
}

// ---- Output --------------------------------------------------------------------

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  // Low byte first, whatever the byte order of the machine.
  for (int i = 0; i < 4; i++) v.push_back(uint8_t(x >> (8 * i)));
}

// Reads four characters, the first into the top byte. Put32 then writes them reversed: "RES0"
// lands in the file as "0SER". The uint8_t casts keep characters above 127 from spreading their
// sign bit.
uint32_t Tag(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// A single-resource file: "RES0", type, version, owner 0, cookie, data.
std::vector<uint8_t> Single(const char* type, uint32_t version, const std::vector<uint8_t>& data) {
  // Five 32-bit words come before the data, so it starts at byte 20.
  std::vector<uint8_t> v;
  Put32(v, Tag("RES0"));
  Put32(v, Tag(type));
  Put32(v, version);
  Put32(v, 0);
  Put32(v, Tag("KTZ!"));
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  // A failed open leaves the stream in a failed state too, so this one test also covers a missing
  // folder.
  if (!f) Fail("cannot write " + path);
}

std::vector<int16_t> ToPcm(const Buf& b) {
  std::vector<int16_t> s(b.size());
  for (size_t i = 0; i < b.size(); i++) {
    // Clamped first, because a value past full scale would wrap to the opposite sign in 16 bits.
    // Scaling by 32767 keeps both sides symmetric.
    double x = std::max(-1.0, std::min(1.0, b[i]));
    s[i] = int16_t(std::lround(x * 32767.0));
  }
  return s;
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  if (!f) Fail("cannot read " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  // Checked by count and position: --wav is accepted only as the third argument with a folder
  // after it.
  if (argc != 3 && !(argc == 5 && strcmp(argv[3], "--wav") == 0))
    Fail("usage: soundbuild <source folder> <out folder> [--wav <folder>]");
  std::string src = argv[1], out = argv[2];
  std::string wav_dir = argc == 5 ? argv[4] : "";

  std::string list_text = ReadText(src + "/sounds.txt");
  TextScan ls(list_text, TextComment::WholeLine);
  int made = 0;
  while (ls.NextLine()) {
    std::string name, recipe, kv;
    ls.Word(&name);
    std::string where = src + "/sounds.txt:" + std::to_string(ls.line());
    if (!ls.Word(&recipe)) Fail(where + ": no recipe");
    if (name.size() > 12) Fail(where + ": name longer than 12 characters");
    Params p;
    while (ls.Word(&kv)) {
      size_t eq = kv.find('=');
      if (eq == std::string::npos) Fail(where + ": expected key=value, got \"" + kv + "\"");
      char* end = nullptr;
      double v = strtod(kv.c_str() + eq + 1, &end);
      // strtod stops at the first character it cannot use, so "0.5x" leaves end on the x and is
      // refused.
      if (*end) Fail(where + ": bad number in \"" + kv + "\"");
      // A key given twice keeps its last value.
      p.v[kv.substr(0, eq)] = v;
    }
    // Converted once, so the WAV copy holds exactly the samples of the resource.
    std::vector<int16_t> pcm = ToPcm(Make(recipe, p, where));
    WriteFile(out + "/" + name, Single("SFX0", SFX_VERSION, SfxBuild(pcm.data(), int(pcm.size()))));
    // Swaps the extension: a name ending in ".sfx" gets ".wav". Without a dot, rfind gives npos
    // and the whole name is kept.
    if (!wav_dir.empty())
      WriteFile(wav_dir + "/" + name.substr(0, name.rfind('.')) + ".wav", WavImage(pcm, 1, int(kRate)));
    made++;
  }

  std::string layer_text = ReadText(src + "/engine.layers");
  TextScan layers(layer_text, TextComment::WholeLine);
  EngineSFX e;
  while (layers.NextLine()) {
    // Tested before parsing, because the parser writes straight into e.layer[e.count].
    if (e.count >= ENGINE_LAYERS) Fail(src + "/engine.layers: more than 7 layers");
    if (!EngineTxtParseLine(std::string(layers.text()).c_str(), &e.layer[e.count]))
      Fail(src + "/engine.layers:" + std::to_string(layers.line()) + ": expected seven numbers");
    // Counted after a successful parse, so count is both the number of filled layers and the next
    // free index.
    e.count++;
  }
  WriteFile(out + "/engine.ens", Single("ESFX", ENGINESFX_VER, EnsBuild(e)));
  printf("soundbuild: %d samples and engine.ens (%d layers)\n", made, int(e.count));
  return 0;
}
