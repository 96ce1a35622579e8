#pragma once
// Runs the built quire-lab in a scratch folder of its own, with stdout and
// stderr kept in out.txt and err.txt there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace quire {

class LabRun : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("quire_lab_" + std::to_string(platform::process_id()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Returns the exit code of quire-lab run with `args`, words apart by spaces;
  // stdout goes to `output` (out.txt unless given).
  int lab(const std::string& args, const std::string& output = "out.txt") {
    std::vector<std::string> argv = {QUIRE_BINARY_DIR "/quire-lab"};
    std::istringstream words(args);
    for (std::string word; words >> word;) argv.push_back(word);
    return platform::run(argv, {dir_.string(), platform::Redirect::file(output), platform::Redirect::file("err.txt")});
  }
  std::string slurp(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_;
};

}  // namespace quire
