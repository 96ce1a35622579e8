#include "components/last_byte_map.h"

#include <algorithm>

namespace quire {

LastByteMap::LastByteMap(uint32_t size_bytes, int weight)
    : storage_((static_cast<size_t>(size_bytes / 4) + kProbeRun - 1) * sizeof(Element)),
      elements_(storage_.as<Element>()),
      element_mask_(size_bytes / 4 - 1),
      byte_weight_(weight) {
  current_ = find_element(0);
}

void LastByteMap::reset() {
  storage_.clear();
  current_ = find_element(0);
}

uint32_t LastByteMap::find_element(uint32_t h) {
  const uint32_t q = (h * 7u) & element_mask_;
  const uint16_t check = static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF));
  Element* run = elements_ + q;
  if (run[0].count == 0) {
    run[0].check = check;
    return q;
  }
  if (run[0].check == check) return q;
  for (int k = 1; k < kProbeRun; ++k) {
    if (run[k].count == 0) {
      run[k].check = check;
    } else if (run[k].check != check) {
      continue;
    }
    const Element found = run[k];
    std::copy_backward(run, run + k, run + k + 1);
    run[0] = found;
    return q;
  }
  // Run full of other contexts: of its last two elements the one with the
  // smaller count (on a tie the last) makes room for the new one at the front.
  const int d = run[6].count <= run[5].count ? 6 : 5;
  std::copy_backward(run, run + d, run + d + 1);
  run[0] = Element{check, 0, 0};
  return q;
}

void LastByteMap::update_context(uint32_t h, int byte1) {
  Element& e = elements_[current_];
  const uint8_t b = static_cast<uint8_t>(byte1);
  if (e.count == 0) {
    e.last_byte = b;
    e.count = 2;
  } else if (e.last_byte == b) {
    if (e.count < 254) e.count = static_cast<uint8_t>(e.count + 2);
  } else {
    e.last_byte = b;
    e.count = 1;
  }
  current_ = find_element(h);
}

}  // namespace quire
