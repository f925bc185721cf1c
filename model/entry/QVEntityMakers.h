// How an entity hands out entities of classes above its own without including
// them: the entry base its flows, a feed its binder, a flow its meet, a page
// and its model their comments, elements and signature document. Each
// function is defined in the source of the class it makes; the callers see
// the class declared, not defined, and scripts/check-layers counts each call
// as a tie to the defining file. Main thread only.
#pragma once

#include <memory>
#include <string>

class QVBaseMember;
class QVBinder;
class QVComment;
class QVEntryBase;
class QVFile;
class QVFlow;
class QVMeetBinder;
class QVPageElement;

// The flow of an item, and a flow around a plain to-do.
std::shared_ptr<QVFlow> QVMakeFlow(const std::string& itemId, const std::string& objectId);
std::shared_ptr<QVFlow> QVMakeTodoFlow(const std::string& todoId, const std::string& objectId);

// A binder entity of that class itself.
std::shared_ptr<QVBinder> QVMakeBinder(const std::string& binderId, const std::string& userId);
// The binder's item id; empty for none.
std::string QVBinderItemIdOf(const std::shared_ptr<QVBinder>& binder);
// A QVMeetBinder.
std::shared_ptr<QVEntryBase> QVMakeMeetEntry(const std::string& meetId, const std::string& userId);
// The entry as a meet; null for none or another kind of entry.
std::shared_ptr<QVMeetBinder> QVMeetBinderOf(const std::shared_ptr<QVEntryBase>& entry);
// The owner of a meet entry; null for none or another kind of entry.
std::shared_ptr<QVBaseMember> QVMeetOwnerOf(const std::shared_ptr<QVEntryBase>& entry);


std::shared_ptr<QVComment> QVMakeComment(const std::string& itemId, const std::string& objectId);
// A QVSignFile.
std::shared_ptr<QVFile> QVMakeSignFile(const std::string& itemId, const std::string& objectId);
// QVSignPageElement::elementOf: a signature element when the core says so.
std::shared_ptr<QVPageElement> QVPageElementOf(const std::string& itemId, const std::string& objectId);
