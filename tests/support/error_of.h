// The text of the error a call raises, for tests that compare error messages.
#pragma once

#include <exception>
#include <string>
#include <utility>

// What `call` throws as an E (or a type derived from it), as its what() text; `none` when it
// returns. Any other exception goes on to the test, which then fails on it.
template <class E = std::exception>
std::string ErrorOf(auto&& call, std::string none = "no error") {
  try {
    std::forward<decltype(call)>(call)();
  } catch (const E& e) {
    return e.what();
  }
  return none;
}
