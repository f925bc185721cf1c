/*
 * Turns a feed's actor, affected members and files into names to show, and picks the comment or
 * transaction step that goes with the feed. Member names split on isPersonnal: one side shows the
 * team name, the other the first filled field in a fixed order. Only the actor's full name is kept
 * in the feed's cache; the rest is worked out on each call. A missing actor, file or comment gives
 * an empty string or null.
 */
#include "app/popup/QVFeedNames.h"

#include <QString>

#include <map>

#include "app/config/QVConfigureManager.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVLocalizedText.h"
#include "app/tools/QVFirstNonEmpty.h"
#include "app/uikit/QVMemberDisplay.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVConvertFeed.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVPagePositionComment.h"
#include "model/feed/QVTransactionStep.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/file/QVResource.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVBinderMember.h"

namespace {

constexpr char kActorFullNameKey[] = "kActionActorFullNameKey";
constexpr uint64_t kUserTypeService = 90;

std::string FullName(const QVBaseMember& member) {
  if (!QVMemberDisplay::isPersonnal(member)) return member.teamName();
  // Unlike actionActorFullName, this does not look the name up among the services.
  return QVFirstNonEmpty({member.name(), member.email()});
}

// The nameOf function chooses the short or the full form. Members without a name are left out
// together with their separator: "A", "" and "B" give "A, B".
std::string JoinedMemberNames(QVFeed& feed, std::string (*nameOf)(const QVBaseMember&)) {
  std::string joined;
  for (const std::shared_ptr<QVBinderMember>& member : feed.effectedMembers()) {
    const std::string name = nameOf(*member);
    if (name.empty()) continue;
    joined += joined.empty() ? name : ", " + name;
  }
  return joined;
}

// The shown word for a page type without a name; empty for other types.
std::string PageTypeWord(unsigned type) {
  // Holds text keys, not finished words; the chosen key goes through QVLocalizedString on each
  // call.
  static const std::map<unsigned, const char*> kWords = {{0, "whiteboard"}, {10, "image"},    {30, "video"},
                                                         {50, "PDF"},       {60, "web link"}, {70, "clip"},
                                                         {90, "location"}};
  constexpr unsigned kPageTypeNote = 20;
  // Type 20 stands apart from the table because its word is the localized "Note" put into lower
  // case.
  if (type == kPageTypeNote) return QVLocalizedText("Note").toLower().toStdString();
  const auto found = kWords.find(type);
  return found == kWords.end() ? std::string() : QVLocalizedString(found->second);
}

}  // namespace

std::string QVFeedNames::shortName(const QVBaseMember& member) {
  if (!QVMemberDisplay::isPersonnal(member)) return member.teamName();
  // The order matters: a member with only a last name and an email shows the last name.
  return QVFirstNonEmpty({member.firstName(), member.lastName(), member.name(), member.email()});
}

std::string QVFeedNames::actionActorFirstName(QVFeed& feed) {
  const std::shared_ptr<QVBaseMember> actor = feed.actor();
  return actor ? shortName(*actor) : std::string();
}

std::string QVFeedNames::actionActorFullName(QVFeed& feed) {
  const auto kept = feed.localConstCache().find(kActorFullNameKey);
  // A kept name is returned without asking the actor again, so a later rename does not show while
  // the entry stays.
  if (kept != feed.localConstCache().end()) return kept->second.asString();
  const std::shared_ptr<QVBaseMember> actor = feed.actor();
  if (!actor) return std::string();
  std::string name;
  if (QVMemberDisplay::isPersonnal(*actor)) {
    name = actor->name();
    // For this login type the name is a key into the services table; a name without an entry there
    // is shown as it is.
    if (actor->userLoginType() == kUserTypeService && !name.empty()) {
      const auto& services = QVConfigureManager::sharedInstance().globalServicesInfo();
      const auto service = services.find(name);
      if (service != services.end()) name = service->second;
    }
    // Comes after the lookup, so a service whose entry is empty also falls back to the email.
    if (name.empty()) name = actor->email();
  } else {
    name = actor->teamName();
  }
  // An empty result is not kept, so a later call can still find a name.
  if (!name.empty()) feed.localConstCache()[kActorFullNameKey] = name;
  return name;
}

std::string QVFeedNames::actionEffectMembersFirstName(QVFeed& feed) {
  return JoinedMemberNames(feed, &shortName);
}

std::string QVFeedNames::actionEffectMembersFullName(QVFeed& feed) {
  return JoinedMemberNames(feed, &FullName);
}

std::string QVFeedNames::displayFileName(QVFeed& feed) {
  // A convert feed answers from its own file alone; even an empty name there does not lead to the
  // fallbacks below.
  if (dynamic_cast<QVConvertFeed*>(&feed)) {
    const std::shared_ptr<QVFile> file = feed.file();
    return file ? file->name() : std::string();
  }
  const std::shared_ptr<QVFile> file = feed.file();
  const std::shared_ptr<QVPage> page = feed.firstPage();
  const std::shared_ptr<QVFile> pageFile = page ? page->file() : nullptr;
  const std::shared_ptr<QVResource> resource = feed.resource();
  // Goes from the feed's own file to the page's file, the resource, the page and the feed's file
  // name. All five are evaluated before one is chosen, hence a null check in each.
  std::string name = QVFirstNonEmpty(
      {file ? file->name() : std::string(), pageFile ? pageFile->name() : std::string(),
       resource ? resource->name() : std::string(), page ? page->name() : std::string(), feed.fileName()});
  // The last resort, and only with a page: a nameless page of type 50 gets the word for "PDF",
  // while a type outside the table leaves the name empty.
  if (name.empty() && page) name = PageTypeWord(page->type());
  return name;
}

// The feed type decides which accessor is asked, and the result may still be null for a listed
// type.
std::shared_ptr<QVComment> QVFeedNames::unifiedComment(QVFeed& feed) {
  switch (feed.type()) {
    case QVFeed::kTypeBoardComment:
      // One type covers two cases: a flow reply carries its text in the reply comment, not in the
      // binder comment.
      return feed.isCommentFlowReplyFeed() ? feed.replyComment() : feed.binderComment();
    case QVFeed::kTypePagesComment:
      return feed.pageComment();
    case QVFeed::kTypePagesPositionComment:
      return feed.pagePositionComment();
    case QVFeed::kTypeTodoComment:
    case 630:
    case QVFeed::kTypeFileReply:
    case QVFeed::kTypePositionCommentReply:
    case QVFeed::kTypeMeetReply:
    case QVFeed::kTypeSignFileReply:
    case 637:
      return feed.replyComment();
    default:
      return nullptr;
  }
}

std::shared_ptr<QVTransactionStep> QVFeedNames::currentStep(QVFeed& feed) {
  const std::shared_ptr<QVBaseMember> actor = feed.actor();
  if (!actor) return nullptr;
  for (const std::shared_ptr<QVTransactionStep>& step : feed.transactionSteps()) {
    const std::shared_ptr<QVBaseMember> assignee = step->assignee();
    // Goes by the assignee, not by any state of the step: the first one assigned to the feed's
    // actor wins, and steps without an assignee are passed over.
    if (assignee && assignee->isEqualToEntry(*actor)) return step;
  }
  return nullptr;
}
