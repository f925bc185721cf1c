// The file body of an upload (read) or a download (written). Every read or
// write counts as activity of the exchange and moves the progress, reported at
// most once per whole percent of the expected size. Used on one thread only.
#pragma once

#include <cstdio>
#include <string>

#include "transport/http/QvBodyStream.h"

class CQvFileStream : public QvBodyStream {
 public:
  // Opens path "rb" when reading (the expected size is then the file's size,
  // and reads give exactly that many bytes or fail: the request announced it),
  // else for writing, creating the file anew with mode 0600 (a file that is
  // there is emptied and gets that mode). A file that cannot be opened is logged;
  // the stream then reads as empty and fails every write. "activity" may be null,
  // otherwise it must outlive the stream.
  CQvFileStream(QvBodyActivity* activity, const std::string& path, bool reading);
  ~CQvFileStream() override;
  CQvFileStream(const CQvFileStream&) = delete;
  CQvFileStream& operator=(const CQvFileStream&) = delete;

  Result Read(void* buffer, size_t size, size_t* read, int* error) override;
  Result Write(const void* data, size_t size, int* error) override;
  bool Rewind() override;
  std::optional<uint64_t> Size() const override;
  // Sets the expected size and reports (size, 0).
  void ReserveSize(uint64_t size) override;

  bool IsOpen() const { return file_ != nullptr; }
  // Flushes and closes; false when the data could not be written out.
  bool Close();

 private:
  void Advance(size_t bytes);

  QvBodyActivity* activity_;
  FILE* file_ = nullptr;
  uint64_t done_ = 0;
  uint64_t expected_ = kUnknown;
  uint64_t reportedAt_ = 0;

  static constexpr uint64_t kUnknown = ~uint64_t{0};
};
