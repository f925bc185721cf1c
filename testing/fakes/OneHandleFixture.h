// A model test fixture with one plain handle of a binder whose load stays
// pending, the requests of its opening cleared, and a completion that writes
// down what it heard ("ok" or "error <code> <description>").
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"

namespace qvtest {

class OneHandleFixture : public ::testing::Test {
 protected:
  explicit OneHandleFixture(std::string binderId) : binderId_(std::move(binderId)) {}
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    ScriptPendingBinder(core());
    handle_ = QVBinderModel::initWithBinderID(binderId_, nullptr);
    core().ClearRequests();
  }
  void TearDown() override {
    handle_.reset();
    QVBinderModelImp::releaseAllInstance();
  }
  FakeCoreApi& core() { return model_.core(); }
  QVBinderModelImp& imp() { return *handle_->binderModelImp(); }
  QVEntryBase::Completion Note() {
    return [this](const QVErrorOpt& error) { heard_.push_back(HeardWithText(error)); };
  }

  std::string binderId_;
  FakeModelCore model_;
  std::shared_ptr<QVBinderModel> handle_;
  std::vector<std::string> heard_;
};

}  // namespace qvtest
