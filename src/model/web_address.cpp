#include "model/web_address.h"

#include <uriparser/Uri.h>

namespace tessary {

bool isValidWebAddress(std::string_view text) {
  if (text.empty())
    return false;
  UriUriA uri;
  const char* errorPosition = nullptr;
  const int status =
      uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition);
  if (status == URI_SUCCESS)
    uriFreeUriMembersA(&uri);
  return status == URI_SUCCESS;
}

}  // namespace tessary
