/*
 * Turns a feed into one sentence by looking its numeric type up in a table of functions and
 * running the one found. The entry point finds the row first, then works out the actor's and
 * members' names in the short or full form and hands them to the row with the feed. Simple rows
 * fill the names into a localised pattern; others also read the feed's comment, page, status or
 * signing state and choose a pattern by it. The table is built once, on first use, and holds
 * nothing about a feed. An empty string means there is no sentence to show.
 */
#include "app/popup/QVFeedSentence.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <unordered_map>
#include <vector>

#include "app/config/QVLocalizedCustomize.h"
#include "app/popup/QVFeedNames.h"
#include "app/text/QVDateFormatter.h"
#include "app/text/QVLocalizedFormat.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVStringExtension.h"
#include "app/uikit/QVBinderDisplay.h"
#include "model/binder/QVBinder.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVTransactionActionLog.h"
#include "model/feed/QVTransactionStep.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVBinderMember.h"
#include "model/member/QVTeam.h"
#include "model/sign/QVSignFile.h"
#include "model/sign/QVSigneeMember.h"

namespace {

// The call statuses callText tells apart. A status outside these four, for example 240, has no
// text there.
constexpr uint64_t kCallCancelled = 200;
constexpr uint64_t kCallNoAnswer = 210;
constexpr uint64_t kCallDeclined = 220;
constexpr uint64_t kCallEnded = 230;
// Shared by invitation and removal feeds: Pending picks one of its three patterns by these values
// and gives no sentence for another value.
constexpr unsigned kInvitePending = 10;
constexpr unsigned kInviteApproved = 20;
constexpr unsigned kInviteDenied = 30;
// The signing states that have a sentence of their own. Signature handles 0 separately, and a
// value such as 10 gives no sentence.
constexpr int kSignInProgress = 20;
constexpr int kSignCompleted = 30;
constexpr int kSignDeclined = 40;

// What one sentence is made of.
struct Words {
  // Held by reference, so a Words value must not outlive the feed; it lives for a single
  // actionDescriptionWithCompact call.
  QVFeed& feed;
  // The two names below are already in the chosen form. The flag is kept for a row that has to
  // name a further person, as Assigned does.
  bool compact;
  std::string name;
  // Empty when no effected member has a name. Rows differ in what they make of that: 505 and
  // Pending give no sentence, while 502 says "member" instead.
  std::string members;
};

// The organisation's word for a meeting. Uncapitalised it is returned exactly as configured;
// capitalised, each blank-separated part gets an upper-case first letter and a lower-case rest, so
// "huddle rOOm" becomes "Huddle Room".
std::string MeetWord(bool capitalised) {
  const QString word = QString::fromStdString(QVLocalizedCustomize::localizedStringWithName("Meet"));
  if (!capitalised) return word.toStdString();
  QStringList parts = word.split(' ');
  for (QString& part : parts) {
    // Two blanks in a row yield an empty part; it is left as it is, so joining restores the
    // original spacing.
    if (!part.isEmpty()) part = part.left(1).toUpper() + part.mid(1).toLower();
  }
  return parts.join(' ').toStdString();
}

// Either sign is enough: a comment with a non-zero length counts as voice even when its media flag
// is not set.
bool CommentHasMedia(const QVComment& comment) { return comment.hasMedia() || comment.mediaDuration() != 0; }

// The author's name before what was said, or what was said alone when the
// feed names no author (never a sentence that begins with ":").
std::string AuthorSaid(const Words& w, const std::string& said) {
  // The spoken text goes in as an argument rather than as part of the pattern, so a "%@" typed by
  // a user stays as typed.
  return w.name.empty() ? said : QVLocalizedFormat("%@: %@", {w.name, said});
}

std::string AuthorVoiceMessage(const Words& w) { return AuthorSaid(w, QVLocalizedString("Voice Message")); }

// A deleted comment, a voice message, or the name and the comment's text.
std::string CommentSentence(const Words& w) {
  const std::shared_ptr<QVComment> comment = QVFeedNames::unifiedComment(w.feed);
  // Deletion is tested before media, so a deleted voice message reads as deleted and not as a
  // voice message.
  if (comment && comment->isDeleted()) return QVLocalizedFormat("%@ deleted a message.", {w.name});
  if (comment && CommentHasMedia(*comment)) return AuthorVoiceMessage(w);
  // Without a comment the text is empty, which leaves "Alice: " for a named author and an empty
  // string for an unnamed one.
  return AuthorSaid(w, comment ? comment->text() : std::string());
}

// The row for type 102. Replies to a flow go through CommentSentence and keep their blanks; other
// comments fall back to rich text when the plain text is empty, and the result is trimmed.
std::string BinderComment(const Words& w) {
  if (w.feed.isCommentFlowReplyFeed()) return CommentSentence(w);
  const std::shared_ptr<QVComment> comment = w.feed.binderComment();
  if (comment && CommentHasMedia(*comment)) return AuthorVoiceMessage(w);
  std::string text = comment ? comment->text() : std::string();
  if (text.empty() && comment) text = comment->richText();
  // The whole sentence is trimmed, not the text alone: "  hello " becomes "Alice:   hello", losing
  // the blank at the end but keeping those after the colon.
  return QVStringExtension::trim(AuthorSaid(w, text));
}

// Chooses the wording by the type of the feed's first page. A missing page and a page type outside
// the table, such as 50, both end at "shared a file".
std::string PagesCreated(const Words& w) {
  static const std::unordered_map<unsigned, const char*> kByPageType = {
      {0, "%@ shared a whiteboard"}, {10, "%@ shared an image"},   {20, "%@ shared a note"},
      {30, "%@ shared a video"},     {40, "%@ shared an audio"},   {60, "%@ shared a web link"},
      {70, "%@ shared a clip"},      {90, "%@ shared a location"},
  };
  const std::shared_ptr<QVPage> page = w.feed.firstPage();
  // Both branches yield an iterator of the same table, so a missing page can be tested below in
  // the same way as an unknown type.
  const auto found = page ? kByPageType.find(page->type()) : kByPageType.end();
  return QVLocalizedFormat(found == kByPageType.end() ? "%@ shared a file" : found->second, {w.name});
}

std::string FilesDeleted(const Words& w) {
  const uint64_t count = w.feed.filesCount();
  // A count of 0 takes the singular wording too, so a feed without a count still reads as one
  // deleted file.
  return count < 2 ? QVLocalizedFormat("%@ deleted a file.", {w.name}) : QVLocalizedFormat("%@ deleted %@ files", {w.name, std::to_string(count)});
}

std::string FileRenamed(const Words& w) {
  const std::string file = w.feed.fileName();
  return file.empty() ? QVLocalizedFormat("%@ renamed a file", {w.name}) : QVLocalizedFormat("%@ renamed a file to \"%@\".", {w.name, file});
}

std::string FileMoved(const Words& w) {
  const std::string file = w.feed.fileName();
  // The name and the rest are formatted apart: the localised keys begin at "moved", so string
  // table entries for them must not contain a place for the actor.
  return QVStringExtension::stringWithFormat("%@ ", {w.name}) +
         (file.empty() ? QVLocalizedFormat("moved a file.") : QVLocalizedFormat("moved a file \"%@\".", {file}));
}

// A member's id: the user id, else the team's.
std::string MemberId(QVBaseMember& member) {
  if (!member.userId().empty()) return member.userId();
  const std::shared_ptr<QVTeam> team = member.team();
  return team ? team->uuid() : std::string();
}

// Tells a person who came in alone from one who was invited by comparing the actor with the first
// effected member only. With effected ids UA, UB and actor UA the sentence is "joined", and it
// names all the effected members.
std::string Joined(const Words& w) {
  const QVEntityList<QVBinderMember> effected = w.feed.effectedMembers();
  const std::shared_ptr<QVBaseMember> actor = w.feed.actor();
  // Ids are compared because the actor and the effected member are separate member objects even
  // when they stand for the same person or team.
  if (!effected.empty() && actor && MemberId(*effected.front()) == MemberId(*actor)) {
    return QVLocalizedFormat("%@ joined", {w.members});
  }
  return QVLocalizedFormat("%@ invited %@ to join", {w.name, w.members});
}

// The role is read from the first effected member alone, while the sentence names all of them.
std::string RoleChanged(const Words& w) {
  const QVEntityList<QVBinderMember> effected = w.feed.effectedMembers();
  const std::shared_ptr<QVBinderMember> first = effected.empty() ? nullptr : effected.front();
  // Must come before the access checks: a delegate can also hold read-write access and would
  // otherwise be called an editor.
  if (first && first->isOwnerDelegate()) return QVLocalizedFormat("%@ changed %@'s role to delegate.", {w.name, w.members});
  // 0 stands for no member at all and leads to the last sentence, which names no role; an access
  // type other than the two below ends there as well.
  const auto access = first ? static_cast<uint64_t>(first->accessType()) : 0;
  if (access == QVBinder::kAccessTypeRead) return QVLocalizedFormat("%@ changed %@'s role to viewer.", {w.name, w.members});
  if (access == QVBinder::kAccessTypeReadWrite) return QVLocalizedFormat("%@ changed %@'s role to editor.", {w.name, w.members});
  return QVLocalizedFormat("%@ changed %@'s role.", {w.name, w.members});
}

// The assignee comes from the feed's activity flow, not from flow(), which the due-today row uses.
// An assignee without any name is treated like no assignee, and this is decided before asking
// whether the assignee is the user.
std::string Assigned(const Words& w) {
  const std::shared_ptr<QVFlow> flow = w.feed.activityFlow();
  const std::shared_ptr<QVBaseMember> assignee = flow ? flow->assignee() : nullptr;
  std::string name;
  if (assignee) {
    name = w.compact ? assignee->firstName() : assignee->name();
    // A person may have no first name; the full name then serves in the compact form too.
    if (name.empty()) name = assignee->name();
  }
  if (name.empty()) return QVLocalizedFormat("%@ removed the assignee from a to-do.", {w.name});
  if (assignee->isMyself()) return QVLocalizedFormat("%@ assigned a to-do to you.", {w.name});
  return QVLocalizedFormat("%@ assigned a to-do to %@", {w.name, name});
}

std::string FolderName(QVFeed& feed) {
  const std::shared_ptr<QVFolder> folder = feed.folder();
  return folder ? folder->name() : std::string();
}

// The key needs three places, in this order: actor, meeting word, topic. The flag decides whether
// the word is capitalised as in a title or used as configured.
std::string Meeting(const char* key, bool capitalised, const Words& w) {
  return QVLocalizedFormat(key, {w.name, MeetWord(capitalised), w.feed.meetTopic()});
}

// The sentences of a pending invitation (1100) or removal (1110) by status.
std::string Pending(const Words& w, const char* pending, const char* approved, const char* denied) {
  // These sentences make no sense with either side unnamed, so the row gives none rather than a
  // sentence with a gap.
  if (w.name.empty() || w.members.empty()) return std::string();
  const std::shared_ptr<QVBinder> binder = w.feed.binder();
  const std::string binderName = binder ? QVBinderDisplay::displayName(*binder) : std::string();
  const std::shared_ptr<QVBinderMember> delegate = w.feed.ownerDelegate();
  const std::string delegateName = delegate ? delegate->name() : std::string();
  switch (w.feed.inviteStatus()) {
    case kInvitePending:
      return QVLocalizedFormat(pending, {w.name, w.members, binderName});
    case kInviteApproved:
      // The fourth value, the delegate's name, has a place in the approved and denied patterns but
      // not in the pending one, since nobody has decided yet.
      return QVLocalizedFormat(approved, {w.name, w.members, binderName, delegateName});
    case kInviteDenied:
      return QVLocalizedFormat(denied, {w.name, w.members, binderName, delegateName});
    default:
      return std::string();
  }
}

// Works from the signing file's state first and turns to the signee only when that state is 0, so
// a signee who has signed does not hide an in-progress, completed or declined document.
std::string Signature(const Words& w) {
  // The cast gives null both for no file and for a file of another kind; either way the state
  // counts as 0.
  const auto file = std::dynamic_pointer_cast<QVSignFile>(w.feed.file());
  const int state = file ? file->state() : 0;
  if (state == 0) {
    const std::shared_ptr<QVSigneeMember> signee = w.feed.signee();
    return signee && signee->state() == QVSigneeMember::kStateSigned ? QVLocalizedFormat("%@ signed a document", {w.name})
                                                                     : std::string();
  }
  if (state == kSignInProgress) return QVLocalizedFormat("%@ created a document to sign.", {w.name});
  if (state == kSignCompleted) {
    // A self-signed document has a single signer, so completion is told as the actor's deed;
    // otherwise the sentence names the document and no actor.
    return w.feed.isSelfSign() ? QVLocalizedFormat("%@ signed a document", {w.name})
                               : QVLocalizedFormat("Signing completed for: %@", {QVFeedNames::displayFileName(w.feed)});
  }
  if (state == kSignDeclined) return QVLocalizedFormat("%@ declined to sign a document", {w.name});
  return std::string();
}

// The "text" of the display status's JSON object; empty when there is none.
std::string TransactionStatusText(QVFeed& feed) {
  const std::optional<Json::Value> status = QVStringExtension::JSONValue(feed.transactionDisplayStatus());
  // The object test must stay before the look-up by key, because JsonCpp does not allow a string
  // key on an array or a plain value. A "text" that is not a string, such as 7, counts as missing.
  if (!status || !status->isObject() || !(*status)["text"].isString()) return std::string();
  return (*status)["text"].asString();
}

// Tells what the actor's latest action on the step said. No step, no logs or no message all leave
// an empty text after the name.
std::string StepSubmitted(const Words& w) {
  const std::shared_ptr<QVTransactionStep> step = QVFeedNames::currentStep(w.feed);
  std::string message;
  if (step) {
    const QVEntityList<QVTransactionActionLog> logs = step->actionLogs();
    // back() on an empty list is not allowed, hence the test; the last log is the one shown.
    if (!logs.empty()) message = logs.back()->feedMessage().value_or(std::string());
  }
  return AuthorSaid(w, message);
}

using Row = std::function<std::string(const Words&)>;

// A sentence that names the actor only.
Row ByName(const char* key) {
  // The lambda keeps the pointer and not a copy of the text, so the key must outlive the table;
  // string literals do.
  return [key](const Words& w) { return QVLocalizedFormat(key, {w.name}); };
}

// Maps feed types to their rows. The lambda runs once, at the first call, and later calls return
// the same map, so rows must take everything about a feed from Words.
const std::unordered_map<unsigned, Row>& Rows() {
  static const std::unordered_map<unsigned, Row> rows = [] {
    std::unordered_map<unsigned, Row> made;
    const auto add = [&made](std::initializer_list<unsigned> types, const Row& row) {
      // Assignment, not insertion: if a type is listed twice, the later row wins without notice.
      for (unsigned type : types) made[type] = row;
    };
    add({100}, ByName("%@ started this conversation."));
    add({101}, [](const Words& w) {
      return QVLocalizedFormat("%@ renamed this %@ to %@",
                 {w.name, QVLocalizedCustomize::localizedStringWithName("binder"), w.feed.binderName()});
    });
    add({102}, BinderComment);
    add({104}, ByName("%@ deleted a message."));
    add({200, 201}, PagesCreated);
    add({230}, ByName("%@ annotated"));
    add({240}, ByName("%@ updated a note."));
    add({250, 1201}, FilesDeleted);
    add({260, 261, 605, 630, 632, 633, 635, 636, 637}, CommentSentence);
    add({270, 1202}, FileRenamed);
    add({272}, FileMoved);
    add({300}, ByName("%@ shared an email"));
    add({500}, Joined);
    add({501}, [](const Words& w) { return QVLocalizedFormat("%@ left", {w.members}); });
    add({502}, [](const Words& w) {
      // The fallback word goes through the string table like the sentence itself.
      return QVLocalizedFormat("%@ invited %@ to join", {w.name, w.members.empty() ? QVLocalizedString("member") : w.members});
    });
    add({503}, ByName("%@ declined to join."));
    add({504}, [](const Words& w) { return QVLocalizedFormat("%@ canceled the invitation to %@", {w.name, w.members}); });
    add({505}, [](const Words& w) {
      return w.members.empty() ? std::string() : QVLocalizedFormat("%@ removed %@", {w.name, w.members});
    });
    add({506}, RoleChanged);
    add({600, 627, 740}, ByName("%@ added a to-do"));
    add({602}, ByName("%@ updated a to-do."));
    add({603, 628, 742}, [](const Words& w) {
      // Uses the full name whatever the form, so the compact sentence also reads "Alice Smith
      // deleted a to-do".
      return QVLocalizedFormat("%@ deleted a to-do", {QVFeedNames::actionActorFullName(w.feed)});
    });
    add({604, 624}, Assigned);
    add({606, 640, 641, 642, 645, 646, 647}, [](const Words& w) {
      return w.feed.isFlowReplyReferenceDeleted() ? QVLocalizedFormat("%@ deleted a file.", {w.name})
                                                   : QVLocalizedFormat("%@ added an attachment to a to-do", {w.name});
    });
    add({607, 622}, [](const Words& w) {
      return QVStringExtension::stringWithFormat("%@ ", {w.name}) + QVLocalizedFormat("set due date to a to-do");
    });
    add({608, 625}, ByName("%@ completed a to-do"));
    add({609, 626}, ByName("%@ reopened a to-do"));
    add({610, 623}, [](const Words& w) {
      const std::shared_ptr<QVFlow> flow = w.feed.flow();
      // Names the to-do and no actor, as no person's act is being told.
      return QVLocalizedFormat("Due today: %@", {flow ? flow->name() : std::string()});
    });
    add({650, 651, 652, 654, 656, 657}, ByName("%@ added a checklist"));
    add({700}, [](const Words& w) { return QVLocalizedFormat("%@ created a folder \"%@\".", {w.name, FolderName(w.feed)}); });
    add({701}, [](const Words& w) { return QVLocalizedFormat("%@ renamed a folder to \"%@\".", {w.name, FolderName(w.feed)}); });
    add({702, 703}, [](const Words& w) { return QVLocalizedFormat("%@ deleted a folder \"%@\".", {w.name, FolderName(w.feed)}); });
    add({721}, ByName("%@ created a clip"));
    add({780, 781}, ByName("%@ edited this to-do"));
    add({800}, [](const Words& w) { return Meeting("%@ scheduled %@: %@", true, w); });
    add({801}, [](const Words& w) { return Meeting("%@ rescheduled %@: %@", true, w); });
    add({802}, [](const Words& w) { return Meeting("%@ started %@: %@", false, w); });
    add({803}, [](const Words& w) { return Meeting("%@ ended %@: %@", false, w); });
    add({804}, [](const Words& w) {
      return QVLocalizedFormat("%@ recording of \"%@\" is available.", {MeetWord(true), w.feed.meetTopic()});
    });
    add({805}, [](const Words& w) { return Meeting("%@ canceled %@: %@", true, w); });
    add({806}, [](const Words& w) { return Meeting("%@ updated %@ name to %@.", false, w); });
    add({1000, 1010}, [](const Words& w) {
      const std::shared_ptr<QVBaseMember> actor = w.feed.actor();
      // The text depends on whether the actor is the user. A feed without an actor counts as
      // somebody else's call.
      return AuthorSaid(w, QVFeedSentence::callText(w.feed.callStatus(), w.feed.callStartTime(), w.feed.callEndTime(),
                                              actor && actor->isMyself()));
    });
    add({1100}, [](const Words& w) {
      return Pending(w, "%@'s invite for %@ to join \"%@\" is awaiting approval.",
                     "%@ invited %@ to join \"%@\". %@ approved this invite.",
                     "%@'s invite request for %@ to join \"%@\" has been rejected by %@.");
    });
    add({1110}, [](const Words& w) {
      return Pending(w, "%@'s request to remove %@ from \"%@\" is awaiting approval.",
                     "%@ requested to remove %@ from \"%@\". %@ approved this request.",
                     "%@'s request to remove %@ from \"%@\" has been rejected by %@.");
    });
    add({1200}, Signature);
    add({1210}, ByName("%@ installed a bot"));
    add({1211}, ByName("%@ uninstalled a bot"));
    add({1220}, ByName("%@ added a transaction"));
    add({1221}, ByName("%@ deleted a transaction"));
    add({1222}, [](const Words& w) { return QVLocalizedFormat("Transaction updated: %@", {TransactionStatusText(w.feed)}); });
    add({1225}, StepSubmitted);
    return made;
  }();
  return rows;
}

}  // namespace

