// An upload destination for tests: records every call and keeps each
// completion for the test to answer when it chooses. Its pages appear when
// the test says so. One record (FakeUploadDestination::Log) can be shared by
// the destinations a task makes one after the other. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/transfer/QVUploadDestination.h"

namespace qvtest {

class FakeUploadDestination final : public QVUploadDestination {
 public:
  struct Log {
    std::vector<std::string> calls;  // "upload <path> <name>", "open", "image <name> <w>x<h>", ...
    std::vector<Done> pending;       // unanswered completions, oldest first
    std::vector<BytesProgress> bytes;
    std::vector<FractionProgress> fractions;
    bool hasPage = false;
    int pageReads = 0;
    int destinations = 0;  // made so far
    int alive = 0;         // not yet destroyed
    // Answers the oldest pending completion.
    void answer(const QVErrorOpt& error = std::nullopt) {
      Done done = std::move(pending.front());
      pending.erase(pending.begin());
      done(error);
    }
  };

  explicit FakeUploadDestination(std::shared_ptr<Log> log) : log_(std::move(log)) {
    ++log_->destinations;
    ++log_->alive;
  }
  ~FakeUploadDestination() override { --log_->alive; }

  void uploadFileWithPath(const std::string& path, const std::string& name, BytesProgress progress,
                          Done completion) override {
    log_->calls.push_back("upload " + path + " " + name);
    log_->bytes.push_back(std::move(progress));
    log_->pending.push_back(std::move(completion));
  }
  void open(Done loaded) override {
    log_->calls.push_back("open");
    log_->pending.push_back(std::move(loaded));
  }
  void createImageFile(const std::string&, const std::string& name, uint64_t width, uint64_t height,
                       const std::string&, FractionProgress progress, Done completion) override {
    log_->calls.push_back("image " + name + " " + std::to_string(width) + "x" + std::to_string(height));
    log_->fractions.push_back(std::move(progress));
    log_->pending.push_back(std::move(completion));
  }
  void createVideoFile(const std::string&, const std::string& name, uint64_t width, uint64_t height,
                       const std::string&, uint64_t duration, FractionProgress progress, Done completion) override {
    log_->calls.push_back("video " + name + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
                          std::to_string(duration) + "s");
    log_->fractions.push_back(std::move(progress));
    log_->pending.push_back(std::move(completion));
  }
  bool newFileHasPage() override {
    ++log_->pageReads;
    return log_->hasPage;
  }
  void createComment(const std::string& text, Done completion) override {
    log_->calls.push_back("comment " + text);
    log_->pending.push_back(std::move(completion));
  }

 private:
  std::shared_ptr<Log> log_;
};

}  // namespace qvtest
