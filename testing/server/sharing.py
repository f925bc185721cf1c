"""Deleting files and pages of a board and changing a member's access, as the
real server does: the change names each record by sequence (or, without one,
by client uuid), files at their own folder path (one request may hold several
paths), the stored records change in place, the change is pushed to the
board's followers (code 1000) and then answered 200. A change that names
nothing the board holds is refused 404 and pushes nothing. Copies of files
(2244) take the named files from their own folder paths of the source board
into the destination's folder, pushed there, and are answered with the
copies under that folder path. Moves take them out of the source (pushed as
deleted) and into the destination's folder or a new board, with new
sequences (pushed), answered so too.

HTTP: the PDF export of a file's pages, "/board/{board}/download?d=&type=pdf&
pages=", for a reader of the board (with "t" on a board that has view tokens,
as every download of its content): a small text naming the export and the
pages as the query was read, so a test sees what arrived."""
import itertools
import uuid

from aiohttp import web

import boarddef_pb2 as pb
from boardchanges import member
import meetings
import pages
from protocol import answer, has_param


def _names(stored, named):
    if named.sequence:
        return stored.sequence == named.sequence
    return bool(named.client_uuid) and stored.client_uuid == named.client_uuid


def _find(records, named):
    return next((record for record in records if _names(record, named)), None)


def _delete_files(folders, files, named_folders, named_files):
    """Marks the named files deleted where their path leads; how many."""
    count = _each_named(files, named_files, lambda file, _: setattr(file, "is_deleted", True))
    for named in named_folders:
        folder = _find(folders, named)
        if folder is not None:
            count += _delete_files(folder.folders, folder.files, named.folders, named.files)
    return count


def _each_named(stored, named_records, change):
    """Applies change to the stored record of each named one; how many."""
    count = 0
    for named in named_records:
        found = _find(stored, named)
        if found is not None:
            change(found, named)
            count += 1
    return count


def _delete_pages(stored, change):
    return _each_named(stored.pages, change.pages, lambda page, _: setattr(page, "is_deleted", True))


def _set_access(found, named):
    if named.HasField("type"):
        found.type = named.type
    if named.HasField("is_owner_delegate"):
        found.is_owner_delegate = named.is_owner_delegate


_CHANGES = {
    pb.BOARD_REQUEST_DELETE_PAGE_GROUP: lambda stored, change: _delete_files(
        stored.folders, stored.page_groups, change.folders, change.page_groups),
    pb.BOARD_REQUEST_DELETE_PAGE: _delete_pages,
    pb.BOARD_REQUEST_SET_ACCESS_TYPE: lambda stored, change: _each_named(stored.users, change.users, _set_access),
}


def _stamp(records, revision):
    """Gives every named record (and those in named folders) the change's
    revision, which a client's merge compares with what it holds."""
    for record in records:
        record.revision = revision
        if isinstance(record, pb.BoardFolder):
            _stamp(record.folders, revision)
            _stamp(record.files, revision)


@member
async def keyed_change(ex):
    """Changes the stored records the request names, pushes the change as sent."""
    change = ex.request.object.board
    stored = ex.state.boards[change.id]
    updated = pb.Board()
    updated.CopyFrom(stored)
    if _CHANGES[ex.request.type](updated, change) == 0:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "nothing of the board named")
    pushed = pb.CacheObject()
    pushed.board.CopyFrom(change)
    revision = ex.state.revision + 1  # the one the change is stored under
    for field in ("users", "pages", "page_groups", "folders"):
        _stamp(getattr(pushed.board, field), revision)
    # The push carries the change as sent; the stored board keeps one record
    # per key instead of the appended copies a plain merge would leave.
    ex.dispatcher.hub.apply(pushed)
    stored.CopyFrom(updated)
    stored.revision = revision
    return answer(ex.request)


# Sequences of the copies; far above the fixtures' own and other handlers'.
_copies = itertools.count(500000)


def _named_files(stored_folders, stored_files, named_folders, named_files):
    """The stored files the selection names where its paths lead."""
    found = [f for f in (_find(stored_files, named) for named in named_files) if f is not None]
    for named in named_folders:
        folder = _find(stored_folders, named)
        if folder is not None:
            found += _named_files(folder.folders, folder.files, named.folders, named.files)
    return found


def _copy_into(change, path, file):
    """A new copy of the file, at the path's innermost folder of the change."""
    holder = change
    for step in path:
        holder = holder.folders[0] if holder.folders else holder.folders.add(sequence=step.sequence)
    copy = (holder.files if path else holder.page_groups).add()
    copy.CopyFrom(file)
    copy.sequence = next(_copies)
    copy.client_uuid = str(uuid.uuid4())
    return copy


