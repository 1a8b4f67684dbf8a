// logrecv: listens for log records and prints each with its sequence
// number; a gap in the numbers is shown as lost records.
#include <csignal>
#include <cstdio>

#include "useful/msg.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void OnSignal(int) { stop = 1; }
}  // namespace

int main() {
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (!MsgListen("logger")) {
    fprintf(stderr, "logrecv: can't listen for log records (port in use?)\n");
    return 1;
  }
  uint32_t last = 0;
  char text[MSG_TEXT_SIZE + 1];
  while (!stop) {
    uint32_t seq;
    if (!MsgReceive(&seq, text, sizeof text)) continue;
    if (last && seq > last + 1) printf("--- %u record(s) lost\n", seq - last - 1);
    if (seq <= last) printf("--- a new sender\n");
    last = seq;
    printf("%6u %s\n", seq, text);
    fflush(stdout);
  }
  MsgStopListening();
  return 0;
}
