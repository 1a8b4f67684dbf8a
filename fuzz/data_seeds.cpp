// data_seeds <data folder> <seed folder>: seeds for the fuzzers whose input
// is a file, record or message the game makes: resources of the generated
// sample data taken out of their sets (behind the byte that picks the reader
// where the fuzzer has one), the race record and recording of the sample
// replay, and files and messages made by the game's own writers from them.
// Every seed made here is checked by the reader it is for.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/drivers.h"
#include "ai/drivers_local.h"
#include "ai/ilinefile.h"
#include "ai/ilinefile_local.h"
#include "ai/notes.h"
#include "career/career.h"
#include "frontend/garage.h"
#include "fuzz/seed_files.h"
#include "multi/memnet.h"
#include "multi/packetizer.h"
#include "multi/session.h"
#include "physics/carfile.h"
#include "physics/collide.h"
#include "physics/collide_local.h"
#include "physics/phys_replay.h"
#include "physics/phys_replay_local.h"
#include "race/ghost.h"
#include "race/ghost_local.h"
#include "race/records.h"
#include "race/records_local.h"
#include "race/referee.h"
#include "race/referee_local.h"
#include "race/worlddata.h"
#include "race/worlddata_local.h"
#include "useful/file.h"
#include "useful/kernel.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/random.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_out;
int g_count = 0;

bool Fail(const std::string& what) {
  fprintf(stderr, "data_seeds: %s\n", what.c_str());
  return false;
}

