/*
 * Turns a text's key and arguments into what is shown: shownText looks the key up through gettext,
 * then interpolate fills the placeholders of the translated format. Verbatim texts skip both
 * steps. The text domain is bound on the first lookup of a non-empty key.
 */
#include "ui/localization.h"

#include "ui/asset_location.h"

#include <libintl.h>

#include <cctype>
#include <mutex>

#include "ui/view.h"

namespace tessary::ui {
namespace {

void bindTextDomainOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    bindtextdomain(kTextDomain, (assetsFolder() / "locale").c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
  });
}

}  // namespace

std::string localizedString(const std::string& key) {
  // gettext answers the catalogue header for the empty key.
  if (key.empty())
    return key;
  bindTextDomainOnce();
  // dgettext returns the key itself when it finds no translation, so the key doubles as the
  // fallback text.
  return dgettext(kTextDomain, key.c_str());
}

std::string interpolate(std::string_view format, const std::vector<std::string>& arguments) {
  std::string out;
  out.reserve(format.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (format[i + 1] == '@') {
      // A placeholder without an argument left stays visible as %@.
      if (next < arguments.size()) {
        out += arguments[next++];
        ++i;
      } else {
        out += '%';
      }
      continue;
    }
    // Positional form %N$@.
    std::size_t j = i + 1;
    std::size_t position = 0;
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) {
      position = position * 10 + static_cast<std::size_t>(format[j] - '0');
      ++j;
    }
    // Positions count from 1 and leave next untouched: with arguments a and b, %2$@ %1$@ gives b
    // a.
    if (j + 1 < format.size() && j > i + 1 && format[j] == '$' && format[j + 1] == '@' &&
        position >= 1 && position <= arguments.size()) {
      out += arguments[position - 1];
      i = j + 1;
      continue;
    }
    out += '%';
  }
  return out;
}

std::string TextNode::shownText() const {
  if (isVerbatim)
    return string;
  return interpolate(localizedString(string), arguments);
}

}  // namespace tessary::ui
