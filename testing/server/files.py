"""A board's files and folders, as the real server serves them: new files
(whiteboards and links, 2210; files with their pages uploaded as multipart,
2211, the page's uploaded files becoming its resources; originals uploaded
raw to "/board/{board}/{name}?type=original&newfile=", served as 2040),
renamed and reordered files (2242), pages (2212 is pages.py's), folders
made, renamed and deleted (3030, 3031, 3032) and resource changes
(3500). A change names its records by sequence or, new, by client uuid, files
at their folder path; new records are numbered (a known client uuid keeps its
number), a new file brings its FEED_PAGES_CREATE feed unless the request
suppresses feeds, the change is pushed (code 1000) and then answered 200 with
the numbered change, so a new folder's answer carries its path. The stored
board keeps one record per key. Rules of the control interface (refusals,
delays, dropped connections) and its "/transfers" rule (stall, HTTP status)
apply."""
import itertools

from aiohttp import web

import boarddef_pb2 as pb
import polling
import resources
import uploadparts
from boardchanges import member
from protocol import answer

# Sequences the server hands out; apart from those of the other modules.
_sequences = itertools.count(500000)

_NEW_FILE_TYPES = (pb.BOARD_REQUEST_CREATE_PAGE, pb.BOARD_REQUEST_UPLOAD_PAGE, pb.BOARD_REQUEST_UPLOAD_RESOURCE)


def _names(stored, named):
    if named.sequence:
        return stored.sequence == named.sequence
    return bool(named.client_uuid) and stored.client_uuid == named.client_uuid


def _find(records, named):
    return next((record for record in records if _names(record, named)), None)


def _number(stored_records, records, revision, new_files):
    """Numbers each record: a known one keeps the stored sequence, a new one gets
    the next; every record takes the revision, and its local revision too where it
    has one (clients take a record's own fields, a new name or order number, only
    with a newer local revision). New files are collected."""
    for record in records:
        known = _find(stored_records, record) if stored_records is not None else None
        if not record.sequence:
            record.sequence = known.sequence if known else next(_sequences)
        record.revision = revision
        if "local_revision" in record.DESCRIPTOR.fields_by_name:
            record.local_revision = revision
        if known is None and new_files is not None and not record.is_deleted:
            new_files.append(record)


def _number_folders(stored_folders, folders, revision, new_files):
    for folder in folders:
        known = _find(stored_folders, folder) if stored_folders is not None else None
        _number(stored_folders, [folder], revision, None)
        _number(known.files if known else None, folder.files, revision, new_files)
        _number_folders(known.folders if known else None, folder.folders, revision, new_files)


def _merge(stored_records, records):
    for record in records:
        known = _find(stored_records, record)
        if known is None:
            stored_records.add().CopyFrom(record)
        elif isinstance(record, pb.BoardFolder):
            for field in record.DESCRIPTOR.fields:
                if field.name not in ("files", "folders") and record.HasField(field.name):
                    setattr(known, field.name, getattr(record, field.name))
            _merge(known.files, record.files)
            _merge(known.folders, record.folders)
        else:
            known.MergeFrom(record)


def _apply(ex, change):
    """Numbers the change, pushes it and stores it by key; the numbered change."""
    stored = ex.state.boards[change.id]
    revision = ex.state.revision + 1  # the one the change is stored under
    new_files = []
    for field in ("pages", "resources"):
        _number(getattr(stored, field), getattr(change, field), revision, None)
    _number(stored.page_groups, change.page_groups, revision, new_files)
    _number_folders(stored.folders, change.folders, revision, new_files)
    suppressed = any(p.name == pb.BOARD_REQUEST_SUPPRESS_FEED for p in ex.request.params)
    if ex.request.type in _NEW_FILE_TYPES and not suppressed:
        for file in new_files:
            feed = change.feeds.add(type=pb.FEED_PAGES_CREATE, sequence=next(_sequences), revision=revision)
            feed.board.page_groups.add(sequence=file.sequence, client_uuid=file.client_uuid, name=file.name)
    updated = pb.Board()
    updated.CopyFrom(stored)
    for field in ("pages", "resources", "page_groups", "feeds"):
        _merge(getattr(updated, field), getattr(change, field))
    _merge(updated.folders, change.folders)
    pushed = pb.CacheObject()
    pushed.board.CopyFrom(change)
    ex.dispatcher.hub.apply(pushed)
    stored.CopyFrom(updated)
    stored.revision = revision
    return change


# The files of a page upload that the page record names among its own
# resources: the part's name (the page's field), the resource's type.
_PAGE_PARTS = (("vector", pb.BOARD_RESOURCE_VECTOR), ("background", pb.BOARD_RESOURCE_BACKGROUND),
               ("thumbnail", pb.BOARD_RESOURCE_THUMBNAIL))


