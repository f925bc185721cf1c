// "RETRIEVE_LIST" of the signed-in user: its twelve lists and their
// subscriptions.
#include <algorithm>
#include <list>
#include <map>

#include "boarddef.pb.h"
#include "core/agent/CQVAgent.h"
#include "core/group/CQVGroup.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/QVListTable.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"
#include "core/user/UserListNames.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/CQVUserCallLog.h"
#include "core/useritems/CQVUserContact.h"
#include "core/useritems/CQVUserGroup.h"
#include "core/useritems/CQVUserTag.h"

namespace {

constexpr char kBoardsCount[] = "boards_count";

long AnswerProperties(QVReply& reply, const char* name, const std::list<std::string>& ids,
                      const std::map<std::string, QVJsonUtility::PropertyMap>& properties) {
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdPropertiesListResponse(request, response, name, CQVObjectUtility::kSuccess, ids, properties);
  });
}

// Item ids in ascending item sequence.
template <class Map>
std::list<std::string> IdsBySequence(const Map& items) {
  std::vector<typename Map::mapped_type> sorted;
  for (const auto& [key, item] : items) {
    if (item) sorted.push_back(item);
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a->GetSequence() < b->GetSequence(); });
  std::list<std::string> ids;
  for (const auto& item : sorted) ids.push_back(item->GetId());
  return ids;
}

bool OptionSet(const JsonRequestParameters& params, const char* name) {
  return QVJsonUtility::GetBool(params.options, name);
}

}  // namespace

long CQVUser::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                              JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleRetrieveListRow(params, reply);
}

long CQVUser::HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply) {
  using qvuser::kTeamsMap;
  static const QVListTable<CQVUser> table({
      {qvuser::kBoardsList, qvuser::kBoardsList, &CQVUser::HandleBoardsList},
      {qvuser::kMeetsList, qvuser::kMeetsList, &CQVUser::HandleMeetsList},
      {qvuser::kContactsList, qvuser::kContactsList, &CQVUser::HandleContactsList},
      {qvuser::kTeamsList, kTeamsMap, &CQVUser::HandleTeamsList},
      {qvuser::kGroupsList, kTeamsMap, &CQVUser::HandleGroupsList},
      {qvuser::kFavoritesList, qvuser::kFavoritesList, &CQVUser::HandleFavoritesList},
      {qvuser::kMentionMesList, qvuser::kMentionMesList, &CQVUser::HandleMentionMesList},
      {qvuser::kAgentsList, qvuser::kAgentsList, &CQVUser::HandleAgentsList},
      {qvuser::kCategoriesList, qvuser::kCategoriesList, &CQVUser::HandleCategoriesList},
      {qvuser::kTagsList, qvuser::kTagsList, &CQVUser::HandleTagsList},
      {qvuser::kCallLogsList, qvuser::kCallLogsList, &CQVUser::HandleCallLogsList},
      {qvuser::kOrgUnitsList, qvuser::kOrgUnitsList, &CQVUser::HandleEmptyList},
  });
  const long result = table.Dispatch(*this, m_ListSubscribers, params, reply);
  // An unknown list name is answered as a failure, but the read itself
  // succeeded; only a missing name fails the request.
  if (result == QV_RESULT_FAILED && !qvkit::ListName(params).empty()) return QV_RESULT_ANSWERED;
  return result;
}

long CQVUser::HandleBoardsList(const JsonRequestParameters&, QVReply& reply) {
  std::list<std::string> ids;
  for (const auto& [sequence, board] : m_UserBoards) {
    // Asking a meet whether it is active registers it with the timer.
    if (board && (!board->IsMeet() || board->IsActiveMeet())) ids.push_back(board->GetId());
  }
  return reply.AnswerIds(qvuser::kBoardsList, ids);
}

long CQVUser::HandleMeetsList(const JsonRequestParameters& params, QVReply& reply) {
  // Meets reach the caller through the subscription's later changes.
  if (OptionSet(params, "is_initall")) InitMeets();
  return reply.Answer([](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetBoardPropertiesListResponse(request, response, qvuser::kMeetsList, CQVObjectUtility::kSuccess, {}, {});
  });
}

long CQVUser::HandleContactsList(const JsonRequestParameters& params, QVReply& reply) {
  std::list<std::string> ids;
  if (OptionSet(params, "is_initall_contact")) {
    for (const auto& [sequence, contact] : m_Contacts) {
      if (contact) ids.push_back(contact->GetId());
    }
  }
  return reply.AnswerIds(qvuser::kContactsList, ids);
}

void CQVUser::MarkOrganizationTeams() {
  IQVUserHost* host = IQVUserHost::Current();
  std::shared_ptr<CQVGroup> organization = host ? host->GetOrgGroup() : nullptr;
  if (!organization) return;
  const std::map<std::string, uint64_t> public_teams = organization->GetTeamSequences();
  for (const auto& [sequence, team] : m_Teams) {
    if (team && !team->GetGroupId().empty() && public_teams.count(team->GetGroupId()) != 0) {
      team->SetPublicTeam(true);
    }
  }
}

