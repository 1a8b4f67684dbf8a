// The console dedicated server: hosts the lobby and the races over UDP
// from stdin and stdout, with no window and no audio.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "multi/dataport.h"
#include "multi/dedicated.h"
#include "multi/multi_api.h"
#include "multi/raceproto.h"
#include "multi/raceserver.h"
#include "multi/session.h"
#include "platform/wait.h"
#include "race/race_api.h"
#include "useful/bg.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/task.h"
#include "useful/timer.h"
#include "useful/useful.h"

namespace {

constexpr uint16_t DEFAULT_NET_PORT = 2001;

struct Dedicated {
  SessionMgr* mgr = nullptr;
  RaceServer* server = nullptr;
  RaceProposal proposal = {};
};

std::atomic<bool> g_quit{false};
std::atomic<bool> g_chat_config{true};
Dedicated* g_ded = nullptr;
constexpr int LOG_HOOK_LINE = 1024;

// Log lines go to the console with control characters made harmless.
int ConsoleHook(const char* text) {
  char line[LOG_HOOK_LINE];
  NetPrintable(text, line, sizeof line);
  fprintf(stdout, "%s\n", line);
  fflush(stdout);
  return 0;
}

void Strip(char* s) {
  size_t n = strlen(s);
  while (n && (s[n - 1] == '\n' || s[n - 1] == '\r' || s[n - 1] == ' ' || s[n - 1] == '\t')) s[--n] = 0;
}

// The console, read here only: no line waits in a buffer the loop's sleep
// cannot see.
struct Console {
  static constexpr int kLine = 1024;  // longer lines are cut
  char buf[4 * kLine];
  int len = 0;  // below kLine whenever more is read
  bool ended = false;
  bool cutting = false;  // dropping the rest of a long line

