#pragma once
// What a run that could not have its memory tells the user: how much the
// model needs and what the system refused.
#include <new>
#include <string>

namespace quire {

// The model's memory at its peak through a restore, as measured, rounded up.
inline constexpr int kModelMemoryMiB = 930;

// "not enough memory: WORK needs about 930 MiB (a block of N MiB could not be had)".
std::string memory_shortage(const std::string& work, const std::bad_alloc& refused);

}  // namespace quire
