/*
 * Answers the requests made to one unit of an organisation's tree and keeps the objects of the
 * units below it in step with the group's record. A unit stores no copy of its data: it finds its
 * record again for each use, going up through its parents to the organisation's cached group.
 * Lists, properties and unit searches are answered from that record at once. A member search goes
 * to the server instead; its reply is kept in m_PendingRequests until OnClientResponse hands the
 * answer to the organisation.
 */
#include "core/group/CQVGroupUnit.h"

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/group/CQVGroupUser.h"
#include "core/group/IQVGroupHost.h"
#include "core/group/QVGroupSearch.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVReply.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"

// Whether the unit is top-level is settled here, once, from the parent passed in. Members are
// initialised in the order the class declares them, so m_pParent has to stay declared before
// m_bTopLevel, which reads it.
CQVGroupUnit::CQVGroupUnit(std::weak_ptr<IQVGroupHost> organization, std::weak_ptr<CQVGroupUnit> parent,
                           const GroupUnit& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()),
      m_pOrganization(std::move(organization)),
      m_pParent(std::move(parent)),
      m_bTopLevel(m_pParent.expired()) {}

const google::protobuf::Message* CQVGroupUnit::GetRecord() {
  // The stored flag is tested and not the parent pointer: a sub-unit whose parent object has gone
  // must yield null, not be looked for among the organisation's top-level units.
  if (m_bTopLevel) {
    std::shared_ptr<IQVGroupHost> organization = m_pOrganization.lock();
    return organization ? FindRecord(organization->GetCacheObject().group().units()) : nullptr;
  }
  CQVGroupUnitPtr parent = m_pParent.lock();
  // Each level asks the one above, so a unit three levels down makes three lookups. The result
  // points into the organisation's cached group; fetch it again after the group may have changed
  // instead of keeping it.
  const auto* parent_record = parent ? static_cast<const GroupUnit*>(parent->GetRecord()) : nullptr;
  return parent_record ? FindRecord(parent_record->units()) : nullptr;
}

// May be called repeatedly: a known unit keeps its object, and with it its id, while new ones are
// added and deleted ones dropped. Does nothing when the organisation or this unit's record is
// gone.
void CQVGroupUnit::LoadChildUnits() {
  std::shared_ptr<IQVGroupHost> organization = m_pOrganization.lock();
  const auto* record = static_cast<const GroupUnit*>(GetRecord());
  if (!organization || !record) return;
  for (const GroupUnit& unit : record->units()) {
    // The organisation looks units up by sequence alone, whatever their depth, so a sequence has
    // to be unique in the whole tree and not just under one parent.
    CQVGroupUnitPtr child = organization->GetGroupUnit(unit.sequence());
    if (child && unit.is_deleted()) {
      organization->RemoveGroupUnit(unit.sequence());
      continue;
    }
    if (unit.is_deleted()) continue;
    if (!child) {
      // weak_from_this gives an empty pointer if this unit is not held by a shared pointer, and
      // the child would then take itself for a top-level unit.
      child = std::make_shared<CQVGroupUnit>(m_pOrganization, weak_from_this(), unit);
      organization->AddGroupUnit(unit.sequence(), child);
    }
    // Also done for units already known, since new sub-units may have appeared further down.
    child->LoadChildUnits();
  }
}

// Null both when the group is gone and when it is a group of another kind, for which requests
// about units make no sense.
std::shared_ptr<IQVGroupHost> CQVGroupUnit::Organization() const {
  std::shared_ptr<IQVGroupHost> organization = m_pOrganization.lock();
  return organization && organization->IsOrganization() ? organization : nullptr;
}

long CQVGroupUnit::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Built once and shared by all units; the rows hold member functions, and the unit to call them
  // on is passed to Dispatch.
  static const QVRequestTable<CQVGroupUnit> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVGroupUnit::HandleRetrieveListRow},
      {"SEARCH_ORG_UNIT", &CQVGroupUnit::HandleSearchOrgUnitRequest},
      {"SEARCH_ORG_MEMBER", &CQVGroupUnit::HandleSearchOrgMemberRequest},
      {"RETRIEVE_PROPERTY", &CQVGroupUnit::HandleRetrievePropertyRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

// Reaches the same row as RETRIEVE_LIST without going through the table, so both ways in give the
// same answers.
long CQVGroupUnit::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                   JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleRetrieveListRow(params, reply);
}

long CQVGroupUnit::HandleRetrievePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

std::vector<std::string> CQVGroupUnit::ChildUnitIds() {
  std::vector<std::string> ids;
  std::shared_ptr<IQVGroupHost> organization = m_pOrganization.lock();
  // Loading comes first, so that a sub-unit that has just appeared in the record has an object and
  // an id to return.
  LoadChildUnits();
  const auto* record = static_cast<const GroupUnit*>(GetRecord());
  if (!organization || !record) return ids;
  for (const GroupUnit& unit : record->units()) {
    if (unit.is_deleted()) continue;
    // The id is that of the unit's object, not its sequence or its client uuid.
    if (CQVGroupUnitPtr child = organization->GetGroupUnit(unit.sequence())) ids.push_back(child->GetId());
  }
  return ids;
}

