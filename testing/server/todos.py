"""Changes of a binder's to-dos (their fields, assignee, reminders, comments,
voice comments and attachments), answered as the real server does: new
comments, references and reminders get sequences, new comments and
attachments the activities that report them (605, 606), the to-do's board
takes the next revision and the change is pushed to whoever follows the
board before it is answered 200. Refusals come from the control interface's
rules ("code", "detail_code"), which apply before these handlers run; a
refused change is neither stored nor pushed."""
import itertools
import time

import boarddef_pb2 as pb
import uploadparts
from boardchanges import member
from protocol import answer

# Sequences of this module; far above the fixtures' and the other modules'.
_sequences = itertools.count(300000)

# The to-do's lists whose new records the server numbers, with the activity
# a new record brings along.
_NESTED = {
    "comments": pb.FEED_TODO_COMMENT,
    "references": pb.FEED_TODO_ATTACHMENT,
    "reminders": None,
}


def _find(records, record):
    """The stored record the change names by sequence, else client uuid."""
    for existing in records:
        if record.sequence and existing.sequence == record.sequence:
            return existing
        if not record.sequence and record.client_uuid and existing.client_uuid == record.client_uuid:
            return existing
    return None


# The fields that name a to-do or carry its nested records; any other field
# set in a change is a change of the to-do's own, told by its local revision.
_NOT_OWN = {"sequence", "client_uuid", "revision", "local_revision", "comments", "references", "reminders", "resources"}


def _number_todo(stored_todo, todo, user_id, now, revision):
    """Numbers the new records of one to-do's change and gives every changed
    record the change's revision (the client merges what is newer); the
    activities the new records bring."""
    feeds = []
    for field, feed_type in _NESTED.items():
        for record in getattr(todo, field):
            record.revision = revision
            known = _find(getattr(stored_todo, field), record)
            if known is not None:
                record.sequence = known.sequence
                record.client_uuid = known.client_uuid
                continue
            if record.sequence:
                continue
            record.sequence = next(_sequences)
            if field == "reminders" and not record.creator.user.id:
                record.creator.user.id = user_id
            if feed_type is None or record.is_deleted:
                continue
            feed = pb.ObjectFeed(type=feed_type, sequence=next(_sequences), created_time=now, timestamp=now,
                                 revision=revision)
            feed.actor.id = user_id
            named = feed.board.todos.add(sequence=todo.sequence)
            getattr(named, field).add().CopyFrom(record)
            feeds.append(feed)
    if any(field.name not in _NOT_OWN for field, _ in todo.ListFields()):
        todo.local_revision = stored_todo.local_revision + 1
    return feeds


def _merge_keyed(target, change):
    """Merges a change into a stored record as the client's cache does:
    nested records by sequence, other fields set over."""
    for field, value in change.ListFields():
        repeated = field.label == field.LABEL_REPEATED
        if repeated and field.message_type and "sequence" in field.message_type.fields_by_name:
            for record in value:
                known = next((r for r in getattr(target, field.name) if r.sequence == record.sequence), None)
                if known is None:
                    getattr(target, field.name).add().CopyFrom(record)
                else:
                    _merge_keyed(known, record)
        elif repeated:
            getattr(target, field.name).extend(value)
        elif field.message_type:
            getattr(target, field.name).CopyFrom(value)
        else:
            setattr(target, field.name, value)


def _fold_todos(stored):
    """One stored record per to-do: the store's plain merge appended the
    changed ones again."""
    folded = []
    for todo in stored.todos:
        first = next((t for t in folded if t.sequence == todo.sequence), None)
        if first is None:
            folded.append(todo)
        else:
            _merge_keyed(first, todo)
    kept = [pb.BoardTodo() for _ in folded]
    for copy, todo in zip(kept, folded):
        copy.CopyFrom(todo)
    del stored.todos[:]
    stored.todos.extend(kept)


@member
async def change_todo(ex):
    """A change of one or more to-dos of the board: numbered, stored, pushed,
    then answered; 404 for a to-do the board does not hold. A voice comment's
    file becomes its media, a resource of the to-do."""
    board = pb.Board()
    board.CopyFrom(ex.request.object.board)
    stored = ex.state.boards[board.id]
    now = int(time.time() * 1000)
    revision = ex.state.revision + 1  # the one the store gives this change
    feeds = []
    for todo in board.todos:
        stored_todo = _find(stored.todos, todo)
        if stored_todo is None:
            return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such todo")
        todo.sequence = stored_todo.sequence
        todo.client_uuid = stored_todo.client_uuid
        todo.revision = revision
        if ex.request.type == pb.BOARD_REQUEST_UPLOAD_TODO_COMMENT and len(todo.comments) == 1:
            uploadparts.take_media(ex, todo.comments[0], todo.resources, f"/board/{board.id}/todo/{todo.sequence}",
                                   next(_sequences))
        feeds.extend(_number_todo(stored_todo, todo, ex.peer.user_id, now, revision))
    board.feeds.extend(feeds)
    change = pb.CacheObject()
    change.board.CopyFrom(board)
    ex.dispatcher.hub.apply(change)
    _fold_todos(ex.state.boards[board.id])
    return answer(ex.request)


# Rows for HANDLERS of handlers.py.
ROWS = {
    pb.BOARD_REQUEST_SET_TODO_ASSIGNEE: change_todo,
    pb.BOARD_REQUEST_SET_TODO_DUE_DATE: change_todo,
    pb.BOARD_REQUEST_SET_TODO_COMPLETED: change_todo,
    pb.BOARD_REQUEST_UPDATE_TODO_ATTACHMENT: change_todo,
    pb.BOARD_REQUEST_UPLOAD_TODO_COMMENT: change_todo,
    pb.BOARD_REQUEST_CREATE_TODO_COMMENT: change_todo,
    pb.BOARD_REQUEST_UPDATE_TODO_COMMENT: change_todo,
    pb.BOARD_REQUEST_DELETE_TODO_COMMENT: change_todo,
    pb.BOARD_REQUEST_UPDATE_TODO_REMINDER: change_todo,
}
