// ptyrelay: two pseudo-terminals joined like a null-modem cable. Each end's
// slave path is published as a symbolic link that a program opens as its
// serial port. Bytes are copied both ways and can be throttled, delayed,
// dropped or flipped; SIGUSR1 drops the carrier (both ends hang up and come
// back as fresh terminals behind the same links). SIGTERM or SIGINT ends it.
//
// With --modem each end is an AT modem first: "ATDT<n>" rings the other end
// ("RING", and "RINGING" to the caller; "BUSY" when it is in a call, "NO
// CARRIER" when no program has it open), "ATA" there connects both ("CONNECT
// 19200") and switches them to data; "ATH" ends a call that is not connected
// yet. A program that closes its port in a call drops it: both ends then get
// fresh terminals and the other end loses its carrier.
//
//   ptyrelay --a LINK --b LINK [--modem] [--rate BYTES_PER_S] [--latency MS]
//            [--drop P] [--flip P] [--seed N] [--max-seconds N]
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/serial.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_hangup = 0;
void OnStop(int) { g_stop = 1; }
void OnHangup(int) { g_hangup = 1; }

using Clock = std::chrono::steady_clock;
double NowMs() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

struct Options {
  std::string link[2];
  double rate = 0;  // bytes a second each way; 0: no limit
  double latency_ms = 0;
  double drop = 0, flip = 0;
  unsigned seed = 1;
  double max_seconds = 600;  // an orphaned relay does not live for ever
  bool modem = false;
};

enum { IDLE, CALLING, RINGING, DATA };

struct Byte {
  double due;
  unsigned char b;
};

// One direction of the cable.
struct Lane {
  std::deque<Byte> queue;
  double credit = 0;  // bytes the rate allows now
  double last = 0;
};

struct Relay {
  Options o;
  int fd[2] = {-1, -1};
  Lane lane[2];  // lane[i]: from end i to the other end
  unsigned long long rng;
  long dropped = 0, flipped = 0, hangups = 0;
  int state[2] = {IDLE, IDLE};  // modem emulation; without it always DATA
  std::string line[2];          // the command being typed

  void Say(int i, const char* text) {
    std::string t = std::string("\r\n") + text + "\r\n";
    int err = 0;
    PlatSerialWrite(fd[i], t.data(), t.size(), &err);
  }

  void Command(int i, std::string c) {
    for (char& ch : c) ch = (char)toupper((unsigned char)ch);
    int j = 1 - i;
    if (c.rfind("ATD", 0) == 0) {
      if (state[i] != IDLE) {
        Say(i, "ERROR");
      } else if (!PlatSerialCarrier(fd[j])) {
        Say(i, "NO CARRIER");  // nobody has the other end open
      } else if (state[j] != IDLE) {
        Say(i, "BUSY");
      } else {
        state[i] = CALLING;
        state[j] = RINGING;
        Say(j, "RING");
        Say(i, "RINGING");
      }
    } else if (c == "ATA") {
      if (state[i] != RINGING) {
        Say(i, "NO CARRIER");
        return;
      }
      state[i] = state[j] = DATA;
      Say(i, "CONNECT 19200");
      Say(j, "CONNECT 19200");
    } else if (c.rfind("ATH", 0) == 0) {
      if (state[i] == CALLING || state[i] == RINGING) {
        if (state[j] == RINGING) Say(j, "NO CARRIER");
        state[j] = IDLE;
      }
      state[i] = IDLE;
      Say(i, "OK");
    } else if (c.rfind("AT", 0) == 0) {
      Say(i, "OK");
    } else if (!c.empty()) {
      Say(i, "ERROR");
    }
  }

  // Bytes from a modem in command mode.
  void Typed(int i, const unsigned char* buf, long n) {
    for (long k = 0; k < n; k++) {
      char ch = (char)buf[k];
      if (ch == '\r') {
        std::string c = line[i];
        line[i].clear();
        Command(i, c);
      } else if (ch != '\n' && line[i].size() < 80) {
        line[i] += ch;
      }
    }
  }

  double Uniform() {
    rng = rng * 6364136223846793005ULL + 1442695040888963407ULL;
    return (double)(rng >> 11) / (double)(1ULL << 53);
  }

  // Opens a fresh terminal for end i and points its link at it.
  bool Open(int i) {
    char path[128];
    fd[i] = PlatPtyOpen(path, sizeof path);
    if (fd[i] < 0) {
      fprintf(stderr, "ptyrelay: can't open a pseudo-terminal\n");
      return false;
    }
    // Opened and closed once, the terminal shows a hang-up on the master
    // until a program opens it: that is how an end with nobody is seen.
    int err = 0;
    bool in_use = false;
    PlatSerialClose(PlatSerialOpen(path, &err, &in_use));
    std::string tmp = o.link[i] + ".new";
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    std::filesystem::create_symlink(path, tmp, ec);
    if (!ec) std::filesystem::rename(tmp, o.link[i], ec);
    if (ec) {
      fprintf(stderr, "ptyrelay: can't link %s: %s\n", o.link[i].c_str(), ec.message().c_str());
      return false;
    }
    return true;
  }

