/*
 * Compresses bytes into a raw deflate stream. A greedy search walks hash chains over the
 * dictionary and input, joined in one buffer, and turns the input into tokens, each a literal or a
 * match. Whenever a fixed number of tokens has gathered, and for what is left at the end,
 * write_block codes them with Huffman codes built from their own counts, or copies the raw bytes
 * if it reckons that smaller. The blocks share one bit writer, which carries a partly filled byte
 * from one to the next, so padding comes only before stored bytes and at the stream's end.
 */
#include "tools/heatmap/deflate.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace quire {

namespace {

// The format lets a match reach 32,768 bytes back. The search stops one short of that, so a
// position and its candidate never share a chain slot.
constexpr size_t kWindow = 32768;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
constexpr int kHashBits = 15;
constexpr int kChainLimit = 48;         // candidates tried per position
constexpr size_t kBlockSymbols = 65536;  // symbols per Huffman block

constexpr int kLiteralCodes = 286;
constexpr int kDistanceCodes = 30;
constexpr int kMaxCodeLength = 15;

// The length and distance code tables of the format: base and extra bits.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code lengths of the code-length code are sent.
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t value, int count) {  // least significant bit first
    // Fewer than 8 bits are left over between calls and the largest count used is 16, so 64 bits
    // are ample. Bits of value above count would spill into what follows, so callers pass only
    // values that fit.
    acc_ |= uint64_t{value} << fill_;
    fill_ += count;
    while (fill_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      fill_ -= 8;
    }
  }
  void put_code(uint32_t code, int length) {  // Huffman codes go most significant bit first
    uint32_t reversed = 0;
    // Code 110 of length 3 is reversed to 011, so that put, which sends the low bit first, emits
    // 1, 1, 0.
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    put(reversed, length);
  }
  void align() {
    if (fill_ > 0) put(0, 8 - fill_);
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  int fill_ = 0;
};

// Huffman code lengths of at most `limit` bits for the counts given: the
// counts are halved (keeping every used symbol) until the tree fits.
std::vector<uint8_t> code_lengths(std::vector<uint32_t> counts, int limit) {
  const size_t n = counts.size();
  std::vector<uint8_t> lengths(n, 0);
  for (;;) {
    std::vector<size_t> used;
    for (size_t i = 0; i < n; ++i)
      if (counts[i] > 0) used.push_back(i);
    std::fill(lengths.begin(), lengths.end(), 0);
    if (used.empty()) return lengths;
    // A lone symbol would sit at the root with depth 0; it gets one bit so that there is a code to
    // send.
    if (used.size() == 1) {
      lengths[used[0]] = 1;
      return lengths;
    }
    // Nodes: leaves first, then the merged ones; two sorted queues build the tree.
    std::sort(used.begin(), used.end(), [&](size_t a, size_t b) { return counts[a] < counts[b] || (counts[a] == counts[b] && a < b); });
    const size_t leaves = used.size();
    std::vector<uint64_t> weight(2 * leaves);
    std::vector<size_t> parent(2 * leaves, 0);
    for (size_t i = 0; i < leaves; ++i) weight[i] = counts[used[i]];
    size_t next_leaf = 0, next_inner = leaves, made = leaves;
    // Takes the lighter of the two queue heads, the leaf on a tie. Merged nodes are made in order
    // of never falling weight, so both queues stay sorted without a heap. Counts 1, 1, 2, 4 end as
    // lengths 3, 3, 2, 1.
    const auto take = [&]() {
      if (next_leaf < leaves && (next_inner >= made || weight[next_leaf] <= weight[next_inner])) return next_leaf++;
      return next_inner++;
    };
    while (made < 2 * leaves - 1) {
      const size_t a = take(), b = take();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = made;
      ++made;
    }
    std::vector<int> depth(made, 0);
    int deepest = 0;
    // A parent has a higher index than its children, so going down from the root, node made - 1 at
    // depth 0, finds each parent's depth ready.
    for (size_t i = made - 1; i-- > 0;) {
      depth[i] = depth[parent[i]] + 1;
      if (i < leaves) deepest = std::max(deepest, depth[i]);
    }
    if (deepest <= limit) {
      for (size_t i = 0; i < leaves; ++i) lengths[used[i]] = static_cast<uint8_t>(depth[i]);
      return lengths;
    }
    // Halving evens out the counts and so flattens the tree; the floor of 1 keeps a used symbol
    // coded. At the latest when all counts are 1, the depth is 9 at most for 286 symbols and 5 for
    // the 19 code-length symbols, within the limits of 15 and 7, so the loop ends.
    for (uint32_t& c : counts)
      if (c > 0) c = std::max<uint32_t>(1, c / 2);
  }
}

