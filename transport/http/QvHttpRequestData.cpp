/*
 * Keeps request headers as a plain ordered list and turns them, with method, target and version,
 * into the bytes of a request head. Lookups scan from the front and ignore case, so the first copy
 * of a name is the one FindHeader returns and SetHeader changes.
 */
#include "transport/http/QvHttpRequestData.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>
#include <sstream>

namespace http = boost::beast::http;

namespace {

// Repeating these has a meaning of its own, so they are never joined with a comma.
bool NeverCombined(const std::string& name) {
  for (const char* n : {"Set-Cookie", "Proxy-Authenticate", "WWW-Authenticate"}) {
    if (boost::beast::iequals(name, n)) return true;
  }
  return false;
}

}  // namespace

std::vector<QvHttpRequestData::Header>::iterator QvHttpRequestData::Find(const std::string& name) {
  for (auto it = headers_.begin(); it != headers_.end(); ++it) {
    if (boost::beast::iequals(it->first, name)) return it;
  }
  return headers_.end();
}

const std::string* QvHttpRequestData::FindHeader(const std::string& name) const {
  for (const auto& h : headers_) {
    if (boost::beast::iequals(h.first, name)) return &h.second;
  }
  return nullptr;
}

bool QvHttpRequestData::HasHeader(const std::string& name) const {
  return FindHeader(name) != nullptr;
}

void QvHttpRequestData::SetHeader(const std::string& name, const std::string& value, HeaderMode mode) {
  auto it = Find(name);
  // A name not yet present is appended in every mode, and a second Set-Cookie in kCombine mode
  // becomes an entry of its own.
  if (it == headers_.end() || (mode == kCombine && NeverCombined(name))) {
    headers_.emplace_back(name, value);
    return;
  }
  switch (mode) {
    case kIfAbsent:
      return;
    case kCombine:
      it->second += "," + value;
      return;
    case kReplace:
      it->second = value;
      // erase returns the entry after the removed one, so the loop steps on by itself only when it
      // keeps an entry.
      for (auto later = it + 1; later != headers_.end();) {
        later = boost::beast::iequals(later->first, name) ? headers_.erase(later) : later + 1;
      }
      return;
  }
}

std::string QvHttpRequestData::SerializeHead() const {
  http::request_header<> head;
  head.method_string(method);
  head.target(target);
  head.version(version);
  // insert rather than set, because set would drop the earlier copies of a repeated name.
  for (const auto& [name, value] : headers_) head.insert(name, value);
  std::ostringstream out;
  out << head;
  return out.str();
}
