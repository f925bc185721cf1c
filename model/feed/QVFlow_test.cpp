// Flows against a FakeCoreApi: the kind, base object and actor of each kind,
// the wrapped to-do, the local overrides, the order by date, and the user
// flow with its dismissal.
#include "model/feed/QVFlow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVMeetBinder.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVPagePositionComment.h"
#include "model/feed/QVReference.h"
#include "model/feed/QVTodo.h"
#include "model/feed/QVTransaction.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVBinderMember.h"
#include "model/sign/QVSignFile.h"
#include "model/user/QVUserFlow.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;

// Every flow here but the wrapped to-do's base and the user flow's own lives in this binder, so it
// doubles as the object id expected of most base objects.
constexpr char kFlowBinder[] = "B1";

// Names the class of a base object for comparison with the table. dynamic_pointer_cast also
// succeeds for a base class, so the derived class is tried first: QVPagePositionComment is a
// QVComment, and the reverse order would call a position comment plain "comment". The check for
// the flow itself compares raw addresses, since the flow arrives by reference.
std::string KindOf(const std::shared_ptr<QVEntryBase>& base, const QVFlow& flow) {
  if (!base) return "none";
  if (base.get() == &flow) return "itself";
  if (std::dynamic_pointer_cast<QVPagePositionComment>(base)) return "position comment";
  if (std::dynamic_pointer_cast<QVComment>(base)) return "comment";
  if (std::dynamic_pointer_cast<QVPage>(base)) return "page";
  if (std::dynamic_pointer_cast<QVSignFile>(base)) return "sign file";
  if (std::dynamic_pointer_cast<QVFile>(base)) return "file";
  if (std::dynamic_pointer_cast<QVMeetBinder>(base)) return "meeting";
  if (std::dynamic_pointer_cast<QVTransaction>(base)) return "transaction";
  return "other";
}

// Each row sets a raw base_object_type and states the resulting kind, base object and actor. Two
// rows share raw type 30: with is_page_position the base is the comment X1 itself, without it the
// flow reports 20 and takes P1, the page X1 names, as its base, so the actor becomes P1's creator,
// A-page. Row 90 expects the type to pass through with neither base nor actor.
TEST(QVFlowEntity, KindsBaseObjectsAndActors) {
  struct Case {
    int rawType;
    const char* todoType;
    bool positionComment;
    int type;
    const char* base;
    const char* baseId;  // of the base object as made
    const char* baseObjectId;
    const char* actor;  // the member's item id; "" for none
  } const cases[] = {
      {10, "", false, 10, "comment", "X1", kFlowBinder, "A-comment"},
      {20, "", false, 20, "page", "X1", kFlowBinder, "A-creator"},
      {30, "", true, 30, "position comment", "X1", kFlowBinder, "A-comment"},
      {30, "", false, 20, "page", "P1", kFlowBinder, "A-page"},
      {50, "", false, 50, "sign file", "X1", kFlowBinder, "A-creator"},
      {60, "", false, 60, "meeting", "X1", "U1", "A-owner"},
      {70, "", false, 70, "file", "X1", kFlowBinder, "A-creator"},
      {80, "", false, 80, "transaction", "X1", kFlowBinder, "A-creator"},
      {90, "", false, 90, "none", "", "", ""},
  };
  // Model and flow are made inside the loop, so a kind or base object kept by one case cannot
  // answer for the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rawType);
    FakeModelCore model;
    // The meeting row depends on this sign-in: its base object is expected under the object id U1,
    // not under the flow's binder.
    model.signIn("U1");
    FakeCoreApi& core = model.core();
    core.SetProperty(kFlowBinder, "F1", "base_object_type", c.rawType);
    core.SetProperty(kFlowBinder, "F1", "base_object", "X1");
    core.SetProperty(kFlowBinder, "X1", "is_page_position", c.positionComment);
    core.SetProperty(kFlowBinder, "X1", "page", "P1");
    // Actor and creator of X1 get different ids, so the expected actor shows which property was
    // read: A-comment for the comment kinds, A-creator for files, pages and transactions.
    core.SetProperty(kFlowBinder, "X1", "actor", "A-comment");
    core.SetProperty(kFlowBinder, "X1", "creator", "A-creator");
    core.SetProperty(kFlowBinder, "P1", "creator", "A-page");
    // The path to a meeting's actor: X1 under U1 names the inner board I9, and the owner of I9,
    // read with an empty item id, is A-owner.
    core.SetProperty("U1", "X1", "inner_board_id", "I9");
    core.SetProperty("I9", "", "owner", "A-owner");
    const auto flow = std::make_shared<QVFlow>("F1", kFlowBinder);
    EXPECT_EQ(flow->type(), c.type);
    const std::shared_ptr<QVEntryBase> base = flow->baseObject();
    EXPECT_EQ(KindOf(base, *flow), c.base);
    if (base) {
      EXPECT_EQ(base->uuid(), c.baseId);
      EXPECT_EQ(base->objectId(), c.baseObjectId);
    }
    // Compares pointers: a second call has to give the same object, not an equal new one. For row
    // 90 both sides are null.
    EXPECT_EQ(flow->baseObject(), base);
    const std::shared_ptr<QVBaseMember> actor = flow->actor();
    EXPECT_EQ(actor ? actor->uuid() : std::string(), c.actor);
  }
}

