// TESSARY_TRY(target, expression): evaluate a std::expected-returning step; on failure
// return its error from the enclosing function, else move its value into `target`. Keeps
// the happy path of readers reading top to bottom.
//
//   TESSARY_TRY(user.id, object->requiredString("id_str"));
//
// A plain macro; no state.
#pragma once

#define TESSARY_TRY_CONCAT_INNER(a, b) a##b
#define TESSARY_TRY_CONCAT(a, b) TESSARY_TRY_CONCAT_INNER(a, b)
#define TESSARY_TRY(target, expression)                                                  \
  auto TESSARY_TRY_CONCAT(tessaryTry, __LINE__) = (expression);                          \
  if (!TESSARY_TRY_CONCAT(tessaryTry, __LINE__)) {                                       \
    return std::unexpected(std::move(TESSARY_TRY_CONCAT(tessaryTry, __LINE__).error())); \
  }                                                                                      \
  target = std::move(*TESSARY_TRY_CONCAT(tessaryTry, __LINE__))
