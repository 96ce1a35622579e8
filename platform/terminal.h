#pragma once
// Whether standard error is a terminal (on Windows a console), where a
// progress line may be drawn, how wide it is, and whether it takes the
// escape that erases to the end of the line.

namespace quire::platform {

bool standard_error_is_terminal();
// The columns of the terminal on standard error, or 0 where it does not tell.
int standard_error_width();
// Whether the terminal on standard error erases the rest of a line on
// "ESC [ K" (a Windows console is asked to, where it can).
bool standard_error_erases_lines();

}  // namespace quire::platform
