// Race effect events: handler table and dispatch.
#include "race/fxevents.h"

#include "physics/physics_api.h"
#include "useful/log.h"

namespace {

// Keeps a small table of handlers by event type and walks an event block, passing payloads to the
// handlers of their type. Effects install and remove entries between EventBegin and EventEnd,
// which expects the table to be empty. The walk relies on the lengths that handlers return to find
// the next event.
struct EventEntry {
  EventHandler handler;
  int type;
};

struct EventState {
  EventEntry entries[EVENT_MAX_HANDLERS];
  int count = 0;
};

EventState g_events;

}  // namespace

void EventBegin() { g_events.count = 0; }

void EventInstallHandler(EventHandler handler, int type) {
  ASSERT(handler != nullptr);
  if (g_events.count >= EVENT_MAX_HANDLERS) LogPanic("EventInstallHandler: too many handlers");
  // The type is cut to one byte to match what dispatch reads: 0x101 is stored as 1.
  g_events.entries[g_events.count++] = EventEntry{handler, type & 0xFF};
}

void EventUnInstallHandler(EventHandler handler) {
  for (int i = 0; i < g_events.count; ++i) {
    if (g_events.entries[i].handler == handler) {
      g_events.entries[i] = g_events.entries[--g_events.count];
      return;
    }
  }
  LogPanic("EventUnInstallHandler: Can't find handler!");
}

void EventEnd() {
  if (g_events.count != 0) LogAssert(__LINE__, __FILE__, "handler.cnt == 0");
}

int EventHandlerCount() { return g_events.count; }

int EventDispatchBytes(const unsigned char* data, int length) {
  int pos = 0;
  while (pos < length) {
    int type = data[pos];
    int avail = length - pos - 1;
    int n = -1;
    // Several handlers may share a type; they run in table order and the last one's length moves
    // the walk on.
    for (int i = 0; i < g_events.count; ++i)
      if (g_events.entries[i].type == type) n = g_events.entries[i].handler(data + pos + 1, avail);
    // No handler, or a payload that would run past the block: the rest of
    // the block cannot be framed.
    if (n < 0 || n > avail) {
      if (n > avail) LogReport("effect event %d runs past its block (%d > %d)", type, n, avail);
      break;
    }
    pos += n + 1;
  }
  return pos;
}

void EventDispatch(const PhysicsEvents* events) {
  int length = events->length;
  // Checked apart because a negative length would pass the upper limit below.
  if (length < 0) return;
  if (length > (int)sizeof events->data) {
    LogReport("effect event block of %d bytes cut to %d", length, (int)sizeof events->data);
    length = (int)sizeof events->data;
  }
  EventDispatchBytes(events->data, length);
}
