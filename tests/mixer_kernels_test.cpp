#include "components/mixer_kernels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace quire {
namespace {

constexpr int kLanes = 448;     // one padded first-layer weight set
constexpr int kOverhang = 64;   // lanes beyond n that must be left alone

// 64-byte aligned lanes, with room after the last used lane.
struct Lanes {
  explicit Lanes(std::vector<int16_t> v) : data(kLanes + kOverhang + 32, 0) {
    std::copy(v.begin(), v.end(), begin());
  }
  int16_t* begin() {
    auto addr = reinterpret_cast<uintptr_t>(data.data());
    return data.data() + ((64 - addr % 64) % 64) / 2;
  }
  std::vector<int16_t> data;
};

class MixerKernelsTest : public ::testing::TestWithParam<VectorPath> {
 protected:
  void SetUp() override {
    if (!vector_path_supported(GetParam())) GTEST_SKIP() << "processor lacks " << vector_path_name(GetParam());
    kernels_ = &mixer_kernels(GetParam());
  }
  const MixerKernels* kernels_ = nullptr;
};

std::string path_name(const ::testing::TestParamInfo<VectorPath>& info) { return vector_path_name(info.param); }

INSTANTIATE_TEST_SUITE_P(AllPaths, MixerKernelsTest,
                         ::testing::Values(VectorPath::scalar, VectorPath::sse2, VectorPath::avx2,
                                           VectorPath::avx512),
                         path_name);

TEST(MixerKernelPaths, DetectionNamesThePathsThatRun) {
  const std::string names = available_vector_path_names();
  std::printf("mixer vector paths on this machine: %s\n", names.c_str());
  ::testing::Test::RecordProperty("vector_paths", names);
  ASSERT_FALSE(available_vector_paths().empty());
  EXPECT_EQ(available_vector_paths().front(), VectorPath::scalar);
  EXPECT_EQ(available_vector_paths().back(), widest_vector_path());
#if defined(__SSE2__)
  EXPECT_TRUE(vector_path_supported(VectorPath::sse2));  // the x86-64 baseline
#else
  EXPECT_EQ(widest_vector_path(), VectorPath::scalar);  // the vector paths need SSE2 at least
#endif
  for (VectorPath p : available_vector_paths()) EXPECT_EQ(mixer_kernels(p).path, p);
}

TEST(MixerKernelPaths, UnsupportedPathIsRefused) {
  if (vector_path_supported(VectorPath::avx512)) GTEST_SKIP() << "every path runs here";
  EXPECT_THROW(mixer_kernels(VectorPath::avx512), std::invalid_argument);
}

// Worked values of the lane-by-lane definition, on every path.
TEST_P(MixerKernelsTest, DotProductShiftsEachPairSum) {
  struct Case {
    std::vector<int16_t> in, w;
    int32_t want;
  };
  const Case cases[] = {
      {{64}, {448}, 112},
      // Two products of 2^30 wrap to -2^31 before the shift.
      {{-32768, -32768}, {-32768, -32768}, -8388608},
      {{-32768, -32768, -32768, -32768}, {-32768, -32768, -32768, -32768}, -16777216},
      // The shift applies per pair: 128 + 128 in two pairs is 0, in one pair 1.
      {{128, 0, 128}, {1, 0, 1}, 0},
      {{128, 128}, {1, 1}, 1},
      // Arithmetic shift rounds toward minus infinity.
      {{-1}, {1}, -1},
      {{-255}, {1}, -1},
      {{-256}, {1}, -1},
      {{-257}, {1}, -2},
      {{32767, 32767}, {32767, 32767}, 8388096},
      {{-32768, 32767}, {32767, -32768}, -8388352},
  };
  for (const Case& c : cases) {
    Lanes in(c.in), w(c.w);
    EXPECT_EQ(kernels_->dot_product(in.begin(), w.begin(), 8), c.want) << c.in[0] << " x " << c.w[0];
  }
}

TEST_P(MixerKernelsTest, TrainWeightsRoundsAndSaturates) {
  struct Case {
    int16_t input, weight;
    int err;
    int16_t want;
  };
  const Case cases[] = {
      {1000, 448, 0, 448},        // e = 0: b = 0, (0 + 1) >> 1 = 0
      {1000, 448, -1, 448},       // e = -1, a > 0: b = -1, c = 0
      {-1000, 448, -1, 448},      // b = 0
      {64, 448, -26663, 422},     // b = -53, c = -52, d = -26
      {64, 448, 26663, 474},      // b = 52, c = 53, d = 26
      {16384, 0, 32767, 8192},    // a saturates to 32767: b = 16383, d = 8192
      {-32768, 0, -32768, 8192},  // a = -32768 (not -65536): b = 16384, c = 16385, d = 8192
      {-32768, 0, 32767, -8192},  // b = -16384, c = -16383, d = -8192
      {32767, 32767, 32767, 32767},     // weight saturates high
      {32767, -32768, -32768, -32768},  // and low
      {32767, 30000, 32767, 32767},
      {100, 448, 65536 + 20000, 448 + 31},  // only the low 16 bits of err count
      {100, 448, 0x18000, 448 - 50},        // low 16 bits 0x8000 = -32768: b = -100
      // d is b / 2 rounded to nearest, halves up.
      {3, 0, 21846, 1},    // b = 2
      {3, 0, 10923, 1},    // b = 1
      {3, 0, -10922, 0},   // b = -1
      {3, 0, -10923, -1},  // b = -2
  };
  for (const Case& c : cases) {
    Lanes in({c.input}), w({c.weight});
    kernels_->train_weights(in.begin(), w.begin(), 8, c.err);
    EXPECT_EQ(w.begin()[0], c.want) << "input " << c.input << " weight " << c.weight << " err " << c.err;
  }
}

TEST_P(MixerKernelsTest, NothingHappensForNoLanes) {
  Lanes in({5, 5, 5, 5, 5, 5, 5, 5}), w({9, 9, 9, 9, 9, 9, 9, 9});
  EXPECT_EQ(kernels_->dot_product(in.begin(), w.begin(), 0), 0);
  kernels_->train_weights(in.begin(), w.begin(), 0, 32767);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(w.begin()[i], 9);
}

// Random lanes mixed with the saturation extremes; lanes beyond the rounded-up
// count hold values that must neither be read nor written.
std::vector<int16_t> random_lanes(std::mt19937& rng, int extreme_percent) {
  static constexpr int16_t extremes[] = {-32768, -32767, -16384, -1, 0, 1, 16383, 16384, 32766, 32767};
  std::uniform_int_distribution<int> value(-32768, 32767), pick(0, 99), which(0, 9);
  std::vector<int16_t> v(kLanes + kOverhang);
  for (int16_t& x : v) x = static_cast<int16_t>(pick(rng) < extreme_percent ? extremes[which(rng)] : value(rng));
  return v;
}

TEST_P(MixerKernelsTest, MatchesScalarOnRandomAndExtremeLanes) {
  std::mt19937 rng(20261218);
  const int errs[] = {-32768, -32767, -16385, -1, 0, 1, 2, 3, 16384, 32767, 65535, 0x18000, -65536};
  std::uniform_int_distribution<int> any_err(-40000, 40000);
  for (int n = 0; n <= kLanes; ++n) {  // every count, also those that round up
    const int used = (n + 7) & ~7;
    const int extreme_percent = n % 4 * 33;
    const std::vector<int16_t> w_start = random_lanes(rng, extreme_percent);
    Lanes in(random_lanes(rng, extreme_percent)), w(w_start), w_scalar(w_start);

    ASSERT_EQ(kernels_->dot_product(in.begin(), w.begin(), n), dot_product_scalar(in.begin(), w.begin(), n))
        << "n=" << n;

    const int err = n % 2 == 0 ? errs[n / 2 % std::size(errs)] : any_err(rng);
    kernels_->train_weights(in.begin(), w.begin(), n, err);
    train_weights_scalar(in.begin(), w_scalar.begin(), n, err);
    for (int i = 0; i < used; ++i)
      ASSERT_EQ(w.begin()[i], w_scalar.begin()[i]) << "lane " << i << " n=" << n << " err " << err;
    for (int i = used; i < kLanes + kOverhang; ++i) ASSERT_EQ(w.begin()[i], w_start[i]) << "lane " << i << " n=" << n;
  }
}

// Every input-by-error pair of extremes, all lanes at once.
TEST_P(MixerKernelsTest, MatchesScalarOnAllExtremePairs) {
  const int16_t values[] = {-32768, -32767, -16385, -16384, -2, -1, 0, 1, 2, 16383, 16384, 32766, 32767};
  const int errs[] = {-32768, -32767, -16384, -2, -1, 0, 1, 2, 16384, 32766, 32767};
  std::vector<int16_t> in_v, w_v;
  for (int16_t a : values)
    for (int16_t b : values) in_v.push_back(a), w_v.push_back(b);
  in_v.resize(kLanes, 0), w_v.resize(kLanes, 0);
  for (int err : errs) {
    Lanes in(in_v), w(w_v), w_scalar(w_v);
    ASSERT_EQ(kernels_->dot_product(in.begin(), w.begin(), kLanes), dot_product_scalar(in.begin(), w.begin(), kLanes));
    kernels_->train_weights(in.begin(), w.begin(), kLanes, err);
    train_weights_scalar(in.begin(), w_scalar.begin(), kLanes, err);
    for (int i = 0; i < kLanes; ++i) ASSERT_EQ(w.begin()[i], w_scalar.begin()[i]) << "lane " << i << " err " << err;
  }
}

// The inlined eight-lane forms of the second layer against the definition.
TEST(MixerKernelPaths, EightLaneFormsMatchScalar) {
  std::mt19937 rng(81218);
  std::uniform_int_distribution<int> any_err(-40000, 40000);
  for (int round = 0; round < 2000; ++round) {
    const std::vector<int16_t> w_start = random_lanes(rng, round % 4 * 33);
    Lanes in(random_lanes(rng, round % 4 * 33)), w(w_start), w_scalar(w_start);
    ASSERT_EQ(dot_product_8(in.begin(), w.begin()), dot_product_scalar(in.begin(), w.begin(), 8)) << round;
    const int err = round % 3 == 0 ? (round % 2 == 0 ? -32768 : 32767) : any_err(rng);
    train_weights_8(in.begin(), w.begin(), err);
    train_weights_scalar(in.begin(), w_scalar.begin(), 8, err);
    for (int i = 0; i < kLanes; ++i) ASSERT_EQ(w.begin()[i], w_scalar.begin()[i]) << "lane " << i << " round " << round;
  }
}

// The many-set forms against the defining single-set routines: every group
// size (also more sets than one group holds), counts that round up, random
// and extreme lanes, and lanes beyond the rounded-up count left alone.
TEST_P(MixerKernelsTest, ManySetFormsMatchScalarPerSet) {
  std::mt19937 rng(1218);
  std::uniform_int_distribution<int> any_err(-40000, 40000);
  for (int count = 0; count <= 8; ++count) {
    for (int n : {0, 8, 24, 32, 40, 96, 440, 448}) {
      const int used = (n + 7) & ~7;
      Lanes in(random_lanes(rng, 30));
      std::vector<std::vector<int16_t>> start;
      std::vector<Lanes> w, w_scalar;
      std::vector<int> errs;
      for (int k = 0; k < count; ++k) {
        start.push_back(random_lanes(rng, 30));
        w.emplace_back(start.back());
        w_scalar.emplace_back(start.back());
        errs.push_back(k % 3 == 0 ? (k % 2 == 0 ? -32768 : 32767) : any_err(rng));
      }
      std::vector<int16_t*> sets;
      for (Lanes& l : w) sets.push_back(l.begin());
      std::vector<int32_t> dots(static_cast<size_t>(count) + 1, 12345);
      kernels_->dot_products(in.begin(), sets.data(), count, n, dots.data());
      for (int k = 0; k < count; ++k)
        ASSERT_EQ(dots[k], dot_product_scalar(in.begin(), w_scalar[k].begin(), n))
            << "set " << k << " of " << count << " n=" << n;
      ASSERT_EQ(dots[count], 12345) << "wrote past the last set";

      kernels_->train_weight_sets(in.begin(), sets.data(), errs.data(), count, n);
      for (int k = 0; k < count; ++k) {
        train_weights_scalar(in.begin(), w_scalar[k].begin(), n, errs[k]);
        for (int i = 0; i < kLanes + kOverhang; ++i) {
          const int16_t want = i < used ? w_scalar[k].begin()[i] : start[k][i];
          ASSERT_EQ(w[k].begin()[i], want) << "set " << k << " of " << count << " lane " << i << " n=" << n;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quire
