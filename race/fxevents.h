// Race effect events: the handlers that effects install per event type and
// the dispatch of one packet's event block to them.
//
// A block is {int32 length, events back to back}; each event is one type
// byte and a payload whose length only the handler of the type knows (it
// returns it). An event whose type has no handler ends the block.
#pragma once

#include <cstddef>
#include <cstdint>

struct PhysicsEvents;

// Takes the payload and the bytes left in the block after the type byte;
// returns the payload's length. A handler that needs more than `avail`
// bytes must not read them and returns its length all the same.
typedef int (*EventHandler)(const unsigned char* payload, int avail);

constexpr int EVENT_MAX_HANDLERS = 16;

void EventBegin();
void EventInstallHandler(EventHandler handler, int type);
// Removes the first entry of that handler (the last entry takes its place);
// a handler not installed is a panic.
void EventUnInstallHandler(EventHandler handler);
// Asserts that every handler was uninstalled.
void EventEnd();
// Dispatches the events of `data` (length bytes). Stops at an event without
// a handler and at an event whose payload runs past the block; returns the
// bytes consumed.
int EventDispatchBytes(const unsigned char* data, int length);
void EventDispatch(const PhysicsEvents* events);
int EventHandlerCount();
