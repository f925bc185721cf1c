"""Copies of a board resource into another board and deletions of a resource,
as the real server does them. A copy names the source by its board and the
resource's sequence (ClientRequest.object.user.boards[0]) and the destination
by the request's board: an existing board, optionally a folder path, or (with
no id) a new board made from the name sent. The copy gets a new sequence and
client uuid, and a file of its own in the destination folder (at the top level
without one); it is pushed to the destination's followers, then answered with
what was pushed. A deletion names the resource of its board by sequence: the
stored record is marked deleted, pushed, then answered. Each is refused 404
when the resource is not there, 403 when the user may not read the source or
change the destination."""
import itertools
import uuid

import boarddef_pb2 as pb
from boardchanges import member
import meetings
from protocol import answer

# Sequences of the copies; apart from the fixtures' and other handlers'.
_copies = itertools.count(700000)


def _writer(user_id, board):
    return any(bu.user.id == user_id and not bu.is_deleted and bu.type >= pb.BOARD_READ_WRITE for bu in board.users)


def _resource(board, sequence):
    return next((r for r in board.resources if r.sequence == sequence and not r.is_deleted), None)


def _folder_of(change, folders):
    """The innermost folder of the path, made in change as records named by sequence."""
    holder = change
    for step in folders:
        holder = holder.folders.add(sequence=step.sequence)
        folders = step.folders
    return holder


async def copy_resources(ex):
    if ex.peer.identity is None:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_TOKEN, "not signed in")
    destination = ex.request.object.board
    selections = ex.request.object.user.boards
    named = selections[0].board if selections else pb.Board()
    source = ex.state.boards.get(named.id)
    if source is None or (destination.id and destination.id not in ex.state.boards):
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such board")
    if not ex.state.can_read(ex.peer.user_id, source.id):
        return answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "not a member of the source board")
    if destination.id and not _writer(ex.peer.user_id, ex.state.boards[destination.id]):
        return answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "the board may not be changed")
    found = _resource(source, named.resources[0].sequence) if named.resources else None
    if found is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such resource")
    target_id = destination.id or meetings._new_board(ex, pb.Board(name=destination.name)).id
    copied = pb.Board(id=target_id)
    resource = copied.resources.add()
    resource.CopyFrom(found)
    resource.sequence = next(_copies)
    resource.client_uuid = str(uuid.uuid4())
    folder = _folder_of(copied, destination.folders)
    (folder.files if folder is not copied else copied.page_groups).add(
        sequence=next(_copies), client_uuid=str(uuid.uuid4()), name=found.name, original=resource.sequence)
    pushed = ex.dispatcher.hub.apply(pb.CacheObject(board=copied))
    response = answer(ex.request)
    response.object.board.CopyFrom(pushed.board)
    return response


@member
async def delete_resource(ex):
    change = ex.request.object.board
    stored = ex.state.boards[change.id]
    if not _writer(ex.peer.user_id, stored):
        return answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "the board may not be changed")
    updated = pb.Board()
    updated.CopyFrom(stored)
    found = _resource(updated, change.resources[0].sequence) if change.resources else None
    if found is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such resource")
    found.is_deleted = True
    pushed = pb.CacheObject(board=pb.Board(id=change.id))
    pushed.board.resources.add(sequence=found.sequence, is_deleted=True)
    ex.dispatcher.hub.apply(pushed)
    # One record per key, not the appended copy a plain merge leaves.
    stored.CopyFrom(updated)
    stored.revision = ex.state.revision
    return answer(ex.request)


# Rows for HANDLERS of handlers.py.
ROWS = {
    pb.BOARD_REQUEST_COPY_RESOURCES: copy_resources,
    pb.BOARD_REQUEST_DELETE_RESOURCE: delete_resource,
}
