/*
 * Keeps a board tag as a private copy of its message, so it can be read without its owner.
 */
#include "board/CQVBoardTag.h"

#include <utility>

#include "boarddef.pb.h"

CQVBoardTag::CQVBoardTag(std::weak_ptr<QVContainerObject> owner, const BoardTag& tag)
    : CQVBoardRecordItem(tag.sequence(), tag.client_uuid()),
      m_owner(std::move(owner)),
      m_tag(std::make_unique<BoardTag>(tag)) {}

CQVBoardTag::~CQVBoardTag() = default;

const char* CQVBoardTag::GetClassName() { return "CQVBoardTag"; }

const google::protobuf::Message* CQVBoardTag::GetRecord() { return m_tag.get(); }

// Copy and record key change together, or the key would still name the former tag.
void CQVBoardTag::SetBoardTag(const BoardTag& tag) {
  *m_tag = tag;
  SetRecordKey(tag.sequence(), tag.client_uuid());
}
