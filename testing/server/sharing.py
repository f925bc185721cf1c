"""Deleting files and pages of a board and changing a member's access, as the
real server does: the change names each record by sequence (or, without one,
by client uuid), files at their own folder path (one request may hold several
paths), the stored records change in place, the change is pushed to the
board's followers (code 1000) and then answered 200. A change that names
nothing the board holds is refused 404 and pushes nothing."""
import boarddef_pb2 as pb
from boardchanges import member
from protocol import answer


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


# Rows for HANDLERS of handlers.py.
ROWS = {request_type: keyed_change for request_type in _CHANGES}
