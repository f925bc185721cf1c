// A test of one binder opened over the whole core against the protocol test
// server: the server on a fixture, a user signed in (Ada unless told), and a
// handle of the binder once it is up to date. The binder models are released
// before and after.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace qvtest {

class OpenBinderScenario : public testing::Test {
 protected:
  OpenBinderScenario(std::string fixture, std::string binderId, std::string email = "ada@example.test",
                     std::string password = "lovelace-1815")
      : fixture_(std::move(fixture)),
        binderId_(std::move(binderId)),
        email_(std::move(email)),
        password_(std::move(password)) {}

  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    ASSERT_TRUE(scenario_.Start(fixture_));
    ASSERT_TRUE(scenario_.SignIn(email_, password_));
    handle_ = QVBinderModel::initWithBinderID(binderId_, nullptr);
    ASSERT_TRUE(scenario_.loop.RunUntil([&] { return handle_->isUptoDate(); }));
  }
  void TearDown() override {
    handle_.reset();
    QVBinderModelImp::releaseAllInstance();
  }
  QVBinderModelImp& imp() { return *handle_->binderModelImp(); }

  const std::string fixture_;
  const std::string binderId_;
  const std::string email_;
  const std::string password_;
  ModelScenarioServer scenario_;
  std::shared_ptr<QVBinderModel> handle_;
};

}  // namespace qvtest
