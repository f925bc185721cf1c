// JSON answers and pushes of the core into the model layer: a signed-in
// model wrapper over a FakeCoreApi with the user's binder list, an open
// binder, its file list, the contacts and teams, and the user's profile.
//
// Input: lines. The first byte of a line picks one of the requests the model
// layer has sent so far (modulo their number); the rest of the line is handed
// to the model layer as the core's answer under that request's id. A line
// that starts with '~' runs the models' list reads again instead, which
// sends more requests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "binder/QVBinderListModel.h"
#include "binder/QVBinderListModelDelegate.h"
#include "binder/QVBinderModel.h"
#include "binder/QVBinderModelImp.h"
#include "fakes/FakeModelCore.h"
#include "user/QVContactListModel.h"
#include "user/QVContactListModelDelegate.h"
#include "user/QVUserProfileModel.h"
#include "user/QVUserProfileModelDelegate.h"

namespace {

struct Models {
  Models()
      : binders(QVBinderListModel::initWithDelegate(bindersHeard)),
        binder(QVBinderModel::initWithBinderID("B0000000000000000000001", binderHeard)),
        contacts(QVContactListModel::initWithDelegate(contactsHeard)),
        profile(QVUserProfileModel::initWithDelegate(profileHeard)) {
    Read();
  }
  // The reads a window makes when it shows.
  void Read() {
    contacts->subscribeContactsWithCompletion([](const auto&...) {});
    contacts->contacts();
    contacts->teams();
    contacts->bots();
    binder->filesInFolder(nullptr);
    binder->pagesInFolder(nullptr);
  }

  std::shared_ptr<QVBinderListModelDelegate> bindersHeard = std::make_shared<QVBinderListModelDelegate>();
  std::shared_ptr<QVBinderModelDelegate> binderHeard = std::make_shared<QVBinderModelDelegate>();
  std::shared_ptr<QVContactListModelDelegate> contactsHeard = std::make_shared<QVContactListModelDelegate>();
  std::shared_ptr<QVUserProfileModelDelegate> profileHeard = std::make_shared<QVUserProfileModelDelegate>();
  std::shared_ptr<QVBinderListModel> binders;
  std::shared_ptr<QVBinderModel> binder;
  std::shared_ptr<QVContactListModel> contacts;
  std::shared_ptr<QVUserProfileModel> profile;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  qvtest::FakeModelCore model;
  model.signIn("U0000000000000000000001");
  auto models = std::make_unique<Models>();
  for (size_t at = 0; at < input.size();) {
    const size_t end = std::min(input.find('\n', at), input.size());
    const std::string_view line = input.substr(at, end - at);
    at = end + 1;
    if (line.empty() || !model.hasCore()) continue;
    if (line[0] == '~') {
      models->Read();
      continue;
    }
    const auto& requests = model.core().requests();
    const std::string& requestId =
        requests.empty() ? model.wrapper->userStateRequestId()
                         : requests[static_cast<unsigned char>(line[0]) % requests.size()].requestId;
    model.core().Play(requestId, std::string(line.substr(1)));
  }
  models.reset();
  QVBinderModelImp::releaseAllInstance();
  return 0;
}
