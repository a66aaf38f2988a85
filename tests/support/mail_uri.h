// Reads the e-mail text the programs hand out as a mail client does: a
// "mailto:?body=VALUE" URI whose VALUE may hold only the bytes the mailto grammar
// allows in a header value (unreserved, "!$'()*+,;:@" and %XX). A raw blank, "/",
// "?", "&", "#", "%" without two hex digits or any control or non-ASCII byte is an
// error, since mail clients differ in what they make of it.
#pragma once
#include <cstring>
#include <string>

namespace stage_test {

// The decoded body, or "" with `why` set.
inline std::string mail_body(const std::string& uri, std::string* why) {
  const std::string lead = "mailto:?body=";
  if (uri.compare(0, lead.size(), lead) != 0) {
    *why = "does not begin with " + lead;
    return "";
  }
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string body;
  for (size_t i = lead.size(); i < uri.size(); ++i) {
    const char c = uri[i];
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            std::strchr("-._~", c) != nullptr;
    if (c != '\0' && (unreserved || std::strchr("!$'()*+,;:@", c) != nullptr)) {
      body += c;
    } else if (c == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      body += char(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      *why = "byte " + std::to_string(i) + " (" + std::to_string(int(static_cast<unsigned char>(c))) +
             ") is not allowed in a mailto header value";
      return "";
    }
  }
  why->clear();
  return body;
}

}  // namespace stage_test
