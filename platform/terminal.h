#pragma once
// Whether standard error is a terminal (on Windows a console), where a
// progress line may be drawn.

namespace quire::platform {

bool standard_error_is_terminal();

}  // namespace quire::platform
