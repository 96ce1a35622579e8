#pragma once
// The outcome of an operation that can fail: a code for callers that act on
// the kind of failure, and a message for the one caller that prints it (the
// program's entry point). Nothing below the entry points prints.
#include <cstdint>
#include <string>
#include <utility>

namespace quire {

enum class StatusCode : uint8_t {
  kOk,
  kUsage,      // a wrong command line
  kInvalid,    // data that breaks the layout it must have (decoded text, dictionary, sizes)
  kCorrupted,  // a word code names no word of the dictionary
  kTruncated,  // the archive ran out before both streams were decoded
  kIoError,    // a file could not be opened, read or written
};

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}

  static Status usage(std::string message) { return {StatusCode::kUsage, std::move(message)}; }
  static Status invalid(std::string message) { return {StatusCode::kInvalid, std::move(message)}; }
  static Status io_error(std::string message) { return {StatusCode::kIoError, std::move(message)}; }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

}  // namespace quire
