/*
 * Turns a listed drive, folder or file into an item with its own id and answers the requests made
 * to it: list the folder, read a property, fetch a thumbnail or store a listing handed in by the
 * caller. A folder request goes out through the owning agent; its answer first replaces the child
 * objects and then completes the waiting reply with this item's id, after which RETRIEVE_LIST
 * gives the children's ids. Thumbnail requests wait as ids in m_thumbnailRequests until a download
 * callback takes their replies from m_PendingRequests. The owner is held weakly, so code that asks
 * it for anything checks for null first.
 */
#include "core/agent/CQVAgentEntry.h"

#include <fmt/format.h>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/agent/CQVAgent.h"
#include "core/agent/QVAgentAuthorization.h"
#include "core/agent/QVAgentContext.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVContainerObject.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"
#include "core/user/IQVUserLookup.h"
#include "core/util/CCacheUtil.h"
#include "core/util/UrlEscape.h"

namespace {


// One element of "AGENT_ENTRY_ADD_ENTRIES" appended to the entry's contents;
// false for an element of another type.
bool AddListedEntry(const Json::Value& element, Entry& entry) {
  if (!element.isObject()) return false;
  // A missing member, or one that is not a string, reads as empty text, so an element without a
  // name is still accepted if its type is known.
  auto text = [&element](const char* name) {
    const Json::Value& value = element[name];
    return value.isString() ? value.asString() : std::string();
  };
  // Negative, fractional and text values read as 0: 2.5 or "12" gives 0, while 12 gives 12.
  auto number = [&element](const char* name) -> uint64_t {
    const Json::Value& value = element[name];
    return value.isUInt64() ? value.asUInt64() : 0;
  };
  const std::string type = text("type");
  Entry listed;
  listed.set_name(text("name"));
  if (type == "drive") {
    listed.set_type(ENTRY_DRIVE);
    // The parent path is set on the containing entry, not on the listed one, so the last element
    // decides: a folder with parent C:\Users followed by a drive leaves it empty.
    entry.set_parent_path("");
  } else if (type == "folder") {
    listed.set_type(ENTRY_FOLDER);
    listed.set_count(number("count"));
    listed.set_modified(number("modified"));
    entry.set_parent_path(text("parent_path"));
  } else if (type == "file") {
    listed.set_type(ENTRY_FILE);
    listed.set_length(number("length"));
    listed.set_modified(number("modified"));
    listed.set_previewable(element["isPreviewable"].isBool() && element["isPreviewable"].asBool());
    entry.set_parent_path(text("parent_path"));
  } else {
    // Nothing of this element has been stored at this point; the containing entry is as the
    // previous element left it.
    return false;
  }
  *entry.add_contents() = std::move(listed);
  return true;
}

}  // namespace

// The channel id is copied out because HandleAddEntries clears m_entry and the answer must still
// find its channel afterwards. The agent keeps its listed entries alive, so a strong pointer back
// to it would form a cycle.
CQVAgentEntry::CQVAgentEntry(const Entry& entry, const std::shared_ptr<CQVAgent>& owner)
    : m_entry(std::make_shared<Entry>(entry)), m_owner(owner), m_channelId(entry.channel_id()) {}

// The children stay in the container until a new listing replaces them or
// the container goes: a destructor must not touch a container that may be
// destroying its own items.
CQVAgentEntry::~CQVAgentEntry() = default;

// A repeated listing yields new ids even for unchanged files; ids a caller kept from the earlier
// listing stop resolving once ReplaceListing has removed those items.
void CQVAgentEntry::AddToContainer(QVContainerObject& container, const CQVAgentEntryPtr& entry) {
  container.SaveItemObject(entry, CCacheUtil::NewUUIDString());
}

// Goes depth first, since an entry's destructor leaves its children in the container. Called on C:
// holding Users holding a.txt, it removes a.txt, then Users; C: itself is left to the caller.
// Removing a parent alone would strand the items below it.
void CQVAgentEntry::ForgetChildren(QVContainerObject& container) {
  for (const CQVAgentEntryPtr& child : m_children) {
    child->ForgetChildren(container);
    container.RemoveItemObject(child);
  }
  m_children.clear();
}

void CQVAgentEntry::ReplaceListing(std::list<CQVAgentEntryPtr>& entries, const ClientResponse& answer,
                                   const std::optional<std::string>& parent_path,
                                   const std::shared_ptr<CQVAgent>& owner) {
  // Without a signed-in user there is no container: the list is still rebuilt, but its entries are
  // not registered as items.
  std::shared_ptr<CQVUser> user = IQVUserLookup::SignedInUser();
  if (user) {
    // This has to happen before the list is cleared, as the old entries are the only way to reach
    // the items below them.
    for (const CQVAgentEntryPtr& entry : entries) {
      entry->ForgetChildren(*user);
      user->RemoveItemObject(entry);
    }
  }
  entries.clear();
  for (const Entry& listed : answer.entry().contents()) {
    auto entry = std::make_shared<CQVAgentEntry>(listed, owner);
    // Set before the entry is published, since GetPath builds on it: in a listing of C:\Users, an
    // element named Public gets the parent C:\Users and so the path C:\Users\Public.
    if (parent_path) entry->m_entry->set_parent_path(*parent_path);
    entries.push_back(entry);
    if (user) AddToContainer(*user, entry);
  }
}

