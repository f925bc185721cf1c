/*
 * Adapts Beast's push parser to a connection reader. Feed and FeedEnd hand the bytes, or the end
 * of the connection, to the base class, whose callbacks record status and headers and write the
 * body into the stream. An error raised in a callback stops the parser and comes back through
 * Classify as a State.
 */
#include "transport/http/QvHttpResponseParser.h"

#include <boost/beast/http/error.hpp>

namespace http = boost::beast::http;

namespace {

// Headers of answers in the wild (cookies above all) outgrow Beast's default.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;

}  // namespace

QvHttpResponseParser::QvHttpResponseParser(QvBodyStream* body, std::uint64_t bodyLimit) : body_(body) {
  header_limit(kHeaderLimit);
  // Always set: Boost 1.74 compares lengths with an empty limit as if it were below all.
  body_limit(bodyLimit);
  // Lets one put go on from the header into the body instead of stopping after the header.
  eager(true);
}

QvHttpResponseParser::State QvHttpResponseParser::Feed(const char* data, size_t size, size_t* used) {
  *used = 0;
  while (*used < size && !is_done()) {
    boost::system::error_code ec;
    size_t n = put(boost::asio::const_buffer(data + *used, size - *used), ec);
    *used += n;
    if (ec == http::error::need_more) break;
    if (ec) return Classify(ec);
    // Without this, a call that takes nothing and reports no error would be repeated forever.
    if (n == 0) break;
  }
  return is_done() ? kDone : kNeedMore;
}

QvHttpResponseParser::State QvHttpResponseParser::FeedEnd() {
  if (is_done()) return kDone;
  boost::system::error_code ec;
  put_eof(ec);
  if (ec) return Classify(ec);
  return is_done() ? kDone : kInvalid;
}

QvHttpResponseParser::State QvHttpResponseParser::Classify(const boost::system::error_code& ec) const {
  // Checked first, because a refused write stops the parser with body_limit, which would read as
  // kTooLarge below.
  if (bodyError_) return kBodyFailed;
  if (ec == http::error::partial_message) return kTruncated;
  if (ec == http::error::header_limit || ec == http::error::body_limit ||
      ec == http::error::buffer_overflow) {
    return kTooLarge;
  }
  return kInvalid;
}

void QvHttpResponseParser::on_response_impl(int code, boost::beast::string_view, int,
                                            boost::system::error_code&) {
  status_ = code;
}

void QvHttpResponseParser::on_field_impl(http::field, boost::beast::string_view name,
                                         boost::beast::string_view value, boost::system::error_code&) {
  // A multimap keeps equal names in order of arrival, so repeated headers keep their sequence.
  headers_.emplace(std::string(name), std::string(value));
}

void QvHttpResponseParser::on_body_init_impl(const boost::optional<std::uint64_t>& length,
                                             boost::system::error_code&) {
  if (length) body_->ReserveSize(*length);
}

std::size_t QvHttpResponseParser::on_body_impl(boost::beast::string_view body,
                                               boost::system::error_code& ec) {
  if (body_->Write(body.data(), body.size(), &bodyError_) != QvBodyStream::kSuccess) {
    ec = http::error::body_limit;  // any error stops the parser; bodyError_ tells what it was
    // A stream that fails without an error code still needs a nonzero value here, since Classify
    // tests bodyError_.
    if (!bodyError_) bodyError_ = EIO;
    return 0;
  }
  return body.size();
}

std::size_t QvHttpResponseParser::on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                                     boost::system::error_code& ec) {
  return on_body_impl(body, ec);
}
