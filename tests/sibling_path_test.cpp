// Names beside OUTPUT (its temporary file): in OUTPUT's directory, joined with
// the system's own separator, and within the file system's limit on names
// whenever OUTPUT's own name is.
#include "driver/sibling_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "driver/decompressor.h"
#include "platform/file_system.h"
#include "tests/file_helpers.h"
#include "tests/tiny_case.h"
#include "tests/working_directory.h"

namespace quire {
namespace {

TEST(SiblingPath, ShortNamesGetTheSuffixBesideThem) {
#ifdef _WIN32
  const std::pair<const char*, const char*> cases[] = {
      {"doc", ".\\.doc.XXXXXX"},
      {"dir\\doc", "dir\\.doc.XXXXXX"},
      {"dir/doc", "dir\\.doc.XXXXXX"},
      {"C:\\doc", "C:\\.doc.XXXXXX"},
      // A link's target as the system gives it: no '/' is translated in such a path.
      {"\\\\?\\C:\\dir\\doc", "\\\\?\\C:\\dir\\.doc.XXXXXX"},
  };
#else
  const std::pair<const char*, const char*> cases[] = {
      {"doc", "./.doc.XXXXXX"}, {"dir/doc", "dir/.doc.XXXXXX"}, {"/doc", "/.doc.XXXXXX"}, {"/a/b/doc", "/a/b/.doc.XXXXXX"}};
#endif
  for (const auto& [path, sibling] : cases) EXPECT_EQ(sibling_path(path, ".XXXXXX"), sibling) << path;
}

using LongSiblingPath = InWorkingDirectory;

// Names as long as the file system takes, of one-byte and of two-byte UTF-8
// characters: each sibling fits, is cut between characters, is the same for
// the same name and differs for names that differ only at their end.
TEST_F(LongSiblingPath, SiblingsOfTheLongestNamesFitAndStayApart) {
  const size_t longest = platform::longest_name(".");
  ASSERT_GT(longest, 20u);
  if (longest > 4096) GTEST_SKIP() << "this file system sets no limit on names";
  for (const std::string character : {"d", "\xc3\xa9"}) {
    SCOPED_TRACE(character);
    std::string name;
    while (platform::name_length(name + character) <= longest) name += character;
    const std::string other = name.substr(0, name.size() - character.size()) + "x";
    const std::string whole = sibling_path(name, ".XXXXXX");
    const std::string sibling = base_name_of(whole);
    EXPECT_EQ(directory_of(whole), ".");
    EXPECT_LE(platform::name_length(sibling), longest);
    EXPECT_EQ(sibling.substr(sibling.size() - 7), ".XXXXXX");
    const std::string kept = sibling.substr(1, sibling.find('~') - 1);
    EXPECT_GT(kept.size(), name.size() / 2);
    EXPECT_EQ(kept.size() % character.size(), 0u) << "cut inside a character";
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0);
    EXPECT_EQ(sibling_path(name, ".XXXXXX"), whole);
    EXPECT_NE(sibling_path(other, ".XXXXXX"), whole);
#ifdef _WIN32
    // Under wine a name becomes the host's UTF-8, which a limit of 255 bytes may refuse.
    if (character.size() > 1) continue;
#endif
    std::ofstream(name) << "the longest name";
    std::ofstream(sibling) << "its sibling";
    EXPECT_EQ(slurp(sibling), "its sibling") << "the file system takes the sibling's name";
  }
}

// An OUTPUT of the longest name is restored as any other.
TEST_F(LongSiblingPath, OutputOfTheLongestNameIsRestored) {
  const TinyCase c = make_tiny_case();
  spit("archive", c.archive);
  const std::string output(std::min<size_t>(platform::longest_name("."), 4096), 'd');
  testing::internal::CaptureStderr();
  EXPECT_EQ(restore_archive(c.layout, "archive", output), kExitOk);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  EXPECT_EQ(slurp(output), c.document);
  EXPECT_EQ(files_in("."), (std::set<std::string>{"archive", output, "temp_ZEPO_dict1.dic"}));
}

}  // namespace
}  // namespace quire
