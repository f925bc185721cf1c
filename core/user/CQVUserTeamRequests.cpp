// The signed-in user's requests about teams, organisations, binders and board
// categories: each checks its inputs and sends one server request, whose
// answer the user's response dispatch turns into the JSON answer.
#include <fmt/format.h>

#include <algorithm>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/IBoardCategory.h"

namespace {

// The gap left between neighbouring order numbers.
constexpr float kOrderStep = 100;

// Order numbers travel as "%f" writes a single-precision value, whatever the
// process locale.
std::string OrderNumberText(float order) { return fmt::format("{:.6f}", order); }

}  // namespace

// The Group sent carries just the name. An empty name is refused before any request is built, so
// nothing reaches the server and the caller gets its answer through reply.Fail.
long CQVUser::HandleCreateTeamRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string name = QVJsonUtility::GetString(params.data, "name");
  if (name.empty()) {
    QV_SLOG_ERROR("team name is required");
    return reply.Fail(QVDetailCode::kInvalidProperty, "team name is required.");
  }
  Group group;
  group.set_name(name);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithGroup(request, reply.request(), GROUP_REQUEST_CREATE_TEAM, group);
  return SendForReply(request, reply);
}

// Differs from team creation in its request type and in the optional plan code, which stays unset
// on the Group when empty instead of being sent as an empty string.
long CQVUser::HandleCreateGroupRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string name = QVJsonUtility::GetString(params.data, "name");
  const std::string plan_code = QVJsonUtility::GetString(params.data, "plan_code");
  if (name.empty()) {
    QV_SLOG_ERROR("group name is required");
    return reply.Fail(QVDetailCode::kInvalidProperty, "group name is required.");
  }
  Group group;
  group.set_name(name);
  if (!plan_code.empty()) group.set_plan_code(plan_code);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithGroup(request, reply.request(), GROUP_REQUEST_CREATE, group);
  return SendForReply(request, reply);
}

// An ordinary group read, narrowed by a parameter that has a name but no value: its presence alone
// asks for the group without its members. An empty id is answered with kForbidden here, unlike the
// kInvalidProperty used for missing input by the neighbouring handlers.
long CQVUser::HandleGetOrgGroupCapRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string group_id = QVJsonUtility::GetString(params.data, "group_id");
  if (group_id.empty()) return reply.Fail(QVDetailCode::kForbidden, "org group id is empty");
  Group group;
  group.set_id(group_id);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithGroup(request, reply.request(), GROUP_REQUEST_READ, group);
  request->add_params()->set_name(BOARD_REQUEST_READ_WITHOUT_MEMBERS);
  return SendForReply(request, reply);
}

// The Board is just a carrier for the peer: it gets no id of its own, and its single user entry
// holds the id to look up.
long CQVUser::HandleRetrieveSharedBoardsRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string user_id = QVJsonUtility::GetString(params.data, "user_id");
  if (user_id.empty()) {
    QV_SLOG_ERROR("peer user id is required");
    return reply.Fail(QVDetailCode::kInvalidProperty, "peer user id is required");
  }
  Board board;
  board.add_users()->mutable_user()->set_id(user_id);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), USER_REQUEST_BOARD_LOOKUP, board);
  return SendForReply(request, reply);
}

// Text, start and size travel as named string parameters, not in a payload object. A start or size
// of 0 is left out: from_index 0 with size 20 sends the text and "20", and no start parameter.
long CQVUser::HandleSearchBoardRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string keyword = QVJsonUtility::GetString(params.data, "keyword");
  if (keyword.empty()) {
    QV_SLOG_ERROR("keyword is required");
    return reply.Fail(QVDetailCode::kInvalidProperty, "keyword is required.");
  }
  const uint64_t from = QVJsonUtility::GetUInt64(params.data, "from_index");
  const uint64_t size = QVJsonUtility::GetUInt64(params.data, "size");
  ClientRequestPtr request;
  QVClientRequests::NewClientRequest(request, reply.request(), BOARD_REQUEST_SEARCH_BOARD);
  // Captures the request pointer by reference and dereferences it, so it may be called only after
  // NewClientRequest has filled that pointer.
  auto add = [&request](ClientRequestParameter name, const std::string& value) {
    ClientParam* param = request->add_params();
    param->set_name(name);
    param->set_string_value(value);
  };
  add(BOARD_REQUEST_SEARCH_TEXT, LowerAscii(keyword));
  if (from != 0) add(BOARD_REQUEST_SEARCH_START, std::to_string(from));
  if (size != 0) add(BOARD_REQUEST_SEARCH_SIZE, std::to_string(size));
  return SendForReply(request, reply);
}