  // Reads what waits; blocks when nothing does, until a stop signal.
  void Fill() {
    if (ended) return;
    if (stop_fd >= 0) {
      int fds[2] = {PlatConsoleFd(), stop_fd};
      bool ready[2] = {false, false};
      while (!ready[0] && !ready[1])
        if (PlatWaitReadable(fds, 2, -1, ready) < 0) break;
      if (ready[1] && !ready[0]) return;
    }
    long n = PlatConsoleRead(buf + len, sizeof buf - (size_t)len);
    if (n <= 0)
      ended = true;
    else
      len += (int)n;
  }
  int stop_fd = -1;  // readable once a stop signal came
  // The next whole line, cut to kLine characters and to its first NUL byte
  // (the unfinished rest once the input has ended).
  bool Take(std::string* line) {
    for (;;) {
      char* nl = (char*)memchr(buf, '\n', (size_t)len);
      int n = nl ? (int)(nl - buf) + 1 : len;
      if (!nl && !(ended && len > 0)) {
        if (len < kLine) return false;
        bool first = !cutting;
        if (first) Keep(kLine, line);
        cutting = true;
        len = 0;
        if (first) return true;
        continue;
      }
      bool rest = cutting;
      cutting = false;
      if (!rest) Keep(n < kLine ? n : kLine, line);
      memmove(buf, buf + n, (size_t)(len - n));
      len -= n;
      if (!rest) return true;
    }
  }
  void Keep(int n, std::string* line) {
    char text[kLine + 1];
    memcpy(text, buf, (size_t)n);
    text[n] = 0;
    Strip(text);
    *line = text;
  }
};
Console g_console;

bool DedicatedPrompt(const char* prompt, char* buf, int size) {
  fputs(prompt, stdout);
  fflush(stdout);
  std::string line;
  while (!g_console.Take(&line)) {
    if (g_console.ended || PlatStopSignal()) {
      buf[0] = 0;
      return false;
    }
    g_console.Fill();
  }
  snprintf(buf, (size_t)size, "%s", line.c_str());
  return true;
}

void FixLaps(RaceProposal* p) {
  int tn = p->track;
  p->opts.laps = 3;
  if (tn >= 0 && tn < GetTrackCount()) {
    // The lap table knows the circuits; any other track races 3 laps.
    int n = FindTrackNumber(GetTrackName(tn));
    if (n >= 0 && n < 8) p->opts.laps = GetLapCountFromType(p->opts.race_type, GetTrackName(tn));
  }
  if (p->opts.laps < 1) p->opts.laps = 1;
}

// The number that directly follows the word, or -1.
long NumberAfter(const char* line, const char* word) {
  const char* at = strstr(line, word);
  if (!at) return -1;
  at += strlen(word);
  char digits[12] = {};
  int n = 0;
  while (n < 11 && at[n] >= '0' && at[n] <= '9') digits[n] = at[n], n++;
  if (n == 0) return -1;
  return strtol(digits, nullptr, 10);
}

struct Word {
  const char* word;
  int value;
};

bool Pick(const char* line, const char* key, const Word* words, int n, int32_t* field) {
  for (int i = 0; i < n; i++) {
    if (!strstr(line, words[i].word)) continue;
    *field = words[i].value;
    LogReport("chat: Changing %s to %s", key, words[i].word);
    return true;
  }
  return false;
}

void DedicatedChatConfig(uint32_t, const char* line) {
  if (!strstr(line, "server:")) return;
  RaceProposal& p = g_ded->proposal;
  bool changed = false;
  if (strstr(line, "track ")) {
    long n = NumberAfter(line, "track ");
    int count = GetTrackCount();
    int t = (n >= 1 && n <= 8 && n <= count) ? (int)n - 1 : 0;
    p.track = t;
    LogReport("chat: Changing track to %d (%s)", t, t < count ? GetTrackName(t) : "?");
    changed = true;
  }
  if (strstr(line, "aicars ")) {
    long n = NumberAfter(line, "aicars ");
    p.ai_count = (n >= 0 && n <= 6) ? (int)n : 0;
    LogReport("chat: Changing ai car count to %d", (int)p.ai_count);
    changed = true;
  }
  static const Word kRealism[] = {{"arcade", 0}, {"intermediate realism", 1}, {"simulation", 2}};
  static const Word kType[] = {{"sprint", 0}, {"short", 1}, {"long", 2}, {"insane", 3}};
  static const Word kAI[] = {{"easy ai", 0}, {"intermediate ai", 1}, {"hard ai", 2}};
  static const Word kDamage[] = {{"damage off", 0}, {"damage on", 1}};
  static const Word kDir[] = {{"forward", 0}, {"reversed", 1}};
  changed |= Pick(line, "realism", kRealism, 3, &p.opts.realism);
  changed |= Pick(line, "race_type", kType, 4, &p.opts.race_type);
  changed |= Pick(line, "ai_strength", kAI, 3, &p.opts.ai_strength);
  int32_t v = p.opts.damage_on;
  if (Pick(line, "damage_on", kDamage, 2, &v)) p.opts.damage_on = (uint8_t)v, changed = true;
  v = p.opts.is_reversed;
  if (Pick(line, "is_reversed", kDir, 2, &v)) p.opts.is_reversed = (uint8_t)v, changed = true;
  if (!changed) return;
  FixLaps(&p);
  g_ded->server->SetProposal(&p, INVALID_USER);
}

// Console lines (sender 0) and public chat lines of players.
void DedicatedCommand(uint32_t sender, const char* line) {
  int status = g_ded->server->GetStatus();
  // Ending or restarting from the chat needs the configuration permission too.
  bool allowed = sender == 0 || g_chat_config.load();
  if (status == 3) {
    if (!allowed) return;
    if (strstr(line, "end race")) {
      LogReport("Ending race.");
      g_ded->server->GoBackToChat();
    } else if (strstr(line, "restart")) {
      LogReport("Restarting race.");
      g_ded->server->RestartRace();
    }
  } else if (status == 0 && allowed) {
    DedicatedChatConfig(sender, line);
  }
}

void ChatCallback(void*, uint32_t sender, const char* text) { DedicatedCommand(sender, text); }

void ConsoleLine(const std::string& text) {
  const char* line = text.c_str();
  if (strncmp(line, "quit", 4) == 0) {
    LogReport("Quitting...");
    g_quit = true;
  } else if (strncmp(line, "server:", 7) == 0 || strncmp(line, "restart", 7) == 0 ||
             strncmp(line, "end race", 8) == 0) {
    if (g_ded->server) DedicatedCommand(0, line);
  } else if (strncmp(line, "help", 4) == 0 || line[0] == '?') {
    LogReport("-------------------------------");
    LogReport("quit: Ends the server, kicks everyone out");
    LogReport("restart: restarts race (only valid when race is in progress)");
    LogReport("end race: ends race (only valid when race is in progress)");
    LogReport("\"server:\": followed by chat cfg commands, reconfigures race");
    LogReport("-------------------------------");
  } else if (line[0]) {
    char shown[100];
    NetLogText(line, shown, sizeof shown);
    LogReport("Unrecognized command: \"%s\"", shown);
  }
}

// A stop signal ends the server as "quit" does.
void CheckStopSignal() {
  int sig = PlatStopSignal();
  if (!sig || g_quit) return;
  LogReport("Signal %d received.", sig);
  LogReport("Quitting...");
  g_quit = true;
}

void ConsoleLines() {
  CheckStopSignal();
  std::string line;
  while (!g_quit && g_console.Take(&line)) ConsoleLine(line);
  if (!g_quit && g_console.ended) {
    // No console any more (a closed pipe): the same as "quit".
    LogReport("Quitting...");
    g_quit = true;
  }
}

// One step of the loop, then the sleep until something arrives on the
// socket or the console, or a timer is due.
void DedicatedLoopStep(uint32_t* forward_at) {
  g_ded->mgr->Update();
  g_ded->server->Update();
  int status = g_ded->server->GetStatus();
  if (status == 0 && g_ded->server->CanProceed()) g_ded->server->ProceedToChooseCar();
  if (status == 3) g_ded->server->ForwardCarStates();
  DedicatedWait w = DedicatedNextWait(g_ded->mgr, g_ded->server, TimerGetMs(), forward_at);
  int fds[3] = {PlatConsoleFd(), g_console.stop_fd, g_ded->mgr->Port()->GetSocket()->WaitHandle()};
  bool ready[3] = {false, false, false};
  int n = (w.on_socket && fds[2] >= 0) ? 3 : 2;
  if (fds[1] < 0) fds[1] = fds[0];
  if (PlatWaitReadable(fds, n, w.ms, ready) < 0) TaskSleep(w.ms);
  if (ready[0] && !g_console.ended) g_console.Fill();
  if (ready[0] || ready[1]) ConsoleLines();
}

bool AnyChannelOpen(SessionMgr* mgr) {
  for (int c = 0; c < mgr->Channels(); c++)
    if (mgr->PeekStatus(c) & ~(SESS_CLOSED | SESS_FAILED)) return true;
  return false;
}

}  // namespace

