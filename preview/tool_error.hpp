// The one error type of the data tool's and the preview's commands.
#pragma once

#include <stdexcept>
#include <string>

namespace talvorin {

// A command that cannot do what was asked throws this with the message the user sees (one or
// more whole sentences saying what is wrong and what to do); the data tool turns it into that
// message on standard error and the exit status, in one place.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message, int status = 1)
      : std::runtime_error(message), status_(status) {}
  int status() const noexcept { return status_; }

 private:
  int status_;
};

}  // namespace talvorin
