// Layouts, checks and texts of the race control protocol.
#include "multi/raceproto.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "multi/session.h"
#include "multi/socket.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "useful/lang.h"
#include "useful/options.h"

namespace {

// Sizes of '!' .. '<' in character order; variable packets count their fixed part.
constexpr uint8_t kSizes[28] = {
    80, 4, 40, 8,  25, 8, 9, 4, 8, 64, 8, 56, 12, 8, 8, NET_CAR_PACKET, 36, 5, NET_CAR_PACKET,
    4,  2, 2,  52, 52, 4, 8, 5, 5};

// These types end in text or a message of free length, so their kSizes entry is only the least
// length; RacePacketLenOk demands an exact match for the others.
bool IsVariable(int type) {
  return type == RC_CHAT_LINE || type == RC_CHAT || type == RC_WHISPER || type == RC_DEITY_CAST || type == RC_DEITY_MSG;
}

// Emptied first, so the caller gets a terminated string even if the lookup stores nothing.
void DefaultPlayerName(char* out, int size) {
  out[0] = 0;
  OptGetString("GLOBAL", "player_name", out, size);
}
bool DefaultCarKnown(const char* name) { return FindCarIndex(name) >= 0; }
// Takes the player's saved setup for this car and track, or else the car's default one, so it
// reports success either way. A track index out of range is looked up under an empty track name
// instead of reading past the list.
bool DefaultLoadSetup(unsigned char* out, const char* car, int track) {
  const char* tn = (track >= 0 && track < GetTrackCount()) ? GetTrackName(track) : "";
  if (CarFileLoadSetupValues(out, car, tn)) return true;
  CarSetup s;
  CarFileDefaultSetup(&s, car, tn);
  memcpy(out, &s, CARENTRY_SETUP_SIZE);
  return true;
}
void DefaultGeneric(unsigned char* out) {
  CarSetup s;
  CarFileGenericSetup(&s);
  memcpy(out, &s, CARENTRY_SETUP_SIZE);
}
// The order matters: the services are asked for only once they are known to be installed.
bool DefaultHorn() { return PhysServicesInstalled() && PhysGetServices().HackHornBall(); }

// Held by value, so RaceNetSetHooks copies the caller's struct. RaceNetGetHooks returns a
// reference to this object, and a reference kept across a set sees the new functions.
RaceNetHooks g_hooks = RaceNetDefaultHooks();

}  // namespace

RaceNetHooks RaceNetDefaultHooks() {
  return RaceNetHooks{DefaultPlayerName, DefaultCarKnown, DefaultLoadSetup, DefaultGeneric, DefaultHorn, GetTrackCount};
}
const RaceNetHooks& RaceNetGetHooks() { return g_hooks; }
void RaceNetSetHooks(const RaceNetHooks& h) { g_hooks = h; }

// n counts the terminator: at most n - 1 bytes are read and copied, and the input needs no NUL of
// its own. n must be at least 1, because out[0] is written even for an empty field.
void NetGetText(const uint8_t* in, int n, char* out) {
  int i = 0;
  for (; i < n - 1 && in[i]; i++) out[i] = (char)in[i];
  out[i] = 0;
}

// 21 bytes: id at 0, name at 4, status at 17. The name field is zeroed first, so no stale memory
// goes out behind a short name, and a 13th character would be cut to keep the terminator.
void NetUserWrite(const NetUser& u, uint8_t* o) {
  NetPut32(o, u.unique_id);
  memset(o + 4, 0, NET_USER_NAME);
  memcpy(o + 4, u.name, strnlen(u.name, NET_USER_NAME - 1));
  NetPut32(o + 17, u.status);
}

void NetUserRead(const uint8_t* in, NetUser* u) {
  u->unique_id = NetGet32(in);
  NetGetText(in + 4, NET_USER_NAME, u->name);
  u->status = NetGet32(in + 17);
}

// 52 bytes: the options fill 0 to 39, then three 32-bit words at 40, 44 and 48. A change in the
// size of GameOptions would move or overwrite those words.
void RaceSettingsWrite(const RaceSettings& s, uint8_t* o) {
  memcpy(o, &s.opts, sizeof(GameOptions));  // the options record is little-endian and fixed
  NetPut32(o + 40, (uint32_t)s.track);
  NetPut32(o + 44, (uint32_t)s.ai_count);
  NetPut32(o + 48, s.extra);
}

