// The result file's room is claimed up front, but what ends up in place has
// exactly the committed bytes.
#include "driver/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/file_helpers.h"
#include "tests/status_assertions.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

TEST(OutputFile, CommitLeavesExactlyTheBytesWhateverWasReserved) {
  // The process id keeps test processes running at once apart; the removal below clears what an
  // earlier process with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("quire_output_" + std::to_string(platform::process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "document";
  const std::vector<uint8_t> bytes = {'a', 'b', 'c'};
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "replacing a longer file" : "a new file");
    // The unnamed stream closes at the end of this statement, so the long text is written before
    // output opens the same path.
    if (existing) std::ofstream(path) << "a longer document that was there before";
    OutputFile output;
    ASSERT_TRUE(is_ok(output.open(path.string())));
    ASSERT_TRUE(is_ok(output.reserve(1 << 20)));
    // The temporary file is 1 MiB at this point, so commit has to cut it to three bytes.
    EXPECT_EQ(fs::file_size(output.temporary_path()), 1u << 20);
    ASSERT_TRUE(is_ok(output.commit(bytes)));
    EXPECT_EQ(slurp(path), "abc");
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"document"}));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quire
