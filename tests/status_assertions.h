#pragma once
// Status in assertions: EXPECT_TRUE(is_ok(...)) prints the failure's message.
#include <gtest/gtest.h>

#include "format/status.h"

namespace quire {

inline testing::AssertionResult is_ok(const Status& status) {
  if (status.ok()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "failed: " << status.message();
}

}  // namespace quire
