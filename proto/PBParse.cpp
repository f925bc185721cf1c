#include "proto/PBParse.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using google::protobuf::MessageLite;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::ZeroCopyInputStream;

bool ParseWhole(ZeroCopyInputStream* raw, MessageLite* message) {
  {
    CodedInputStream in(raw);
    in.SetTotalBytesLimit(PBParse::kMaxBytes);
    in.SetRecursionLimit(PBParse::kRecursionLimit);
    // ConsumedEntireMessage is false when an end-group tag ended the parse early.
    if (!message->ParseFromCodedStream(&in) || !in.ConsumedEntireMessage()) return false;
  }  // The coded stream hands its unread bytes back to `raw` here.
  // A parse that stopped at the byte limit may have left input behind.
  const void* data;
  int size;
  while (raw->Next(&data, &size)) {
    if (size > 0) return false;
  }
  return true;
}

}  // namespace

bool PBParse::FromString(std::string_view data, MessageLite* message) {
  if (data.size() > static_cast<size_t>(kMaxBytes)) return false;
  google::protobuf::io::ArrayInputStream raw(data.data(), static_cast<int>(data.size()));
  return ParseWhole(&raw, message);
}

bool PBParse::FromFileDescriptor(int fd, MessageLite* message) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) {
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset < 0 || st.st_size - offset > kMaxBytes) return false;
  }
  google::protobuf::io::FileInputStream raw(fd);
  return ParseWhole(&raw, message) && raw.GetErrno() == 0;
}

bool PBParse::FromStream(std::istream& in, MessageLite* message) {
  if (!in) return false;
  google::protobuf::io::IstreamInputStream raw(&in);
  return ParseWhole(&raw, message) && !in.bad();
}