def _take_page_parts(ex, change):
    """The files of the multipart upload that carried the request become the
    page's resources where its record has a field for them: the vector,
    background and thumbnail among the page's own, named by `vector`,
    `background` and `thumbnail`; the original among the board's, named by
    `original_resource_sequence`. Answers (resource sequence, part, whether
    the page holds it) of each, to be served once the page has its number."""
    parts = uploadparts.parts_of(ex)
    if not parts or len(change.pages) != 1:
        return []
    page, taken = change.pages[0], []
    for name, resource_type in _PAGE_PARTS:
        if name in parts:
            made = uploadparts.resource_of(page.resources, parts[name], next(_sequences), resource_type)
            setattr(page, name, made.sequence)
            taken.append((made.sequence, parts[name], True))
    if "original" in parts:
        made = uploadparts.resource_of(change.resources, parts["original"], next(_sequences))
        page.original_resource_sequence = made.sequence
        taken.append((made.sequence, parts["original"], False))
    return taken


@member
async def tree_change(ex):
    """A change of files, folders, pages or resources: numbered, pushed, answered
    with the numbered change. An uploaded page's files become its resources,
    served where the client downloads them once the page has its number."""
    change = pb.Board()
    change.CopyFrom(ex.request.object.board)
    taken = _take_page_parts(ex, change) if ex.request.type == pb.BOARD_REQUEST_UPLOAD_PAGE else []
    numbered = _apply(ex, change)
    for sequence, part, on_page in taken:
        page = f"/{numbered.pages[0].sequence}" if on_page else ""
        uploadparts.serve(ex, f"/board/{numbered.id}{page}/{sequence}", part)
    response = answer(ex.request)
    response.object.board.CopyFrom(numbered)
    return response


class _Exchange:
    """The parts of a web socket exchange that the change handlers read."""

    def __init__(self, request, client_request):
        self.request = client_request
        self.state = request.app["state"]
        self.dispatcher = request.app["dispatcher"]


def _folder_path(board, chain):
    """The innermost files of the folder path a "destfolder" chain names (each
    level a sequence, or a client uuid)."""
    level = board
    for key in filter(None, chain.split(",")):
        folder = level.folders.add()
        if key.isdigit():
            folder.sequence = int(key)
        else:
            folder.client_uuid = key
        level = folder
    return level.files if level is not board else board.page_groups


async def post_original(request):
    """An original uploaded raw: kept as any raw upload (the "/transfers" rule
    applies), then served as the 2040 that made the file of the new resource."""
    query = request.query
    if query.get("type") != "original" or "newfile" not in query:
        return await resources.upload_raw(request)
    kept = await resources.upload_raw(request)
    if kept.status != 200:
        return kept
    board_id = request.match_info["board"]
    state = request.app["state"]
    if board_id not in state.boards:
        raise web.HTTPNotFound(text="no such board\n")
    client_request = pb.ClientRequest(type=pb.BOARD_REQUEST_UPLOAD_RESOURCE, sequence="upload-" + query["newfile"])
    if "nofeed" in query:
        client_request.params.add(name=pb.BOARD_REQUEST_SUPPRESS_FEED)
    change = client_request.object.board
    change.id = board_id
    name = query.get("name", request.match_info["name"])
    resource = change.resources.add(client_uuid=query["newfile"] + "_RES", name=name)
    resource.sequence = next(_sequences)
    file = _folder_path(change, query.get("destfolder", "")).add(client_uuid=query["newfile"], name=name)
    file.original = resource.sequence
    change.pages.add(client_uuid=query["newfile"] + "_PAGE", page_group=query["newfile"], page_number="1",
                     original_resource_sequence=resource.sequence)
    numbered = _apply(_Exchange(request, client_request), change)
    response = answer(client_request)
    response.object.board.CopyFrom(numbered)
    return polling.protobuf_response(response, 200)


def route(app):
    """Before the generic "/board/..." routes, which would keep the upload only."""
    app.router.add_post(r"/board/{board}/{name}", post_original)


# Rows for HANDLERS of handlers.py.
ROWS = {
    pb.BOARD_REQUEST_CREATE_PAGE: tree_change,
    pb.BOARD_REQUEST_UPLOAD_PAGE: tree_change,
    pb.BOARD_REQUEST_UPDATE_PAGE_GROUP: tree_change,
    pb.BOARD_REQUEST_CREATE_FOLDER: tree_change,
    pb.BOARD_REQUEST_UPDATE_FOLDER: tree_change,
    pb.BOARD_REQUEST_DELETE_FOLDER: tree_change,
    pb.BOARD_REQUEST_UPDATE_RESOURCE: tree_change,
}
