#pragma once

#include <string>
#include <utility>
#include <variant>

namespace nn {

// Why an operation failed, in words fit for a log line or an error text.
struct Error {
  std::string message;  // what went wrong, never empty
};

// Success, or the error that prevented it.
class [[nodiscard]] Status {
 public:
  Status() = default;
  // A failure; an empty message still reads as a failure.
  Status(Error error) : message_(error.message.empty() ? "unspecified error" : std::move(error.message)) {}

  // True when the operation succeeded.
  bool ok() const { return message_.empty(); }
  explicit operator bool() const { return ok(); }
  // The failure's text; empty on success.
  const std::string& error() const { return message_; }

 private:
  std::string message_;
};

// A value, or the error that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  // True when the value is present.
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; calling these on a failure is a programming error (std::bad_variant_access).
  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The failure's text; empty when the value is present.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<Error>(state_).message;
  }

 private:
  std::variant<T, Error> state_;
};

}  // namespace nn