long CQVAgentEntry::AnswerEntries(const std::list<CQVAgentEntryPtr>& entries, const JsonRequestParameters& params,
                                  QVReply& reply) {
  const std::string property = QVJsonUtility::GetString(params.data, "property");
  if (property != "entries") return reply.Fail(QVDetailCode::kInvalidProperty, "invalid property");
  // A folder that is empty or was not listed yet gives a successful answer with no ids.
  std::list<std::string> ids;
  for (const CQVAgentEntryPtr& entry : entries) ids.push_back(entry->GetId());
  return reply.Answer([&ids](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, "entries", "RESPONSE_SUCCESS", ids);
  });
}

void CQVAgentEntry::AnswerListing(QVPendingReplies& pending, const CQVResponseTag& tag, const ClientResponse& answer,
                                  const std::string& item_id) {
  qvkit::AnswerDirect(pending, tag, answer, QVFailurePolicy::kDetailElseCode,
                      [&item_id](QVReply& reply, const ClientResponse&) {
                        reply.Answer([&item_id](const JsonValuePtr& request, const JsonValuePtr& response) {
                          QVJsonUtility::SetEntryIdResponse(request, response, item_id);
                        });
                      });
}

void CQVAgentEntry::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                     CQVResponseTagPtr& tag) {
  // A response without a tag, or tagged with another request type, is dropped without touching the
  // children or any reply.
  if (!response || !tag || tag->request_type != CQVAgent::kListFolder) return;
  // A failed listing keeps the previous children. On success they are replaced before the reply
  // goes out, so a RETRIEVE_LIST sent on receiving it finds the new ids.
  if (qvkit::IsSuccess(*response)) ReplaceListing(m_children, *response, GetPath(), GetOwner());
  AnswerListing(m_PendingRequests, *tag, *response, GetId());
}

long CQVAgentEntry::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Built on the first call and shared by all entries, so it may hold member function pointers but
  // no state of one entry.
  static const QVRequestTable<CQVAgentEntry> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVAgentEntry::HandleRetrieveList},
      {"RETRIEVE_PROPERTY", &CQVAgentEntry::HandleRetrieveProperty},
      {CQVAgent::kListFolder, &CQVAgentEntry::HandleListFolder},
      {"AGENT_ENTRY_ADD_ENTRIES", &CQVAgentEntry::HandleAddEntries},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVAgentEntry::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                    JsonValuePtr& response) {
  // Takes the same route as RETRIEVE_LIST, so both calls give the same ids and the same error for
  // an unknown property.
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleRetrieveList(params, reply);
}

long CQVAgentEntry::HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply) {
  return AnswerEntries(m_children, params, reply);
}

long CQVAgentEntry::HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

long CQVAgentEntry::HandleListFolder(const JsonRequestParameters& /*params*/, QVReply& reply) {
  // Locked once and kept for the whole call, so the agent cannot go away between the check and the
  // signing.
  std::shared_ptr<CQVAgent> owner = GetOwner();
  // The entry of a pushed request belongs to no agent that could be asked.
  if (!owner) return reply.Fail(QVDetailCode::kBadRequest, "no agent for this entry");
  Entry outgoing;
  outgoing.set_agent_id(owner->GetAgentId());
  // The folder to list travels as the parent path, because the contents asked for lie below it. It
  // must be set before signing, as the authorisation covers this field.
  outgoing.set_parent_path(GetPath());
  owner->SignWithAccessCode(outgoing, CQVAgent::kListFolder);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithEntry(request, reply.request(), AGENT_REQUEST_LIST_FOLDER, outgoing);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = CQVAgent::kListFolder;
  return qvkit::SendDirect(QVCoreServices::Sender(), weak_from_this(), request, tag, reply,
                           m_PendingRequests);
}

long CQVAgentEntry::HandleAddEntries(const JsonRequestParameters& params, QVReply& reply) {
  const Json::Value* entries = params.data ? QVJsonUtility::FindMember(*params.data, "entries") : nullptr;
  // Checked before Clear, so a request without an array leaves the stored entry as it was. An
  // empty array passes and stores an entry without contents.
  if (!entries || !entries->isArray()) return reply.Fail(0, "parameter error : no entry");
  // Drops all fields and not just the contents, so that nothing of an earlier listing lingers.
  m_entry->Clear();
  for (const Json::Value& element : *entries) {
    if (!AddListedEntry(element, *m_entry)) return reply.Fail(0, "parameter error : entry is invalid");
  }
  return reply.Succeed();
}