// The caller names the board by its item id, while the server is given the board id read from the
// item found. One handler covers both ways of getting rid of a board: an owner deletes it, anyone
// else leaves it.
long CQVUser::HandleDeleteUserBoardRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string item_id = QVJsonUtility::GetString(params.data, "userboard_id");
  if (item_id.empty()) {
    QV_SLOG_ERROR("empty userboard id");
    return reply.Fail(QVDetailCode::kNotFound, "userboard not found");
  }
  // The cast also filters by kind: the id of an item that is not a user board gives null and is
  // answered like an unknown id.
  auto board = std::dynamic_pointer_cast<CQVUserBoard>(GetItemObject(item_id));
  if (!board) {
    QV_SLOG_ERROR("userboard not found");
    return reply.Fail(QVDetailCode::kNotFound, "userboard not found");
  }
  // A value here is the handler's final result, so it is returned before any request is built.
  if (auto refused = RefuseWithoutSignedInUser(QVDetailCode::kNotFound, reply)) return *refused;
  // The silent flag is read from the request's options, not from its data like the board id.
  const bool silent = QVJsonUtility::GetBool(params.options, "silent");
  Board payload;
  payload.set_id(board->GetBoardId());
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(),
                                              board->IsOwner() ? BOARD_REQUEST_DELETE : BOARD_REQUEST_LEAVE, payload);
  // A parameter without a value works as a switch; leaving it out keeps the request's normal
  // notification behaviour.
  if (silent) request->add_params()->set_name(BOARD_REQUEST_PUSH_NOTIFICATION_OFF);
  return SendForReply(request, reply);
}

// Users may be named by email, user id or unique id, mixed freely. Every usable value becomes its
// own user entry with that one field set, so two emails and one user id give three entries; values
// that belong to the same person are not joined.
long CQVUser::HandleCheckUserIsRestrictRequest(const JsonRequestParameters& params, QVReply& reply) {
  const auto emails = QVJsonUtility::GetVariantList(params.data, "emails");
  const auto user_ids = QVJsonUtility::GetVariantList(params.data, "user_ids");
  const auto unique_ids = QVJsonUtility::GetVariantList(params.data, "unique_ids");
  if (emails.empty() && user_ids.empty() && unique_ids.empty()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "no users in request");
  }
  Board board;
  // The setter is passed as a member pointer so that one loop serves all three identifier kinds.
  auto add = [&board](const std::vector<CQVVariant>& list, void (User::*set)(const std::string&)) {
    for (const CQVVariant& value : list) {
      // Skipped before add_users is called, so a value of another type or an empty string leaves
      // no blank user entry in the payload.
      if (value.m_nType != VARIANT_TYPE_STRING || value.StringValue().empty()) continue;
      (board.add_users()->mutable_user()->*set)(value.StringValue());
    }
  };
  add(emails, &User::set_email);
  add(user_ids, &User::set_id);
  add(unique_ids, &User::set_unique_id);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), BOARD_REQUEST_CHECK_ISRESTRICT, board);
  return SendForReply(request, reply);
}

// The meet key is sent as the session key of an ordinary board read. The fetch_latest choice is
// not part of that read: it rides on the response tag, where the code handling the answer can find
// it.
long CQVUser::HandleGetUserBoardByMeetKeyRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string meet_key = QVJsonUtility::GetString(params.data, "meet_key");
  if (meet_key.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "empty session key");
  // An absent member counts as false.
  const bool fetch_latest =
      QVJsonUtility::HasMember(params.data, "fetch_latest") && QVJsonUtility::GetBool(params.data, "fetch_latest");
  ActionObject session;
  session.set_session_key(meet_key);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->SetVariant("fetch_latest", CQVVariant(fetch_latest));
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithSession(request, reply.request(), BOARD_REQUEST_READ, session);
  return SendForReply(request, reply, tag);
}

