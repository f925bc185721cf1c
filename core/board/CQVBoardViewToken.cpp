// The persons behind a board's first view token: the member the token acts
// for, and the viewer who opened the board through it without signing in;
// and the token on the addresses of the board's content.
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/member/CQVBoardUser.h"
#include "core/reflection/CProtoBase.h"
#include "core/user/CQVAnonymousUser.h"
#include "core/util/UrlEscape.h"

namespace {

// Null without one.
const BoardViewToken* FirstViewToken(const Board& content) {
  return content.view_tokens_size() > 0 ? &content.view_tokens(0) : nullptr;
}

}  // namespace

std::string CQVBoard::WithViewToken(const std::string& url) const {
  if (!m_hasViewToken || m_viewToken.empty()) return url;
  return url + (url.find('?') == std::string::npos ? "?t=" : "&t=") + UrlEscape(m_viewToken);
}

CQVBoardUserPtr CQVBoard::GetAnonymousActor() {
  const BoardViewToken* found = FirstViewToken(GetContent());
  if (!found) return nullptr;
  const BoardViewToken token = *found;
  if (token.has_actor()) {
    const uint64_t sequence = token.actor().sequence();
    if (sequence == 0) return nullptr;
    BuildMembers();
    if (CQVBoardUserPtr member = GetBoardUserBySequence(sequence)) return member;
    const BoardUser* record = CProtoBase::GetObjectFromRepeatedObjects(GetContent().users(), sequence);
    if (!record) return nullptr;
    auto member = std::make_shared<CQVBoardUser>(shared_from_this(), record->sequence(), record->client_uuid());
    AddItemObject(member);
    return member;
  }
  if (!token.has_creator() || !token.creator().has_user()) return nullptr;
  const User& creator = token.creator().user();
  const std::string& key = creator.id().empty() ? creator.email() : creator.id();
  if (key.empty()) return nullptr;
  auto member = std::make_shared<CQVBoardUser>(shared_from_this(), creator);
  SaveItemObject(member, "Anonymous_creator_" + key);
  return member;
}

CQVAnonymousUserPtr CQVBoard::GetAnonymousUser() {
  const BoardViewToken* token = FirstViewToken(GetContent());
  if (!token || !token->has_actor_file_as()) return nullptr;
  const User& viewer = token->actor_file_as();
  // The e-mail comes first here, the reverse of the creator's rule above.
  const std::string id = "Anonymous_user_" + (viewer.email().empty() ? viewer.id() : viewer.email());
  IQVObjectHost* manager = IQVObjectHost::Current();
  if (manager) {
    auto held = std::dynamic_pointer_cast<CQVAnonymousUser>(manager->GetAnonymousUser());
    if (held && held->GetObjectId() == id) return held;
  }
  auto user = std::make_shared<CQVAnonymousUser>(id, viewer);
  if (manager) manager->SetAnonymousUser(user);
  return user;
}
