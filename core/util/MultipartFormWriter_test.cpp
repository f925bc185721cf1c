/*
 * Checks the multipart writer in three ways: exact bytes, a whole body read back by Python's email
 * parser, and calls that must fail. The fixture gives each test a fresh directory and an in-memory
 * stream, so the output can be searched as a string. Expected digests come from openssl and from
 * Python's hashlib, so the writer's own MD5 code is not its reference. The stream failure test
 * stands outside the fixture because it needs a stream that refuses writes.
 */
#include "core/util/MultipartFormWriter.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace {

// Put on the Python command line without quoting, so it must stay free of shell characters.
const std::string kBoundary = "simpleboundaryradnuobelpmis";

// Parses a body with Python's email parser and lists each part's headers,
// payload length and payload MD5 (Base64), and the parser's defects.
const char kParseBody[] = R"(
import base64, email, email.policy, hashlib, json, sys
body = sys.stdin.buffer.read()
head = b'Content-Type: multipart/form-data; boundary=' + sys.argv[1].encode() + b'\r\n\r\n'
message = email.message_from_bytes(head + body, policy=email.policy.compat32)
parts = []
for part in message.get_payload():
    payload = part.get_payload(decode=True)
    parts.append({
        'name': part.get_param('name', header='content-disposition'),
        'filename': part.get_param('filename', header='content-disposition'),
        'length': part['Content-Length'], 'md5': part['Content-MD5'], 'type': part['Content-Type'],
        'payload_length': len(payload),
        'payload_md5': base64.b64encode(hashlib.md5(payload).digest()).decode(),
        'defects': len(part.defects)})
print(json.dumps({'parts': parts, 'defects': len(message.defects)}))
)";

// The body goes in on standard input, and the script puts a Content-Type header with the boundary
// in front, without which the parser could not split the parts. EXPECT does not leave the
// function, so after a failure the caller still gets a value, null if nothing was parsed.
Json::Value ParseWithPython(const std::string& body) {
  const auto python = qvtest::RunTool(
      std::string(qvtest::kPython) + " -c " + qvtest::ShellQuote(kParseBody) + " " + kBoundary, body);
  Json::Value parsed;
  EXPECT_EQ(python.status, 0);
  EXPECT_TRUE(Json::Reader().parse(python.output, parsed)) << python.output;
  return parsed;
}

std::string WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the writer under test finds the
  // complete file.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The length is also the seed, so equal lengths give equal bytes.
