// The race session's hook table.
#include "race/session.h"
#include "useful/log.h"

namespace {

struct HooksState {
  RaceHooks hooks{};
  bool installed = false;
};

HooksState& S() {
  static HooksState s;
  return s;
}

}  // namespace

const char* RaceHooksMissing(const RaceHooks& h) {
#define RH_CHECK(f) \
  if (!h.f) return #f;
  RH_CHECK(DashBegin)
  RH_CHECK(DashEnd)
  RH_CHECK(DashForceRedraw)
  RH_CHECK(DashPreDraw)
  RH_CHECK(DashOverlay)
  RH_CHECK(DashPerFrame)
  RH_CHECK(CountdownBegin)
  RH_CHECK(CountdownEnd)
  RH_CHECK(CountdownDraw)
  RH_CHECK(EscapeBegin)
  RH_CHECK(EscapeEnd)
  RH_CHECK(EscapeMenuIsOpen)
  RH_CHECK(EscapeMenuOpen)
  RH_CHECK(EscapeMenuKey)
  RH_CHECK(EscapeMenuDraw)
  RH_CHECK(SplashWait)
  RH_CHECK(RecordBegin)
  RH_CHECK(RecordEnd)
  RH_CHECK(RecordRaceEnd)
  RH_CHECK(RecordGetRace)
  RH_CHECK(GhostBegin)
  RH_CHECK(GhostEnd)
  RH_CHECK(GhostSave)
  RH_CHECK(PostRaceScreen)
  RH_CHECK(AIBegin)
  RH_CHECK(AIEnd)
  RH_CHECK(AIIsLearning)
  RH_CHECK(AINoteTakingLoop)
  RH_CHECK(AIFrameUpdate)
  RH_CHECK(AIAdjustCarData)
  RH_CHECK(MultiNetActive)
  RH_CHECK(MultiIsServer)
  RH_CHECK(MultiRaceStarted)
  RH_CHECK(MultiRaceEnded)
  RH_CHECK(MultiRaceCleanup)
  RH_CHECK(MultiCheckConnection)
  RH_CHECK(MultiRequestRaceEnd)
  RH_CHECK(MultiRequestRestart)
#undef RH_CHECK
  return nullptr;
}

void RaceSetHooks(const RaceHooks& hooks) {
  if (const char* missing = RaceHooksMissing(hooks)) LogPanic("Race hooks: %s is not set", missing);
  S().hooks = hooks;
  S().installed = true;
}

const RaceHooks& RaceGetHooks() {
  if (!S().installed) LogPanic("Race hooks were not installed");
  return S().hooks;
}

bool RaceHooksInstalled() { return S().installed; }
