/*
 * Checks a two-layer mixer against hand-worked numbers, against its own scalar path and against
 * recorded traces. A bit starts with train, which corrects the weight sets chosen for the bit
 * before and empties the inputs and selections; then the inputs and one selector per range are
 * added, and mix computes the prediction. In mix, each chosen set yields a value v, whose logistic
 * is that selector's output, and the v values are the inputs of the second layer that gives the
 * returned prediction. The order matters: training after new selectors were added would correct
 * the wrong sets.
 */
#include "components/mixer_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "coding/numeric.h"

namespace quire {
namespace {

// The ranges add up to 8968, the weight set count of the full-size mixers below. Each selector
// owns a block that starts where the earlier ranges end: 0, 1792, 3584, 3592, 5128 and 6920.
// Changing one range moves the blocks after it, and with them the expected set numbers and those
// stored in the traces.
constexpr int kRanges[6] = {1792, 1792, 8, 1536, 1792, 2048};

bool aligned64(const void* p) { return reinterpret_cast<uintptr_t>(p) % 64 == 0; }

TEST(MixerLayer, ConstructionOfBothLayers) {
  MixerLayer m(440, 8968, 6, 448);
  EXPECT_EQ(m.input_capacity(), 440);
  EXPECT_EQ(m.weight_set_count(), 8968);
  EXPECT_EQ(m.selector_count(), 6);
  EXPECT_EQ(m.input_top(), 0);
  EXPECT_EQ(m.final_output(), 0);
  for (int s : m.selector_outputs()) EXPECT_EQ(s, 2048);
  EXPECT_TRUE(aligned64(m.inputs()));
  for (int k : {0, 1, 4483, 8967}) {
    EXPECT_TRUE(aligned64(m.weight_set(k))) << k;
    for (int i = 0; i < 440; ++i) ASSERT_EQ(m.weight_set(k)[i], 448) << k;
  }
  const MixerLayer* second = m.next_layer();
  ASSERT_NE(second, nullptr);
  // Six selectors still give eight second-layer inputs, because the capacity is rounded up to a
  // multiple of eight, just as 13 becomes 16 below.
  EXPECT_EQ(second->input_capacity(), 8);
  EXPECT_EQ(second->weight_set_count(), 1);
  EXPECT_EQ(second->next_layer(), nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(second->weight_set(0)[i], 16383);
  EXPECT_EQ(MixerLayer(13, 2, 2, 0).input_capacity(), 16);
  // Selectors are handled in vectors of eight: more are refused, not overrun.
  EXPECT_NO_THROW(MixerLayer(16, 8, 8, 0));
  EXPECT_THROW(MixerLayer(16, 9, 9, 0), std::invalid_argument);
}

TEST(MixerLayer, InputsKeepTheirLow16BitsAndScaleTruncatingTowardZero) {
  MixerLayer m(16, 2, 2, 0);
  for (int v : {70000, -40000, -5, 32767, 100, -100}) m.add_input(v);
  EXPECT_EQ(m.input_top(), 6);
  EXPECT_EQ(m.inputs()[0], 4464);
  EXPECT_EQ(m.inputs()[1], 25536);
  // Lowering the top leaves the lanes above it in place, so scale_input can rework them: each call
  // multiplies the lane at the top by g / 4 and moves the top on by one. The last call, with 4,
  // therefore keeps -100.
  m.set_input_top(2);
  for (int g : {7, 7, 5, 4}) m.scale_input(g);
  EXPECT_EQ(m.input_top(), 6);
  EXPECT_EQ(m.inputs()[2], -8);     // -35 / 4
  EXPECT_EQ(m.inputs()[3], -8194);  // 229369 / 4 = 57342, low 16 bits
  EXPECT_EQ(m.inputs()[4], 125);
  EXPECT_EQ(m.inputs()[5], -100);
}

TEST(MixerLayer, SelectorsPickAbsoluteWeightSets) {
  MixerLayer m(440, 8968, 6, 448);
  const int values[6] = {0, 0, 1, 384, 129, 384};
  // A value counts from the start of its selector's block, and the base grows by the range on each
  // call. The fourth value, 384, thus selects 1792 + 1792 + 8 + 384 = 3976.
  for (int i = 0; i < 6; ++i) m.add_selector(values[i], kRanges[i]);
  const std::vector<int> got(m.selected().begin(), m.selected().end());
  EXPECT_EQ(got, (std::vector<int>{0, 1792, 3585, 3976, 5257, 7304}));
  EXPECT_EQ(m.selector_base(), 8968);
}

// Fills the first bits of a run: a constant input of 64 and fifteen zeros.
void first_byte_bit(MixerLayer& m, int bit_index) {
  m.add_input(64);
  for (int i = 1; i < 16; ++i) m.add_input(0);
  const int values[6] = {0, 0, bit_index, 384, 129, 384};
  for (int i = 0; i < 6; ++i) m.add_selector(values[i], kRanges[i]);
}

TEST(MixerLayer, FirstBitsOfARun) {
  MixerLayer m(440, 8968, 6, 448);
  m.train(1);  // nothing selected yet: no weight moves
  first_byte_bit(m, 1);
  // Each set gives (64*448) >> 8 = 112; selectors 0,1,3,4,5 give v = 1, selector 2 gives 0.
  // Second layer: q = 127 + 63 + 127 = 317; returned logistic((24*317 + 4096) >> 13) = logistic(1).
  EXPECT_EQ(m.mix(1), 2051);
  // 2047 is the logistic of 0, as selector 2's output shows, so the stored final output is not the
  // same number as the 2051 that mix returned.
  EXPECT_EQ(m.final_output(), 2047);
  const std::vector<int> outs(m.selector_outputs().begin(), m.selector_outputs().end());
  EXPECT_EQ(outs, (std::vector<int>{2051, 2051, 2047, 2051, 2051, 2051}));
  const MixerLayer& second = *m.next_layer();
  EXPECT_EQ(second.input_top(), 8);
  // These are the v values with two zeros of padding. Products are summed in pairs before the
  // shift: (16383 + 16383) >> 8 = 127, 16383 >> 8 = 63, then 127 and 0, which makes the 317 above.
  EXPECT_EQ(std::vector<int16_t>(second.inputs(), second.inputs() + 8), (std::vector<int16_t>{1, 1, 0, 1, 1, 1, 0, 0}));

  // Bit 0: set 0 learns err = (0 - 2051) * 26 / 2 = -26663, so w[0] = 448 - 26.
  m.train(0);
  EXPECT_EQ(m.weight_set(0)[0], 422);
  // A zero input leaves its weight alone whatever the error: the product is 0 and the rounding
  // step, (0 + 1) >> 1, also gives 0.
  EXPECT_EQ(m.weight_set(0)[1], 448);
  EXPECT_EQ(m.input_top(), 0);
  EXPECT_EQ(m.selected_count(), 0);
  EXPECT_EQ(m.selector_base(), 0);
  first_byte_bit(m, 2);
  // The trained set 0 now gives (64*422) >> 8 = 105 instead of 112, but 105 * 24 = 2520 still
  // reaches 2048, so its v stays 1.
  EXPECT_EQ(m.mix(0), 2051);
  // The second layer's first correction, err2 = -2558, is too small to move a weight.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.next_layer()->weight_set(0)[i], 16383);
}

// Lanes past the inputs of a bit may hold values from earlier bits; they must
// not count. Mixer a holds such values, mixer b does not.
TEST(MixerLayer, OnlyTheInputsOfTheBitCount) {
  MixerLayer a(440, 8968, 6, 448), b(440, 8968, 6, 448);
  // The first train call in the loop sets the input top back to 0 but does not clear these lanes,
  // and with nothing selected yet it moves no weight.
  for (int i = 0; i < 440; ++i) a.add_input(1000 + i);
  for (int bit = 0; bit < 6; ++bit) {
    for (MixerLayer* m : {&a, &b}) {
      m->train(bit & 1);
      for (int i = 0; i < 13; ++i) m->add_input(i * 300 - 1000);
      for (int i = 0; i < 6; ++i) m->add_selector(bit, kRanges[i]);
    }
    ASSERT_EQ(a.mix(bit & 1), b.mix(bit & 1)) << bit;
    // mix pads the 13 inputs with zeros up to the next multiple of eight. Without the padding,
    // lanes 13 to 15 of mixer a would still hold 1013 to 1015 and enter the dot product.
    EXPECT_EQ(a.input_top(), 16);
    for (int i = 13; i < 16; ++i) EXPECT_EQ(a.inputs()[i], 0);
  }
  for (int k : a.selected()) EXPECT_EQ(std::memcmp(a.weight_set(k), b.weight_set(k), 440 * 2), 0) << k;
}

// Inverts logistic by search and returns the smallest match. An output that no v produces marks
// the test as failed but does not stop it, and the caller goes on with 0.
int logit_with_output(int p) {
  for (int v = -2047; v <= 2047; ++v)
    if (logistic(v) == p) return v;
  ADD_FAILURE() << "no logit gives " << p;
  return 0;
}

// A two-selector mixer after one mix in which selector 0 output exactly p:
// weight 256 and input 16 v make its dot product 16 v, multiplier 128 makes that v.
std::unique_ptr<MixerLayer> mixed_at(int p, int rate, int threshold) {
  auto m = std::make_unique<MixerLayer>(8, 2, 2, 0);
  m->params().layer_multiplier[0] = 128;
  m->params().layer_rate[0] = static_cast<uint8_t>(rate);
  m->params().layer_threshold[0] = static_cast<uint8_t>(threshold);
  m->weight_set(0)[0] = 256;
  // The input fits in 16 bits, since v is at most 2047 in size and 16 * 2047 = 32752. The dot
  // product is (16v * 256) >> 8 = 16v, and 16v * 128 / 2048 = v.
  m->add_input(16 * logit_with_output(p));
  m->add_selector(0, 1);
  m->add_selector(0, 1);
  m->mix(0);
  EXPECT_EQ(m->selector_outputs()[0], p);
  return m;
}

TEST(MixerLayerTrain, DeadZoneIsOpenAtItsEnds) {
  struct Case {
    int p, bit;
    bool trains;
  };
  // Rate 2, threshold 1: err = bit * 4095 - p, left alone for -16 < err < 16.
  const Case cases[] = {{4079, 1, true}, {4080, 1, false}, {16, 0, true}, {15, 0, false}};
  // A threshold of 1 thus stands for an error of 16. An output of 4079 with bit 1 gives 4095 -
  // 4079 = 16 and trains, while 4080 gives 15 and does not.
  for (const Case& c : cases) {
    auto m = mixed_at(c.p, 2, 1);
    m->train(c.bit);
    EXPECT_EQ(m->weight_set(0)[0] != 256, c.trains) << "p=" << c.p << " bit " << c.bit;
  }
}

TEST(MixerLayerTrain, ErrorBeyond16BitsIsClamped) {
  struct Case {
    int p, bit, clamped_err;
  };
  // Rate 255: (4095 - 100) * 255 / 2 = 509362 and -(4000 * 255 / 2) = -510000.
  const Case cases[] = {{100, 1, 32767}, {4000, 0, -32768}};
  for (const Case& c : cases) {
    auto m = mixed_at(c.p, 255, 0);
    std::vector<int16_t> want(m->weight_set(0), m->weight_set(0) + 8);
    // The expected weights come from the defining routine with the clamped error, and must be
    // computed before train changes the mixer. The kernels use only the low 16 bits of an error,
    // so an unclamped 509362 would act as -14926 and push the weights the wrong way.
    train_weights_scalar(m->inputs(), want.data(), 8, c.clamped_err);
    m->train(c.bit);
    EXPECT_EQ(std::vector<int16_t>(m->weight_set(0), m->weight_set(0) + 8), want) << "p=" << c.p;
    // Makes sure training took place, as the comparison alone would not show that the error was
    // large enough to move a weight.
    EXPECT_NE(want[0], 256);
  }
}

TEST(MixerParams, SetsSwitchWholeAndAllGroupsAtOnce) {
  MixerParams p = initial_mixer_params;
  // The first eight entries of each group are the set in use. activate_set overwrites them, so
  // going back to the initial set takes a fresh copy of the parameters.
  auto active = [](const std::array<uint8_t, 24>& g) { return std::vector<int>(g.begin(), g.begin() + 8); };
  EXPECT_EQ(active(p.layer_multiplier), (std::vector<int>{24, 20, 1, 26, 20, 20, 23, 24}));
  p.activate_set(1);
  EXPECT_EQ(active(p.layer_multiplier), (std::vector<int>{26, 24, 1, 30, 24, 24, 20, 21}));
  EXPECT_EQ(active(p.layer_rate), (std::vector<int>{20, 22, 2, 16, 22, 18, 18, 18}));
  EXPECT_EQ(active(p.layer_threshold), (std::vector<int>(8, 20)));
  p.activate_set(2);
  EXPECT_EQ(active(p.layer_multiplier), (std::vector<int>{42, 24, 2, 54, 32, 42, 20, 21}));
  EXPECT_EQ(active(p.layer_rate), (std::vector<int>{6, 5, 2, 11, 5, 4, 4, 4}));
  EXPECT_EQ(active(p.layer_threshold), (std::vector<int>{26, 22, 24, 24, 24, 22, 22, 22}));
  // The later sets themselves stay as they were.
  for (int i = 8; i < 24; ++i) EXPECT_EQ(p.layer_rate[i], initial_mixer_params.layer_rate[i]) << i;
}

TEST(MixerParams, SwitchFollowsTheTwoPositions) {
  MixerParams p = initial_mixer_params;
  p.switch_at(1);
  p.switch_at(kParamSwitch1 - 1);
  EXPECT_EQ(p.layer_rate[0], 26);
  p.switch_at(kParamSwitch2);
  EXPECT_EQ(p.layer_rate[0], 6);  // set 2 at its position, even without set 1 before
  // Starts again from the initial values, because set 2 has replaced the active entries.
  p = initial_mixer_params;
  p.switch_at(kParamSwitch1);
  EXPECT_EQ(p.layer_rate[0], 20);
  p.switch_at(kParamSwitch1 + 1);
  EXPECT_EQ(p.layer_rate[0], 20);
  p.switch_at(kParamSwitch2);
  EXPECT_EQ(p.layer_rate[0], 6);
}

// Random inputs and selectors, all in range, for a number of bits.
struct RandomRun {
  explicit RandomRun(uint32_t seed) : rng(seed) {}
  // Trains on the outcome of the previous bit, then feeds new inputs and selectors and returns the
  // new prediction. About one input in ten is drawn from the full 16-bit range, the others from
  // -2047 to 2047. The draws do not depend on the mixer, so runs with equal seeds feed equal data.
  int step(MixerLayer& m, int bit) {
    m.train(bit);
    std::uniform_int_distribution<int> small(-2047, 2047), any(-32768, 32767), pick(0, 9);
    for (int i = 0; i < 440; ++i) m.add_input(pick(rng) == 0 ? any(rng) : small(rng));
    for (int r : kRanges) m.add_selector(std::uniform_int_distribution<int>(0, r - 1)(rng), r);
    return m.mix(bit);
  }
  std::mt19937 rng;
};

TEST(MixerLayer, WeightResetKeepsTheRestOfTheMixer) {
  MixerLayer m(440, 8968, 6, 448);
  RandomRun run(7);
  int bit = 0;
  // The next bit is chosen against the prediction, which keeps the errors large and the weights of
  // both layers moving.
  for (int k = 0; k < 50; ++k) bit = run.step(m, bit) >= 2048 ? 0 : 1;
  m.params().activate_set(1);
  const MixerLayer& second = *m.next_layer();
  const std::vector<int16_t> second_weights(second.weight_set(0), second.weight_set(0) + 8);
  const std::vector<int> outputs(m.selector_outputs().begin(), m.selector_outputs().end());
  const std::vector<int> selected(m.selected().begin(), m.selected().end());
  const int final_output = m.final_output();
  // If the second layer still had its starting weights, the check after the reset could not tell
  // kept weights from reset ones.
  ASSERT_NE(second_weights, std::vector<int16_t>(8, 16383));

  m.reset_weights(448);
  for (int k = 0; k < 8968; ++k)
    for (int i = 0; i < 440; ++i) ASSERT_EQ(m.weight_set(k)[i], 448) << k << " " << i;
  EXPECT_EQ(std::vector<int16_t>(second.weight_set(0), second.weight_set(0) + 8), second_weights);
  EXPECT_EQ(std::vector<int>(m.selector_outputs().begin(), m.selector_outputs().end()), outputs);
  EXPECT_EQ(std::vector<int>(m.selected().begin(), m.selected().end()), selected);
  EXPECT_EQ(m.final_output(), final_output);
  EXPECT_EQ(m.input_top(), 440);
  // 26 is the first multiplier of set 1; the initial set has 24 there.
  EXPECT_EQ(m.params().layer_multiplier[0], 26);
}

TEST(MixerLayer, EveryVectorPathMixesLikeScalar) {
  MixerLayer reference(440, 8968, 6, 448, VectorPath::scalar);
  std::vector<std::unique_ptr<MixerLayer>> others;
  std::string ran;
  for (VectorPath p : available_vector_paths()) {
    if (p == VectorPath::scalar) continue;
    others.push_back(std::make_unique<MixerLayer>(440, 8968, 6, 448, p));
    ran += std::string(ran.empty() ? "" : " ") + vector_path_name(p);
  }
  std::printf("mixer compared with scalar on: %s\n", ran.c_str());
  ::testing::Test::RecordProperty("vector_paths_compared", ran);
  RandomRun ref_run(11);
  // Each mixer gets its own generator with the reference's seed, so all of them see the same
  // inputs and selectors in every step.
  std::vector<RandomRun> runs(others.size(), RandomRun(11));
  int bit = 1;
  for (int k = 0; k < 400; ++k) {
    const int want = ref_run.step(reference, bit);
    for (size_t j = 0; j < others.size(); ++j)
      ASSERT_EQ(runs[j].step(*others[j], bit), want) << vector_path_name(others[j]->vector_path()) << " bit " << k;
    // The next bit comes from the scalar result alone, so every mixer is trained on the same
    // outcome.
    bit = (want + k) % 3 == 0 ? 1 : 0;
  }
  for (const auto& o : others) {
    for (int k : reference.selected())
      ASSERT_EQ(std::memcmp(o->weight_set(k), reference.weight_set(k), 440 * 2), 0) << k;
    ASSERT_EQ(std::memcmp(o->next_layer()->weight_set(0), reference.next_layer()->weight_set(0), 16), 0);
  }
}

// Replays the mixer's part of a conformance trace: per bit the inputs as mix
// saw them, the six chosen weight sets and the value mix returned.
struct TraceBit {
  int bit = 0;
  std::vector<int> inputs, selected;
  int mix = 0;
};

// Reads the comma-separated integers after " key=" and stops at the first other separator: for
// "in", a line with " in=3,-4 sel=7" gives 3 and -4. The leading space keeps a key from matching
// the tail of a longer one. A missing key gives an empty list.
std::vector<int> parse_list(const std::string& line, const std::string& key) {
  std::vector<int> out;
  const size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return out;
  std::istringstream in(line.substr(at + key.size() + 2));
  int v;
  char sep = ',';
  while (sep == ',' && in >> v) {
    out.push_back(v);
    if (!in.get(sep)) break;
  }
  return out;
}

std::vector<TraceBit> read_trace(const std::string& path) {
  std::vector<TraceBit> bits;
  std::ifstream f(path);
  std::string head, detail;
  while (std::getline(f, head) && std::getline(f, detail)) {
    TraceBit t;
    // The second number of the head line is the bit; the first is read into the same field only to
    // step over it.
    std::istringstream(head) >> t.bit >> t.bit;
    t.inputs = parse_list(detail, "in");
    t.selected = parse_list(detail, "sel");
    const std::vector<int> mix = parse_list(detail, "mix");
    // One malformed record discards the whole trace, so the caller's size check fails instead of
    // passing on the part read so far. A file that cannot be opened also gives an empty result.
    if (mix.size() != 1 || t.selected.size() != 6) return {};
    t.mix = mix[0];
    bits.push_back(t);
  }
  return bits;
}

class MixerTraceTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MixerTraceTest, ReproducesTheMixOutputsOfTheTrace) {
  const std::string path = std::string(QUIRE_TEST_DATA "/conformance/") + GetParam() + "/trace-detail.txt";
  const std::vector<TraceBit> bits = read_trace(path);
  ASSERT_GE(bits.size(), 100u) << path;
  for (VectorPath path : available_vector_paths()) {
    MixerLayer m(440, 8968, 6, 448, path);
    for (size_t k = 0; k < bits.size(); ++k) {
      const TraceBit& t = bits[k];
      // A record's bit is the outcome of the record before it, so it trains the sets selected
      // there before this record's inputs go in.
      m.train(t.bit);
      for (int v : t.inputs) m.add_input(v);
      int base = 0;
      for (int i = 0; i < 6; ++i) {
        // The trace holds absolute set numbers while add_selector expects a value within the
        // range, so the block start is taken off: 3976 - 3592 = 384 for the fourth selector.
        m.add_selector(t.selected[i] - base, kRanges[i]);
        base += kRanges[i];
      }
      ASSERT_EQ(m.mix(t.bit), t.mix) << vector_path_name(path) << " bit " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Conformance, MixerTraceTest, ::testing::Values("random", "text-small"));

}  // namespace
}  // namespace quire
