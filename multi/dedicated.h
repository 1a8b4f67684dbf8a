// The dedicated server's loop: how long it may sleep after a step.
#pragma once

#include <cstdint>

class SessionMgr;
class RaceServer;

// Nobody connected and nothing to resend: only housekeeping is due.
constexpr int DEDICATED_IDLE_WAIT_MS = 2000;
// Players in the lobby or the car choice, or datagrams waiting for acks.
constexpr int DEDICATED_LOBBY_WAIT_MS = 50;
// The start's synchronisation: echoes are answered at once.
constexpr int DEDICATED_SYNC_WAIT_MS = 5;
// Forwarding period while racing when no user has one yet.
constexpr int DEDICATED_FORWARD_MS = 66;

struct DedicatedWait {
  int ms;          // the longest sleep
  bool on_socket;  // a datagram ends it early
};

// Called after each step at now. While racing, the car states are
// forwarded on one beat for every user (*forward_at, 0 before the first):
// the loop sleeps to the next beat and reads what arrived then, so eight
// racing clients cost one wake-up per beat.
DedicatedWait DedicatedNextWait(SessionMgr* mgr, RaceServer* server, uint32_t now, uint32_t* forward_at);
