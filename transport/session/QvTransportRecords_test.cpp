/*
 * Checks the conversion between UTF-8 strings and the fixed-width wchar_t fields of the transport
 * records, stored with QvSetRecordText and read back with QvRecordText. A parameterised round trip
 * also compares the stored bytes with iconv's, so that an error shared by both functions cannot
 * cancel itself out. The other tests cover cutting, clearing, a missing terminator and
 * credentials.
 */
#include "transport/api/QvTransportRecords.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <bit>
#include <cstring>
#include <string>

namespace {

// The UTF-32 bytes of UTF-8 text in host order, as the C library's iconv makes them.
std::string Utf32FromIconv(const std::string& utf8) {
  // The byte order is part of the encoding's name because plain UTF-32 can make iconv put a byte
  // order mark first.
  iconv_t cd = iconv_open(std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE", "UTF-8");
  EXPECT_NE(cd, iconv_t(-1));
  // n bytes of UTF-8 hold at most n characters, so 4n bytes suffice.
  std::string out(utf8.size() * 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* to = out.data();
  size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &to, &outLeft), size_t(-1));
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

class RecordText : public testing::TestWithParam<std::string> {};

TEST_P(RecordText, IsStoredAsUtf32AndReadBackWhole) {
  const std::string& text = GetParam();
  QV_TPHTTPCONFIG config{};
  QvSetRecordText(config.wszFilePath, text);
  const std::string expected = Utf32FromIconv(text);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(config.wszFilePath), expected.size()), expected);
  // "Über.pdf" is 9 bytes of UTF-8 but 8 characters, so expected has 32 bytes and the terminator
  // is at index 8.
  EXPECT_EQ(config.wszFilePath[expected.size() / 4], L'\0');
  EXPECT_EQ(QvRecordText(config.wszFilePath), text);
}

INSTANTIATE_TEST_SUITE_P(Texts, RecordText,
                         testing::Values("plain.txt",
                                         "\xC3\x9C"
                                         "ber.pdf",                        // "Über.pdf"
                                         "\xE4\xBC\x9A\xE8\xAD\xB0.docx",  // CJK
                                         "party \xF0\x9F\x8E\x89",         // beyond the basic plane
                                         ""));

TEST(RecordText, IsCutToTheFieldWidthByWholeCharacters) {
  QV_TPCONFERENCECONFIG config{};
  config.wszUrl[0] = L'X';  // the field after the selector must stay as it is

  std::string eAcute;
  for (int i = 0; i < 40; ++i) eAcute += "\xC3\xA9";
  QvSetRecordText(config.wszSelector, eAcute);
  // The field has 32 places, the last kept for the terminator: 31 of the 40 characters fit, and at
  // 2 bytes each 62 bytes come back.
  EXPECT_EQ(QvRecordText(config.wszSelector), eAcute.substr(0, 31 * 2));
  EXPECT_EQ(config.wszSelector[31], L'\0');
  EXPECT_EQ(config.wszUrl[0], L'X');

  // A character that does not fit is left out whole.
  const std::string fits(30, 'a');
  QvSetRecordText(config.wszSelector, fits + "\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89");
  EXPECT_EQ(QvRecordText(config.wszSelector), fits + "\xF0\x9F\x8E\x89");
}

TEST(RecordText, ShorterTextClearsWhatALongerOneLeft) {
  QV_TPCERTCONFIG cert{};
  QvSetRecordText(cert.wszCommonName, "server.example.org");
  QvSetRecordText(cert.wszCommonName, "ab");
  // The whole rest must be zero, not just index 2, or "ver.example.org" would stay behind the
  // terminator.
  for (size_t i = 2; i < std::size(cert.wszCommonName); ++i) ASSERT_EQ(cert.wszCommonName[i], L'\0') << i;
}

TEST(RecordText, AFieldWithoutTerminatorIsReadToItsEndOnly) {
  QV_TPCONFERENCECONFIG config{};
  std::fill(std::begin(config.wszSelector), std::end(config.wszSelector), L'k');
  config.wszUrl[0] = L'X';
  // Reading on past the 32 characters would pick up the X of the next field.
  EXPECT_EQ(QvRecordText(config.wszSelector), std::string(32, 'k'));
}

TEST(RecordText, ProxyCredentialsReachTheLibraryAsUtf8) {
  QV_TPNETWORKPROXY proxy{};
  QvSetRecordText(proxy.wszUserName, "J\xC3\xBCrgen");
  QvSetRecordText(proxy.wszPassword, "p\xC3\xA4ss \xE2\x82\xAC");
  EXPECT_EQ(QvRecordText(proxy.wszUserName), "J\xC3\xBCrgen");
  EXPECT_EQ(QvRecordText(proxy.wszPassword), "p\xC3\xA4ss \xE2\x82\xAC");
}

}  // namespace
