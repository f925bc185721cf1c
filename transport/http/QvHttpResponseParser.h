// Reads one HTTP/1.x answer from the bytes of a connection with Beast's parser:
// the status, the headers as received, and the body (Content-Length, chunked or
// up to the end of the connection) written into a body stream as it arrives.
// Used on one thread only.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "transport/http/QvBodyStream.h"

class QvHttpResponseParser : public boost::beast::http::basic_parser<false> {
 public:
  // What became of the bytes fed so far.
  enum State {
    kNeedMore,
    kDone,
    kInvalid,     // not HTTP
    kTruncated,   // the connection ended inside the answer
    kTooLarge,    // a header section or a body beyond its limit
    kBodyFailed,  // the body stream refused a write
  };

  // "body" receives the answer's body and must outlive the parser. An answer
  // whose body (announced or received) exceeds bodyLimit bytes stops as kTooLarge.
  explicit QvHttpResponseParser(QvBodyStream* body,
                                std::uint64_t bodyLimit = std::numeric_limits<std::uint64_t>::max());

  // Consumes bytes and tells how far the answer is; "used" is how many bytes
  // were taken. While more is needed, the bytes not taken must be offered again
  // with the next ones after them (a header is parsed only once it is whole).
  State Feed(const char* data, size_t size, size_t* used);
  // The connection ended: completes an answer that runs to the end.
  State FeedEnd();

  int Status() const { return status_; }
  std::multimap<std::string, std::string>& Headers() { return headers_; }
  int BodyError() const { return bodyError_; }
  // Whether the answer leaves the connection open for the next request.
  bool KeepAlive() const { return keep_alive(); }

 private:
  State Classify(const boost::system::error_code& ec) const;

  void on_request_impl(boost::beast::http::verb, boost::beast::string_view, boost::beast::string_view, int,
                       boost::system::error_code&) override {}
  void on_response_impl(int code, boost::beast::string_view, int, boost::system::error_code&) override;
  void on_field_impl(boost::beast::http::field, boost::beast::string_view name,
                     boost::beast::string_view value, boost::system::error_code&) override;
  void on_header_impl(boost::system::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::system::error_code&) override;
  std::size_t on_body_impl(boost::beast::string_view body, boost::system::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::system::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                 boost::system::error_code& ec) override;
  void on_finish_impl(boost::system::error_code&) override {}

  QvBodyStream* body_;
  int status_ = 0;
  int bodyError_ = 0;
  std::multimap<std::string, std::string> headers_;
};
