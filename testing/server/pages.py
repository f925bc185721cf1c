"""Pages and their comments, as the real server keeps them: a change of a
page merges into the stored page by key (a comment, element or resource by
sequence, else client uuid), new comments are numbered and keep the client
uuid they came with, a new comment brings a FEED_PAGES_COMMENT feed (not
with BOARD_REQUEST_SUPPRESS_FEED), the request is answered, and then the
whole page is pushed (code 1000) at its new revision; a new vector is pushed
before its upload is answered.

HTTP: the voice comment arrives as a multipart "/board" upload (its request
is served here like any other, the file part becomes the comment's resource);
a new vector arrives raw at "/board/upload?id=&seq=&type=vector&name=&
client_uuid=[&nofeed][&destfile=][&destfolder=]", is checked against the
page's file and folders, and becomes the page's vector resource. Downloads of
page, board and to-do resources ("/board/{board}/{page}/{resource}",
"/board/{board}/{resource}", "/board/{board}/todo/{todo}/{resource}") take the
user from the cookie, "c_user" and "token", or "sessionid", and on a board
that has view tokens need one of them as "t". Refusals: the dispatcher's
"/rules" apply to every request here, the vector upload included."""
import asyncio
import hashlib
import itertools
import uuid

from aiohttp import web

import auth
import boarddef_pb2 as pb
import covers
import resources
import uploadparts
from boardchanges import member
from hub import Peer
from protocol import answer, has_param

# Sequences the server hands out; apart from the board changes' own.
_sequences = itertools.count(200000)
# How long after its answer a change is pushed: the client sees the answer
# first, then the push that numbers what it made.
PUSH_DELAY_S = 0.05


def _find(records, named):
    for record in records:
        if named.sequence and record.sequence == named.sequence:
            return record
        if not named.sequence and named.client_uuid and record.client_uuid == named.client_uuid:
            return record
    return None


def _merge_records(stored, sent, numbered):
    """Each sent record merges into the stored one of its key; a new one is
    numbered (keeping its client uuid) and added. Answers the new ones."""
    added = []
    for record in sent:
        known = _find(stored, record)
        if known is not None:
            known.MergeFrom(record)
            continue
        new = stored.add()
        new.CopyFrom(record)
        if numbered and not new.sequence:
            new.sequence = next(_sequences)
        added.append(new)
    return added


def _stored_page(ex, board_id, named):
    board = ex.state.boards[board_id]
    return _find(board.pages, named)


def stamp(message, revision):
    """The record and every record inside it (not the users of its actors)
    at the revision."""
    fields = message.DESCRIPTOR.fields_by_name
    if "revision" in fields and "sequence" in fields:
        message.revision = revision
        # Clients take a record's own fields only at a newer local revision.
        if "local_revision" in fields:
            message.local_revision = revision
    for field, value in message.ListFields():
        if field.type == field.TYPE_MESSAGE:
            for record in value if field.label == field.LABEL_REPEATED else [value]:
                stamp(record, revision)


def _push_page(ex, board_id, page, feeds=()):
    """The stored page, changed in place, goes out whole at the next revision
    with the feeds; the stored board keeps one entry per page, in sequence
    order."""
    board = ex.state.boards[board_id]
    # The whole page goes out, each of its records at the new revision.
    stamp(page, ex.state.revision + 1)
    pushed = pb.Board(id=board_id)
    pushed.pages.add().CopyFrom(page)
    pushed.feeds.extend(feeds)
    # The state merges a change by appending: the page leaves the stored
    # board first, and the push brings it back once.
    others = [_copy(p) for p in board.pages if p.sequence != page.sequence]
    del board.pages[:]
    board.pages.extend(others)
    change = pb.CacheObject()
    change.board.CopyFrom(pushed)
    ex.dispatcher.hub.apply(change)
    ordered = sorted((_copy(p) for p in board.pages), key=lambda p: p.sequence)
    del board.pages[:]
    board.pages.extend(ordered)


def _copy(page):
    return pb.BoardPage.FromString(page.SerializeToString())


def _later(ex, board_id, page_key, feeds=()):
    """Pushes after the answer has gone out."""
    def push():
        page = _stored_page(ex, board_id, page_key)
        if page is not None:
            _push_page(ex, board_id, page, feeds)

    asyncio.get_running_loop().call_later(PUSH_DELAY_S, push)


def _comment_feed(request, page, comment):
    if has_param(request, pb.BOARD_REQUEST_SUPPRESS_FEED):
        return []
    feed = pb.ObjectFeed(type=pb.FEED_PAGES_COMMENT, sequence=next(_sequences), created_time=comment.created_time,
                         updated_time=comment.created_time, timestamp=comment.created_time)
    named = feed.board.pages.add(sequence=page.sequence, client_uuid=page.client_uuid)
    named.comments.add().CopyFrom(comment)
    return [feed]