CQVVariant CQVAgentEntry::GetProperty(const std::string& request_id, const std::string& /*object_id*/,
                                      const std::string& /*item_id*/, const std::string& name, long& result) {
  // The rows that give no value are needed: an unlisted name falls back to the record's field, so
  // agent_id would otherwise be read from the entry.
  static const QVPropertyTable<CQVAgentEntry> table({
      {"name", &CQVAgentEntry::GetName},
      {"get_path", &CQVAgentEntry::GetPathProperty},
      {"thumbnail_path", &CQVAgentEntry::GetThumbnailPath},
      {"os_type", &CQVAgentEntry::GetNoValue},
      {"is_online", &CQVAgentEntry::GetNoValue},
      {"has_passcode", &CQVAgentEntry::GetNoValue},
      {"agent_id", &CQVAgentEntry::GetNoValue},
  });
  QVPropertyRead read{request_id, result};
  return table.Get(*this, name, GetRecord(), read);
}

// The display name is for showing only. GetPath uses the plain name, so a path put together from
// this value may not address the entry.
CQVVariant CQVAgentEntry::GetName() {
  return CQVVariant(m_entry->display_name().empty() ? m_entry->name() : m_entry->display_name());
}

CQVVariant CQVAgentEntry::GetPathProperty() { return CQVVariant(GetPath()); }

CQVVariant CQVAgentEntry::GetNoValue() { return CQVVariant(); }

// Gives the local file at once if the host already has it; otherwise the request id is parked, and
// OnResourceDownloadReady or OnResourceDownloadError answers it later.
CQVVariant CQVAgentEntry::GetThumbnailPath(QVPropertyRead& read) {
  std::shared_ptr<CQVAgent> owner = GetOwner();
  IQVUserHost* host = IQVUserHost::Current();
  if (!owner || !host) {
    read.result = QV_RESULT_FAILED;
    return CQVVariant();
  }
  const std::string& agent_id = owner->GetAgentId();
  const std::string path = GetPath();
  std::string url = fmt::format("/agent/{}/preview?path={}&width=100&height=100", UrlEscape(agent_id),
                                UrlEscape(path));
  if (!owner->GetAccessCode().empty()) {
    // A scratch entry that is never sent itself. Sign covers the parent path, so the file's full
    // path goes there. The timestamp is part of the signed text and must travel with the
    // authorisation, whose Base64 may hold +, / and = and therefore needs escaping.
    Entry signed_entry;
    signed_entry.set_parent_path(path);
    qvagent::Sign(signed_entry, owner->GetAccessCode(), "AGENT_REQUEST_PREVIEW_FILE", qvagent::NowMillis());
    url += fmt::format("&Timestamp={}&Authorization={}", signed_entry.created_time(),
                       UrlEscape(signed_entry.authorization()));
  }
  std::string local;
  // The item id names the preview in the resource cache: one per entry object.
  const long result = host->DownloadResource("agentpreview_" + GetId(), url, local, weak_from_this());
  if (!local.empty()) return CQVVariant(local);
  // A pending download helps only when there is a request id to answer later; without one the read
  // counts as failed.
  if (result == QV_RESULT_PENDING && !read.request_id.empty()) {
    m_thumbnailRequests.push_back(read.request_id);
    read.result = QV_RESULT_PENDING;
    return CQVVariant();
  }
  read.result = QV_RESULT_FAILED;
  return CQVVariant();
}

void CQVAgentEntry::OnResourceDownloadProgress(const std::string&, long, long, const std::string&) {}

void CQVAgentEntry::OnResourceDownloadReady(const std::string& /*key*/, const std::string& file_path,
                                            const std::string&) {
  // The list is taken over before answering, so a thumbnail asked for while replies go out waits
  // in the fresh list and does not disturb this loop.
  const std::vector<std::string> waiting = std::move(m_thumbnailRequests);
  m_thumbnailRequests.clear();
  for (const std::string& request_id : waiting) {
    // A request may have left the pending replies since it was parked; its id is then skipped.
    if (!m_PendingRequests.Contains(request_id)) continue;
    std::optional<QVReply> reply = m_PendingRequests.Take(request_id);
    reply->Answer([&file_path](const JsonValuePtr& request, const JsonValuePtr& response) {
      QVJsonUtility::SetPropertyValueResponse(request, response, "RESPONSE_SUCCESS", "thumbnail_path", file_path);
    });
  }
}

void CQVAgentEntry::OnResourceDownloadError(const std::string& /*key*/, int error, uint32_t /*code_type*/,
                                            const std::string&, const std::string&) {
  // One failed download fails each request still waiting for it, with the download's error code. A
  // later read calls DownloadResource again.
  const std::vector<std::string> waiting = std::move(m_thumbnailRequests);
  m_thumbnailRequests.clear();
  for (const std::string& request_id : waiting) {
    if (!m_PendingRequests.Contains(request_id)) continue;
    m_PendingRequests.Take(request_id)->Fail(error, "preview download failed");
  }
}

// The pointer is valid only while this entry lives, and HandleAddEntries changes the message
// behind it in place.
const google::protobuf::Message* CQVAgentEntry::GetRecord() { return m_entry.get(); }

// The separator is a backslash whatever system the agent runs on. The result is also signed, so
// changing its form changes the authorisation.
std::string CQVAgentEntry::GetPath() const {
  if (m_entry->parent_path().empty()) return m_entry->name();
  return m_entry->parent_path() + "\\" + m_entry->name();
}
