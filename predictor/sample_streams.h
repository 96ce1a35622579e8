#pragma once
// Synthetic streams shaped like the two coded streams, for round trips in the
// tests and the benchmark: dictionary material for the first stream and
// word-coded article text for the second. Deterministic for a seed.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quire {

inline std::vector<uint8_t> random_stream(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (uint8_t& c : out) c = static_cast<uint8_t>(rng());
  return out;
}

inline std::string random_word(std::mt19937& rng) {
  std::string w;
  const int length = 2 + static_cast<int>(rng() % 9);
  for (int i = 0; i < length; ++i) w += static_cast<char>('a' + rng() % 26);
  return w;
}

// Byte 0, a head of text, a long list of words one per CR LF line, a tail.
inline std::vector<uint8_t> dictionary_material(size_t words, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(1, '\0');
  for (int i = 0; i < 200; ++i) s += random_word(rng) + (i % 12 == 11 ? "\r\n" : " ");
  for (size_t i = 0; i < words; ++i) s += random_word(rng) + "\r\n";
  for (int i = 0; i < 150; ++i) {
    s += i % 3 ? 'x' : '=';
    s += random_word(rng) + "\r\n";
  }
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Text as the word coder writes it: word codes of one to three bytes, the
// control bytes that mark capitals and escapes, spaces, punctuation, newlines.
inline std::vector<uint8_t> word_coded_text(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<uint8_t>> vocabulary;
  for (int k = 0; k < 3000; ++k) {
    const uint8_t last = static_cast<uint8_t>(0x80 + rng() % 0x50);
    if (k < 80) {
      vocabulary.push_back({last});
    } else if (k < 1500) {
      vocabulary.push_back({static_cast<uint8_t>(0xD0 + rng() % 0x20), last});
    } else {
      vocabulary.push_back({static_cast<uint8_t>(0xF0 + rng() % 16),
                            static_cast<uint8_t>(0xD0 + rng() % 0x20), last});
    }
  }
  const uint8_t controls[] = {4, 6, 7, 12, 64};
  std::vector<uint8_t> out;
  int words_in_line = 0;
  while (out.size() < n) {
    const uint32_t r = rng() % 100;
    if (r < 8) out.push_back(controls[rng() % 5]);
    // Zipf-like: small indices far more often.
    const double u = (rng() % 10000) / 10000.0;
    const auto& word = vocabulary[static_cast<size_t>(vocabulary.size() * u * u * u)];
    out.insert(out.end(), word.begin(), word.end());
    if (r >= 95) out.push_back(static_cast<uint8_t>(",.;:()"[rng() % 6]));
    if (++words_in_line > 8 + static_cast<int>(rng() % 20)) {
      out.push_back('\n');
      if (rng() % 4 == 0) out.insert(out.end(), {'[', '['});
      words_in_line = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(n);
  return out;
}

}  // namespace quire