def _change_of(ex):
    """The board the request names and its one page, or an error answer."""
    board = ex.request.object.board
    if len(board.pages) != 1:
        return None, None, answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "one page expected")
    page = _stored_page(ex, board.id, board.pages[0])
    if page is None:
        return None, None, answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such page")
    return board, page, None


@member
async def change_page(ex):
    """Rename, turn, and the comment requests (create, edit, delete)."""
    board, page, refused = _change_of(ex)
    if refused:
        return refused
    sent = board.pages[0]
    fields = pb.BoardPage()
    fields.CopyFrom(sent)
    for repeated in ("comments", "contents", "resources"):
        fields.ClearField(repeated)
    fields.ClearField("sequence")
    fields.ClearField("client_uuid")
    page.MergeFrom(fields)
    for comment in sent.comments:
        known = _find(page.comments, comment)
        if known is None and (comment.sequence or comment.is_deleted):
            return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such comment")
    added = _merge_records(page.comments, sent.comments, numbered=True)
    feeds = [f for comment in added for f in _comment_feed(ex.request, page, comment)]
    _later(ex, board.id, pb.BoardPage(sequence=page.sequence), feeds)
    return answer(ex.request)


@member
async def upload_comment(ex):
    """A voice comment: the file part of its multipart upload becomes the
    comment's resource, downloadable below the page."""
    board, page, refused = _change_of(ex)
    if refused:
        return refused
    sent = board.pages[0]
    comment = pb.BoardComment()
    if len(sent.comments) == 1:
        comment.CopyFrom(sent.comments[0])
    folder = f"/board/{board.id}/{page.sequence}"
    if len(sent.comments) != 1 or not uploadparts.take_media(ex, comment, page.resources, folder, next(_sequences)):
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "a comment and its file expected")
    added = _merge_records(page.comments, [comment], numbered=True)
    feeds = [f for c in added for f in _comment_feed(ex.request, page, c)]
    _later(ex, board.id, pb.BoardPage(sequence=page.sequence), feeds)
    return answer(ex.request)


@member
async def editor(ex):
    """The editor lock of a page (2215 sets it to the caller, 2216 clears it)."""
    board, page, refused = _change_of(ex)
    if refused:
        return refused
    if ex.request.type == pb.BOARD_REQUEST_SET_EDITOR:
        stored = ex.state.boards[board.id]
        me = next((u for u in stored.users if u.user.id == ex.peer.user_id), None)
        page.editor = me.sequence if me else 0
        page.editor_actor.user.id = ex.peer.user_id
    else:
        page.ClearField("editor")
        page.ClearField("editor_actor")
    _later(ex, board.id, pb.BoardPage(sequence=page.sequence))
    return answer(ex.request)


def _folder_chain(folders, file_client_uuid, above=()):
    """The sequences of the folders around the file, outermost first; None
    when no folder holds it."""
    for folder in folders:
        chain = above + (folder.sequence,)
        if any(f.client_uuid == file_client_uuid for f in folder.files):
            return chain
        found = _folder_chain(folder.folders, file_client_uuid, chain)
        if found is not None:
            return found
    return None


def _file_of(stored, page):
    files = list(stored.page_groups)
    pending = list(stored.folders)
    while pending:
        folder = pending.pop()
        files.extend(folder.files)
        pending.extend(folder.folders)
    return next((f for f in files if page.page_group and f.client_uuid == page.page_group), None)


@member
async def upload_vector(ex):
    """A new vector of the page (built by the raw upload route below)."""
    board, page, refused = _change_of(ex)
    if refused:
        return refused
    stored = ex.state.boards[board.id]
    upload = uploadparts.upload_of(ex) or {}
    file = _file_of(stored, page)
    chain = _folder_chain(stored.folders, file.client_uuid) if file else None
    expected_folders = ",".join(str(s) for s in chain) if chain else ""
    expected_file = str(file.sequence) if file else ""
    if upload.get("destfile", "") != expected_file or upload.get("destfolder", "") != expected_folders:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST,
                      f"destination {upload.get('destfile')}/{upload.get('destfolder')} is not the page's file")
    resource = pb.BoardResource()
    resource.CopyFrom(board.pages[0].resources[0])
    resource.sequence = next(_sequences)
    resource.type = pb.BOARD_RESOURCE_VECTOR
    page.resources.add().CopyFrom(resource)
    page.vector = resource.sequence
    ex.state.files[f"/board/{board.id}/{page.sequence}/{resource.sequence}"] = ex.state.files[resource.hash]
    feeds = []
    if not has_param(ex.request, pb.BOARD_REQUEST_SUPPRESS_FEED):
        feed = pb.ObjectFeed(type=pb.FEED_PAGES_UPDATE, sequence=next(_sequences))
        feed.board.pages.add(sequence=page.sequence)
        feeds.append(feed)
    # Pushed before the upload is answered, as the real server often does.
    _push_page(ex, board.id, page, feeds)
    return answer(ex.request)