// A new category goes to the end: its order number is that of the last existing category plus
// kOrderStep. With last numbers 100 and 250 it gets 350, sent as "350.000000"; with no categories
// at all it gets 0.
long CQVUser::HandleCreateCategoryRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string name = QVJsonUtility::GetString(params.data, "category_name");
  if (name.empty()) {
    QV_SLOG_ERROR("category name is missing");
    return reply.Fail(QVDetailCode::kNotFound, "category name is missing");
  }
  // After every category there is, the built-in default one included.
  float order = 0;
  if (!m_Categories.empty()) {
    // m_Categories is keyed by sequence, which says nothing about display order, so the entries
    // are copied out and sorted. Null entries are dropped first because the comparison
    // dereferences both sides.
    std::vector<IBoardCategoryPtr> categories;
    for (const auto& [sequence, category] : m_Categories) {
      if (category) categories.push_back(category);
    }
    std::sort(categories.begin(), categories.end(),
              [](const IBoardCategoryPtr& a, const IBoardCategoryPtr& b) { return CompareCategoryOrder(*a, *b); });
    IBoardCategory& last = *categories.back();
    // A last category without an order number counts as 0, which puts the new one at 100.
    order = (last.HasOrderNumber() ? last.GetOrderNumber() : 0.0f) + kOrderStep;
  }
  User payload;
  UserBoardCategory* category = payload.add_categories();
  category->set_name(name);
  category->set_order_number(OrderNumberText(order));
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_CATEGORY_CREATE, payload);
  return SendForReply(request, reply);
}

// The category is found by item id but named to the server by its sequence. The ids of the boards
// filed in it are noted on the response tag for the code that handles the answer.
long CQVUser::HandleDeleteCategoryRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string category_id = QVJsonUtility::GetString(params.data, "category_id");
  if (category_id.empty()) {
    QV_SLOG_ERROR("missing category id in parameters");
    return reply.Fail(QVDetailCode::kInvalidProperty, "missing category id in parameters");
  }
  if (auto refused = RefuseWithoutSignedInUser(QVDetailCode::kInvalidProperty, reply)) return *refused;
  // Only a CQVUserBoardCategory passes this cast. Reordering casts to the wider IBoardCategory
  // instead, because teams can be moved but are not deleted through this request.
  auto category = std::dynamic_pointer_cast<CQVUserBoardCategory>(GetItemObject(category_id));
  if (!category) {
    QV_SLOG_ERROR("category not found in parameters");
    return reply.Fail(QVDetailCode::kInvalidProperty, "category not found in parameters");
  }
  User payload;
  payload.add_categories()->set_sequence(category->GetSequence());
  std::vector<CQVUserBoardPtr> boards;
  // Collected before the request goes out, while the category and its boards can still be matched.
  GetUserBoardsInCategory(*category, boards);
  auto tag = std::make_shared<CQVResponseTag>();
  // The tag has no "item_id" list when the category holds no boards, so a reader of the tag must
  // accept its absence.
  if (!boards.empty()) {
    CQVResponseTag::VariantList ids;
    for (const CQVUserBoardPtr& board : boards) ids.emplace_back(board->GetId());
    tag->SetVariantList("item_id", ids);
  }
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_CATEGORY_DELETE, payload);
  return SendForReply(request, reply, tag);
}

// Returns the position in the list, or -1. Entries are matched by item id; the sequence serves
// just as a first check, and a category whose sequence is 0 is treated as not found, which makes
// the reorder request refuse it as a target.
int CQVUser::FindCategoryIndex(const std::vector<IBoardCategoryPtr>& list, IBoardCategory& category) {
  if (category.GetSequence() == 0 || list.empty()) return -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] && list[i]->GetId() == category.GetId()) return static_cast<int>(i);
  }
  return -1;
}

