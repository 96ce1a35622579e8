// The range coder of a packed article's runs: whatever goes in comes back.
#include "tools/heatmap/run_coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace quire {
namespace {

struct CodedRun {
  uint64_t length;
  uint8_t form;
  uint32_t coded, carried;
  uint64_t steps, other_steps;
};

// Turns the list into the column-wise form the coder takes, with one entry per run in each column.
// Without other, other_steps stays empty, so the comparison below also checks that decoding brings
// back no second step column.
PackedRuns runs_of(const std::vector<CodedRun>& list, bool other) {
  PackedRuns runs;
  for (const CodedRun& r : list) {
    runs.length.push_back(r.length);
    runs.form.push_back(r.form);
    runs.coded.push_back(r.coded);
    runs.carried.push_back(r.carried);
    runs.steps.push_back(r.steps);
    if (other) runs.other_steps.push_back(r.other_steps);
  }
  return runs;
}

// Pseudo-random runs that depend on the seed alone. Only form 0 gets a length above 1, from 1 to
// 14; form 1 codes one symbol, form 4 codes and carries none, and the others code 1 to 3.
std::vector<CodedRun> mixed(size_t count, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<CodedRun> out;
  for (size_t i = 0; i < count; ++i) {
    const auto form = static_cast<uint8_t>(rng() % 5);
    const uint32_t coded = form == 1 ? 1 : form == 4 ? 0 : static_cast<uint32_t>(1 + rng() % 3);
    const uint64_t steps = rng() % 4 == 0 ? rng() % 64 : 1000 + rng() % 30000;
    // The sum is unsigned, so a small step count can wrap: steps of 5 with a draw of 0 give 5 -
    // 100, that is 2^64 - 95, which must come back like any other value.
    out.push_back({form == 0 ? 1 + rng() % 14 : 1, form, coded, form != 4 && rng() % 7 == 0 ? 1 + uint32_t(rng() % 3) : 0,
                   steps, steps + rng() % 200 - 100});
  }
  return out;
}

TEST(RunCoder, RoundTripsEveryRun) {
  constexpr uint64_t kMax = UINT64_MAX;
  const struct {
    std::string name;
    std::vector<CodedRun> runs;
  } cases[] = {
      {"no runs", {}},
      {"one symbol of no bits", {{1, 1, 1, 0, 0, 0}}},
      {"one of each form",
       {{10, 0, 2, 1, 512, 256}, {1, 1, 1, 0, 4096, 4000}, {1, 2, 2, 0, 9000, 9001}, {1, 3, 1, 3, 1, 0}, {1, 4, 0, 0, 0, 7}}},
      {"huge values",
       {{kMax, 0, UINT32_MAX, UINT32_MAX, kMax, kMax}, {1, 2, 1, 0, uint64_t{1} << 53, (uint64_t{1} << 53) + 1},
        {1ull << 40, 3, 7, 65535, kMax - 1, 0}, {1, 1, 1, 0, 0, kMax}}},
      {"a long article", mixed(5000, 1)},
  };
  for (const auto& c : cases)
    for (const bool other : {false, true}) {
      const PackedRuns in = runs_of(c.runs, other);
      // The decoder is told the number of runs and whether a second step column exists; both must
      // match what was encoded.
      const PackedRuns out = decode_runs(encode_runs(in), c.runs.size(), other);
      EXPECT_EQ(out.length, in.length) << c.name << other;
      EXPECT_EQ(out.form, in.form) << c.name << other;
      EXPECT_EQ(out.coded, in.coded) << c.name << other;
      EXPECT_EQ(out.carried, in.carried) << c.name << other;
      EXPECT_EQ(out.steps, in.steps) << c.name << other;
      EXPECT_EQ(out.other_steps, in.other_steps) << c.name << other;
    }
}

}  // namespace
}  // namespace quire
