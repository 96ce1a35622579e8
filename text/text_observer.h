#pragma once
// What the text stages tell an observer about where each byte goes: the
// expander, which input bytes made a symbol and each byte it emitted; the
// restorer, each span it copied into the document. The stages take the
// observer as a template parameter, so with NullTextObserver they compile to
// the code they have without one.
#include <cstddef>
#include <cstdint>

namespace quire {

// What an input byte is to the expander: part of a word code, a byte that
// stands for itself, a capitalisation or spacing control, or the escape.
enum class InputKind : uint8_t { kWordCode, kLiteral, kControl, kEscape };

struct NullTextObserver {
  // The expander emitted one byte; its bytes come out in the order emitted.
  void byte_emitted() {}
  // The symbol whose bytes were just emitted took input[begin .. end - 1];
  // `kind` is its first byte's.
  void symbol_done(size_t /*begin*/, size_t /*end*/, InputKind /*kind*/) {}
  // The expander has emitted its last byte.
  void expansion_done() {}
  // The restorer copied expanded[from .. from + length - 1] to output[to ..].
  void span_copied(size_t /*from*/, size_t /*to*/, size_t /*length*/) {}
};

}  // namespace quire