// Moves the source directly before the target, or to the end when before_category is empty. Order
// numbers are computed here and sent; the local entries are not changed. Usually the source alone
// gets a new number, and neighbours are renumbered only when there is no room between them.
long CQVUser::HandleReorderCategoryRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string source_id = QVJsonUtility::GetString(params.data, "src_category");
  const std::string before_id = QVJsonUtility::GetString(params.data, "before_category");
  if (source_id.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "src category id required");
  auto source = std::dynamic_pointer_cast<IBoardCategory>(GetItemObject(source_id));
  if (!source) return reply.Fail(QVDetailCode::kInvalidProperty, "no valid category found");
  // Stays null for a move to the end, and the branches below read it that way.
  IBoardCategoryPtr target;
  if (!before_id.empty()) {
    target = std::dynamic_pointer_cast<IBoardCategory>(GetItemObject(before_id));
    if (!target) return reply.Fail(QVDetailCode::kInvalidProperty, "no valid next category found");
    if (target->GetId() == source->GetId()) return reply.Fail(QVDetailCode::kInvalidProperty, "cannot move category before itself");
  }
  std::vector<IBoardCategoryPtr> list;
  GetOrderedCategories(list);
  if (list.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "no categories in the board");
  if (!list.back()) return reply.Fail(QVDetailCode::kInvalidProperty, "no last category");
  // Found before anything is registered: a refused move leaves nothing waiting.
  const int index = target ? FindCategoryIndex(list, *target) : -1;
  if (target && index < 0) return reply.Fail(QVDetailCode::kInvalidProperty, "next category not found");

  User payload;
  // Categories and teams share one order but live in different lists of the User payload, so the
  // entry's type picks the list. An entry of another type writes nothing, though the loops below
  // still spend a step on it.
  auto write = [&payload](IBoardCategory& entry, float order) {
    const int32_t type = entry.GetCategoryType();
    if (type == IBoardCategory::kUserCategory) {
      UserBoardCategory* category = payload.add_categories();
      category->set_sequence(entry.GetSequence());
      category->set_order_number(OrderNumberText(order));
    } else if (type == IBoardCategory::kTeam || type == IBoardCategory::kOrganization) {
      UserGroup* group = payload.add_groups();
      group->set_sequence(entry.GetSequence());
      group->set_order_number(OrderNumberText(order));
    }
  };
  // The source still stands at its old place in the list. Without this test a renumbering loop
  // would write it a second time and override its new number.
  auto is_other = [&source](IBoardCategory& entry) {
    return entry.GetSequence() != source->GetSequence() && entry.GetId() != source->GetId();
  };
  float order = 0;
  if (!target) {
    // With a last number of 300 the source gets 400.
    order = list.back()->GetOrderNumber() + kOrderStep;
    write(*source, order);
  } else if (index == 0) {
    // Nothing stands before the target, so one full step down is free: a target at 100 puts the
    // source at 0.
    order = target->GetOrderNumber() - kOrderStep;
    write(*source, order);
  } else {
    const float target_order = target->GetOrderNumber();
    IBoardCategory& previous = *list[index - 1];
    const float previous_order = previous.GetOrderNumber();
    // Takes a slice of the gap just below the target, sized by the list length. With the previous
    // entry at 100, the target at 200 and four entries, the source gets 200 - 100/4 = 175 and no
    // neighbour changes.
    order = target_order - (target_order - previous_order) / static_cast<float>(list.size());
    write(*source, order);
    // No number fits below the target, or the target is at 0: the target and all entries after it
    // move up in steps from the source's number. With previous and target both at 200, the source
    // gets 200, the target 300 and the next entry 400.
    if (target_order == 0 || !(order < target_order)) {
      for (size_t i = static_cast<size_t>(index); i < list.size(); ++i) {
        if (!list[i] || !is_other(*list[i])) continue;
        order += kOrderStep;
        write(*list[i], order);
      }
    } else if (!(previous_order < order) || previous_order == 0) {
      // The source fits below the target but not above the previous entry, or that entry is at 0,
      // so the earlier entries move down instead, nearest first. With previous 0, target 100 and
      // four entries, the source gets 75, the previous entry -25 and the one before it -125.
      for (int i = index - 1; i >= 0; --i) {
        if (!list[i] || !is_other(*list[i])) continue;
        order -= kOrderStep;
        write(*list[i], order);
      }
    }
  }
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_UPDATE_ORDER_NUMBER, payload);
  return SendForReply(request, reply);
}
