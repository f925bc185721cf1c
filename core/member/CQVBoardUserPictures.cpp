// The member's pictures in three sizes: which picture record of which user
// (the member's own, a contact's, the signed-in user's or a service image),
// the server path it comes from and the local name it is cached under. The
// downloads run through the signed-in user, which answers a waiting property
// read when the file arrives.
#include <fmt/format.h>

#include <array>
#include <cstdlib>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVInnerBoard.h"
#include "core/board/IQVBoardHost.h"
#include "core/board/IQVBoardLookup.h"
#include "core/member/CQVBoardUser.h"
#include "core/reflection/CProtoBase.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserContact.h"
#include "core/util/UrlEscape.h"

// The start moves past each separator found, and a part is kept only when something lies between
// start and that separator. For "/a//b" with "/", the empty stretches at 0 and between the two
// middle slashes are skipped, giving "a" and "b". When no separator is left, stop is the text's
// size, so the last part is taken and the loop ends.
std::vector<std::string> SplitString(const std::string& text, const std::string& separators) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of(separators, start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > start) parts.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return parts;
}

namespace {

// Indexed by size: 0, 1, 2. The strings are also the property names a waiting read is answered
// under, so they must match the picture rows of the reserved property table.
constexpr std::array<const char*, 3> kPictureNames = {"picture", "picture2x", "picture4x"};

// The user's picture record of the size: the first non-zero of the size's
// order of picture sequences, found among the user's resources.
const UserResource* PictureRecord(const User& user, int size) {
  const std::array<uint64_t, 3> orders[] = {
      {user.picture(), user.picture2x(), user.picture4x()},
      {user.picture2x(), user.picture4x(), user.picture()},
      {user.picture4x(), user.picture2x(), user.picture()},
  };
  for (uint64_t sequence : orders[size]) {
    // The first non-zero sequence decides. If the resources hold no record for it, the result is
    // null and later sequences are not tried.
    if (sequence != 0) return CProtoBase::GetObjectFromRepeatedObjects(user.resources(), sequence);
  }
  return nullptr;
}

}  // namespace

std::string CQVBoardUser::PictureCacheName(const UserResource& record, const std::string& user_id) {
  // With an empty hash, user "u1" and sequence 7 give "u1_7"; the user id keeps equal sequences of
  // different users apart.
  return record.hash().empty() ? fmt::format("{}_{}", user_id, record.sequence()) : record.hash();
}

long CQVBoardUser::GetPicture(const std::string& request_id, std::string& path) {
  return GetPictureOfSize(0, request_id, path);
}

long CQVBoardUser::GetPicture2x(const std::string& request_id, std::string& path) {
  return GetPictureOfSize(1, request_id, path);
}

long CQVBoardUser::GetPicture4x(const std::string& request_id, std::string& path) {
  return GetPictureOfSize(2, request_id, path);
}

bool CQVBoardUser::HasUserResource(uint64_t sequence) {
  return CProtoBase::GetObjectFromRepeatedObjects(GetUserRecord().resources(), sequence) != nullptr;
}

// Writes user_board_sequence only once a held inner board is found; on an earlier null return it
// keeps the caller's value, so use it only together with a non-null member.
std::shared_ptr<CQVBoardUser> CQVBoardUser::GetInnerBoardMember(uint64_t& user_board_sequence) {
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  CQVUserBoardPtr user_board = me ? me->GetUserBoardByBoardId(m_boardId, false) : nullptr;
  std::shared_ptr<CQVInnerBoard> inner =
      user_board ? IQVBoardLookup::HeldInnerBoard(user_board->GetInnerBoardId()) : nullptr;
  if (!inner) return nullptr;
  user_board_sequence = user_board->GetSequence();
  return inner->GetBoardUserBySequence(GetSequence());
}

