#pragma once
// Whether standard error is a terminal (on Windows a console), where a
// progress line may be drawn, and how wide it is.

namespace quire::platform {

bool standard_error_is_terminal();
// The columns of the terminal on standard error, or 0 where it does not tell.
int standard_error_width();

}  // namespace quire::platform
