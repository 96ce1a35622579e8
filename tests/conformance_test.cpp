// Archives written by an independent implementation: the model must decode
// them to the given streams and the encoder must write them byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "coding/archive_reader.h"
#include "driver/stream_codec.h"
#include "format/sha256.h"
#include "platform/process.h"
#include "predictor/bit_predictor.h"
#include "tools/costmap/cost_map.h"

namespace quire {
namespace {

// Ends in a slash, because the tests append a case's directory name directly.
const std::string kVectors = std::string(QUIRE_TEST_DATA) + "/conformance/";

// Reads a whole file into memory. One that cannot be opened records a test failure and yields an
// empty vector, so the caller carries on and its own comparisons run against no data.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Sha256, KnownDigests) {
  const auto digest = [](const std::string& s) {
    // sha256 takes a view of unsigned bytes, hence the cast; the view is used up before s goes out
    // of scope.
    return hex_digest(sha256({reinterpret_cast<const uint8_t*>(s.data()), s.size()}));
  };
  EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks of padding.
  EXPECT_EQ(digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Index 0 is the archive's first stream and index 1 its second, the numbering on_byte receives.
struct Decoded {
  std::vector<uint8_t> streams[2];
};

// Appends decoded bytes to a Decoded owned by the caller. It holds only a reference, so a
// temporary or a copy passed to decode_streams still fills the caller's object, which must outlive
// the decode.
struct CollectStreams : StreamHooks {
  explicit CollectStreams(Decoded& out) : out(out) {}
  void on_byte(int stream, int byte) { out.streams[stream].push_back(static_cast<uint8_t>(byte)); }
  Decoded& out;
};

// Decodes both streams with a newly built model on the chosen vector path. The lengths come from
// the caller and must be exact: the check on unread bytes also catches a decode that stops before
// the archive's end.
Decoded decode_archive(const std::vector<uint8_t>& archive, uint32_t len1, uint32_t len2,
                       VectorPath path = widest_vector_path()) {
  auto model = std::make_unique<BitPredictor>(path);
  ArchiveReader reader(archive.data(), archive.size());
  Decoded out;
  EXPECT_FALSE(decode_streams(*model, reader, len1, len2, CollectStreams(out)).truncated());
  EXPECT_EQ(reader.unread_bytes(), kUnreadBytesOfACompleteArchive) << "a complete archive is read to its end";
  return out;
}

// Reads "digest name" pairs separated by white space and indexes them by name. A name listed twice
// keeps its last digest, and a name containing a space would throw off the pairs after it.
std::map<std::string, std::string> read_checksums(const std::string& path) {
  std::map<std::string, std::string> want;
  const std::vector<uint8_t> sum_file = read_file(path);
  std::istringstream sums(std::string(sum_file.begin(), sum_file.end()));
  for (std::string digest, name; sums >> digest >> name;) want[name] = digest;
  return want;
}

// Loads the file whole before hashing; a missing one fails the test inside read_file.
std::string file_digest(const std::filesystem::path& path) {
  return hex_digest(sha256(read_file(path.string())));
}

// Decodes while recording each byte's cost; returns the total in bits.
double decode_costing(const std::vector<uint8_t>& archive, uint32_t len1, uint32_t len2, Decoded& out,
                      int lanes = 1) {
  auto model = std::make_unique<BitPredictor>(widest_vector_path(), 0, lanes);
  // The sum is widened first, since two 32-bit lengths can exceed 32 bits together.
  CostRecorder recorder(*model, uint64_t{len1} + len2);
  ArchiveReader reader(archive.data(), archive.size());
  // The recorder is passed where the model would go, so the decoder's calls pass through it and it
  // can charge each bit to its byte.
  decode_streams(recorder, reader, len1, len2, CollectStreams(out));
  EXPECT_EQ(recorder.byte_costs().size(), uint64_t{len1} + len2);
  EXPECT_EQ(reader.unread_bytes(), kUnreadBytesOfACompleteArchive) << "a complete archive is read to its end";
  // The initial 0.0 makes accumulate add in double; a plain 0 would truncate every partial sum to
  // int.
  return std::accumulate(recorder.byte_costs().begin(), recorder.byte_costs().end(), 0.0);
}

// The coder spends only a few bytes per stream beyond what the model's costs say.
void expect_cost_near_size(double cost_bits, size_t archive_size) {
  const double archive_bits = 8.0 * static_cast<double>(archive_size);
  // Allows 0.1 percent plus 64 bits. For an archive of 100,000 bytes, or 800,000 bits, that is 864
  // bits, or 108 bytes, either way; the constant part keeps tiny archives from failing on the
  // coder's fixed overhead.
  EXPECT_NEAR(cost_bits, archive_bits, 0.001 * archive_bits + 64) << "recorded cost of the decoded bits";
}

// The parameter is a directory under kVectors holding archive, first.bin and second.bin.
class ShippedStreams : public testing::TestWithParam<const char*> {};

TEST_P(ShippedStreams, RecordedCostMatchesTheArchiveSize) {
  const std::string dir = kVectors + GetParam() + "/";
  const std::vector<uint8_t> archive = read_file(dir + "archive");
  Decoded d;
  // Only the sizes of the stream files matter here; the next test compares their contents.
  const double bits = decode_costing(archive, static_cast<uint32_t>(read_file(dir + "first.bin").size()),
                                     static_cast<uint32_t>(read_file(dir + "second.bin").size()), d);
  expect_cost_near_size(bits, archive.size());
}

TEST_P(ShippedStreams, DecodeAndEncodeReproduceTheArchive) {
  const std::string dir = kVectors + GetParam() + "/";
  const std::vector<uint8_t> archive = read_file(dir + "archive");
  const std::vector<uint8_t> first = read_file(dir + "first.bin");
  const std::vector<uint8_t> second = read_file(dir + "second.bin");
  const Decoded d = decode_archive(archive, static_cast<uint32_t>(first.size()),
                                   static_cast<uint32_t>(second.size()));
  // EXPECT_TRUE on == rather than EXPECT_EQ, which would print the differing vectors on failure.
  EXPECT_TRUE(d.streams[0] == first) << "first stream differs";
  EXPECT_TRUE(d.streams[1] == second) << "second stream differs";
  // The encoder needs its own new model: it has to start from the same state as the decoder did,
  // and a model that has already coded data has adapted to it.
  auto model = std::make_unique<BitPredictor>();
  EXPECT_TRUE(encode_streams(*model, first, second) == archive) << "encoder output differs";
}

INSTANTIATE_TEST_SUITE_P(Conformance, ShippedStreams, testing::Values("tiny", "random", "text-small"));

// Every vector path of the mixer, forced, on whole archives.
TEST(ConformancePaths, EveryPathDecodesTheShippedStreams) {
  for (const char* name : {"random", "text-small"}) {
    const std::string dir = kVectors + name + "/";
    const std::vector<uint8_t> archive = read_file(dir + "archive");
    const std::vector<uint8_t> first = read_file(dir + "first.bin");
    const std::vector<uint8_t> second = read_file(dir + "second.bin");
    // Where the widest path is the only one available, this loop checks nothing further.
    for (VectorPath path : available_vector_paths()) {
      if (path == widest_vector_path()) continue;  // the other conformance tests run it
      const Decoded d = decode_archive(archive, static_cast<uint32_t>(first.size()),
                                       static_cast<uint32_t>(second.size()), path);
      EXPECT_TRUE(d.streams[0] == first && d.streams[1] == second)
          << name << " on the " << vector_path_name(path) << " path";
    }
  }
}

// The long case ships only checksums; its second stream is 5,200,000 bytes.
TEST(ConformanceLong, DecodesToTheGivenChecksumsAndEncodesBack) {
  const std::string dir = kVectors + "text-long/";
  const std::vector<uint8_t> archive = read_file(dir + "archive");
  const std::vector<uint8_t> first = read_file(dir + "first.bin");
  Decoded d;  // too long to decode twice: this decode, in the default lanes, also checks the recorded cost
  // Fills d as well as returning the cost, so the checks below work on this one decode. The second
  // length is written out because no second.bin is there to measure.
  expect_cost_near_size(
      decode_costing(archive, static_cast<uint32_t>(first.size()), 5200000, d, default_lane_count()),
      archive.size());
  std::map<std::string, std::string> want = read_checksums(dir + "sha256");
  for (int s = 0; s < 2; ++s) {
    // operator[] gives an empty string for a name absent from the checksum file, which no digest
    // equals, so the check fails instead of throwing.
    EXPECT_EQ(hex_digest(sha256(d.streams[s])), want[s == 0 ? "first.bin" : "second.bin"]) << "stream " << s;
  }
  EXPECT_TRUE(d.streams[0] == first);
  auto model = std::make_unique<BitPredictor>(widest_vector_path(), 0, default_lane_count());
  // Encodes the decoded second stream for want of a shipped copy; the digest compared above is
  // what ties it to the expected data.
  EXPECT_TRUE(encode_streams(*model, first, d.streams[1]) == archive) << "encoder output differs";
}

// The whole fixed layout, past every position switch of the model: the
// developer tool must decode both streams and quire restore the document.
// Two full decodes: label "long".
TEST(LongConformanceFull, ToolDecodesTheStreamsAndQuireTheDocument) {
  namespace fs = std::filesystem;
  const std::string dir = kVectors + "text-full/";
  const std::map<std::string, std::string> want = read_checksums(dir + "sha256");
  const fs::path bin = QUIRE_BINARY_DIR;
  const fs::path work = bin / "text-full-run";
  // Clears what an earlier run left behind: a failing ASSERT returns before the cleanup at the
  // end.
  fs::remove_all(work);
  fs::create_directories(work);
  // The child runs inside the work directory, so the bare output names below land there, and the
  // archive path must not depend on the test's own directory.
  auto run = [&work](const std::vector<std::string>& argv) { return platform::run(argv, {work.string(), {}, {}}); };
  const std::string archive = dir + "archive";
  // Fatal on failure, because the digests below need the files this command writes.
  ASSERT_EQ(run({(bin / "quire-lab").string(), "decode", archive, "465212", "60920054", "first.bin",
                 "second.bin"}),
            0);
  EXPECT_EQ(file_digest(work / "first.bin"), want.at("first.bin"));
  EXPECT_EQ(file_digest(work / "second.bin"), want.at("second.bin"));
  ASSERT_EQ(run({(bin / "quire").string(), archive, "document.bin"}), 0);
  EXPECT_EQ(file_digest(work / "document.bin"), want.at("document.bin"));
  fs::remove_all(work);
}

// The same document from a restore interrupted after two and a half minutes
// (checkpoints every minute) and run again. Label "long".
TEST(LongConformanceFull, InterruptedRestoreResumesToTheDocument) {
  namespace fs = std::filesystem;
  const std::string dir = kVectors + "text-full/";
  const fs::path bin = QUIRE_BINARY_DIR;
  const fs::path work = bin / "text-full-resume";
  fs::remove_all(work);
  fs::create_directories(work);
  // One command serves both runs: the second must name the same output for the restore to find the
  // checkpoint left by the first.
  const std::vector<std::string> command = {(bin / "quire").string(), "--checkpoint-every", "1", dir + "archive",
                                            "document.bin"};
  platform::ChildSetup setup;
  setup.directory = work.string();
  setup.error = platform::Redirect::file("stopped.txt");
  {
    // The inner scope destroys the child object before the second run starts in the same
    // directory.
    platform::Child child(command, setup);
    ASSERT_EQ(child.start_error(), "");
    // The restore must still be running after 150 seconds; on a machine that finishes sooner, this
    // check fails. With a checkpoint each minute, at least one should have fallen due by then.
    ASSERT_FALSE(child.wait_for(std::chrono::seconds(150)));
    std::string why;
    ASSERT_TRUE(child.interrupt(platform::interrupts()[0], why)) << why;
    // 128 plus the signal number is the shell's convention for a process ended by a signal.
    EXPECT_EQ(child.wait().exit_code, 128 + platform::interrupts()[0].number);
  }
  // The checkpoint lies next to the output, its name built from the output's name.
  EXPECT_TRUE(fs::exists(work / ".document.bin.quire-checkpoint"));
  setup.error = platform::Redirect::file("resumed.txt");
  ASSERT_EQ(platform::run(command, setup), 0);
  std::ifstream resumed(work / "resumed.txt");
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string said((std::istreambuf_iterator<char>(resumed)), std::istreambuf_iterator<char>());
  // The digest alone would also match a restore that started again from the beginning; only this
  // message shows that the checkpoint was used.
  EXPECT_NE(said.find("resuming at"), std::string::npos) << said;
  EXPECT_EQ(file_digest(work / "document.bin"), read_checksums(dir + "sha256").at("document.bin"));
  // A finished restore must remove its checkpoint.
  EXPECT_FALSE(fs::exists(work / ".document.bin.quire-checkpoint"));
  fs::remove_all(work);
}

// Formats a prediction as the developer tool's detailed trace does.
class TraceRecorder : public PredictionObserver {
 public:
  // The text is compared with the trace as whole lines, so the spacing, the commas and the order
  // of the fields must stay exactly as they are.
  void on_prediction(const PredictionDetail& d) override {
    std::ostringstream line;
    line << "  n=" << d.input_top << " in=";
    for (int i = 0; i < d.input_top; ++i) line << (i ? "," : "") << d.inputs[i];
    line << " sel=";
    for (int i = 0; i < 6; ++i) line << (i ? "," : "") << d.selected[i];
    line << " mix=" << d.mix << " r=";
    for (int i = 0; i < 6; ++i) line << (i ? "," : "") << d.refined[i];
    line << " p=" << d.probability;
    lines.push_back(line.str());
  }
  std::vector<std::string> lines;
};

// Records the detail of every bit, for the first bits of the first stream.
struct DetailTracer {
  BitPredictor& model;
  size_t max_bits;
  int probability() const { return model.probability(); }
  void start_stream() { model.start_stream(); }
  void reset_mixer_weights() { model.reset_mixer_weights(); }
  void update(int bit) {
    // Read before the update, while probability() still belongs to the bit being coded. A header
    // holds the bit's number, its value and that probability, as in "0 1 2048".
    if (headers.size() < max_bits)
      headers.push_back(std::to_string(headers.size()) + " " + std::to_string(bit) + " " +
                        std::to_string(model.probability()));
    // Runs past max_bits too, since the model must see each decoded bit to stay in step with the
    // decoder.
    model.update(bit);
  }
  std::vector<std::string> headers;
};

class ShippedTraces : public testing::TestWithParam<const char*> {};

// Pinpoints the first bit and input that differ, where the streams alone cannot.
TEST_P(ShippedTraces, DetailMatchesBitByBit) {
  const std::string dir = kVectors + GetParam() + "/";
  std::ifstream in(dir + "trace-detail.txt");
  std::vector<std::string> want;
  for (std::string line; std::getline(in, line);) want.push_back(line);
  // A missing or empty trace would otherwise leave nothing to compare and let the test pass.
  ASSERT_GE(want.size(), 2u);
  // The trace has two lines for each bit: the header, then the detail.
  const size_t bits = want.size() / 2;
  const std::vector<uint8_t> archive = read_file(dir + "archive");
  auto model = std::make_unique<BitPredictor>();
  TraceRecorder recorder;
  model->set_observer(&recorder);
  DetailTracer tracer{*model, bits, {}};
  ArchiveReader reader(archive.data(), archive.size());
  // Rounds up to whole bytes: 20 traced bits need 3 bytes, so 24 bits are decoded and the last 4
  // are not compared. The second stream is left empty.
  decode_streams(tracer, reader, static_cast<uint32_t>((bits + 7) / 8), 0);
  for (size_t k = 0; k < bits; ++k) {
    // Fatal, so the first differing bit is the one reported; once two models diverge, the bits
    // after it tell little.
    ASSERT_EQ(tracer.headers[k], want[2 * k]) << "bit " << k;
    ASSERT_EQ(recorder.lines[k], want[2 * k + 1]) << "bit " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Conformance, ShippedTraces, testing::Values("random", "text-small"));

}  // namespace
}  // namespace quire