// Tries the sources in a fixed order: service image, contact (inner board only), the member's own
// picture record, the signed-in user's picture, then a contact again. The caller must pass an
// empty path, because some branches return without writing it and DownloadPicture reads a filled
// path as a finished download.
long CQVBoardUser::GetPictureOfSize(int size, const std::string& request_id, std::string& path) {
  const BoardUser* record = GetBoardUser();
  if (!record) {
    if (size == 1) QV_SLOG_WARN("get picture 2x m_content is null");
    return QV_RESULT_FAILED;
  }
  const User& user = record->user();
  const std::string property = kPictureNames[size];
  if (user.type() == USER_TYPE_SERVICE) return GetServicePicture(request_id, property, path);
  if (IsInInnerBoard()) {
    if (CQVUserContactPtr contact = GetUserContact()) return GetContactPicture(size, request_id, contact, path);
  }
  const UserResource* picture = PictureRecord(user, size);
  // The server path names the member by sequence, so a record with sequence 0, such as a feed
  // user's, cannot use it and goes on to the sources below.
  if (picture && record->sequence() != 0) {
    std::string url = fmt::format("/board/{}/user/{}/{}", m_boardId, record->sequence(), picture->sequence());
    uint64_t user_board_sequence = 0;
    CQVBoardUserPtr inner_member = GetInnerBoardMember(user_board_sequence);
    // Member 4 with picture 9 on board "B1" gives "/board/B1/user/4/9". If the signed-in user's
    // copy, say user board 12, holds the same picture record, the path becomes
    // "/user/board/12/4/9". The cache name is the same for both.
    if (inner_member && inner_member->HasUserResource(picture->sequence())) {
      url = fmt::format("/user/board/{}/{}/{}", user_board_sequence, record->sequence(), picture->sequence());
    }
    return DownloadPicture(PictureCacheName(*picture, user.id()), url, request_id, property, path);
  }
  if (IsMyself()) return GetMyPicture(size, request_id, path);
  if (CQVUserContactPtr contact = GetUserContact()) return GetContactPicture(size, request_id, contact, path);
  if (size == 1) QV_SLOG_WARN("not myself no user resource no contact user name is %s", user.name().c_str());
  return QV_RESULT_FAILED;
}

long CQVBoardUser::GetContactPicture(int size, const std::string& request_id, const CQVUserContactPtr& contact,
                                     std::string& path) {
  const auto* record = contact ? static_cast<const UserContact*>(contact->GetRecord()) : nullptr;
  if (!record) return QV_RESULT_FAILED;
  // The picture found below points into this copy, so the copy has to live until the download call
  // has taken its sequence and hash.
  const UserContact copy = *record;
  const UserResource* picture = PictureRecord(copy.user(), size);
  // A contact without a picture is a final answer with the path left as it came, not a failure.
  if (!picture) return QV_RESULT_ANSWERED;
  return DownloadPicture(PictureCacheName(*picture, GetUserId()),
                         fmt::format("/user/contact/{}/{}", copy.sequence(), picture->sequence()), request_id,
                         kPictureNames[size], path);
}

long CQVBoardUser::GetMyPicture(int size, const std::string& request_id, std::string& path) {
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (!me) return QV_RESULT_FAILED;
  const User& mine = me->GetCacheObject().user();
  // Tests that the field is set, not that it has text, and applies to all three sizes before any
  // picture record is looked at.
  if (mine.has_picture_path()) {
    path = mine.picture_path();
    return QV_RESULT_ANSWERED;
  }
  const UserResource* picture = PictureRecord(mine, size);
  if (!picture) return QV_RESULT_FAILED;
  return DownloadPicture(PictureCacheName(*picture, mine.id()), fmt::format("/user/{}", picture->sequence()), request_id,
                         kPictureNames[size], path);
}

long CQVBoardUser::GetServicePicture(const std::string& request_id, const std::string& property, std::string& path) {
  const User& user = GetUserRecord();
  if (user.type() != USER_TYPE_SERVICE) return QV_RESULT_FAILED;
  const std::string& address = user.picture_url();
  if (!address.empty() && address.front() == '/') {
    const std::vector<std::string> parts = SplitString(address, "/");
    // "/bots/helper/0042" splits into three parts and is cached as "helper_42", while the address
    // itself is requested unchanged. An address with another number of parts, or without the
    // leading slash, falls through to the image named after the user.
    if (parts.size() == 3) {
      const long long number = std::atoll(parts[2].c_str());
      return DownloadPicture(fmt::format("{}_{}", parts[1], number), address, request_id, property, path);
    }
  }
  if (user.name().empty()) return QV_RESULT_FAILED;
  // The name is server text: the resource manager takes it as a cache name
  // only when it is one plain path component.
  return DownloadPicture(user.name(), fmt::format("/images/service/{}.png", UrlEscape(user.name())), request_id,
                         property, path);
}

long CQVBoardUser::DownloadPicture(const std::string& key, const std::string& url, const std::string& request_id,
                                   const std::string& property, std::string& path) {
  // The member's board downloads with its view token; a member whose board
  // is gone downloads through the signed-in user.
  long started = QV_RESULT_FAILED;
  if (IQVBoardHostPtr board = m_board.lock()) {
    started = board->DownloadResource(key, url, request_id, property, path);
  } else if (std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current()) {
    started = me->DownloadResource(key, url, request_id, property, path);
  }
  // A download that cannot start answers nothing later: the read fails now.
  if (started != QV_RESULT_ANSWERED && started != QV_RESULT_PENDING) return QV_RESULT_FAILED;
  // The path decides here, not which of the two accepted codes came back: a filled path means the
  // file is at hand, an empty one means the waiting read is answered later.
  return path.empty() ? QV_RESULT_PENDING : QV_RESULT_ANSWERED;
}
