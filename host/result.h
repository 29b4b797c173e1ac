#pragma once
// A value or one error: how every host operation reports failure. An error
// is its German text (what logs and tests read) and, where the host has one,
// its English form; without one the text serves both languages.
#include <string>
#include <utility>
#include <variant>

namespace lumora {

struct Error {
  std::string text;
  std::string en;  // empty: `text` in both languages
  const std::string& english() const { return en.empty() ? text : en; }
};

inline Error fail(std::string text) { return Error{std::move(text), {}}; }
inline Error fail(std::string text, std::string en) { return Error{std::move(text), std::move(en)}; }

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).text; }
  const Error& failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error e) : err_(std::move(e)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_.text; }
  const Error& failure() const { return err_; }

 private:
  Error err_;
  bool failed_ = false;
};

// The operating system's message for errno, as "text (os error N)".
std::string os_error_text(int err);

}  // namespace lumora
