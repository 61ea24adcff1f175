#pragma once
// The error object of the class library: a fixed message in the system's text.

#include "UnicodeString.h"

#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(UnicodeString message);
  const UnicodeString& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

 private:
  UnicodeString FMessage;
  std::string FUtf8;
};

// Raised by the file stream when a file cannot be opened or created.
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// Raised by streams when a read or write does not move every byte asked for.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// Raised by text-to-number conversions: "'%s' is not a valid integer value".
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};