long CQVUser::HandleTeamsList(const JsonRequestParameters&, QVReply& reply) {
  MarkOrganizationTeams();
  std::list<std::string> ids;
  for (const auto& [sequence, team] : m_Teams) {
    const auto* record = team ? static_cast<const UserGroup*>(team->GetRecord()) : nullptr;
    if (record && record->group().type() == GROUP_TYPE_TEAM) ids.push_back(team->GetId());
  }
  return reply.AnswerIds(qvuser::kTeamsList, ids);
}

long CQVUser::HandleGroupsList(const JsonRequestParameters& params, QVReply& reply) {
  MarkOrganizationTeams();
  std::list<std::string> ids;
  std::map<std::string, QVJsonUtility::PropertyMap> properties;
  for (const auto& [sequence, team] : m_Teams) {
    if (!team) continue;
    long result = QV_RESULT_ANSWERED;
    ids.push_back(team->GetId());
    properties[team->GetId()]["is_public_team"] =
        team->GetProperty(params.request_id, GetUserId(), team->GetId(), "is_public_team", result);
  }
  return AnswerProperties(reply, qvuser::kGroupsList, ids, properties);
}

long CQVUser::HandleAgentsList(const JsonRequestParameters&, QVReply& reply) {
  InitUserAgents();
  std::list<std::string> ids;
  for (const auto& [sequence, agent] : m_Agents) {
    if (agent) ids.push_back(agent->GetId());
  }
  return reply.AnswerIds(qvuser::kAgentsList, ids);
}

long CQVUser::HandleTagsList(const JsonRequestParameters&, QVReply& reply) {
  InitUserTags();
  return reply.AnswerIds(qvuser::kTagsList, IdsBySequence(m_Tags));
}

long CQVUser::HandleCallLogsList(const JsonRequestParameters&, QVReply& reply) {
  InitUserCallLogs();
  return reply.AnswerIds(qvuser::kCallLogsList, IdsBySequence(m_CallLogs));
}

long CQVUser::HandleFavoritesList(const JsonRequestParameters&, QVReply& reply) {
  return reply.AnswerIds(qvuser::kFavoritesList, FavoriteIds());
}

long CQVUser::HandleMentionMesList(const JsonRequestParameters& params, QVReply& reply) {
  // Mentions are listed only when asked for all of them.
  return reply.AnswerIds(qvuser::kMentionMesList,
                   OptionSet(params, "is_initall_mentiones") ? MentionMeIds() : std::list<std::string>());
}

long CQVUser::HandleEmptyList(const JsonRequestParameters& params, QVReply& reply) {
  const std::string name = qvkit::ListName(params);
  return reply.AnswerIds(name.c_str(), {});
}

long CQVUser::HandleCategoriesList(const JsonRequestParameters& params, QVReply& reply) {
  std::list<std::string> names;
  QVJsonUtility::GetProperties(reply.request(), names);
  const bool count_boards = std::find(names.begin(), names.end(), kBoardsCount) != names.end();
  // Category item id or team group id -> its boards that are no meets.
  std::map<std::string, int64_t> counts;
  if (count_boards) {
    for (const auto& [sequence, board] : m_UserBoards) {
      if (!board || board->IsMeet()) continue;
      if (CQVUserBoardCategoryPtr category = GetUserBoardCategory(board->GetCategory())) ++counts[category->GetId()];
      auto teams = m_BoardTeams.find(board->GetSequence());
      if (teams == m_BoardTeams.end()) continue;
      for (const std::string& group_id : teams->second) ++counts[group_id];
    }
  }
  std::vector<IBoardCategoryPtr> entries;
  for (const auto& [sequence, category] : m_Categories) {
    if (category) entries.push_back(category);
  }
  for (const auto& [sequence, team] : m_Teams) {
    if (team) entries.push_back(team);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const IBoardCategoryPtr& a, const IBoardCategoryPtr& b) {
    return CompareCategoryOrder(*a, *b);
  });
  std::list<std::string> ids;
  std::map<std::string, QVJsonUtility::PropertyMap> properties;
  for (const IBoardCategoryPtr& entry : entries) {
    const std::string& id = entry->GetId();
    ids.push_back(id);
    QVJsonUtility::PropertyMap& values = properties[id];
    for (const std::string& name : names) {
      if (name == kBoardsCount) {
        auto team = std::dynamic_pointer_cast<CQVUserGroup>(GetItemObject(id));
        auto count = counts.find(team ? team->GetGroupId() : id);
        values[name] = CQVVariant(count == counts.end() ? int64_t{0} : count->second);
      } else {
        long result = QV_RESULT_ANSWERED;
        values[name] = GetProperty(params.request_id, GetUserId(), id, name, result);
      }
    }
  }
  return AnswerProperties(reply, qvuser::kCategoriesList, ids, properties);
}
