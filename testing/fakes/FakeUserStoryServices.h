// The login flows' services for tests: records each request as a line of
// text, answers at once when an answer is set, else keeps the completion for
// the test to run. Test code only.
#pragma once

#include <QObject>
#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "app/login/QVUserStoryServices.h"

namespace qvfake {

// Answers are looked up at the moment of the call. Setting one later does not release a completion
// already held; the test has to run that itself.
class FakeUserStoryServices final : public QVUserStoryServices {
 public:
  uint64_t network = 2;
  std::vector<std::string> calls;
  // Two levels of optional: an empty outer one means no answer is set, an outer one holding an
  // empty QVErrorOpt means success, and one holding an error means failure. Assigning std::nullopt
  // empties the outer level, so success has to be set as QVErrorOpt().
  std::optional<QVErrorOpt> loginAnswer, codeAnswer, verifyAnswer, registerAnswer;
  // Shared by the email, user id and Google token logins, so a second held login replaces the
  // first.
  LoginCompletion pendingLogin;
  LoginCompletion pendingRegister;
  QVGoogleSignIn::Completion pendingGoogle;
  // Turns null by itself once the object is destroyed, for example along with its parent.
  QPointer<QObject> googleSignIn;

  uint64_t networkState() const override { return network; }
  void loginWithEmail(const std::string& email, const std::string& password, LoginCompletion completion) override {
    calls.push_back("login " + email + " " + password);
    Answer(loginAnswer, completion, pendingLogin);
  }
  void loginWithUserId(const std::string& userId, const std::string& token, LoginCompletion completion) override {
    calls.push_back("user id " + userId + " " + token);
    Answer(loginAnswer, completion, pendingLogin);
  }
  void loginWithGoogleToken(const std::string& token, LoginCompletion completion) override {
    calls.push_back("google " + token);
    Answer(loginAnswer, completion, pendingLogin);
  }
  QObject* startGoogleSignIn(QObject* parent, bool legacy, QVGoogleSignIn::Completion completion) override {
    calls.push_back(legacy ? "google sign-in legacy" : "google sign-in");
    // Kept in every case, as no preset answer exists for this step; the test runs it.
    pendingGoogle = std::move(completion);
    googleSignIn = new QObject(parent);
    return googleSignIn;
  }
  QAbstractNetworkCache* urlCache() override { return nullptr; }
  void sendVerifyCodeToEmail(const std::string& email, Completion completion) override {
    calls.push_back("code " + email);
    // Without codeAnswer the completion is not kept, so the caller hears nothing and the test
    // cannot answer later. verifyEmail does the same.
    if (codeAnswer) completion(*codeAnswer);
  }
  void verifyEmail(const std::string& email, const std::string& code, Completion completion) override {
    calls.push_back("verify " + email + " " + code);
    if (verifyAnswer) completion(*verifyAnswer);
  }
  void registerWithEmail(const std::string& email, const std::string& firstName, const std::string& lastName,
                         const std::string& password, const std::string& verifyCode,
                         LoginCompletion completion) override {
    calls.push_back("register " + email + " " + firstName + " " + lastName + " " + password + " " + verifyCode);
    Answer(registerAnswer, completion, pendingRegister);
  }
  void fetchPasswordRule(QVPassValidView::RuleCompletion completion) override {
    // The same rule each time, delivered before the method returns.
    QVPasswordRule rule;
    rule.maxLength = 8;
    rule.includeNumber = 1;
    completion(rule);
  }
  void openUrl(const std::string& url) override { calls.push_back("open " + url); }
  void showModleMessage(const QString& message) override { calls.push_back("alert " + message.toStdString()); }

 private:
  // Turns an answer into the two arguments of a login completion: an empty error gives (true, no
  // error), a set one gives (false, error). The completion is moved away only when it has to wait.
  static void Answer(const std::optional<QVErrorOpt>& answer, LoginCompletion& completion, LoginCompletion& pending) {
    if (answer) {
      completion(!answer->has_value(), *answer);
    } else {
      pending = std::move(completion);
    }
  }
};

}  // namespace qvfake
