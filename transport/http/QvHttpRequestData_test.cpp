/*
 * Checks how the header modes change a request's list and what bytes its head serializes to. The
 * first two tests compare whole lists, so a wrong position, spelling or extra copy fails them just
 * as a wrong value does.
 */
#include "transport/http/QvHttpRequestData.h"

#include <gtest/gtest.h>

namespace {

TEST(QvHttpRequestData, CombinesReplacesAndKeepsOrder) {
  QvHttpRequestData request;
  request.SetHeader("Accept", "a/b", QvHttpRequestData::kCombine);
  request.SetHeader("Cookie", "x=1", QvHttpRequestData::kCombine);
  request.SetHeader("Host", "wrong:99", QvHttpRequestData::kCombine);
  request.SetHeader("cookie", "y=2", QvHttpRequestData::kCombine);
  request.SetHeader("Set-Cookie", "s=1", QvHttpRequestData::kCombine);
  request.SetHeader("set-cookie", "s=2", QvHttpRequestData::kCombine);
  request.SetHeader("WWW-Authenticate", "A", QvHttpRequestData::kCombine);
  request.SetHeader("www-authenticate", "B", QvHttpRequestData::kCombine);
  // Replaces the value in place: the entry stays third and keeps the spelling Host from the first
  // call, although this one says HOST.
  request.SetHeader("HOST", "h", QvHttpRequestData::kReplace);
  request.SetHeader("Content-Length", "0", QvHttpRequestData::kIfAbsent);
  request.SetHeader("content-length", "5", QvHttpRequestData::kIfAbsent);
  // Joins the very first entry as a/b,c/d, although seven others were added after it.
  request.SetHeader("Accept", "c/d", QvHttpRequestData::kCombine);

  std::vector<QvHttpRequestData::Header> expected = {
      {"Accept", "a/b,c/d"},     {"Cookie", "x=1,y=2"},   {"Host", "h"},
      {"Set-Cookie", "s=1"},     {"set-cookie", "s=2"},   {"WWW-Authenticate", "A"},
      {"www-authenticate", "B"}, {"Content-Length", "0"},
  };
  EXPECT_EQ(request.Headers(), expected);
}

TEST(QvHttpRequestData, ReplaceDropsEveryOtherCopy) {
  QvHttpRequestData request;
  request.SetHeader("Set-Cookie", "1", QvHttpRequestData::kCombine);
  request.SetHeader("X", "x", QvHttpRequestData::kCombine);
  request.SetHeader("Set-Cookie", "2", QvHttpRequestData::kCombine);
  // The first Set-Cookie takes the value 3 and the copy after X is erased, which leaves two
  // entries of three.
  request.SetHeader("set-cookie", "3", QvHttpRequestData::kReplace);
  std::vector<QvHttpRequestData::Header> expected = {{"Set-Cookie", "3"}, {"X", "x"}};
  EXPECT_EQ(request.Headers(), expected);
}

TEST(QvHttpRequestData, HeadIsAnHttpRequestLineAndFields) {
  QvHttpRequestData request;
  request.method = "POST";
  // An absolute target must reach the request line unchanged.
  request.target = "http://h:81/p?q=1";
  request.version = 10;
  request.SetHeader("Host", "h", QvHttpRequestData::kReplace);
  request.SetHeader("Content-Length", "3", QvHttpRequestData::kReplace);
  EXPECT_EQ(request.SerializeHead(),
            "POST http://h:81/p?q=1 HTTP/1.0\r\nHost: h\r\nContent-Length: 3\r\n\r\n");
}

}  // namespace