TEST(QVFlowEntity, FlowsOfTheirOwnAndWrappedTodos) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  // The same item carries both binder_id and board_id with different values, so binderID() below
  // proves that a wrapped flow reads the to-do's property and not the flow's own.
  core.SetProperty(kFlowBinder, "T1", "creator", "M1");
  core.SetProperty(kFlowBinder, "T1", "binder_id", "from-todo");
  core.SetProperty(kFlowBinder, "T1", "board_id", "from-flow");
  core.SetProperty(kFlowBinder, "T1", "created_time", Json::UInt64(7));
  const auto todo = std::make_shared<QVTodo>("T1", kFlowBinder);
  const auto wrapped = std::make_shared<QVFlow>(todo);
  EXPECT_EQ(wrapped->todoType(), QVFlow::kTodoTypePlainTodo);
  EXPECT_EQ(wrapped->type(), QVFlow::kTypeSelf);
  EXPECT_EQ(wrapped->baseObject(), wrapped);
  // Pointer equality holds because QVTodo::creator() keeps its member while the id stays M1; a
  // flow that made its own member would fail here.
  EXPECT_EQ(wrapped->actor(), todo->creator());
  EXPECT_EQ(wrapped->binderID(), "from-todo");
  EXPECT_EQ(wrapped->createdTime(), 7u);

  struct Case {
    const char* todoType;
    int type;
    bool baseIsSelf;
  } const cases[] = {
      {"pure_flow_todo", QVFlow::kTypeSelf, true},
      {"flow_todo", 0, false},
      {"invalid_todo", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.todoType);
    core.SetProperty(kFlowBinder, "F2", "todo_type", c.todoType);
    core.SetProperty(kFlowBinder, "F2", "creator", "M2");
    core.SetProperty(kFlowBinder, "F2", "created_time", Json::UInt64(9));
    const auto flow = std::make_shared<QVFlow>("F2", kFlowBinder);
    EXPECT_EQ(flow->type(), c.type);
    EXPECT_EQ(flow->baseObject() == flow, c.baseIsSelf);
    // Without a base object a flow has no creation time of its own.
    EXPECT_EQ(flow->createdTime(), c.baseIsSelf ? 9u : 0u);
    const std::shared_ptr<QVBaseMember> actor = flow->actor();
    EXPECT_EQ(actor ? actor->uuid() : std::string(), c.baseIsSelf ? "M2" : "");
  }
}

TEST(QVFlowEntity, AFlowsOwnReferencesAreMadeAnewWithoutAskingTheCore) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  // The empty id in the middle has to be skipped: three ids listed, two references expected, with
  // R2 moving up to index 1.
  Json::Value ids(Json::arrayValue);
  for (const char* id : {"R1", "", "R2"}) ids.append(id);
  core.SetProperty(kFlowBinder, "F1", "references", ids);
  // A flow of its own does not read the to-do's list.
  core.SetProperty(kFlowBinder, "F1", "todo_references", Json::Value(Json::arrayValue));
  const auto flow = std::make_shared<QVFlow>("F1", kFlowBinder);
  const auto references = flow->references();
  ASSERT_EQ(references.size(), 2u);
  EXPECT_EQ(references[0]->uuid(), "R1");
  EXPECT_EQ(references[1]->uuid(), "R2");
  EXPECT_EQ(references[1]->objectId(), kFlowBinder);
  // Unlike QVTodo::references(), which reuses objects by id, a second call gives a different
  // object for R1.
  EXPECT_NE(flow->references()[0], references[0]);
  // QVReference::fileOrPages() sends RETRIEVE_LIST, so an empty record shows that the flow did not
  // filter its references by their files and pages.
  EXPECT_TRUE(core.RequestsOf("RETRIEVE_LIST").empty());
}