DedicatedWait DedicatedNextWait(SessionMgr* mgr, RaceServer* server, uint32_t now, uint32_t* forward_at) {
  int status = server->GetStatus();
  if (status != 3) *forward_at = 0;
  if (status == 3) {
    if (!*forward_at || (int32_t)(now - *forward_at) >= 0) {
      // The beat: the shortest forwarding interval of the users.
      int period = 0;
      for (int i = 0; i < MAX_NETCARS; i++) {
        int v = server->UserAt(i) ? server->ForwardInterval(i) : 0;
        if (v > 0 && (period == 0 || v < period)) period = v;
      }
      *forward_at = now + (uint32_t)(period > 0 ? period : DEDICATED_FORWARD_MS);
      if (!*forward_at) *forward_at = 1;
    }
    return {(int)(*forward_at - now), false};
  }
  if (status == 2) return {DEDICATED_SYNC_WAIT_MS, true};
  if (status == 1 || AnyChannelOpen(mgr) || mgr->Port()->HasPendingData()) return {DEDICATED_LOBBY_WAIT_MS, true};
  return {DEDICATED_IDLE_WAIT_MS, true};
}

void DedicatedServerMain(uint16_t port) {
  if (port == 0) port = DEFAULT_NET_PORT;
  // The server hooks nothing into the background task: it stays stopped
  // while the server runs, so that nothing wakes an idle server on a beat.
  BGEnd();
  LogInstallHook(ConsoleHook);
  LogReport("=============================================");
  LogReport("%s", LogGetBuildString());
  LogReport("=============================================");
  UsefulBegin();
  bool common = ResourceSetTryLoad("common.res");
  if (common)
    RaceListsBegin();
  else
    LogReport("No common.res: racing without the car and track lists");
  Dedicated d;
  g_ded = &d;
  g_console.stop_fd = PlatStopSignalsBegin();
  Socket* sock = CreateUDPSocket(port);
  if (!sock || !sock->Ok()) {
    LogReport("Can't create UDP socket %d [0x%x]", port, port);
    delete sock;
  } else {
    LogReport("UDP socket created on port %d (0x%x).", port, port);
    d.mgr = CreateSessionMgr(sock, 8, 0, 1);
    if (!d.mgr) LogReport("Can't create SessionMgr");
  }
  if (d.mgr) {
    LogReport("SessionMgr created.");
    char name[32], password[16], chat[10];
    DedicatedPrompt("Server name [anything].......................: ", name, sizeof name);
    if (!name[0]) snprintf(name, sizeof name, "anything");  // the prompt's default
    DedicatedPrompt("Choose a Password [hit enter for none]...... : ", password, sizeof password);
    DedicatedPrompt("Allow users to change config via chat? (y/n) : ", chat, sizeof chat);
    g_chat_config = !(chat[0] == 'n' || chat[0] == 'N');
    LogReport("-- users WILL %sbe allowed to modify settings via chat.", g_chat_config.load() ? "" : "NOT ");
    d.server = CreateRaceServer(d.mgr, name, password[0] ? password : nullptr);
    if (d.server && d.mgr->Ok()) {
      d.proposal.opts.field = 3;
      d.proposal.opts.race_type = 1;
      d.proposal.opts.damage_on = 1;
      FixLaps(&d.proposal);
      d.server->SetProposal(&d.proposal, INVALID_USER);
      d.server->SetChatCallback(ChatCallback, nullptr);
      char shown[32];
      NetPrintable(name, shown, sizeof shown);
      LogReport("Server \"%s\" created, running...", shown);
      uint32_t forward_at = 0;
      ConsoleLines();  // lines that came with the answers to the prompts
      while (!g_quit.load()) DedicatedLoopStep(&forward_at);
    } else {
      LogReport("Can't create Server");
      while (!g_quit.load()) {
        g_console.Fill();
        ConsoleLines();
      }
    }
    delete d.server;
    d.mgr->CloseAll();
    uint32_t start = TimerGetMs();
    while (!d.mgr->AllClosed() && TimerGetMs() - start < 3000) {
      d.mgr->Update();
      TaskSleep(10);
    }
    delete d.mgr;
  }
  g_ded = nullptr;
  PlatStopSignalsEnd();
  g_console.stop_fd = -1;
  if (common) {
    RaceListsEnd();
    ResourceSetUnload("common.res");
  }
  UsefulEnd();
  LogUninstallHook(ConsoleHook);
  BGBegin();
}