// Canonical codes for the lengths, as the format assigns them.
std::vector<uint16_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  std::array<uint16_t, kMaxCodeLength + 2> count{}, next{};
  for (const uint8_t l : lengths)
    if (l > 0) ++count[l];
  uint16_t code = 0;
  for (int bits = 1; bits <= kMaxCodeLength; ++bits) {
    // The first code of each length follows from how many shorter ones there are. Lengths 2, 1, 3,
    // 3 give the first codes 0, 2 and 6 for one, two and three bits, hence the codes 10, 0, 110
    // and 111.
    code = static_cast<uint16_t>((code + count[bits - 1]) << 1);
    next[bits] = code;
  }
  std::vector<uint16_t> codes(lengths.size(), 0);
  for (size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i] > 0) codes[i] = next[lengths[i]]++;
  return codes;
}

// One literal (distance 0) or one match.
struct Token {
  uint16_t length_or_literal;
  uint16_t distance;
};

// Finds the last base not above length, as an index into the tables; the symbol sent is 257 more.
// Length 100 gives index 22 (base 99), symbol 279, and an extra value of 1 in 4 bits.
int length_code_of(size_t length) {
  int c = 0;
  while (c + 1 < 29 && kLengthBase[c + 1] <= length) ++c;
  return c;
}

int distance_code(size_t distance) {
  int c = 0;
  while (c + 1 < 30 && kDistanceBase[c + 1] <= distance) ++c;
  return c;
}

// Saves searching the base tables for each token. Above distance 512 every code's range starts one
// past a multiple of 128 and ends on one, so 128 neighbours can share an entry: 600 gives (600 -
// 1) >> 7 = 4, filled from distance 513, which is code 18.
struct LengthTables {
  std::array<uint8_t, kMaxMatch + 1> length{};
  std::array<uint8_t, 512> small_distance_code{};  // distances 1 to 512; beyond, by 128ths
  std::array<uint8_t, 256> large_distance_code{};
  LengthTables() {
    for (size_t l = kMinMatch; l <= kMaxMatch; ++l) length[l] = static_cast<uint8_t>(length_code_of(l));
    for (size_t d = 1; d <= 512; ++d) small_distance_code[d - 1] = static_cast<uint8_t>(distance_code(d));
    // Entries 0 to 3 stay zero, as such small distances are looked up in the other table. The
    // largest distance used, 32,767, falls in entry 255.
    for (size_t i = 4; i < 256; ++i) large_distance_code[i] = static_cast<uint8_t>(distance_code((i << 7) + 1));
  }
  int distance(size_t d) const {
    return d <= 512 ? small_distance_code[d - 1] : large_distance_code[(d - 1) >> 7];
  }
};

