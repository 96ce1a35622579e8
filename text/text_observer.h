#pragma once
// What the text stages tell an observer about where each byte goes: the
// expander, which input bytes made a symbol and each byte it emitted; the
// restorer, each span it copied into the document. The stages take the
// observer as a template parameter, so with NullTextObserver they compile to
// the code they have without one.
#include <cstddef>

namespace quire {

struct NullTextObserver {
  // The expander emitted one byte; its bytes come out in the order emitted.
  void byte_emitted() {}
  // The symbol whose bytes were just emitted took input[begin .. end - 1].
  void symbol_done(size_t /*begin*/, size_t /*end*/) {}
  // The expander has emitted its last byte.
  void expansion_done() {}
  // The restorer copied expanded[from .. from + length - 1] to output[to ..].
  void span_copied(size_t /*from*/, size_t /*to*/, size_t /*length*/) {}
};

}  // namespace quire
