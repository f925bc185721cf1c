// The request of one HTTP exchange: method, target, version, headers and body.
// Headers keep the order in which their names were first set. Used on one
// thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "transport/http/QvBodyStream.h"

class QvHttpRequestData {
 public:
  enum HeaderMode {
    kReplace,   // drop every earlier value; the first position is kept
    kCombine,   // append to an earlier value after ",", except the never-combined names
    kIfAbsent,  // only when the name is not present yet
  };
  using Header = std::pair<std::string, std::string>;

  std::string method = "GET";
  std::string target = "/";  // path, or the absolute URL through a proxy
  int version = 11;          // 10 or 11
  std::unique_ptr<QvBodyStream> body;

  // Names compare without regard to case.
  void SetHeader(const std::string& name, const std::string& value, HeaderMode mode);
  bool HasHeader(const std::string& name) const;
  const std::string* FindHeader(const std::string& name) const;
  const std::vector<Header>& Headers() const { return headers_; }

  // The request line, the headers and the blank line, as written to the server.
  std::string SerializeHead() const;

 private:
  std::vector<Header>::iterator Find(const std::string& name);

  std::vector<Header> headers_;
};