// The block's tokens in the format's dynamic form, or stored when shorter.
void write_block(BitWriter& bits, std::vector<uint8_t>& out, const std::vector<Token>& tokens,
                 std::span<const uint8_t> raw, bool last, const LengthTables& tables) {
  std::vector<uint32_t> literal_counts(kLiteralCodes, 0), distance_counts(kDistanceCodes, 0);
  for (const Token& t : tokens) {
    if (t.distance == 0) {
      ++literal_counts[t.length_or_literal];
    } else {
      ++literal_counts[257 + tables.length[t.length_or_literal]];
      ++distance_counts[tables.distance(t.distance)];
    }
  }
  // Symbol 256 ends the block. It is not among the tokens but is sent once, so it needs a code.
  literal_counts[256] = 1;
  // The header describes at least one distance code, so a block of literals alone gives code 0 a
  // count.
  if (std::accumulate(distance_counts.begin(), distance_counts.end(), 0u) == 0) distance_counts[0] = 1;
  const std::vector<uint8_t> lit_lengths = code_lengths(literal_counts, kMaxCodeLength);
  const std::vector<uint8_t> dist_lengths = code_lengths(distance_counts, kMaxCodeLength);
  // Unused codes at the end are left off, down to the format's minimum of 257 literal and length
  // codes and 1 distance code.
  int hlit = kLiteralCodes, hdist = kDistanceCodes;
  while (hlit > 257 && lit_lengths[hlit - 1] == 0) --hlit;
  while (hdist > 1 && dist_lengths[hdist - 1] == 0) --hdist;

  // The two length lists as one run-length coded sequence (16: repeat the
  // last, 17 and 18: runs of zeros).
  std::vector<uint8_t> all(lit_lengths.begin(), lit_lengths.begin() + hlit);
  all.insert(all.end(), dist_lengths.begin(), dist_lengths.begin() + hdist);
  struct Rle {
    uint8_t symbol, extra;
  };
  std::vector<Rle> rle;
  // A run may cross from the first list into the second, since the decoder reads them as one
  // sequence. 140 zeros become one 18 for 138 of them and two plain zeros; eight 5s become a 5, a
  // 16 for six more and a last 5.
  for (size_t i = 0; i < all.size();) {
    size_t run = 1;
    while (i + run < all.size() && all[i + run] == all[i]) ++run;
    const uint8_t v = all[i];
    size_t left = run;
    if (v == 0) {
      while (left >= 11) {
        const size_t n = std::min<size_t>(left, 138);
        rle.push_back({18, static_cast<uint8_t>(n - 11)});
        left -= n;
      }
      if (left >= 3) {
        rle.push_back({17, static_cast<uint8_t>(left - 3)});
        left = 0;
      }
    } else {
      // Symbol 16 repeats the length before it, so the first of a run has to be sent plainly.
      rle.push_back({v, 0});
      --left;
      while (left >= 3) {
        const size_t n = std::min<size_t>(left, 6);
        rle.push_back({16, static_cast<uint8_t>(n - 3)});
        left -= n;
      }
    }
    for (; left > 0; --left) rle.push_back({v, 0});
    i += run;
  }
  std::vector<uint32_t> cl_counts(19, 0);
  for (const Rle& r : rle) ++cl_counts[r.symbol];
  // Each of these lengths is sent in 3 bits, hence the limit of 7.
  const std::vector<uint8_t> cl_lengths = code_lengths(cl_counts, 7);
  int hclen = 19;
  while (hclen > 4 && cl_lengths[kCodeLengthOrder[hclen - 1]] == 0) --hclen;

  uint64_t dynamic_bits = 3 + 5 + 5 + 4 + 3 * static_cast<uint64_t>(hclen);
  for (const Rle& r : rle) dynamic_bits += cl_lengths[r.symbol] + (r.symbol == 16 ? 2 : r.symbol == 17 ? 3 : r.symbol == 18 ? 7 : 0);
  for (size_t s = 0; s < literal_counts.size(); ++s) dynamic_bits += uint64_t{literal_counts[s]} * lit_lengths[s];
  for (size_t s = 0; s < distance_counts.size(); ++s) dynamic_bits += uint64_t{distance_counts[s]} * dist_lengths[s];
  for (const Token& t : tokens)
    if (t.distance != 0)
      dynamic_bits += kLengthExtra[tables.length[t.length_or_literal]] + kDistanceExtra[tables.distance(t.distance)];
  // An estimate that only serves the choice below: 3 header bits, up to 7 of padding, then the
  // bytes themselves and 4 bytes of length fields per piece.
  const uint64_t stored_bits = 3 + 7 + 8 * (raw.size() + 4 * (raw.size() / 65535 + 1));

  if (stored_bits < dynamic_bits) {
    // The length field has 16 bits, so 100,000 bytes go out as pieces of 65,535 and 34,465.
    // Testing for at == 0 lets an empty block write one piece of no bytes. Only the last piece of
    // the last block carries the final bit.
    for (size_t at = 0; at < raw.size() || at == 0;) {
      const size_t n = std::min<size_t>(65535, raw.size() - at);
      const bool final_piece = last && at + n == raw.size();
      bits.put(final_piece ? 1 : 0, 1);
      bits.put(0, 2);
      bits.align();
      bits.put(static_cast<uint32_t>(n), 16);
      bits.put(static_cast<uint32_t>(~n & 0xFFFF), 16);
      // Goes straight into out, which must be the vector behind bits. The order holds because
      // align and two 16-bit fields leave no bits pending in the writer.
      out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
      if (at == raw.size()) break;
    }
    return;
  }

  bits.put(last ? 1 : 0, 1);
  bits.put(2, 2);
  bits.put(static_cast<uint32_t>(hlit - 257), 5);
  bits.put(static_cast<uint32_t>(hdist - 1), 5);
  bits.put(static_cast<uint32_t>(hclen - 4), 4);
  for (int i = 0; i < hclen; ++i) bits.put(cl_lengths[kCodeLengthOrder[i]], 3);
  const std::vector<uint16_t> cl_codes = canonical_codes(cl_lengths);
  for (const Rle& r : rle) {
    bits.put_code(cl_codes[r.symbol], cl_lengths[r.symbol]);
    if (r.symbol == 16) bits.put(r.extra, 2);
    else if (r.symbol == 17) bits.put(r.extra, 3);
    else if (r.symbol == 18) bits.put(r.extra, 7);
  }
  const std::vector<uint16_t> lit_codes = canonical_codes(lit_lengths);
  const std::vector<uint16_t> dist_codes = canonical_codes(dist_lengths);
  for (const Token& t : tokens) {
    if (t.distance == 0) {
      bits.put_code(lit_codes[t.length_or_literal], lit_lengths[t.length_or_literal]);
      continue;
    }
    const int lc = tables.length[t.length_or_literal];
    bits.put_code(lit_codes[257 + lc], lit_lengths[257 + lc]);
    bits.put(t.length_or_literal - kLengthBase[lc], kLengthExtra[lc]);
    const int dc = tables.distance(t.distance);
    bits.put_code(dist_codes[dc], dist_lengths[dc]);
    bits.put(t.distance - kDistanceBase[dc], kDistanceExtra[dc]);
  }
  bits.put_code(lit_codes[256], lit_lengths[256]);
}

