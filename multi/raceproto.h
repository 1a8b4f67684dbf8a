// The race control protocol between one race server and its clients:
// reliable user data of type 1, byte 3 the packet type ('!' .. '<'),
// payload from byte 4, integers 32-bit little-endian. Every packet that
// arrives is checked here for its exact (or least) length before a handler
// reads it.
#pragma once

#include <cstdint>

#include "physics/physics_api.h"
#include "race/race_api.h"

// 38: every datagram of a connection carries its token (older builds are
// refused with the version mismatch).
constexpr int NET_PROTOCOL_VERSION = 38;
constexpr uint32_t RACE_SERVICE_TYPE = 0x1001;
constexpr int MAX_NETCARS = 8;
constexpr uint32_t INVALID_USER = 0;
constexpr int NET_USER_NAME = 13;
constexpr int NET_CHAT_MAX = 50;  // terminator included
constexpr int NET_SIGNATURE_LEN = 31;
constexpr int NET_TRACK_BLOCK = 32;
constexpr int NET_SYNC_LEN = 52;
// A referee message travels in ';' and '<' with at most this many bytes
// (the packet and the connection token within a datagram).
constexpr int NET_DEITY_MAX = 211;
// The car of the race zorvo AI cars always use; every machine has it.
constexpr const char* NET_AI_CAR = "zorvo";

// Car record on the wire: owner id, the car entry, the owner's mean round
// trip (ms). The car choice and car info packets carry it after a byte of
// car index and before the human flag: 4 + 1 + 208 + 1 = 214 bytes, under
// the datagram limit.
constexpr int NET_CAR_RECORD = 208;
constexpr int NET_CAR_PACKET = 214;

enum {
  RC_HELLO = '!',
  RC_KEEPALIVE = '"',
  RC_WELCOME = '#',
  RC_INFO_REQ = '$',
  RC_USER_INFO = '%',
  RC_USER_GONE = '&',
  RC_CHAT_LINE = '\'',
  RC_CHAT = '(',
  RC_WHISPER = ')',
  RC_PROPOSAL = '*',
  RC_PROCEED = '+',
  RC_SETTINGS = ',',
  RC_STATUSES = '-',
  RC_GOTO = '.',
  RC_SET_CAR = '/',
  RC_CAR_CHOICE = '0',
  RC_CAR_LIST = '1',
  RC_CAR_REQ = '2',
  RC_CAR_INFO = '3',
  RC_RACE_READY = '4',
  RC_SYNC_REQ = '7',
  RC_SYNC_ECHO = '8',
  RC_GO = '9',
  RC_GREEN = ':',
  RC_DEITY_CAST = ';',
  RC_DEITY_MSG = '<',
  RC_FIRST = '!',
  RC_LAST = '<',
};

enum {
  PGR_TRACK_MISMATCH = 256,
  PGR_VERSION_MISMATCH = 257,
  PGR_KEEPALIVE_TIMEOUT = 258,
  PGR_CLIENT_BYEBYE = 259,
};

// User statuses.
enum { USER_JOINED = 0, USER_APPROVED = 1, USER_CAR_CHOSEN = 2, USER_READY_TO_RACE = 4, USER_SYNCD = 5, USER_GO = 6 };
constexpr int USER_STATUS_MAX = 6;

struct NetUser {
  uint32_t unique_id;
  char name[NET_USER_NAME];
  uint32_t status;
};
constexpr int NET_USER_RECORD = 21;

struct RaceProposal {
  uint32_t time;
  uint8_t iroc;
  GameOptions opts;
  int32_t track;
  int32_t ai_count;
  uint32_t extra;
};
constexpr int NET_PROPOSAL_LEN = 60;
constexpr int NET_SETTINGS_LEN = 52;

// The race settings: the proposal's bytes 8 to 59.
struct RaceSettings {
  GameOptions opts;
  int32_t track;
  int32_t ai_count;
  uint32_t extra;
};

struct NetCarRecord {
  uint32_t owner;
  CarEntry entry;
  uint32_t rtt;
};

// Slot (low byte) of a user id; the id is valid when bits 8..31 are set
// and the slot is below MAX_NETCARS.
inline int NetUserSlot(uint32_t id) { return (int)(id & 0xFF); }
inline bool NetUserIdValid(uint32_t id) { return (id >> 8) != 0 && (id & 0xFF) < (uint32_t)MAX_NETCARS; }

// ---- Byte helpers ----
inline void NetPut32(uint8_t* o, uint32_t v) {
  for (int i = 0; i < 4; i++) o[i] = (uint8_t)(v >> (8 * i));
}
inline uint32_t NetGet32(const uint8_t* i) {
  return (uint32_t)i[0] | ((uint32_t)i[1] << 8) | ((uint32_t)i[2] << 16) | ((uint32_t)i[3] << 24);
}
// Copies a text field of n bytes, always NUL-terminated within it.
void NetGetText(const uint8_t* in, int n, char* out);

// ---- Layouts ----
void NetUserWrite(const NetUser& u, uint8_t* out21);
void NetUserRead(const uint8_t* in21, NetUser* u);
void RaceProposalWrite(const RaceProposal& p, uint8_t* out60);
void RaceProposalRead(const uint8_t* in60, RaceProposal* p);
void RaceSettingsWrite(const RaceSettings& s, uint8_t* out52);
void RaceSettingsRead(const uint8_t* in52, RaceSettings* s);
void NetCarRecordWrite(const NetCarRecord& r, uint8_t* out208);
void NetCarRecordRead(const uint8_t* in208, NetCarRecord* r);

// The protocol signature sent in the hello.
void RaceSignature(uint8_t* out31);
// The fixed size of a packet type ('!' .. '<'), 0 outside.
int RacePacketSize(int type);
// True when a received race control packet (session head included) has a
// length its type allows; variable packets may be longer than their fixed
// part but the datagram limit less the connection token.
bool RacePacketLenOk(int type, int len);

// Checks of values from the network before they are used.
bool GameOptionsValid(const GameOptions& o);
bool RaceSettingsValid(const RaceSettings& s, int track_count);
// The 35 setup values are finite and of a sane size.
bool NetSetupValid(const unsigned char* setup140);
// Replaces control characters (and bytes above 126) by '?', for logs and the console.
void NetPrintable(const char* in, char* out, int out_size);
// Outside text for a log line: control bytes and bytes above 126 as \xNN,
// cut to fit out_size with "..." at the end when it was longer.
void NetLogText(const char* in, char* out, int out_size);
// Removes control characters (ESC, BEL, ...) from a chat text in place.
void NetStripControls(char* text);

// A session reason (0..6) or 256..259 as a translated text; null otherwise.
const char* PGClientReasonText(int reason);
const char* PGClientStateName(int state);

// What the race client and server need of the rest of the game; tests
// install their own.
struct RaceNetHooks {
  void (*PlayerName)(char* out, int size);                               // GLOBAL player_name
  bool (*CarKnown)(const char* car_name);                                // in the local car list
  bool (*LoadSetup)(unsigned char* out140, const char* car, int track);  // the player's setup
  void (*GenericSetup)(unsigned char* out140);
  bool (*HornBall)();
  int (*TrackCount)();
};
const RaceNetHooks& RaceNetGetHooks();
// test seam: the race protocol uses the game's own hooks by default; tests count and steer its calls
void RaceNetSetHooks(const RaceNetHooks& h);
RaceNetHooks RaceNetDefaultHooks();
