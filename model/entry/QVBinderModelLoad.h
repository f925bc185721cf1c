// How an entity that was given a binder model (a recording of a binder) waits
// for that binder to load without including the binder model, which is above
// the entities. Defined beside QVBinderModel. Main thread only.
#pragma once

#include "entry/QVEntryBase.h"

class QVBinderModel;

// QVBinderModel::setLoadCompletion.
void QVSetBinderLoadCompletion(QVBinderModel& binderModel, QVEntryBase::Completion completion);
