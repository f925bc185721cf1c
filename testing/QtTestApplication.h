// The Qt application object of a test file's process, made before its tests
// run and kept until the process ends: QCoreApplication for sockets and
// timers, QApplication (on the offscreen platform) for widgets. "name" must
// be a string literal.
#pragma once

#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

namespace qvtest {

template <class Application>
class QtTestApplication : public ::testing::Environment {
 public:
  explicit QtTestApplication(const char* name) : name_(name) {}

  void SetUp() override {
    if constexpr (std::is_base_of_v<QApplication, Application>) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name_), nullptr};
    application_ = new Application(argc, argv);
  }

 private:
  const char* name_;
  Application* application_ = nullptr;
};

// The offscreen QApplication of a test file whose program also holds tests on
// a real X server, made by its first test that needs it: an environment is set
// up in every process of the program, whichever file the process runs, and a
// process keeps the platform of its first application. "name" must be a
// string literal.
inline void EnsureOffscreenApplication(const char* name) {
  if (QCoreApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(name), nullptr};
  new QApplication(argc, argv);
}

}  // namespace qvtest
