#pragma once
// The end of a step that either succeeds or fails with a reason a person can read.
#include <string>
#include <utility>

namespace kv {

struct [[nodiscard]] Outcome {
  bool ok = true;
  std::string error;  // why, when !ok

  explicit operator bool() const { return ok; }
  static Outcome failure(std::string why) { return {false, std::move(why)}; }
};

}  // namespace kv
