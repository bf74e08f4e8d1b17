// One Twitter list owned by the signed-in account, read from the owned-lists reply or the
// cache form and then shared immutably (ListPtr).
//
//   Decoded<ListPtr> list = readList(element, ReadContext::apiReply());
//
// Immutable once read; shared across threads freely.
#pragma once

#include <memory>
#include <string>

#include "base/clock.h"
#include "base/json_writer.h"
#include "model/json_reader.h"
#include "model/user.h"

namespace tessary {

struct List {
  std::string id;
  std::string slug;
  double subscriberCount = 0;
  User user;
  std::string mode;
  bool following = false;
  std::string fullName;
  std::string name;
  double memberCount = 0;
  TimePoint createdAt;
  std::string uri;

  bool operator==(const List&) const = default;
};

using ListPtr = std::shared_ptr<const List>;

// A list object, from text, a tree or a forward pass (JsonInput).
Decoded<ListPtr> readList(JsonInput input, const ReadContext& context);
Encoded writeList(JsonWriter& writer, const List& list);

}  // namespace tessary
