// An in-memory request or response body. Every read or write counts as
// activity of the exchange. Used on the client's thread only.
#pragma once

#include <string>

#include "transport/http/QvBodyStream.h"

class CQvMemoryStream : public QvBodyStream {
 public:
  // "activity" may be null; otherwise it must outlive the stream.
  explicit CQvMemoryStream(QvBodyActivity* activity, std::string data = {});

  Result Read(void* buffer, size_t size, size_t* read, int* error) override;
  Result Write(const void* data, size_t size, int* error) override;
  bool Rewind() override;
  std::optional<uint64_t> Size() const override { return data_.size(); }

  const std::string& Data() const { return data_; }

 private:
  QvBodyActivity* activity_;
  std::string data_;
  size_t position_ = 0;
};