std::string RandomBytes(size_t length) {
  std::mt19937 random(static_cast<unsigned>(length));
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

// With -w0 base64 neither wraps its output nor ends it with a newline, so the text can be compared
// directly.
std::string OpensslMd5(const std::string& bytes) {
  return qvtest::RunTool("openssl dgst -md5 -binary | base64 -w0", bytes).output;
}

// writer_ keeps a pointer to out_, so out_ is declared first and is destroyed after it.
class MultipartFormWriterTest : public testing::Test {
 protected:
  std::string dir_ = qvtest::MakeTempDir("multipart");
  std::ostringstream out_;
  MultipartFormWriter writer_{&out_};
};

TEST_F(MultipartFormWriterTest, RequestPartBytes) {
  EXPECT_TRUE(writer_.WriteRequestPart("0123456789", kBoundary));
  // The length 10 counts the payload alone. No line break follows the payload, since the next
  // delimiter brings its own CR LF.
  EXPECT_EQ(out_.str(), "\r\n--" + kBoundary +
                            "\r\nContent-Disposition: form-data; name=\"request\"\r\n"
                            "Content-Length: 10\r\nContent-Type: application/x-protobuf\r\n\r\n0123456789");
}

// A whole body as the resource manager builds it, read back by Python.
TEST_F(MultipartFormWriterTest, BodyParsesWithPythonEmail) {
  // The rows cover a payload of 3145735 bytes (48 full read pieces and 7 bytes), an upper-case
  // extension, an unknown extension with line breaks in the payload, a name with a quote and a
  // line break, and an empty file.
  struct FilePart {
    std::string name, part_name, bytes;
    std::string file_name, type;  // as the parser should see them
  } files[] = {
      {"photo.PNG", "file", RandomBytes(3 * 1024 * 1024 + 7), "photo.PNG", "image/png"},
      {"notes.unknownext", "file", "line one\r\nline two\n\r", "notes.unknownext", ""},
      {"we\"ird\r\nname.pdf", "file", RandomBytes(10), "we%22ird%0D%0Aname.pdf", "application/pdf"},
      {"empty.txt", "attachment", "", "empty.txt", "text/plain"},
  };
  const std::string request = RandomBytes(300);
  ASSERT_TRUE(writer_.WriteRequestPart(request, kBoundary));
  for (const FilePart& f : files) {
    // Linux accepts quotes and line breaks in file names, so the third row is a real file on disk.
    const std::string path = WriteFile(dir_ + "/" + f.name, f.bytes);
    std::string md5 = "unset";
    ASSERT_TRUE(writer_.WriteFilePart(path, "", kBoundary, f.part_name, md5)) << f.name;
    EXPECT_EQ(md5, OpensslMd5(f.bytes)) << f.name;
  }
  writer_.WriteEnd(kBoundary);

  const Json::Value parsed = ParseWithPython(out_.str());
  EXPECT_EQ(parsed["defects"].asInt(), 0);
  const Json::Value& parts = parsed["parts"];
  // One request part and four file parts.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0]["name"].asString(), "request");
  EXPECT_EQ(parts[0]["type"].asString(), "application/x-protobuf");
  EXPECT_EQ(parts[0]["payload_md5"].asString(), OpensslMd5(request));
  for (Json::ArrayIndex i = 0; i < parts.size(); ++i) {
    const Json::Value& part = parts[i];
    EXPECT_EQ(part["defects"].asInt(), 0) << i;
    // The announced length is compared with what the parser cut out between the delimiters, so a
    // stray byte on either side of the payload would show.
    EXPECT_EQ(part["length"].asString(), std::to_string(part["payload_length"].asUInt64())) << i;
    // The request has no row in the table, so parts[i] belongs to files[i - 1].
    if (i == 0) continue;
    const FilePart& f = files[i - 1];
    EXPECT_EQ(part["name"].asString(), f.part_name);
    EXPECT_EQ(part["filename"].asString(), f.file_name);
    EXPECT_EQ(part["payload_length"].asUInt64(), f.bytes.size());
    // The first check compares the announced MD5 with openssl's, the second with the bytes that
    // came back out of the body.
    EXPECT_EQ(part["md5"].asString(), OpensslMd5(f.bytes)) << f.name;
    EXPECT_EQ(part["payload_md5"].asString(), part["md5"].asString()) << f.name;
  }
  // The unknown extension leaves an empty media type after the blank.
  EXPECT_NE(out_.str().find("\r\nContent-Type: \r\n\r\nline one"), std::string::npos);
  // Three parts and the closing delimiter.
  size_t delimiters = 0;
  for (size_t at = out_.str().find("\r\n--" + kBoundary); at != std::string::npos;
       at = out_.str().find("\r\n--" + kBoundary, at + 1)) {
    ++delimiters;
  }
  // One for the request, four for the files and one at the end: the closing delimiter begins with
  // the same text and is counted too.
  EXPECT_EQ(delimiters, 6u);
  EXPECT_TRUE(out_.str().ends_with("\r\n--" + kBoundary + "--\r\n"));
}

// The name must reach the writer without a slash, so the test changes into the directory for the
// call.
TEST_F(MultipartFormWriterTest, PathWithoutSlashTakesTypeFromPartName) {
  WriteFile(dir_ + "/upload", "abc");
  char previous[4096];
  ASSERT_TRUE(getcwd(previous, sizeof(previous)));
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::string md5;
  // The result is kept and asserted only after the old directory is restored; otherwise a failed
  // write would leave later tests running in dir_.
  const bool written = writer_.WriteFilePart("upload", "", kBoundary, "avatar.jpg", md5);
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_TRUE(written);
  // The file name is empty without a slash, and the type then comes from the "jpg" of the part
  // name.
  EXPECT_NE(out_.str().find("name=\"avatar.jpg\"; filename=\"\"\r\n"), std::string::npos);
  EXPECT_NE(out_.str().find("\r\nContent-Type: image/jpeg\r\n"), std::string::npos);
  EXPECT_NE(out_.str().find("\r\nContent-Length: 3\r\n"), std::string::npos);
}

// Each case fails before the header is written, so neither md5 nor the stream may change.
TEST_F(MultipartFormWriterTest, RefusesWhatCannotBeRead) {
  const std::string file = WriteFile(dir_ + "/f.txt", "x");
  struct Case {
    std::string path, boundary;
  } cases[] = {
      {"", kBoundary},
      {file, ""},
      {dir_ + "/missing.txt", kBoundary},
      {dir_, kBoundary},  // opens, but cannot be read
  };
  for (const Case& c : cases) {
    std::string md5 = "unchanged";
    EXPECT_FALSE(writer_.WriteFilePart(c.path, "", c.boundary, "file", md5)) << c.path;
    EXPECT_EQ(md5, "unchanged") << c.path;
  }
  // The cases share one stream, so a single check at the end covers all of them.
  EXPECT_EQ(out_.str(), "");
}

TEST(MultipartFormWriterStreamTest, FailedStreamIsAnError) {
  std::ofstream closed;  // never opened: every write fails
  MultipartFormWriter writer(&closed);
  const std::string dir = qvtest::MakeTempDir("multipart-stream");
  const std::string file = WriteFile(dir + "/f.txt", "x");
  std::string md5 = "unchanged";
  EXPECT_FALSE(writer.WriteRequestPart("data", kBoundary));
  // The file itself is readable, so the first pass succeeds and the false comes from the stream.
  // md5 stays as it was because it is assigned after the last check.
  EXPECT_FALSE(writer.WriteFilePart(file, "", kBoundary, "file", md5));
  EXPECT_EQ(md5, "unchanged");
}

}  // namespace