TEST(QVFlowEntity, LocalOverridesLastUntilTheCoreAgrees) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  const auto flow = std::make_shared<QVFlow>("F1", kFlowBinder);
  // Core and overrides start out apart, false against true and 100 against 200, so the reads below
  // can tell which side answered.
  core.SetProperty(kFlowBinder, "F1", "is_completed", false);
  core.SetProperty(kFlowBinder, "F1", "due_date", Json::UInt64(100));
  flow->setCachedCompleted(true);
  flow->setCachedDueDateTimestamp(200);
  EXPECT_TRUE(flow->isCompleted());
  EXPECT_EQ(flow->dueDate(), 200u);
  EXPECT_TRUE(flow->cachedCompleted());
  core.SetProperty(kFlowBinder, "F1", "is_completed", true);
  core.SetProperty(kFlowBinder, "F1", "due_date", Json::UInt64(200));
  // These two reads come before the checks that the overrides are gone, because reading is what
  // compares an override with the core and drops it once they match.
  EXPECT_TRUE(flow->isCompleted());
  EXPECT_EQ(flow->dueDate(), 200u);
  EXPECT_FALSE(flow->cachedCompleted());
  EXPECT_FALSE(flow->cachedDueDateTimestamp());
  // Proves the override is really gone: had true been kept, it would hide the core's new false.
  core.SetProperty(kFlowBinder, "F1", "is_completed", false);
  EXPECT_FALSE(flow->isCompleted());

  // The assignee: the same member for the same id, a new one for another.
  core.SetProperty(kFlowBinder, "F1", "assignee", "U1");
  const std::shared_ptr<QVBaseMember> first = flow->assignee();
  ASSERT_TRUE(first);
  EXPECT_EQ(flow->assignee(), first);
  // The core still names U1 here, so U2 can come from the override alone. Once the core names U2
  // too, the next read drops the override and gives a member for that id.
  flow->setCachedAssignee(std::make_shared<QVBaseMember>("U2", kFlowBinder));
  EXPECT_EQ(flow->assignee()->uuid(), "U2");
  core.SetProperty(kFlowBinder, "F1", "assignee", "U2");
  const std::shared_ptr<QVBaseMember> second = flow->assignee();
  EXPECT_EQ(second->uuid(), "U2");
  EXPECT_NE(second, first);
  EXPECT_FALSE(flow->cachedAssignee());
  core.SetProperty(kFlowBinder, "F1", "assignee", "");
  EXPECT_EQ(flow->assignee(), nullptr);
  // A member set stands for the id the core names, and only for that one.
  const auto set = std::make_shared<QVBaseMember>("U3", kFlowBinder);
  // Set while the core names nobody. The member is held until the core names U3, and is passed
  // over as soon as the core names U4.
  flow->setAssignee(set);
  core.SetProperty(kFlowBinder, "F1", "assignee", "U3");
  EXPECT_EQ(flow->assignee(), set);
  core.SetProperty(kFlowBinder, "F1", "assignee", "U4");
  EXPECT_NE(flow->assignee(), set);
}

TEST(QVFlowEntity, ARelatedFlowIsTheCallersAndHeldWeakly) {
  FakeModelCore model;
  const auto flow = std::make_shared<QVFlow>("F1", kFlowBinder);
  EXPECT_EQ(flow->userFlow(), nullptr);
  auto related = std::make_shared<QVFlow>("F2", kFlowBinder);
  flow->setUserFlow(related);
  EXPECT_EQ(flow->userFlow(), related);
  // Drops the last strong pointer to F2. The flow then answers null, which a strong reference
  // inside it would prevent.
  related.reset();
  EXPECT_EQ(flow->userFlow(), nullptr);
  EXPECT_TRUE(model.core().requests().empty());
}

