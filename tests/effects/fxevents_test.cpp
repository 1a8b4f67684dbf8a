// Effect events: handler table order, dispatch framing and its stops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "physics/physics.h"
#include "race/fxevents.h"

namespace {

std::vector<std::string> g_calls;

int H28(const unsigned char* p, int avail) {
  g_calls.push_back("a" + std::to_string(p[0]) + "/" + std::to_string(avail));
  return 28;
}
int H28b(const unsigned char* p, int) {
  g_calls.push_back("b" + std::to_string(p[0]));
  return 28;
}
int H24(const unsigned char* p, int) {
  g_calls.push_back("c" + std::to_string(p[0]));
  return 24;
}

class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    EventBegin();
  }
  void TearDown() override { EventBegin(); }
  ztest::KernelScope kernel_;
  // An event of a type with a payload whose first byte is `tag`.
  static void Put(std::vector<unsigned char>* b, int type, int len, int tag) {
    b->push_back((unsigned char)type);
    std::vector<unsigned char> pay((size_t)len, 0);
    pay[0] = (unsigned char)tag;
    b->insert(b->end(), pay.begin(), pay.end());
  }
};

TEST_F(Events, EmptyBlockCallsNothing) {
  EventInstallHandler(H28, 0);
  PhysicsEvents ev{};
  ev.length = 0;
  EventDispatch(&ev);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Events, EveryHandlerOfTheTypeSeesThePayloadInOrder) {
  EventInstallHandler(H28, 0);
  EventInstallHandler(H24, 1);
  EventInstallHandler(H28b, 0);
  std::vector<unsigned char> b;
  Put(&b, 0, 28, 7);
  Put(&b, 1, 24, 8);
  Put(&b, 0, 28, 9);
  EXPECT_EQ(EventDispatchBytes(b.data(), (int)b.size()), (int)b.size());
  std::vector<std::string> want = {"a7/82", "b7", "c8", "a9/28", "b9"};
  EXPECT_EQ(g_calls, want);
}

TEST_F(Events, UninstallMovesTheLastEntryIntoThePlace) {
  EventInstallHandler(H28, 0);
  EventInstallHandler(H28b, 0);
  EventInstallHandler(H24, 0);  // claims 24 bytes but is last: its length wins
  EventUnInstallHandler(H28);   // H24 moves to the front
  std::vector<unsigned char> b;
  Put(&b, 0, 28, 3);
  EXPECT_EQ(EventDispatchBytes(b.data(), (int)b.size()), 29);
  std::vector<std::string> want = {"c3", "b3"};
  EXPECT_EQ(g_calls, want);
  EXPECT_EQ(EventHandlerCount(), 2);
}

TEST_F(Events, BlockStopsAtAnUnknownTypeAndAtAShortPayload) {
  EventInstallHandler(H28, 0);
  std::vector<unsigned char> b;
  Put(&b, 0, 28, 1);
  Put(&b, 5, 4, 0);  // nobody handles type 5
  Put(&b, 0, 28, 2);
  EXPECT_EQ(EventDispatchBytes(b.data(), (int)b.size()), 29);
  EXPECT_EQ(g_calls, std::vector<std::string>{"a1/62"});

  // The last event is cut short: its handler is told, the block ends.
  g_calls.clear();
  std::vector<unsigned char> c;
  Put(&c, 0, 28, 1);
  Put(&c, 0, 10, 2);
  EXPECT_EQ(EventDispatchBytes(c.data(), (int)c.size()), 29);
  std::vector<std::string> want = {"a1/39", "a2/10"};
  EXPECT_EQ(g_calls, want);
}

TEST_F(Events, BlockLengthBeyondTheBufferIsCut) {
  EventInstallHandler(H28, 0);
  PhysicsEvents ev{};
  ev.length = 1 << 30;  // a bad length from a file must not read past the buffer
  EventDispatch(&ev);   // zero bytes: type 0 events of 28 bytes, then a short one
  EXPECT_EQ(g_calls.size(), sizeof ev.data / 29 + 1);
  g_calls.clear();
  ev.length = -5;
  EventDispatch(&ev);
  EXPECT_TRUE(g_calls.empty());
}

// The child dies; what it logged says why.
#define EXPECT_DIES_LOGGING(stmt, text)                                \
  do {                                                                 \
    EXPECT_DEATH(stmt, "");                                            \
    std::string log_ = kernel_.LogText();                              \
    EXPECT_NE(log_.find(text), std::string::npos) << "log:\n" << log_; \
  } while (0)

TEST_F(Events, MisuseStopsTheProgram) {
  EXPECT_DIES_LOGGING(EventUnInstallHandler(H24), "Can't find handler!");
  EventInstallHandler(H28, 0);
  EXPECT_DIES_LOGGING(EventEnd(), "handler.cnt == 0");
  EventUnInstallHandler(H28);
  EventEnd();
  for (int i = 0; i < EVENT_MAX_HANDLERS; ++i) EventInstallHandler(H28, i);
  EXPECT_DIES_LOGGING(EventInstallHandler(H28, 0), "too many handlers");
}

}  // namespace
