// The exceptions that may end a run. The driver catches them at the end of a
// run and shows the class name and the message, as the calling program
// expects on the console. Two places catch one sooner, where it must not end
// the run: the driver, reading the time-out ahead of the arguments' check (which
// reports it), and
// the error file's description lookup, which skips a line of posnet_pl.lng
// whose code is no number.
#pragma once

#include <stdexcept>
#include <string>

namespace varkel {

class Exception : public std::runtime_error {
 public:
  Exception(const char* class_name, const std::string& message)
      : std::runtime_error(message), class_name_(class_name) {}
  const char* ClassName() const { return class_name_; }

 private:
  const char* class_name_;
};

// A text that is not a 32-bit signed integer.
class EConvertError : public Exception {
 public:
  explicit EConvertError(const std::string& message) : Exception("EConvertError", message) {}
};

// A file that exists but cannot be opened for reading.
class EFOpenError : public Exception {
 public:
  explicit EFOpenError(const std::string& message) : Exception("EFOpenError", message) {}
};

// A file that cannot be created.
class EFCreateError : public Exception {
 public:
  explicit EFCreateError(const std::string& message) : Exception("EFCreateError", message) {}
};

// A read or write that failed half-way.
class EInOutError : public Exception {
 public:
  explicit EInOutError(const std::string& message) : Exception("EInOutError", message) {}
};

}  // namespace varkel
