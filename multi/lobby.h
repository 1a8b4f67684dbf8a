// The multiplayer screens before a network race: the connection screen
// (LAN game browser, direct cable, modem) that ends with a connection
// record, and the lobby where players chat, the host proposes the track and
// the race options, everybody approves and chooses a car, and the race
// starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "multi/session.h"
#include "multi/socket.h"

class LiveMultiInfo;
class PGClient;
class RaceServer;

constexpr uint16_t MULTI_PORT = 2001;
constexpr int MULTI_PASSWORD_SIZE = 18;
constexpr int MULTI_GAME_NAME_SIZE = 32;

// What the connection screen hands to the lobby.
struct ConnectionInfo {
  Socket* sock = nullptr;  // owned by the lobby's session manager once it is made
  uint8_t will_be_server = 0;
  uint8_t by_name = 0;  // 1: game_name holds the game's name; 0: remote holds its record
  char password[MULTI_PASSWORD_SIZE] = {};
  char game_name[84] = {};
  RemoteService remote{};
};

// ---- The connection screen ----
bool MultiConnectMenu(ConnectionInfo& info);
// Where the screen gets its sockets (proto 0 UDP, 1 IPX); tests install an
// in-process network, null restores the real one.
// test seam: sessions make real sockets by default; tests make in-memory ones
void MultiSetSocketMaker(Socket* (*maker)(int proto, uint16_t port));
// The browser's list line of one service: name padded to 32, then the
// measured round trip or the older/newer-version text.
std::string MultiBrowserLine(const RemoteService& r);
// Its second column: the measured round trip ("-" unmeasured) or the
// older/newer-version text.
std::string MultiBrowserFigure(const RemoteService& r);
// The text as it fits `width` pixels in the style: whole, or cut with "...".
std::string MultiFitText(int style, const char* text, int width);
// Line i of the open browser's list (a game's line or the protocol's
// notice), or null.
const char* MultiBrowserListLine(int i);
// "host[:port]" split; false when the host is empty or the port is not 1..65535.
bool MultiParseHostPort(const char* text, char* host, int host_size, uint16_t* port);

// ---- The lobby ----
RaceServer* CreateLobbyServer(SessionMgr* mgr, const ConnectionInfo& info);
PGClient* CreateLobbyClient(const ConnectionInfo& info, SessionMgr* mgr);
// Builds the network objects when the record is not live (info is null
// only when it is: back from a race), then runs the lobby window; true when
// the race starts (client state PGS_CAR_GET).
bool MultiLobbyMenu(LiveMultiInfo* mi, ConnectionInfo* info);

// A chat text cut into lines of at most 47 characters, each at the last
// blank, tab or newline among its first 47 when the text is 48 or longer.
std::vector<std::string> MultiSplitChat(const char* text);