std::string QVFeedSentence::callText(uint64_t status, uint64_t startTime, uint64_t endTime, bool byMe) {
  switch (status) {
    case kCallEnded:
      // An end before the start has no length to show.
      if (endTime <= startTime) return QVLocalizedString("Call");
      // The times are in milliseconds and the division drops the remainder: from 5000 to 100000 is
      // 95000 / 1000 = 95 seconds. The check above keeps this unsigned subtraction from wrapping.
      return QVStringExtension::stringWithFormat(
          "%@, %@", {QVLocalizedString("Call"), QVDateFormatter::formatTimeLengthString((endTime - startTime) / 1000)});
    case kCallCancelled:
      // The caller learns how the call ended; the other side sees "Missed call" for this status
      // and for the next two alike.
      return QVLocalizedString(byMe ? "Call, canceled" : "Missed call");
    case kCallNoAnswer:
      return QVLocalizedString(byMe ? "Call, no answer" : "Missed call");
    case kCallDeclined:
      return QVLocalizedString(byMe ? "Call, busy" : "Missed call");
    default:
      return std::string();
  }
}

std::string QVFeedSentence::actionDescriptionWithCompact(QVFeed& feed, bool compact) {
  const auto row = Rows().find(feed.type());
  // Returns before any name is worked out, so a type without a row costs a single look-up.
  if (row == Rows().end()) return std::string();
  const Words words{feed, compact,
                    compact ? QVFeedNames::actionActorFirstName(feed) : QVFeedNames::actionActorFullName(feed),
                    compact ? QVFeedNames::actionEffectMembersFirstName(feed)
                            : QVFeedNames::actionEffectMembersFullName(feed)};
  return row->second(words);
}
