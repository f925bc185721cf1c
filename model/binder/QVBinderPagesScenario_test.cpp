// test-label: e2e
// test-timeout: 300
// A binder's page operations over the whole core against the protocol test
// server: a page found by sequence and by id, renamed, rotated and deleted
// (answered once), a whiteboard made in a temporary binder cloned into a
// new file of the binder, and a temporary binder's own file create answered
// once, the binder deleted when its model goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVTempBinderModel.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/records/QVString.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/OpenBinderScenario.h"

namespace {

// The fixture opens this binder, and the clone test compares the copied page's objectId with it to
// tell the opened binder from the temporary one.
constexpr char kPagesScenarioBinder[] = "BPAGES0000000000000001";

class BinderPagesScenario : public qvtest::OpenBinderScenario {
 protected:
  BinderPagesScenario() : OpenBinderScenario("pages.textproto", kPagesScenarioBinder) {}
};

TEST_F(BinderPagesScenario, FoundRenamedRotatedAndDeleted) {
  // The page is looked up by its sequence first, and the uuid it yields drives the next two
  // lookups, so the ways of finding a page must agree on one id.
  const std::shared_ptr<QVPage> page = imp().pageWithSequence(4);
  ASSERT_TRUE(page);
  ASSERT_TRUE(imp().pageWithUUID(page->uuid()));
  EXPECT_EQ(imp().fileOrPageWithUUID(page->uuid())->uuid(), page->uuid());
  // A sequence that no page has gives a null pointer.
  EXPECT_FALSE(imp().pageWithSequence(99));

  EXPECT_TRUE(imp().renamePage(page, std::string("Renamed")));
  // Rotation takes a list and no completion, so nothing is asserted about its end here.
  imp().rotatePages({page}, 90);
  // Completions gathers what the completion is called with, so a single "ok" also shows that it
  // was not called twice.
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) {
    imp().deletePages(QVEntityList<QVEntryBase>{page}, done);
  }),
            std::vector<std::string>{"ok"});
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_DELETE_PAGE").size(), 1u);
}

TEST_F(BinderPagesScenario, ATemporaryWhiteboardClonedIntoANewFile) {
  auto temp = QVTempBinderModel::initWithBinderName("Scratch", nullptr);
  // The wait ends on failure as well as on success, so a failed create is reported by the next
  // assertion and not by a timeout.
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return temp->createdBinderSuccess() || temp->createdBinderFailed(); }));
  ASSERT_TRUE(temp->createdBinderSuccess());
  (*temp)->createWhiteboardFile(800, 600, std::string("Sketch"), nullptr, nullptr);
  // The whiteboard is created without handlers, so its page turning up in the temporary binder is
  // the sign that it is ready to clone.
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !temp->pagesInFolder().empty(); }));
  const std::shared_ptr<QVPage> sketch = temp->pagesInFolder().front();
  // Counted before the clone, because the last check waits for the number to grow past it.
  const size_t files = handle_->filesInFolder(nullptr).size();
  const std::shared_ptr<QVPage> cloned = imp().clonePageFromTempBinderPage(sketch, std::string("Copied"), nullptr);
  ASSERT_TRUE(cloned);
  EXPECT_EQ(cloned->objectId(), kPagesScenarioBinder);
  EXPECT_TRUE(scenario_.loop.RunUntil([&] { return handle_->filesInFolder(nullptr).size() > files; }));
}

TEST_F(BinderPagesScenario, ATemporaryBindersOwnCreateAnsweredOnceAndTheBinderDeletedWithIt) {
  auto temp = QVTempBinderModel::initWithBinderName("Scratch", nullptr);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return temp->createdBinderSuccess() || temp->createdBinderFailed(); }));
  ASSERT_TRUE(temp->createdBinderSuccess());
  // Copied now, since the id is still needed after the model has been released below.
  const std::string tempId = temp->objectId();
  QVISDKRequest create = temp->entityRequest("CREATE_FILE", false);
  create.addDataWithKey("type", "whiteboard");
  create.addDataWithKey("width", 640);
  create.addDataWithKey("height", 480);
  create.addDataWithKey("name", "Draft");
  std::vector<std::string> heard;
  const std::shared_ptr<QVFile> file =
      temp->createPageWithRequest(std::move(create), [&](const QVErrorOpt& error, const std::shared_ptr<QVFile>& made) {
        heard.push_back(qvtest::Heard(error) + (made ? " " + made->uuid() : std::string()));
      });
  ASSERT_TRUE(file);
  EXPECT_EQ(file->objectId(), tempId);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !heard.empty(); }));
  // The wait above stops at the first completion. Another 200 ms of the loop gives a second one
  // time to arrive, which would make heard two entries long.
  scenario_.loop.RunFor(std::chrono::milliseconds(200));
  // The file returned at once and the file given to the completion must carry the same uuid.
  EXPECT_EQ(heard, std::vector<std::string>{"ok " + file->uuid()});
  EXPECT_TRUE(scenario_.loop.RunUntil([&] { return !temp->pagesInFolder().empty(); }));

  temp.reset();
  // The binder went with its model: a second deletion finds none.
  QVISDKRequest again;
  // The request is built by hand because no model is left to build it.
  again.setRequestType("DELETE_TEMP_BOARD");
  again.setRequestId(QVString::GUID());
  again.addDataWithKey("object_id", tempId);
  std::string answer;
  scenario_.wrapper->sendRequest(again.serializeAsString().value_or(std::string()), again.requestId(), &answer,
                                 nullptr);
  EXPECT_NE(answer.find("object not found"), std::string::npos) << answer;
}

}  // namespace