long CQVGroupUnit::HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply) {
  const std::string name = qvkit::ListName(params);
  if (name.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid property");
  // Answered, never left waiting, when the organisation is gone.
  if (m_pOrganization.expired()) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid group object");
  if (name != "org_units") return reply.Fail(QVDetailCode::kInvalidProperty, "unknown property type");
  // A wish to subscribe is only logged. The list is still answered, but later changes to it are
  // not reported.
  if (qvkit::WantsSubscription(params)) QV_LOG_WARN("retrieve org units dosen't support subscribe operation");
  if (!Organization()) return reply.Fail(QVDetailCode::kBadRequest, "unsupport request");
  const std::vector<std::string> children = ChildUnitIds();
  const std::list<std::string> ids(children.begin(), children.end());
  // The lambda borrows the local list, so it may only run before this method returns.
  return reply.Answer([&ids](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, "org_units", "RESPONSE_SUCCESS", ids);
  });
}

long CQVGroupUnit::HandleSearchOrgUnitRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string keyword = qvgroup::Lower(QVJsonUtility::GetString(params.data, "keyword"));
  if (keyword.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "missing keyword");
  std::shared_ptr<IQVGroupHost> organization = Organization();
  const auto* record = static_cast<const GroupUnit*>(GetRecord());
  if (!organization || !record) return reply.Fail(QVDetailCode::kInvalidProperty, "unsupport request");
  std::list<std::string> ids;
  // The search begins with the units below this one, so the unit itself is not among the records
  // handed over.
  organization->SearchUnits(record->units(), shared_from_this(), keyword, ids);
  return reply.Answer([&ids](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, "org_units", "RESPONSE_SUCCESS", ids);
  });
}

long CQVGroupUnit::HandleSearchOrgMemberRequest(const JsonRequestParameters& params, QVReply& reply) {
  std::shared_ptr<IQVGroupHost> organization = Organization();
  if (!organization) return reply.Fail(QVDetailCode::kBadRequest, "unsupport request");
  const std::string keyword = qvgroup::Lower(QVJsonUtility::GetString(params.data, "keyword"));
  // No keyword means the unit is being opened, not searched, so it becomes the organisation's
  // current unit. A search with a keyword leaves the current unit as it is.
  if (keyword.empty() && organization->GetCurrentUnit().get() != this) organization->SetCurrentUnit(shared_from_this());
  Group group;
  // The request names its group by id only; the rest of the record is not copied into it.
  group.set_id(organization->GetGroupRecord().id());
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithGroup(request, reply.request(), GROUP_REQUEST_READ_MEMBERS, group);
  const std::string unit = GetClientUuid();
  qvgroup::AddParams(*request, qvgroup::MemberSearchParams(keyword, &unit,
                                                          QVJsonUtility::GetUInt64(params.data, "start"),
                                                          QVJsonUtility::GetUInt64(params.data, "limit")));
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "SEARCH_ORG_MEMBER";
  // The sender gets a weak pointer, so a waiting request does not keep a removed unit alive.
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request, tag, reply,
                           m_PendingRequests);
}

void CQVGroupUnit::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr& tag) {
  if (!response || !tag) return;
  // The callback holds the organisation weakly and does not use the unit itself. If the
  // organisation has gone by then, the request still ends with a failure.
  std::weak_ptr<IQVGroupHost> organization = m_pOrganization;
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                      [organization](QVReply& reply, const ClientResponse& answer) {
                        std::shared_ptr<IQVGroupHost> group = organization.lock();
                        if (!group) {
                          reply.Fail(QVDetailCode::kInvalidProperty, "invalid group object");
                          return;
                        }
                        // The organisation turns the server's members into the answer, so a unit's
                        // search gives the same member objects as its own.
                        group->AnswerMemberSearch(reply, answer);
                      });
}

CQVVariant CQVGroupUnit::GetProperty(const std::string&, const std::string&, const std::string&,
                                     const std::string& name, long& result) {
  const auto* record = static_cast<const GroupUnit*>(GetRecord());
  // Without a record the named fields read as empty or 0 and are not reported as failures;
  // "result" is left as the caller set it.
  const GroupUnit& unit = record ? *record : GroupUnit::default_instance();
  if (name == "name") return CQVVariant(unit.name());
  // This is the client uuid, which differs from the object id returned by lists and expected as
  // item_id.
  if (name == "id") return CQVVariant(unit.client_uuid());
  if (name == "order_number") return CQVVariant(unit.order_number());
  if (name == "org_units") {
    if (!Organization()) {
      result = QV_RESULT_FAILED;
      return CQVVariant();
    }
    return CQVVariant(ChildUnitIds());
  }
  // Passes the record pointer, which may be null, and not the default unit, so a missing record
  // can be told from one with empty fields.
  return qvkit::ReadRecordField(record, name);
}
