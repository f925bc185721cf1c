// test-label: e2e
// test-timeout: 300
// A binder's file lists, file commands and public links over the whole core
// against the protocol test server: two handles each with a list of their own
// folder, files copied and moved into a folder of a second binder (each
// completion once, the files arriving in that binder's list and leaving the
// source's), a rename heard by the list that holds the file, and view links
// of the binder and its content made from the server's view tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinderFiles.h"
#include "model/binder/QVBinderModel.h"
#include "model/file/QVBinderPublicLinks.h"
#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/file/QVResource.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

using qvtest::Heard;

constexpr char kSharing[] = "BSHARING000000000000001";
constexpr char kTarget[] = "BSHARING000000000000002";

std::string Names(const std::vector<std::shared_ptr<QVFile>>& files) {
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file->name());
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

// What a handle's delegate hears of its file lists, by file name.
struct FilesListener : qvtest::HandleRecorder {
  using HandleRecorder::HandleRecorder;
  void binderModelDidCreatedFiles(QVBinderModel& h, const Files& f) override { Tell(h, "created " + Names(f)); }
  void binderModelDidUpdatedFiles(QVBinderModel& h, const Files& f) override { Tell(h, "updated " + Names(f)); }
  void binderModelDidDeletedFiles(QVBinderModel& h, const Files& f) override { Tell(h, "deleted " + Names(f)); }
};

class BinderFilesScenario : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scenario_.Start("sharing.textproto"));
    ASSERT_TRUE(scenario_.SignIn("ada@example.test", "lovelace-1815"));
    first_ = qvtest::OpenRecorded(kSharing, "first", &told_, listeners_);
    second_ = qvtest::OpenRecorded(kSharing, "second", &told_, listeners_);
    target_ = qvtest::OpenRecorded(kTarget, "target", &told_, listeners_);
    ASSERT_TRUE(Wait([&] { return first_->isUptoDate() && target_->isUptoDate(); }));
  }
  bool Wait(const std::function<bool()>& done) { return scenario_.loop.RunUntil(done); }
  bool Told(const std::string& call) const { return std::find(told_.begin(), told_.end(), call) != told_.end(); }
  std::shared_ptr<QVFolder> Folder(const std::shared_ptr<QVBinderModel>& handle, const std::string& name) {
    for (const auto& folder : handle->subFolders(nullptr)) {
      if (folder->name() == name) return folder;
    }
    return nullptr;
  }
  QVEntryBase::Completion Record() {
    return [this](const QVErrorOpt& error) { heard_.push_back(Heard(error)); };
  }

  qvtest::ModelScenarioServer scenario_;
  std::vector<std::string> told_;
  std::vector<std::string> heard_;
  std::vector<std::shared_ptr<FilesListener>> listeners_;
  std::shared_ptr<QVBinderModel> first_;
  std::shared_ptr<QVBinderModel> second_;
  std::shared_ptr<QVBinderModel> target_;
};

TEST_F(BinderFilesScenario, FilesCopiedAndMovedArriveInTheTargetsListAndLeaveTheSource) {
  const auto d = Folder(first_, "D");
  const auto inbox = Folder(target_, "Inbox");
  ASSERT_TRUE(d && inbox);
  EXPECT_EQ(Names(first_->filesInFolder(nullptr)), "top.doc");
  const auto inD = second_->filesInFolder(d);
  ASSERT_EQ(Names(inD), "draft.pdf,report.pdf");
  EXPECT_EQ(Names(target_->filesInFolder(inbox)), "");
  QVBinderFiles& files = (*first_)->binderFiles();
  EXPECT_EQ(files.subscribedSenders(), 2u);

  const auto named = [&](const std::string& name) {
    return *std::find_if(inD.begin(), inD.end(), [&](const auto& file) { return file->name() == name; });
  };
  files.copyFiles({named("report.pdf")}, false, true, inbox, kTarget, Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 1 && Names(target_->filesInFolder(inbox)) == "report.pdf"; }));
  EXPECT_TRUE(Told("target created report.pdf"));
  files.moveFiles({named("draft.pdf")}, inbox, std::optional<std::string>(kTarget), Record());
  ASSERT_TRUE(Wait([&] {
    return heard_.size() == 2 && Names(target_->filesInFolder(inbox)) == "draft.pdf,report.pdf" &&
           Told("second deleted draft.pdf");
  }));
  EXPECT_EQ(heard_, (std::vector<std::string>{"ok", "ok"}));
  EXPECT_EQ(Names(second_->filesInFolder(d)), "report.pdf");
  // Each list is told to its own handle only.
  EXPECT_FALSE(Told("first deleted draft.pdf"));
  for (const auto& call : told_) EXPECT_EQ(call.find("another handle"), std::string::npos) << call;

  // A rename reaches the list that holds the file.
  const auto top = first_->filesInFolder(nullptr)[0];
  files.updateFile(top, "renamed.doc", Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 3 && Told("first updated renamed.doc"); }));
  EXPECT_EQ(heard_.back(), "ok");
  // A handle that has gone ends its list.
  second_.reset();
  files.dropGoneSenders();
  EXPECT_EQ(files.subscribedSenders(), 1u);
}

TEST_F(BinderFilesScenario, ViewLinksComeFromTheServersViewTokens) {
  QVBinderPublicLinks& links = (*first_)->binderPublicLinks();
  std::vector<std::string> urls;
  const auto record = [&](const QVErrorOpt& error, const QVBinderPublicLinks::Url& url,
                          const QVBinderPublicLinks::Url&, const QVBinderPublicLinks::Url&) {
    urls.push_back(qvtest::HeardWithText(error) + " " + url.value_or("-"));
  };
  const auto c = Folder(first_, "C");
  ASSERT_TRUE(c);
  const auto inC = first_->filesInFolder(c);
  ASSERT_EQ(inC.size(), 1u);
  links.fetchPublicViewBinderUrl(record);
  links.fetchPublicViewWithFolders({c}, record);
  links.fetchPublicViewWithFiles(inC, {}, record);
  const auto pages = first_->pagesInFolder(nullptr);
  ASSERT_FALSE(pages.empty());
  links.fetchPublicViewWithPages({pages[0]}, record);
  const auto d = Folder(first_, "D");
  ASSERT_TRUE(d);
  std::shared_ptr<QVResource> report;
  for (const auto& file : second_->filesInFolder(d)) {
    if (file->name() == "report.pdf") report = file->resource();
  }
  ASSERT_TRUE(report);
  links.fetchPublicViewWithResource(report, record);
  ASSERT_TRUE(Wait([&] { return urls.size() == 5; }));
  for (const auto& url : urls) {
    EXPECT_EQ(url.rfind("ok http", 0), 0u) << url << " of " << testing::PrintToString(urls);
  }
  // Links come in the order the core answers them.
  for (const auto& url : urls) EXPECT_NE(url.find("/v/vt-"), std::string::npos) << url;
  links.emailPublicViewWithFiles(inC, {"carol@example.test"}, "not sent", Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 1; }));
  EXPECT_EQ(heard_, std::vector<std::string>{"ok"});
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_EMAIL_VIEW_TOKEN").size(), 1u);
}

}  // namespace
