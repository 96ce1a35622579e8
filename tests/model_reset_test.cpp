// A small model, reset after a run, decodes as a new one does; the real
// model keeps its sizes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "coding/archive_reader.h"
#include "driver/stream_codec.h"
#include "predictor/bit_predictor.h"
#include "tests/file_helpers.h"

namespace quire {
namespace {

struct Collect : StreamHooks {
  explicit Collect(std::vector<uint8_t>& out) : out(out) {}
  void on_byte(int, int byte) { out.push_back(static_cast<uint8_t>(byte)); }
  std::vector<uint8_t>& out;
};

// Both streams' bytes, then the probability the model left.
std::vector<uint8_t> decode(BitPredictor& model, const std::vector<uint8_t>& archive, uint32_t len1,
                            uint32_t len2) {
  ArchiveReader reader(archive.data(), archive.size());
  std::vector<uint8_t> out;
  decode_streams(model, reader, len1, len2, Collect(out));
  out.push_back(static_cast<uint8_t>(model.probability()));
  out.push_back(static_cast<uint8_t>(model.probability() >> 8));
  return out;
}

std::vector<uint8_t> random_archive() { return read_bytes(QUIRE_TEST_DATA "/conformance/random/archive"); }

// Any difference in any table a bit reads changes the decoded bytes soon
// after: a few thousand bytes of an archive for another model are the check.
TEST(ModelReset, DecodesAsANewModel) {
  const std::vector<uint8_t> archive = random_archive();
  const std::vector<uint8_t> other(archive.rbegin(), archive.rend());
  const std::vector<uint8_t> cut(archive.begin(), archive.begin() + 100);
  for (int lanes : {1, 2}) {
    SCOPED_TRACE(lanes);
    auto fresh = std::make_unique<BitPredictor>(widest_vector_path(), kSmallModelSizes, lanes);
    const std::vector<uint8_t> want = decode(*fresh, archive, 300, 400);
    auto used = std::make_unique<BitPredictor>(widest_vector_path(), kSmallModelSizes, lanes);
    decode(*used, other, 400, 500);  // another run, in both streams
    used->reset();
    EXPECT_EQ(decode(*used, archive, 300, 400), want);
    decode(*used, cut, 300, 400);  // a run stopped by a cut archive
    used->reset();
    EXPECT_EQ(decode(*used, archive, 300, 400), want);
    used->reset();
    used->reset();  // twice in a row, and once more after the same run
    EXPECT_EQ(decode(*used, archive, 300, 400), want);
  }
}

TEST(ModelSizes, CapOnlyTheMapsOfASmallModel) {
  auto real = std::make_unique<BitPredictor>();
  auto small = std::make_unique<BitPredictor>(widest_vector_path(), kSmallModelSizes);
  EXPECT_EQ(real->output_buffer().size(), size_t{1} << 27);
  EXPECT_EQ(real->expansion_buffer().size(), size_t{1} << 27);
  EXPECT_EQ(small->output_buffer().size(), kSmallModelSizes.table_size_cap);
  EXPECT_EQ(small->expansion_buffer().size(), kSmallModelSizes.table_size_cap);
  EXPECT_EQ(ModelSizes().capped(size_t{1} << 27), size_t{1} << 27);
  EXPECT_EQ(kSmallModelSizes.capped(4096), 4096u);  // smaller tables keep their size
}

}  // namespace
}  // namespace quire
