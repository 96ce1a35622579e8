#pragma once
// A fixture that runs each test in a fresh working directory of its own, as a
// run writes its dictionary file into the current directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process.h"

namespace quire {

class InWorkingDirectory : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("quire_run_" + std::to_string(platform::process_id()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_, old_dir_;
};

}  // namespace quire
