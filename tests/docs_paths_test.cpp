// Every file the README, the manual pages and the pages of docs/ name is in
// the tree: a path under one of the project's folders (a `*` standing for any
// part of a name), a link target, or a file name in code quotes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = QUIRE_SOURCE_DIR;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The README, and docs/*.md and docs/*.1, whatever pages are added.
std::vector<fs::path> documents() {
  std::vector<fs::path> pages = {kRoot / "README.md"};
  for (const auto& e : fs::directory_iterator(kRoot / "docs")) {
    const std::string ext = e.path().extension().string();
    if (ext == ".md" || ext == ".1") pages.push_back(e.path());
  }
  return pages;
}

// Every tracked-looking file of the tree by its path from the root.
std::vector<std::string> tree_files() {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(kRoot); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.')) {
      it.disable_recursion_pending();
      continue;
    }
    files.push_back(fs::relative(it->path(), kRoot).generic_string());
  }
  return files;
}

// Whether `pattern` ('*' any run of characters but '/') matches `text` whole.
bool matches(const std::string& pattern, const std::string& text) {
  std::string re;
  for (const char c : pattern) {
    if (c == '*') re += "[^/]*";
    else if (std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-') re += c;
    else re += std::string("\\") + c;
  }
  return std::regex_match(text, std::regex(re));
}

// Paths under the project's folders, from the root.
std::set<std::string> named_paths(const std::string& text) {
  static const std::regex under_folder(
      R"((?:^|[\s`(\[|])((?:bench|coding|components|dictionary|docs|driver|format|platform|predictor|scripts|tests|text|tools)/[A-Za-z0-9_.*/-]*))");
  std::set<std::string> paths;
  for (std::sregex_iterator it(text.begin(), text.end(), under_folder), end; it != end; ++it) {
    std::string path = (*it)[1].str();
    while (!path.empty() && (path.back() == '.' || path.back() == '/')) path.pop_back();
    paths.insert(path);
  }
  return paths;
}

// The targets of a page's relative links, from the page's folder.
std::set<std::string> linked_paths(const std::string& text, const fs::path& folder) {
  static const std::regex link(R"(\]\(([^)#\s:]+)[)#])");
  std::set<std::string> paths;
  for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it)
    paths.insert((folder / (*it)[1].str()).lexically_normal().generic_string());
  return paths;
}

// File names of the sources and scripts in code quotes: `name.cpp`, `name.*`.
std::set<std::string> named_files(const std::string& text) {
  std::set<std::string> names;
  static const std::regex quoted(R"(`([A-Za-z0-9_-]+\.(?:cpp|h|sh|cmake|md|svg|\*))`)");
  for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it) names.insert((*it)[1].str());
  return names;
}

TEST(DocsPaths, EveryNamedFileIsInTheTree) {
  const std::vector<std::string> files = tree_files();
  for (const fs::path& page : documents()) {
    // roff writes a "-" as "\-".
    const std::string text = std::regex_replace(slurp(page), std::regex(R"(\\-)"), "-");
    const std::string where = fs::relative(page, kRoot).generic_string();
    std::set<std::string> paths = named_paths(text);
    paths.merge(linked_paths(text, fs::path(where).parent_path()));
    for (const std::string& path : paths) {
      bool found = false;
      for (const std::string& f : files) found = found || matches(path, f);
      EXPECT_TRUE(found) << where << " names " << path << ", which is not in the tree";
    }
    for (const std::string& name : named_files(text)) {
      bool found = false;
      for (const std::string& f : files) found = found || matches(name, fs::path(f).filename().string());
      EXPECT_TRUE(found) << where << " names " << name << ", which no file of the tree is";
    }
  }
}

}  // namespace