TEST(QVFlowEntity, KindIsAskedAgainAfterCleaningAndFlowsSortNewestFirst) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  const auto flow = std::make_shared<QVFlow>("F1", kFlowBinder);
  core.SetProperty(kFlowBinder, "F1", "base_object_type", 70);
  core.SetProperty(kFlowBinder, "F1", "base_object", "X1");
  EXPECT_EQ(flow->type(), 70);
  core.SetProperty(kFlowBinder, "F1", "base_object_type", 20);
  // The core already says 20, yet the kind read first is kept; cleanLocalCache() is what makes the
  // next call ask again.
  EXPECT_EQ(flow->type(), 70);
  flow->cleanLocalCache();
  EXPECT_EQ(flow->type(), 20);
  EXPECT_EQ(KindOf(flow->baseObject(), *flow), "page");

  std::vector<std::shared_ptr<QVFlow>> flows;
  // The first element spells out std::pair, which fixes the element type the two bare braces are
  // converted to.
  for (const auto& [id, time] : {std::pair{"A", 5}, {"B", 9}, {"C", 1}}) {
    // Without this kind the flows would have no base object, their creation times would read 0 and
    // the sort would have nothing to order by.
    core.SetProperty(kFlowBinder, id, "todo_type", "pure_flow_todo");
    core.SetProperty(kFlowBinder, id, "created_time", Json::UInt64(time));
    flows.push_back(std::make_shared<QVFlow>(id, kFlowBinder));
  }
  // A negative result means a is newer, so times 5, 9 and 1 for A, B and C give the order B, A, C.
  // Comparing a flow with itself has to give 0, since std::sort needs a strict order.
  std::sort(flows.begin(), flows.end(),
            [](const auto& a, const auto& b) { return a->compareByDate(*b) < 0; });
  std::vector<std::string> order;
  for (const auto& flow : flows) order.push_back(flow->uuid());
  EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(flows[0]->compareByDate(*flows[0]), 0);
}

TEST(QVUserFlowEntity, FlowBinderAndADismissalTheCoreRefuses) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  // The two board properties differ on purpose: the flow is looked up under I1, while the binder
  // takes B1 as its binder id and I1 as its inter-binder id.
  core.SetProperty("U0", "UF1", "user_flow_flow", "F1");
  core.SetProperty("U0", "UF1", "user_flow_board", "I1");
  core.SetProperty("U0", "UF1", "user_flow_board_id", "B1");
  const auto userFlow = std::make_shared<QVUserFlow>("UF1", "U0");
  const std::shared_ptr<QVFlow> flow = userFlow->flow();
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->uuid(), "F1");
  EXPECT_EQ(flow->objectId(), "I1");
  EXPECT_EQ(userFlow->flow(), flow);
  const std::shared_ptr<QVBinder> binder = userFlow->binder();
  ASSERT_TRUE(binder);
  EXPECT_EQ(binder->binderId(), "B1");
  EXPECT_EQ(binder->interBinderId(), "I1");
  EXPECT_EQ(userFlow->binder(), binder);

  // No request table of the core takes a dismissal: its refusal completes once.
  core.Script(
      "DISMISS_USER_FLOW",
      {10000,
       R"({"code":"RESPONSE_FAILED","error":{"detail_code":400,"description":"unsupported request type"}})",
       {},
       {}});
  // Collects the outcomes in a list, so that a completion called twice shows up as a second entry.
  std::vector<std::string> heard;
  userFlow->dismissWithCompletionHandler(
      [&](const QVErrorOpt& error) { heard.push_back(qvtest::HeardWithText(error)); });
  core.PlayLater();
  EXPECT_EQ(heard, (std::vector<std::string>{"error 400 unsupported request type"}));
  const std::vector<Json::Value> sent = core.RequestsOf("DISMISS_USER_FLOW");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["object_id"], "U0");
  // The user flow's id travels in the data as flow_id, not as the item of the request.
  EXPECT_FALSE(sent[0].isMember("item_id"));
  EXPECT_EQ(sent[0]["data"]["flow_id"], "UF1");
}

}  // namespace
