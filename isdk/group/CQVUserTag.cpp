/*
 * Keeps its own copy of a user tag, so what GetRecord returns does not depend on the source
 * message's life.
 */
#include "group/CQVUserTag.h"

#include "boarddef.pb.h"

CQVUserTag::CQVUserTag(const UserTag& tag)
    : CQVBoardRecordItem(tag.sequence(), tag.client_uuid()), m_pTag(std::make_unique<UserTag>(tag)) {}

CQVUserTag::~CQVUserTag() = default;

const google::protobuf::Message* CQVUserTag::GetRecord() { return m_pTag.get(); }

void CQVUserTag::SetUserTag(const UserTag& tag) {
  m_pTag->Clear();
  m_pTag->MergeFrom(tag);
}
