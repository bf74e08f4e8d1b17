// Why something failed, as one value that the API client, the service and the widget's
// provider hand up unchanged, so that the host can tell a refused sign-in from a network
// failure without reading text: the kind, the one-line message that diagnostics print, the key
// path of a reading failure and the HTTP status when a reply came.
//
//   std::expected<std::string, Error> reply = ...;
//   if (!reply && reply.error().credentialRefused()) showSignInHint();
//   lines.line(reply.error().message());
//
// A plain value; copy it freely between threads.
#pragma once

#include <string>
#include <string_view>

namespace tessary {

struct Error {
  enum class Kind {
    network,     // no reply: the address, the connection, the time limit, a reply too large
    httpStatus,  // the server answered with a failure status (401: the credential was refused)
    badReply,    // a success status whose body is not one JSON text
    reading,     // the text did not read as the records it should hold (keyPath names the key)
    file,        // a file could not be read or written
    signIn,      // no request was sent: nobody is signed in, or the credential is another service's
  };

  Kind kind = Kind::network;
  std::string text;     // one line, never a secret; what message() returns
  std::string keyPath;  // reading: the key at fault ("[0].user.id_str"); else empty
  int httpStatus = 0;   // the reply's status when one arrived, else 0

  // "Request failed: <cause>".
  static Error network(std::string_view cause);
  // "HTTP <status>", then ": <the API's message>" when there is one.
  static Error status(int httpStatus, std::string_view apiMessage);
  // "HTTP <status>: reply is not JSON: <why>".
  static Error notJson(int httpStatus, std::string_view why);
  // The reading failure's own line ("<path>: <reason>[: detail]").
  static Error reading(std::string keyPath, std::string text);
  static Error file(std::string text);
  // Why the credential may not be used; the text is the line printed for it.
  static Error signIn(std::string text);

  const std::string& message() const { return text; }
  // The server refused the credential the request was signed with: signing in again helps.
  bool credentialRefused() const { return kind == Kind::httpStatus && httpStatus == 401; }
  // The request itself failed (no reply, a failure status, or a body that is not JSON), as
  // opposed to a reply that arrived but did not read.
  bool requestFailed() const {
    return kind == Kind::network || kind == Kind::httpStatus || kind == Kind::badReply;
  }

  bool operator==(const Error&) const = default;

 private:
  static Error make(Kind kind, std::string text, std::string keyPath = {}, int httpStatus = 0);
};

// Outside text as one diagnostic line: control characters become spaces and at most 300
// bytes are kept.
std::string oneLine(std::string_view text);

}  // namespace tessary