bool Save(const char* target, const std::string& name, const Bytes& b) {
  std::string dir = g_out + "/" + target;
  mkdir(dir.c_str(), 0755);
  if (!SeedSave(dir + "/" + name, b)) return Fail("can't write " + dir + "/" + name);
  g_count++;
  return true;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

template <class T>
Bytes Raw(const T& v) {
  const uint8_t* p = (const uint8_t*)&v;
  return Bytes(p, p + sizeof v);
}

// A score file as the game writes it, with a race table, a best lap and a
// top speed in the first blocks.
Bytes ScoreFile() {
  Bytes img(SCO_SIZE, 0);
  ResPut32(&img[0], SCO_SIZE);
  ResPut32(&img[4], SCO_VERSION);
  auto put = [&](size_t at, float time, const char* driver) {
    RaceRecord r{};
    r.year = 2026, r.month = 12, r.day = 16;
    r.time = time;
    r.speed = 61.5f;
    r.race_time = time * 3.0f;
    snprintf(r.driver_name, sizeof r.driver_name, "%s", driver);
    snprintf(r.car_name, sizeof r.car_name, "zorvo");
    r.source = -1;
    r.flags = REC_VALID | REC_PLAYER;
    r.split = REC_NO_SPLIT;
    r.lap = REC_NO_SPLIT;
    r.race_type = 1;
    memcpy(&img[at], &r, sizeof r);
  };
  for (int block = 0; block < 2; block++) {
    size_t b = 8 + (size_t)block * SCO_BLOCK_SIZE;
    put(b, 70.25f, "Best");        // top speed
    put(b + 72, 69.5f, "Lapper");  // best lap
    for (int slot = 9; slot >= 6; slot--) put(b + 144 + 720 + (size_t)slot * 72, 80.0f - slot, "Racer");
  }
  return img;
}

// The sample replay: its race record, its recording's header and index, and
// the frames of its data.
struct Replay {
  Bytes file;
  WorldData wd;
  int32_t head[7];
  std::vector<int32_t> idx;
  const uint8_t* data = nullptr;

  bool Read(const std::string& path) {
    file = SeedReadAll(path);
    std::string why;
    if (file.size() < (size_t)WORLDDATA_SIZE + sizeof head ||
        !WorldDataFromBytes(file.data(), WORLDDATA_SIZE, &wd, &why))
      return Fail(path + ": no race record " + why);
    memcpy(head, &file[WORLDDATA_SIZE], sizeof head);
    size_t at = WORLDDATA_SIZE + sizeof head;
    if (head[5] <= 0 || file.size() < at + 4ull * head[5] + (size_t)head[6]) return Fail(path + ": short recording");
    idx.resize((size_t)head[5]);
    memcpy(idx.data(), &file[at], 4ull * head[5]);
    data = &file[at + 4ull * head[5]];
    if (!PhysReplayCheckFile(head, idx.data(), head[5], head[4], &why)) return Fail(path + ": " + why);
    return true;
  }
  // Frame k of the recording (0 is the first recorded).
  const uint8_t* Frame(int k) const {
    int first = (head[2] / REPLAY_TICKS_PER_FRAME) % head[5];
    return data + idx[(size_t)((first + k) % head[5])];
  }
};

bool ReplaySeeds(const Replay& r) {
  Bytes record(r.file.begin(), r.file.begin() + WORLDDATA_SIZE);
  // The race record alone, and over the fuzzer's valid file; the whole file
  // (as far as the fuzzer's length takes it).
  if (!Save("worlddata", "bench.rpl-record", record)) return false;
  if (!Save("replay", "bench.rpl-record", Cat({{0, 0, 0}, record}))) return false;
  if (!Save("replay", "bench.rpl", Cat({{'R'}, r.file}))) return false;
  // An effect-event block as the physics posts it: one event of each kind
  // (splash, sparks, puffs), their payloads cut from a car's record of the
  // recording (positions and speeds), and the packet form, length in front.
  const uint8_t* car = r.Frame(r.head[3] / 2) + REPLAY_HEADER_BYTES;
  Bytes block;
  for (int kind : {EFFECT_SPLASH, EFFECT_SPARKS, EFFECT_PUFFS}) {
    int n = kind == EFFECT_SPLASH ? EFFECT_SPLASH_SIZE : kind == EFFECT_SPARKS ? EFFECT_SPARKS_SIZE : EFFECT_PUFFS_SIZE;
    block.push_back((uint8_t)kind);
    block.insert(block.end(), car, car + n);
  }
  int32_t len = (int32_t)block.size();
  return Save("events", "effects-block", block) && Save("events", "effects-packet", Cat({Raw(len), block}));
}

// A setup from the car's default setup values.
bool CarSetupOf(const std::string& data, const char* car, CarSetup* out) {
  Bytes values = SeedSetEntry(SeedReadAll(data + "/" + car + ".car"), (std::string(car) + ".ccs").c_str());
  if (values.size() != (size_t)CARSETUP_VALUES) return Fail(std::string("no setup values in ") + car + ".car");
  CarFileGenericSetup(out);
  memcpy(out, values.data(), values.size());
  out->version = 1;
  out->size = CARSETUP_SIZE;
  snprintf(out->name, sizeof out->name, "Default");
  CarSetupSanitize(out);
  return true;
}

bool SetupSeeds(const std::string& data) {
  SetupSet set;
  memset(&set, 0, sizeof set);
  set.version = SETUP_SET_VERSION;
  set.size = SETUP_SET_SIZE;
  set.current = 2;
  for (int i = 0; i < SETUP_SET_SLOTS; i++) {
    if (!CarSetupOf(data, i % 2 ? "kestrel" : "zorvo", &set.slot[i])) return false;
    snprintf(set.slot[i].name, sizeof set.slot[i].name, "Setup %d", i + 1);
  }
  CarSetup fallback;
  CarFileGenericSetup(&fallback);
  SetupSet back;
  if (!SetupSetParse((const unsigned char*)&set, sizeof set, "seed.set", fallback, &back))
    return Fail("the setup set is refused");
  return Save("setupset", "cars.set", Raw(set)) && Save("setupset", "cars.set-whole", Cat({{0xFF}, Raw(set)}));
}

bool CareerSeeds() {
  CareerInfo r;
  CareerNewRecord(&r, "Jo Racer", 1, true);
  std::string img = CareerFileImage(r), why;
  CareerInfo back;
  if (!CareerParseFile(img.data(), img.size(), &back, &why)) return Fail("the new career is refused: " + why);
  return Save("career", "new.sav", Cat({{0}, Bytes(img.begin(), img.end())})) &&
         Save("career", "new.rec", Cat({{1}, Raw(r)}));
}

// Ghost frames are a car's replay records: the first car's frames of the
// sample replay, laid over the fuzzer's file after its header.
bool GhostSeeds(const Replay& r) {
  int n = r.head[3] < GHOST_MAX_FRAMES ? r.head[3] : GHOST_MAX_FRAMES;
  if (n > 600) n = 600;
  Bytes frames;
  for (int k = 0; k < n; k++) {
    const uint8_t* f = r.Frame(k) + REPLAY_HEADER_BYTES;
    frames.insert(frames.end(), f, f + GHOST_FRAME_SIZE);
  }
  Bytes head(GHOST_HEADER_SIZE);
  GhostHeader h;
  h.version = 5;  // the fuzzer's track, "dundas"
  snprintf(h.trackname, sizeof h.trackname, "dundas");
  h.realism = r.wd.game_opts.realism;
  h.entry = r.wd.car(0);
  h.entry.type = PLAYER_CAR;
  h.lap = GhostLap{n * REPLAY_TICKS_PER_FRAME, 0, n};
  GhostHeaderPack(h, head.data());
  // The frames over the fuzzer's own valid lap, and the sample race's first
  // car in its header.
  const uint16_t at = GHOST_HEADER_SIZE;
  return Save("ghost", "bench.rpl-frames", Cat({{(uint8_t)(at >> 8), (uint8_t)at}, frames})) &&
         Save("ghost", "bench.rpl-header", Cat({{0, 0}, head}));
}

bool NotesSeeds(const std::string& data) {
  Bytes line_res = SeedSetEntry(SeedReadAll(data + "/dundas.trk"), "rdefault.ili");
  ILineFile line;
  std::string err;
  if (!ILineFileParse(line_res.data(), line_res.size(), 3, &line, &err)) return Fail("dundas.trk rdefault.ili: " + err);
  ILineFileLink(&line);
  Bytes roster_res = SeedSetEntry(SeedReadAll(data + "/drivers.res"), "aidriver.adr");
  AIRoster roster;
  if (!AIRosterParse(roster_res.data(), roster_res.size(), AIDR_VERSION, &roster, &err) || roster.level[0].empty())
    return Fail("drivers.res aidriver.adr: " + err);
  AINotesWant want{0, 0, 0, "zorvo", "dundas", &roster.level[0][0], &line.segs};
  AINotes notes = AINotesMake(want);
  // As a car learns: a little slower and wider on every tenth segment.
  for (size_t i = 0; i < notes.notes.size(); i += 10) notes.notes[i] = AINote{-1.5f, 0.25f};
  Bytes payload = AINotesPayload(notes);
  AINotes back;
  if (!AINotesParse(payload.data(), payload.size(), ADNT_VERSION, &back, &err))
    return Fail("the notes are refused: " + err);
  return Save("adnt", "dundas.dnt", payload);
}

bool RefereeSeeds(const Replay& r) {
  // A lap and a split of the sample race's second car, with the race's car
  // count, laps and remote cars behind them as the fuzzer reads them.
  int cars = r.wd.num_cars();
  uint8_t laps = (uint8_t)r.wd.game_opts.laps;
  for (uint8_t split : {REFEREE_LAP_SPLIT, (uint8_t)2}) {
    RefereeMessage m{};
    m.time = split == REFEREE_LAP_SPLIT ? 71.25f : 23.5f;
    m.speed = split == REFEREE_LAP_SPLIT ? 58.0f : -1.0f;
    m.car = 1;
    m.lap = 1;
    m.split = split;
    if (!RefereeMessageCheck(m, cars, 0xFFFEu, laps)) return Fail("the referee message is refused");
    Bytes b(REFEREE_MESSAGE_SIZE);
    RefereeMessageToBytes(m, b.data());
    Bytes race = {(uint8_t)cars, laps, 0xFE, 0xFF, 0, 0};
    if (!Save("refmsg", split == REFEREE_LAP_SPLIT ? "lap" : "split", Cat({b, race}))) return false;
  }
  return true;
}

// ---- Network messages, as the session managers send them ----

struct Sent {
  int from;  // the fuzzer's sender number
  Bytes bytes;
};
std::vector<Sent> g_sent;

// A socket that notes every datagram its owner sends.
class TapSocket : public Socket {
 public:
  TapSocket(Socket* s, int from) : s_(s), from_(from) {}
  ~TapSocket() override { delete s_; }
  void Send(const void* data, int len, const NetAddr* to) override {
    const uint8_t* p = (const uint8_t*)data;
    if (len > 0 && len <= 255) g_sent.push_back(Sent{from_, Bytes(p, p + len)});
    s_->Send(data, len, to);
  }
  bool Recv(void* buf, int* len, NetAddr* from) override { return s_->Recv(buf, len, from); }
  bool GetHostAddr(const char* name, NetAddr* addr) override { return s_->GetHostAddr(name, addr); }
  int AddrToString(const NetAddr& addr, char* text) override { return s_->AddrToString(addr, text); }
  bool IsLocalAddr(const NetAddr& addr) override { return s_->IsLocalAddr(addr); }
  void GetLocalAddr(NetAddr* addr) override { s_->GetLocalAddr(addr); }
  void GetBroadcastAddr(NetAddr* addr) override { s_->GetBroadcastAddr(addr); }
  bool IsConnected() override { return s_->IsConnected(); }
  int PacketOverhead() override { return s_->PacketOverhead(); }
  int BytesPerSecond() override { return s_->BytesPerSecond(); }
  bool Ok() override { return s_->Ok(); }

 private:
  Socket* s_;
  int from_;
};

LocalService RaceService(const char* password) {
  LocalService l{};
  l.desc.type = 0x1001;
  snprintf(l.desc.name, sizeof l.desc.name, "Zorvo");
  snprintf(l.password, sizeof l.password, "%s", password);
  l.chans_max = 3;
  return l;
}

bool NetSeeds() {
  // The network classes live on the game's heap and take its locks.
  // Its log goes to a folder of its own.
  char tmp[] = "/tmp/data_seeds.XXXXXX";
  if (!mkdtemp(tmp)) return Fail("no temporary folder");
  FileSetRoot(tmp);
  KernelOptions k;
  k.background = false;
  k.exceptions = false;
  k.heap_bytes = 16u << 20;
  k.input = false;
  KernelBegin(k);
  RandomBegin();
  MemNet net;
  auto mgr = [&](int d, int from, int chans, int remote, int local) {
    Socket* s = net.CreateSocket(MemNet::Ip(10, 0, 0, d), 2001);
    return CreateSessionMgr(from >= 0 ? new TapSocket(s, from) : s, chans, remote, local);
  };
  // The fuzzer's host (10.0.0.1) and browser (10.0.0.3); a client at
  // 10.0.0.2 (sender 0) joins the host; a second host at 10.0.0.5
  // (sender 3) answers the browser.
  SessionMgr* host = mgr(1, -1, 4, 2, 1);
  SessionMgr* browser = mgr(3, -1, 0, 4, 0);
  SessionMgr* client = mgr(2, 0, 1, 2, 0);
  SessionMgr* other = mgr(5, 3, 4, 0, 1);
  uint32_t id = host->OfferService(RaceService("pw"));
  host->ConnectAny(id);
  other->OfferService(RaceService(""));
  std::vector<SessionMgr*> all = {host, browser, client, other};
  auto pump = [&](int rounds) {
    for (int i = 0; i < rounds; i++) {
      for (SessionMgr* m : all) m->Update();
      uint8_t buf[MAX_PACKET_LEN];
      int len = sizeof buf;
      while (host->RecvByService(id, buf, &len) >= 0) len = sizeof buf;
      uint8_t st;
      while (host->NextStatusChange(&st, 0) >= 0) {
      }
      usleep(2000);
    }
  };
  browser->ServiceRequestBroadcast(0x1001);
  client->ServiceRequestBroadcast(0x1001);
  pump(50);
  int n = 0;
  const RemoteService* r = client->RemoteServices(&n);
  bool joined = false;
  for (int i = 0; i < n && !joined; i++) {
    if (r[i].desc.service_id != id) continue;
    client->SetConnectPassword("pw");
    client->ConnectRemoteAny(&r[i]);
    joined = true;
  }
  pump(50);
  if (!joined || !(client->TakeStatus(0) & SESS_CONNECTED)) Fail("the client did not join the host");
  uint8_t msg[8] = {0, 0, 0, 'l', 'a', 'p', ' ', '1'};
  client->SendReliable(0, msg, sizeof msg, nullptr, UT_RACE_CONTROL);
  uint8_t data[6] = {0, 0, 1, 2, 3, 4};
  client->SendUnreliable(0, data, sizeof data, UT_RACE_DATA);
  pump(50);
  client->Disconnect(0, DISC_NO_REASON);
  pump(50);
  bool ok = joined && client->IsConnected(0) == false;
  for (SessionMgr* m : all) delete m;
  if (!ok) return false;

  Bytes session = {0};
  for (const Sent& s : g_sent) {
    session.push_back((uint8_t)s.from);
    session.push_back((uint8_t)s.bytes.size());
    session.insert(session.end(), s.bytes.begin(), s.bytes.end());
  }
  if (!Save("net", "session", session)) return false;

  // Line frames as the packetizer sends them (head, then the payload).
  Bytes frames = {1};
  Bytes big(200);
  for (size_t i = 0; i < big.size(); i++) big[i] = (uint8_t)(i * 7);
  for (const Bytes& payload : {Bytes(msg, msg + sizeof msg), Bytes(data, data + sizeof data), big}) {
    uint8_t head[LINE_FRAME_HEAD];
    LineFrameHead(payload.data(), (int)payload.size(), head);
    frames.insert(frames.end(), head, head + LINE_FRAME_HEAD);
    frames.insert(frames.end(), payload.begin(), payload.end());
  }
  if (!Save("net", "frames", frames)) return false;
  LogEnd();
  std::string log = std::string(tmp) + "/log.log";
  unlink(log.c_str());
  rmdir(tmp);
  const char replies[] = "(305419896)(305419896)(305419897)(305419896)(305419896)";
  const char modem[] = "OK\r\nRING\r\nCONNECT 9600\r\n";
  return Save("net", "linecheck", Cat({{2}, Bytes(replies, replies + sizeof replies - 1)})) &&
         Save("net", "modem", Cat({{3}, Bytes(modem, modem + sizeof modem - 1)}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: data_seeds <data folder> <seed folder>\n");
    return 2;
  }
  std::string data = argv[1];
  g_out = argv[2];
  struct Seed {
    const char* target;
    int pick;  // the byte in front, or -1
    const char* set;
    const char* entry;
  } seeds[] = {
      {"ilin", -1, "dundas.trk", "track.ild"},       {"ilin", -1, "dundas.trk", "rdefault.ili"},
      {"trackstab", -1, "common.res", "tracks.tab"}, {"aidr", 2, "drivers.res", "aidriver.adr"},
      {"car", 0, "zorvo.car", "zorvo.cf"},           {"car", 1, "zorvo.car", "zorvo.ugs"},
      {"car", 2, "zorvo.car", "zorvo.ccs"},          {"car", 3, "zorvo.car", "zorvof.tir"},
      {"car", 2, "common.res", "default.ccs"},       {"car", 3, "common.res", "def_tire.tir"},
  };
  for (const Seed& s : seeds) {
    Bytes payload = SeedSetEntry(SeedReadAll(data + "/" + s.set), s.entry);
    if (payload.empty()) {
      fprintf(stderr, "data_seeds: no %s in %s/%s\n", s.entry, data.c_str(), s.set);
      return 1;
    }
    if (s.pick >= 0) payload.insert(payload.begin(), (uint8_t)s.pick);
    if (!Save(s.target, std::string(s.set) + "-" + s.entry, payload)) return 1;
  }
  if (!Save("sco", "board", ScoreFile())) return 1;
  Replay bench;
  if (!bench.Read(data + "/bench.rpl")) return 1;
  if (!ReplaySeeds(bench) || !GhostSeeds(bench) || !RefereeSeeds(bench) || !SetupSeeds(data) || !CareerSeeds() ||
      !NotesSeeds(data) || !NetSeeds())
    return 1;
  printf("data_seeds: %d seeds\n", g_count);
  return 0;
}
