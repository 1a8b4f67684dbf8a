// The fixture of the headless AI races: the race world of ai_tables.h in the
// test's folder, on the test doubles of the services.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "ai_fixture.h"
#include "ai_race.h"
#include "ai_tables.h"
#include "test_services.h"

namespace aitest {

// The built circuits, their track numbers, and a race on one of them.
using airace::Circuit;
using airace::ConfigFor;
using airace::kCircuits;

class RaceTest : public AIFixture {
 protected:
  void SetUp() override {
    AIFixture::SetUp();
    // The same race every run; ZORVO_AI_SEED=<n> runs another.
    const int seed = getenv("ZORVO_AI_SEED") ? atoi(getenv("ZORVO_AI_SEED")) : 1802;
    std::string err;
    ASSERT_TRUE(airace::RaceWorldBegin(ZORVO_DATA_DIR, ztest::TestPhysServices(), seed, &err)) << err;
  }
  void TearDown() override {
    airace::RaceWorldEnd();
    ztest::InstallTestServices();
    AIFixture::TearDown();
  }
  void Copy(const std::string& f) {
    std::string s = ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/" + f);
    Put(f, std::vector<uint8_t>(s.begin(), s.end()));
  }
};

}  // namespace aitest