uint32_t hash3(const uint8_t* p) {
  const uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  // The product's top 15 bits pick one of the 32,768 heads. Different triples can collide, so a
  // candidate's bytes are still compared.
  return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

std::vector<uint8_t> deflate_raw(std::span<const uint8_t> input, std::span<const uint8_t> dictionary) {
  static_assert(kBlockSymbols <= UINT32_MAX);
  const LengthTables tables;
  if (dictionary.size() > kWindow - 1) dictionary = dictionary.last(kWindow - 1);
  std::vector<uint8_t> history(dictionary.begin(), dictionary.end());
  history.insert(history.end(), input.begin(), input.end());
  std::vector<uint8_t> out;
  out.reserve(input.size() / 2 + 64);
  BitWriter bits(out);
  constexpr int32_t kNone = -1;
  std::vector<int32_t> head(size_t{1} << kHashBits, kNone);
  std::vector<int32_t> chain(kWindow, kNone);  // the previous position with the same hash, by position mod window
  std::vector<Token> tokens;
  tokens.reserve(kBlockSymbols);
  const std::span<const uint8_t> all(history);
  const size_t n = all.size();
  const uint8_t* data = all.data();
  const auto insert = [&](size_t pos) {
    // The last two positions have no three bytes to hash.
    if (pos + kMinMatch > n) return;
    const uint32_t h = hash3(data + pos);
    chain[pos % kWindow] = head[h];
    head[h] = static_cast<int32_t>(pos);
  };
  // Positions are kept as int32: a page's article is far below 2 GiB.
  size_t pos = dictionary.size(), block_start = pos;
  // The dictionary enters the chains but makes no tokens, so matches can point into it while only
  // the input is coded.
  for (size_t i = 0; i < pos; ++i) insert(i);
  while (pos < n) {
    size_t best_length = 0, best_distance = 0;
    if (pos + kMinMatch <= n) {
      const size_t limit = std::min(kMaxMatch, n - pos);
      int32_t candidate = head[hash3(data + pos)];
      for (int tries = 0; candidate != kNone && tries < kChainLimit; ++tries) {
        const size_t c = static_cast<size_t>(candidate);
        if (pos - c > kWindow - 1 || c >= pos) break;
        // A longer match must also agree at offset best_length, so one comparison turns away a
        // candidate that cannot improve. The index is in range, because the loop ends once
        // best_length reaches limit.
        if (data[c + best_length] == data[pos + best_length] || best_length == 0) {
          // The match may run past pos into the bytes it stands for: in a run of one repeated
          // byte, distance 1 gives a length of up to 258.
          size_t l = 0;
          while (l < limit && data[c + l] == data[pos + l]) ++l;
          if (l > best_length) {
            best_length = l;
            best_distance = pos - c;
            if (l == limit) break;
          }
        }
        // This slot still belongs to c: only c + 32,768 would reuse it, and that lies ahead of
        // pos. Each step must lead further back, or the walk stops.
        const int32_t next = chain[c % kWindow];
        if (next != kNone && static_cast<size_t>(next) >= c) break;
        candidate = next;
      }
    }
    if (best_length >= kMinMatch) {
      tokens.push_back({static_cast<uint16_t>(best_length), static_cast<uint16_t>(best_distance)});
      // Every covered position is entered too, so that later matches can start inside this one.
      for (size_t i = 0; i < best_length; ++i) insert(pos + i);
      pos += best_length;
    } else {
      tokens.push_back({data[pos], 0});
      insert(pos);
      ++pos;
    }
    if (tokens.size() == kBlockSymbols) {
      // If the input ends exactly here, this is the final block and the call after the loop is
      // skipped. The raw span starts at block_start, which leaves the dictionary out.
      write_block(bits, out, tokens, all.subspan(block_start, pos - block_start), pos == n, tables);
      tokens.clear();
      block_start = pos;
    }
  }
  // Empty input still gets one block, since the stream needs one with the final bit set.
  if (!tokens.empty() || input.empty() || block_start < n)
    write_block(bits, out, tokens, all.subspan(block_start, n - block_start), true, tables);
  bits.align();
  return out;
}

}  // namespace quire
