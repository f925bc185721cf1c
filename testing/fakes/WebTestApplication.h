// The Qt application of a test program that runs web windows in the real
// engine: offscreen, without the engine's sandbox or GPU, the main loop on
// Qt's. Made once per process, whichever test file's environment comes first,
// and deleted by that environment at the end: the engine stops its threads
// only when the application goes, and a process that leaves them running
// while its statics are destroyed can corrupt its heap at exit.
// "name" must be a string literal.
#pragma once

#include <QApplication>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "app/desktop/QtMainLoop.h"

namespace qvtest {

class WebTestApplication : public ::testing::Environment {
 public:
  explicit WebTestApplication(const char* name) : name_(name) {}

  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 1);
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name_), nullptr};
    if (!QCoreApplication::instance()) application_.reset(new QApplication(argc, argv));
    MainLoop::Install(std::make_shared<QtMainLoop>());
  }
  void TearDown() override {
    MainLoop::Install(nullptr);
    application_.reset();
  }

 private:
  const char* name_;
  std::unique_ptr<QApplication> application_;
};

}  // namespace qvtest