void RaceSettingsRead(const uint8_t* in, RaceSettings* s) {
  memcpy(&s->opts, in, sizeof(GameOptions));
  s->track = (int32_t)NetGet32(in + 40);
  s->ai_count = (int32_t)NetGet32(in + 44);
  s->extra = NetGet32(in + 48);
}

// The settings start at byte 8, after the time, the iroc byte and three zero bytes of padding; 8 +
// 52 gives the 60 bytes of a proposal.
void RaceProposalWrite(const RaceProposal& p, uint8_t* o) {
  NetPut32(o, p.time);
  o[4] = p.iroc;
  o[5] = o[6] = o[7] = 0;
  RaceSettings s{p.opts, p.track, p.ai_count, p.extra};
  RaceSettingsWrite(s, o + 8);
}

void RaceProposalRead(const uint8_t* in, RaceProposal* p) {
  p->time = NetGet32(in);
  p->iroc = in[4];
  RaceSettings s;
  RaceSettingsRead(in + 8, &s);
  p->opts = s.opts;
  p->track = s.track;
  p->ai_count = s.ai_count;
  p->extra = s.extra;
}

void NetCarRecordWrite(const NetCarRecord& r, uint8_t* o) {
  NetPut32(o, r.owner);
  memcpy(o + 4, &r.entry, sizeof(CarEntry));
  NetPut32(o + 204, r.rtt);
}

// The entry is copied raw from bytes 4 to 203, so its two strings may arrive without an end; both
// are closed here before anyone treats them as C strings. The other fields are still unchecked.
void NetCarRecordRead(const uint8_t* in, NetCarRecord* r) {
  r->owner = NetGet32(in);
  memcpy(&r->entry, in + 4, sizeof(CarEntry));
  r->entry.driver_name[CARENTRY_DRIVER_SIZE - 1] = 0;
  r->entry.car_name[CARENTRY_CAR_SIZE - 1] = 0;
  r->rtt = NetGet32(in + 204);
}

// Three constants and the 28 packet sizes make 31 bytes. Since the size table is part of it,
// changing the length of a packet makes OnHello refuse peers built with the old table.
void RaceSignature(uint8_t* o) {
  o[0] = NET_PROTOCOL_VERSION;
  o[1] = NET_SIGNATURE_LEN;
  o[2] = NET_TRACK_BLOCK;
  memcpy(o + 3, kSizes, sizeof kSizes);
}

int RacePacketSize(int type) { return (type >= RC_FIRST && type <= RC_LAST) ? kSizes[type - RC_FIRST] : 0; }

// An unknown type has size 0 and fails. A hello must be exactly 80 bytes, while a chat may have 4
// bytes or more, up to NET_PAYLOAD_MAX.
bool RacePacketLenOk(int type, int len) {
  int size = RacePacketSize(type);
  if (size == 0 || len > NET_PAYLOAD_MAX) return false;
  return IsVariable(type) ? len >= size : len == size;
}

bool GameOptionsValid(const GameOptions& o) { return GameOptionsValidate(o, nullptr); }

bool RaceSettingsValid(const RaceSettings& s, int track_count) {
  return GameOptionsValid(s.opts) && s.track >= 0 && s.track < track_count && s.ai_count >= 0 &&
         s.ai_count < MAX_NETCARS;
}

// The setup is placed in an otherwise plain entry with dummy names, so that the verdict of
// CarEntryValidate depends on the setup bytes alone.
bool NetSetupValid(const unsigned char* setup) {
  CarEntry e{};
  e.type = NET_CAR;
  strcpy(e.driver_name, "x");
  strcpy(e.car_name, "x");
  memcpy(e.setup, setup, CARENTRY_SETUP_SIZE);
  return CarEntryValidate(e, nullptr);
}

void NetPrintable(const char* in, char* out, int out_size) {
  int i = 0;
  for (; in[i] && i < out_size - 1; i++) {
    unsigned char c = (unsigned char)in[i];
    out[i] = (c < 32 || c > 126) ? '?' : (char)c;
  }
  out[i] = 0;
}

