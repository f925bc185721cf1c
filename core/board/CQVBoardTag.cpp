/*
 * Keeps an own copy of one tag record and answers requests for its properties. A request enters at
 * HandleSdkRequest, where a table picks the handler by type; GetProperty maps "key" and "value" to
 * the record's name and text value and leaves other names to the record's own fields. SetBoardTag
 * replaces the copy and the record key together, so the two stay in step.
 */
#include "core/board/CQVBoardTag.h"

#include <utility>

#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/QVRequestTable.h"

CQVBoardTag::CQVBoardTag(std::weak_ptr<QVContainerObject> owner, const BoardTag& tag)
    : CQVBoardRecordItem(tag.sequence(), tag.client_uuid()),
      m_owner(std::move(owner)),
      m_tag(std::make_unique<BoardTag>(tag)) {}

// Defined here because the header only declares BoardTag, and unique_ptr needs the complete type
// to delete it.
CQVBoardTag::~CQVBoardTag() = default;

const char* CQVBoardTag::GetClassName() { return "CQVBoardTag"; }

const google::protobuf::Message* CQVBoardTag::GetRecord() { return m_tag.get(); }

void CQVBoardTag::SetBoardTag(const BoardTag& tag) {
  *m_tag = tag;
  SetRecordKey(tag.sequence(), tag.client_uuid());
}

long CQVBoardTag::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVBoardTag> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVBoardTag::HandleRetrieveList},
      {"RETRIEVE_PROPERTY", &CQVBoardTag::HandleRetrieveProperty},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVBoardTag::HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply) {
  // A tag has no lists: every name is unknown, and nobody subscribes.
  static const QVListTable<CQVBoardTag> lists({});
  QVListSubscribers none;
  return lists.Dispatch(*this, none, params, reply);
}

long CQVBoardTag::HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

CQVVariant CQVBoardTag::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                    const std::string& name, long& result) {
  using Row = QVPropertyTable<CQVBoardTag>::Row;
  // The rows read through self and capture nothing, since one static table serves every tag.
  static const QVPropertyTable<CQVBoardTag> reserved({
      Row("key", +[](CQVBoardTag& self) { return CQVVariant(self.m_tag->name()); }),
      Row("value", +[](CQVBoardTag& self) { return CQVVariant(self.m_tag->string_value()); }),
  });
  QVPropertyRead read{request_id, result};
  return reserved.Get(*this, name, m_tag.get(), read);
}