async def post_upload(request):
    """"/board/upload": a vector is served here, a cover by covers.py, anything
    else as any raw upload."""
    query = request.query
    if query.get("type") == "cover":
        return await covers.upload_cover(request)
    if query.get("type") != "vector":
        return await resources.upload_raw(request)
    identity = resources.signed_in(request)
    rule = resources.take_transfer_rule(request.app["state"])
    await resources.stall_if_asked(rule)
    body = await request.read()
    digest = hashlib.md5(body)
    resources.check_digest(request.headers, digest, len(body), "body")
    state = request.app["state"]
    md5 = digest.hexdigest()
    state.files[md5] = body
    client_request = pb.ClientRequest(type=pb.BOARD_REQUEST_UPLOAD_BOARD_RESOURCE, sequence=str(uuid.uuid4()))
    board = client_request.object.board
    board.id = query.get("id", "")
    try:
        page = board.pages.add(sequence=int(query.get("seq", "0")))
    except ValueError:
        raise web.HTTPBadRequest(text="seq is a number\n")
    page.resources.add(name=query.get("name", ""), client_uuid=query.get("client_uuid", ""), hash=md5,
                       content_length=len(body), content_type=request.headers.get("Content-Type", ""))
    if "nofeed" in query:
        client_request.params.add(name=pb.BOARD_REQUEST_SUPPRESS_FEED)
    client_request.params.add(name=pb.RESOURCE_REQUEST_RESOURCE_TYPE, string_value="vector")
    state.uploads.append({"path": request.path, "query": request.query_string, "length": len(body), "md5": md5,
                          "sequence": client_request.sequence, "destfile": query.get("destfile", ""),
                          "destfolder": query.get("destfolder", "")})
    outcome = await request.app["dispatcher"].serve(Peer("http", identity), client_request)
    if outcome.response is None:
        raise web.HTTPServiceUnavailable()
    return resources.upload_answer(rule, outcome.response, outcome.http_status)


async def download(request):
    """A resource of a page, a to-do or the board, for a reader of the board."""
    state = request.app["state"]
    identity = auth.identify(state, request)
    if identity is None:
        raise web.HTTPUnauthorized(text="sign in first\n")
    board_id = request.match_info["board"]
    board = state.boards.get(board_id)
    if board is None:
        raise web.HTTPNotFound()
    if not state.can_read(identity.user_id, board_id):
        raise web.HTTPForbidden(text="not a member of the board\n")
    tokens = {t.token for t in board.view_tokens if t.token}
    if tokens and request.query.get("t") not in tokens:
        raise web.HTTPForbidden(text="the board's view token is expected as t\n")
    await resources.stall_if_asked(resources.take_transfer_rule(state))
    data = state.files.get(request.path)
    if data is None:
        raise web.HTTPNotFound()
    return web.Response(body=data, content_type="application/octet-stream")


def route(app):
    """Before the generic "/board/..." routes, which would serve these otherwise."""
    app.router.add_post("/board/upload", post_upload)
    app.router.add_get(r"/board/{board}/{page:\d+}/{resource:\d+}", download)
    app.router.add_get(r"/board/{board}/todo/{todo:\d+}/{resource:\d+}", download)
    app.router.add_get(r"/board/{board}/{resource:\d+}", download)


# Rows for HANDLERS of handlers.py.
ROWS = {
    pb.BOARD_REQUEST_UPDATE_PAGE: change_page,
    pb.BOARD_REQUEST_SET_EDITOR: editor,
    pb.BOARD_REQUEST_REMOVE_EDITOR: editor,
    pb.BOARD_REQUEST_CREATE_PAGE_COMMENT: change_page,
    pb.BOARD_REQUEST_CREATE_PAGE_POSITION_COMMENT: change_page,
    pb.BOARD_REQUEST_UPDATE_PAGE_COMMENT: change_page,
    pb.BOARD_REQUEST_UPDATE_PAGE_POSITION_COMMENT: change_page,
    pb.BOARD_REQUEST_DELETE_PAGE_COMMENT: change_page,
    pb.BOARD_REQUEST_DELETE_PAGE_POSITION_COMMENT: change_page,
    pb.BOARD_REQUEST_UPLOAD_PAGE_COMMENT: upload_comment,
    pb.BOARD_REQUEST_UPLOAD_BOARD_RESOURCE: upload_vector,
}
