// What a run does about its lanes before and while it runs: an explicit
// count above the usable CPUs is capped with a note, the fault-injection
// switches are read or refused by name, and lanes that give way tell it once
// while the document comes out as in one lane.
#include "driver/lane_choice.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/decompressor.h"
#include "driver/fault_injection.h"
#include "predictor/lane_team.h"
#include "tests/file_helpers.h"
#include "tests/tiny_case.h"
#include "tests/working_directory.h"

namespace quire {
namespace {

// Each row gives the asked count, the usable CPUs and the uncapped switch, then the lanes and note
// expected. Asking 6 on 2 CPUs yields 2 lanes and a plural note, 2 on 1 yields the singular
// wording, and with the switch set 6 stays 6 without a note.
TEST(LaneChoice, AnExplicitCountAboveTheCpusIsCappedWithANote) {
  const struct {
    int asked, usable;
    bool uncapped;
    int lanes;
    const char* note;
  } cases[] = {
      {2, 1, false, 1, "--threads 2 is more than the 1 CPU this process may use; using 1 thread"},
      {6, 2, false, 2, "--threads 6 is more than the 2 CPUs this process may use; using 2 threads"},
      {4, 4, false, 4, ""},
      {3, 15, false, 3, ""},
      {6, 2, true, 6, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.asked) + " on " + std::to_string(c.usable));
    // Filled beforehand so that the rows expecting "" prove the call clears the note rather than
    // leaving it untouched.
    std::string note = "left over";
    EXPECT_EQ(choose_lane_count(c.asked, c.usable, c.uncapped, note), c.lanes);
    EXPECT_EQ(note, c.note);
  }
  std::string note;
  // An asked count of 0 stands for no explicit choice: the default count comes back as it is, with
  // no note even though only 1 CPU is usable.
  EXPECT_EQ(choose_lane_count(0, 1, false, note), default_lane_count());
  EXPECT_EQ(note, "");
}

TEST(FaultInjectionSwitches, ReadOrRefusedByName) {
  using Mode = LaneWatchSettings::Mode;
  // The same object goes through every parse, so a switch left out must return to its default:
  // uncapped_threads, set by the second text, has to be false again after the third.
  FaultInjection f;
  ASSERT_TRUE(parse_fault_injection("", f).ok());
  EXPECT_FALSE(f.uncapped_threads);
  EXPECT_EQ(f.lane_watch.mode, Mode::kMeasure);
  ASSERT_TRUE(parse_fault_injection("uncapped-threads,lanes-give-up-after=4096", f).ok());
  EXPECT_TRUE(f.uncapped_threads);
  EXPECT_EQ(f.lane_watch.mode, Mode::kGiveUp);
  EXPECT_EQ(f.lane_watch.bytes, 4096u);
  // The trailing comma leaves an empty last item, which is accepted.
  ASSERT_TRUE(parse_fault_injection("lanes-alternate=7,", f).ok());
  EXPECT_FALSE(f.uncapped_threads);
  EXPECT_EQ(f.lane_watch.mode, Mode::kAlternate);
  ASSERT_TRUE(parse_fault_injection("lanes-held", f).ok());
  EXPECT_EQ(f.lane_watch.mode, Mode::kHold);
  const std::pair<const char*, const char*> refused[] = {
      {"lanes-hold", "unknown switch 'lanes-hold'"},
      {"uncapped-threads,x", "unknown switch 'x'"},
      {"lanes-give-up-after=0", "lanes-give-up-after= takes a count of bytes from 1, not '0'"},
      {"lanes-alternate=", "not ''"},
      {"lanes-alternate=+5", "not '+5'"},
  };
  // The reason may stand anywhere in the message, but the message must open with the variable's
  // name.
  for (const auto& [text, reason] : refused) {
    const Status s = parse_fault_injection(text, f);
    EXPECT_EQ(s.code(), StatusCode::kUsage) << text;
    EXPECT_NE(s.message().find(reason), std::string::npos) << s.message();
    EXPECT_EQ(s.message().rfind(kFaultInjectionVariable, 0), 0u) << s.message();
  }
}

class LanesGivenUp : public InWorkingDirectory {};

TEST_F(LanesGivenUp, TheRestoreSaysSoOnceAndWritesTheSameDocument) {
  constexpr size_t kMapCap = size_t{1} << 16;
  std::string text;
  for (int i = 0; text.size() < 6000; ++i) text += "word" + std::to_string(i % 53) + " and then some ";
  const TinyCase c = make_tiny_case(text, 2000, kMapCap);
  spit("archive", c.archive);
  CheckpointOptions checkpoints{0};
  FaultInjection faults;
  // The same cap of 65,536 that the case was built with.
  faults.map_size_cap = kMapCap;
  // 3,000 bytes is well short of the 6,000 or so characters of text, so the lanes give way partway
  // through the run.
  faults.lane_watch = {LaneWatchSettings::Mode::kGiveUp, 3000};
  testing::internal::CaptureStderr();
  EXPECT_EQ(restore_archive(c.layout, "archive", "document", 3, checkpoints, faults), kExitOk);
  const std::string err = testing::internal::GetCapturedStderr();
  // Comparing the whole captured output makes a repeated note, or any other message, fail the
  // test.
  EXPECT_EQ(err, "quire: note: 3 threads given up; going on in one thread\n");
  EXPECT_EQ(slurp("document"), c.document);
}

}  // namespace
}  // namespace quire