  bool Hangup() {
    hangups++;
    // The new terminals come first, so that their paths differ from the old.
    int old[2] = {fd[0], fd[1]};
    bool ok = Open(0) && Open(1);
    for (int i = 0; i < 2; i++) {
      PlatSerialClose(old[i]);
      lane[i].queue.clear();
      line[i].clear();
      state[i] = o.modem ? IDLE : DATA;
    }
    return ok;
  }

  void Take(int i, double now) {
    unsigned char buf[512];
    int err = 0;
    for (;;) {
      long n = PlatSerialRead(fd[i], buf, sizeof buf, &err);
      if (n <= 0) return;  // nothing, or no program on this end yet
      if (state[i] != DATA) {
        Typed(i, buf, n);
        continue;
      }
      for (long k = 0; k < n; k++) {
        if (o.drop > 0 && Uniform() < o.drop) {
          dropped++;
          continue;
        }
        unsigned char b = buf[k];
        if (o.flip > 0 && Uniform() < o.flip) {
          b ^= (unsigned char)(1u << (int)(Uniform() * 8));
          flipped++;
        }
        lane[i].queue.push_back({now + o.latency_ms, b});
      }
    }
  }

  void Give(int i, double now) {
    Lane& l = lane[i];
    if (o.rate > 0) {
      l.credit += (now - l.last) * o.rate / 1000.0;
      if (l.credit > o.rate / 20 + 1) l.credit = o.rate / 20 + 1;  // at most 50 ms of bursting
    }
    l.last = now;
    unsigned char out[512];
    size_t n = 0;
    while (!l.queue.empty() && n < sizeof out && l.queue.front().due <= now) {
      if (o.rate > 0) {
        if (l.credit < 1) break;
        l.credit -= 1;
      }
      out[n++] = l.queue.front().b;
      l.queue.pop_front();
    }
    if (n == 0) return;
    int err = 0;
    long w = PlatSerialWrite(fd[1 - i], out, n, &err);
    if (w < 0) {  // no program on the far end: the bytes are lost, as on a cable
      l.queue.clear();
      return;
    }
    // What the far terminal did not take yet goes back to the front.
    for (size_t k = n; k > (size_t)w; k--) l.queue.push_front({now, out[k - 1]});
    if (o.rate > 0) l.credit += (double)(n - (size_t)w);
  }

  int Run() {
    if (!Open(0) || !Open(1)) return 1;
    for (int i = 0; i < 2; i++) state[i] = o.modem ? IDLE : DATA;
    printf("ptyrelay: ready\n");
    fflush(stdout);
    double start = NowMs();
    for (int i = 0; i < 2; i++) lane[i].last = start;
    while (!g_stop) {
      double now = NowMs();
      if (now - start > o.max_seconds * 1000) break;
      if (g_hangup) {
        g_hangup = 0;
        if (!Hangup()) return 1;
      }
      if (o.modem && state[0] == DATA && (!PlatSerialCarrier(fd[0]) || !PlatSerialCarrier(fd[1]))) {
        if (!Hangup()) return 1;  // one end closed its port: the call is over
      }
      for (int i = 0; i < 2; i++) Take(i, now);
      for (int i = 0; i < 2; i++) Give(i, now);
      PlatWaitReadable(fd[0], 1);
    }
    printf("ptyrelay: %ld dropped, %ld flipped, %ld hang-ups\n", dropped, flipped, hangups);
    for (int i = 0; i < 2; i++) {
      PlatSerialClose(fd[i]);
      std::error_code ec;
      std::filesystem::remove(o.link[i], ec);
    }
    return 0;
  }
};

bool Number(const char* text, double lo, double hi, double* out) {
  char* end = nullptr;
  double v = strtod(text, &end);
  if (!end || end == text || *end || !(v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

int Usage(const char* why) {
  fprintf(stderr,
          "ptyrelay: %s\nusage: ptyrelay --a LINK --b LINK [--modem] [--rate BYTES_PER_S] [--latency MS] [--drop P] "
          "[--flip P]"
          " [--seed N] [--max-seconds N]\n",
          why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Relay r;
  Options& o = r.o;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--modem") {
      o.modem = true;
      continue;
    }
    if (i + 1 >= argc) return Usage(("no value after " + a).c_str());
    const char* v = argv[++i];
    double seed = 1;
    bool ok = true;
    if (a == "--a")
      o.link[0] = v;
    else if (a == "--b")
      o.link[1] = v;
    else if (a == "--rate")
      ok = Number(v, 0, 1e9, &o.rate);
    else if (a == "--latency")
      ok = Number(v, 0, 60000, &o.latency_ms);
    else if (a == "--drop")
      ok = Number(v, 0, 1, &o.drop);
    else if (a == "--flip")
      ok = Number(v, 0, 1, &o.flip);
    else if (a == "--max-seconds")
      ok = Number(v, 0, 86400, &o.max_seconds);
    else if (a == "--seed") {
      ok = Number(v, 0, 4294967295.0, &seed);
      o.seed = (unsigned)seed;
    } else
      return Usage(("unknown option " + a).c_str());
    if (!ok) return Usage(("bad value for " + a + ": " + v).c_str());
  }
  if (o.link[0].empty() || o.link[1].empty()) return Usage("both --a and --b are needed");
  r.rng = o.seed * 2654435761ULL + 1;
  std::signal(SIGINT, OnStop);
  std::signal(SIGTERM, OnStop);
  std::signal(SIGUSR1, OnHangup);
  return r.Run();
}