def _path(folders):
    """The folder path of a destination record, outermost first."""
    path = []
    while folders:
        path.append(folders[0])
        folders = folders[0].folders
    return path


@member
async def copy_files(ex):
    """Copies the named files of the source board into the destination."""
    destination = ex.request.object.board
    path = _path(destination.folders)
    copied = pb.Board(id=destination.id)
    for user_board in ex.request.object.user.boards:
        source = ex.state.boards.get(user_board.board.id)
        if source is None or not ex.state.can_read(ex.peer.user_id, source.id):
            return answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "not a member of the source board")
        named = user_board.board
        files = _named_files(source.folders, source.page_groups, named.folders, named.page_groups)
        if not files and not named.pages:
            return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "nothing of the board named")
        for file in files:
            _copy_into(copied, path, file)
    pushed = ex.dispatcher.hub.apply(pb.CacheObject(board=copied))
    response = answer(ex.request)
    response.object.board.CopyFrom(pushed.board)
    return response


def _can_write(state, user_id, board):
    """A member of the board who may change it (editor or owner)."""
    return any(bu.user.id == user_id and not bu.is_deleted and bu.type >= pb.BOARD_READ_WRITE for bu in board.users)


async def move_files(ex):
    """Moves the named files of the source board into the destination's
    folder, or into a new board named by the request: they leave the source
    (pushed, marked deleted) and enter the destination with new sequences
    (pushed), and the answer carries them under their folder path. 401 when
    not signed in, 404 for an unknown board or nothing named, 403 for a board
    the user may not write."""
    if ex.peer.identity is None:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_TOKEN, "not signed in")
    destination = ex.request.object.board
    selections = ex.request.object.user.boards
    source = ex.state.boards.get(selections[0].board.id) if selections else None
    if source is None or (destination.id and destination.id not in ex.state.boards):
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such board")
    for board in (source, ex.state.boards.get(destination.id)):
        if board is not None and not _can_write(ex.state, ex.peer.user_id, board):
            return answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "the board may not be changed")
    named = selections[0].board
    files = [f for f in _named_files(source.folders, source.page_groups, named.folders, named.page_groups)
             if not f.is_deleted]
    if not files:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "nothing of the board named")
    # The copies first: the stored files change below.
    target_id = destination.id or meetings._new_board(ex, pb.Board(name=destination.name)).id
    moved = pb.Board(id=target_id)
    path = _path(destination.folders)
    for file in files:
        _copy_into(moved, path, file)
    # Out of the source: the selection pushed as deleted, stored once per key.
    left = pb.Board()
    left.CopyFrom(source)
    _delete_files(left.folders, left.page_groups, named.folders, named.page_groups)
    gone = pb.CacheObject()
    gone.board.CopyFrom(named)
    _delete_files(gone.board.folders, gone.board.page_groups, named.folders, named.page_groups)
    ex.dispatcher.hub.apply(gone)
    source.CopyFrom(left)
    source.revision = ex.state.revision
    # Into the destination.
    pushed = ex.dispatcher.hub.apply(pb.CacheObject(board=moved))
    response = answer(ex.request)
    response.object.board.CopyFrom(pushed.board)
    return response


# Rows for HANDLERS of handlers.py.
ROWS = {request_type: keyed_change for request_type in _CHANGES}
ROWS[pb.BOARD_REQUEST_MOVE_PAGE_GROUP] = move_files


async def copy_page_group(ex):
    """A copy out of a board read through a view token is the meeting
    module's; every other copy is a member's."""
    if has_param(ex.request, pb.BOARD_REQUEST_VIEW_TOKEN):
        return await meetings.copy_file(ex)
    return await copy_files(ex)


ROWS[pb.BOARD_REQUEST_COPY_PAGE_GROUP] = copy_page_group


async def pdf_export(request):
    """The export is made for the request, then served with the checks of every
    board download."""
    if request.query.get("type") != "pdf":
        raise web.HTTPBadRequest(text="type=pdf is expected\n")
    export = "PDF export of {} with pages [{}]".format(request.query.get("d", ""), request.query.get("pages", ""))
    request.app["state"].files[request.path] = export.encode()
    return await pages.download(request)


def route(app):
    """Before the generic "/board/..." routes, which would serve it otherwise."""
    app.router.add_get(r"/board/{board}/download", pdf_export)
