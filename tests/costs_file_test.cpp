// The costs file: its documented layout, and what a reader refuses.
#include "tools/heatmap/costs_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/status_assertions.h"
#include "tools/demo/demo_case.h"

namespace quire {
namespace {

// Reads width bytes, at most 8, lowest first. Each byte is widened to 64 bits before the shift,
// because as a plain int it could not be shifted by up to 56.
uint64_t little(const std::vector<uint8_t>& bytes, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= uint64_t{bytes[at + i]} << (8 * i);
  return v;
}

// Overwrites four bytes in place, lowest first, whatever the byte order of the host; the buffer
// must already reach at + 4.
void put_f32(std::vector<uint8_t>& b, size_t at, float v) {
  const auto u = std::bit_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

// A valid header and its costs, one for each document byte. The totals and the costs, which are
// multiples of 1/8 from 0 to 12, are exact in binary, so the tests can compare them with plain
// equality.
struct Sample {
  CostsHeader header;
  std::vector<float> costs;
  Sample() {
    header.layout = demo_layout(kSmallestDemoDocument);
    header.document_bytes = kSmallestDemoDocument;
    // Digest bytes 0, 1, 2 and so on make the hex text start with 000102, which a refusal message
    // below is checked for.
    for (size_t i = 0; i < header.document_sha256.size(); ++i) header.document_sha256[i] = static_cast<uint8_t>(i);
    header.document_bits = 123456.5;
    header.dictionary_bits = 789.25;
    header.unplaced_bits = 3.5;
    for (size_t i = 0; i < header.document_bytes; ++i) costs.push_back(static_cast<float>(i % 97) / 8);
  }
};

TEST(CostsFile, LittleEndianAtTheDocumentedOffsets) {
  const Sample s;
  const std::vector<uint8_t> bytes = encode_costs_file(s.header, s.costs);
  // The header takes 120 bytes: magic 8, version 4, eleven layout fields of 4, digest 32, document
  // length 8 and three totals of 8. Each cost adds 4.
  ASSERT_EQ(bytes.size(), 120 + 4 * s.costs.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "QUIRECST");
  EXPECT_EQ(little(bytes, 8, 4), 1u);
  EXPECT_EQ(little(bytes, 12, 4), s.header.layout.first_stream_length);
  // Layout fields are counted from 0 at offset 12, so this is field 6, at 36. Field 10 at 52 is
  // the last and ends where the digest starts, at 56.
  EXPECT_EQ(little(bytes, 12 + 6 * 4, 4), s.header.layout.output_length);
  EXPECT_EQ(little(bytes, 12 + 10 * 4, 4), s.header.layout.last_line_length);
  EXPECT_EQ(std::memcmp(bytes.data() + 56, s.header.document_sha256.data(), 32), 0);
  EXPECT_EQ(little(bytes, 88, 8), s.header.document_bytes);
  EXPECT_EQ(std::bit_cast<double>(little(bytes, 96, 8)), s.header.document_bits);
  EXPECT_EQ(std::bit_cast<double>(little(bytes, 104, 8)), s.header.dictionary_bits);
  EXPECT_EQ(std::bit_cast<double>(little(bytes, 112, 8)), s.header.unplaced_bits);
  // Cost 9 sits at 120 + 36 = 156 and holds 9/8 = 1.125.
  EXPECT_EQ(std::bit_cast<float>(static_cast<uint32_t>(little(bytes, 120 + 4 * 9, 4))), s.costs[9]);

  CostsFile back;
  ASSERT_TRUE(is_ok(decode_costs_file(bytes, "c", back)));
  EXPECT_EQ(back.costs, s.costs);
  EXPECT_EQ(back.header.document_sha256, s.header.document_sha256);
  EXPECT_EQ(back.header.document_bits, s.header.document_bits);
  EXPECT_EQ(back.header.unplaced_bits, s.header.unplaced_bits);
  EXPECT_TRUE(is_ok(check_same_document(back.header, "c", demo_layout(kSmallestDemoDocument),
                                        &s.header.document_sha256)));
}

TEST(CostsFile, RefusesWhatIsNotAWholeCostsFileWithTheReason) {
  const Sample s;
  const std::vector<uint8_t> good = encode_costs_file(s.header, s.costs);
  struct Case {
    const char* what;
    void (*change)(std::vector<uint8_t>&);
    // Looked for as a part of the message, so a case may give just the words that matter to it.
    const char* message;
  };
  // Each change breaks one thing in a good file of 120 + 4 * 20000 = 80120 bytes. Flipping the low
  // bit of the length gives 20001, and the clash with the layout is reported before the file size.
  // Byte 103 is the top byte of the first total; 0xFF there turns the bytes 40 FE of 123456.5 into
  // FF FE, which is a NaN.
  const Case cases[] = {
      {"cut in its header", [](std::vector<uint8_t>& b) { b.resize(100); },
       "the costs file 'c' is 100 bytes, too short for the header of a costs file"},
      {"cut in its costs", [](std::vector<uint8_t>& b) { b.pop_back(); },
       "the costs file 'c' is 80119 bytes, not the 80120 of its header and 20000 costs"},
      {"a byte too many", [](std::vector<uint8_t>& b) { b.push_back(0); }, "is 80121 bytes, not the 80120"},
      {"another magic", [](std::vector<uint8_t>& b) { b[0] = 'q'; }, "is no costs file: it does not start with"},
      {"another version", [](std::vector<uint8_t>& b) { b[8] = 2; },
       "is of version 2; this quire-lab reads version 1"},
      {"costs for another length", [](std::vector<uint8_t>& b) { b[88] ^= 1; },
       "holds 20001 costs for a layout of 20000 document bytes"},
      {"a total that is no count of bits", [](std::vector<uint8_t>& b) { b[103] = 0xFF; },
       "has a total in its header that is no count of bits"},
      {"a negative cost", [](std::vector<uint8_t>& b) { put_f32(b, 120 + 4 * 17, -1.0f); },
       "has a cost that is no count of bits, at document byte 17"},
      {"an infinite cost", [](std::vector<uint8_t>& b) { put_f32(b, 120 + 4 * 19999, INFINITY); },
       "at document byte 19999"},
  };
  // The process's own name: CI runs two builds' suites side by side.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("quire_costs_file_" + std::to_string(platform::process_id()) + ".costs"))
                               .string();
  for (const Case& c : cases) {
    // A fresh copy for each case, so that changes do not pile up.
    std::vector<uint8_t> bytes = good;
    c.change(bytes);
    CostsFile file;
    const Status in_memory = decode_costs_file(bytes, "c", file);
    EXPECT_FALSE(in_memory.ok()) << c.what;
    EXPECT_NE(in_memory.message().find(c.message), std::string::npos) << c.what << ": " << in_memory.message();
    // Read from a file, for the same reason.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    // The stream above is a temporary, closed at the end of its statement, so the whole file is on
    // disk before this read. Both readers are given the path as the name, as the message quotes
    // it.
    EXPECT_EQ(read_costs_file(path, file).message(), decode_costs_file(bytes, path, file).message()) << c.what;
  }
  CostsFile file;
  EXPECT_NE(read_costs_file(path + ".missing", file, true).message().find("cannot open the costs file"),
            std::string::npos);
  std::filesystem::remove(path);
}

TEST(CostsFile, OfAnotherLayoutOrDocumentIsRefusedWithBoth) {
  const Sample s;
  const Layout ours = demo_layout(kSmallestDemoDocument);
  struct Case {
    Layout layout;
    bool other_document;
    const char* message;
  };
  Layout shifted = ours;
  // Still 20000 document bytes, but one field differs: equal lengths alone must not pass as equal
  // layouts.
  shifted.tail_start += 1;
  const Case cases[] = {
      {fixed_layout(), false,
       "the costs file 'c' is of the full layout, this archive of the layout of 20000 document bytes"},
      {shifted, false,
       "the costs file 'c' is of another layout of 20000 document bytes, this archive of the layout of 20000"},
      {ours, true, "the costs file 'c' is of another document: its SHA-256 is 000102"},
  };
  for (const Case& c : cases) {
    CostsHeader other = s.header;
    other.layout = c.layout;
    Sha256Digest digest = s.header.document_sha256;
    // The change is made to our digest, not to the file's, so the message still shows the file's
    // own 000102.
    if (c.other_document) digest[0] ^= 0xFF;
    const Status refused = check_same_document(other, "c", ours, &digest);
    EXPECT_NE(refused.message().find(c.message), std::string::npos) << refused.message();
    // Before the decode there is no digest: the layout alone is checked.
    EXPECT_EQ(check_same_document(other, "c", ours).ok(), c.other_document) << c.message;
  }
}

}  // namespace
}  // namespace quire