// A backslash in the text is doubled, so a typed \x1b can be told from a real ESC byte, which is
// written as \x1b. The loop stops once the escaped text fills out_size, which bounds the work on
// long input.
void NetLogText(const char* in, char* out, int out_size) {
  static const char kHex[] = "0123456789abcdef";
  std::string esc;
  for (int i = 0; in[i] && (int)esc.size() < out_size; i++) {
    unsigned char c = (unsigned char)in[i];
    if (c == '\\') {
      esc += "\\\\";
    } else if (c >= 32 && c <= 126) {
      esc += (char)c;
    } else {
      char e[5] = {'\\', 'x', kHex[c >> 4], kHex[c & 15], 0};
      esc += e;
    }
  }
  if ((int)esc.size() > out_size - 1) {
    // Cut before an escape that would be split, and mark the cut.
    size_t keep = (size_t)(out_size > 4 ? out_size - 4 : 0);
    // With out_size 16, keep is 12. A \xNN starting at 10 would end at 13 and be split, so keep
    // falls to 10; one starting at 8 ends at 11 and stays. The three dots and the terminator then
    // fit.
    size_t slash = esc.rfind('\\', keep ? keep - 1 : 0);
    if (slash != std::string::npos && keep - slash < 4) keep = slash;
    esc = esc.substr(0, keep) + (out_size > 4 ? "..." : "");
  }
  snprintf(out, (size_t)out_size, "%s", esc.c_str());
}

// Only the control bytes go, not the rest of a terminal sequence: ESC followed by "[31m" leaves
// "[31m". Tabs and line breaks are removed too, and bytes above 127 stay.
void NetStripControls(char* text) {
  char* o = text;
  for (const char* i = text; *i; i++)
    if ((unsigned char)*i >= 32 && *i != 127) *o++ = *i;
  *o = 0;
}

// The session layer's reasons and the race protocol's own, from 256 up, share one number space.
// Callers must be ready for null on a number in neither range.
const char* PGClientReasonText(int reason) {
  if (reason >= 0 && reason <= 6) return SessionReasonText((uint32_t)reason);
  switch (reason) {
    case PGR_TRACK_MISMATCH:
      return Xlat("Multi:TrackMismatch");
    case PGR_VERSION_MISMATCH:
      return Xlat("Multi:VersionMismatch");
    case PGR_KEEPALIVE_TIMEOUT:
      return Xlat("Multi:KeepaliveTimeout");
    case PGR_CLIENT_BYEBYE:
      return Xlat("Multi:ClientByeBye");
  }
  return nullptr;
}

const char* PGClientStateName(int state) {
  // Indexed by the PGS_ values in order, so a new state needs its entry here and a new upper bound
  // below. The null entries are the states that the switch answers first with a translated text.
  static const char* const kNames[22] = {"PGS_INVALID",
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         "PGS_ERROR (not a state!)",
                                         nullptr,
                                         nullptr,
                                         "PGS_CONNECTED (not a state!)",
                                         "PGS_HELLO",
                                         "PGS_RUNNING",
                                         "PGS_PROCEEDING",
                                         "PGS_CAR_CHOICE",
                                         "PGS_CAR_WAITING",
                                         "PGS_CAR_GET",
                                         "PGS_RACE_WAITING",
                                         "PGS_RACE_BEGIN",
                                         "PGS_SYNCHRONIZING",
                                         "PGS_POSTSYNC_WAITING",
                                         "PGS_GO_WAITING",
                                         "PGS_GO_READY",
                                         "PGS_GREENFLAG_WAITING",
                                         "PGS_GREENFLAG"};
  switch (state) {
    case 1:
      return Xlat("MultiStatus:ServerRefusedConnection");
    case 2:
      return Xlat("MultiStatus:ServerNotFound");
    case 3:
      return Xlat("MultiStatus:Unconnected");
    case 5:
      return Xlat("MultiStatus:SearchingForServer");
    case 6:
      return Xlat("MultiStatus:ServerFoundWaitingForReply");
  }
  if (state < 0 || state > 21) return "?!?!?!?";
  return kNames[state];
}
