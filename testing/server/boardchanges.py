"""Changes of a board and questions about it, answered as the real server does:
a change gets sequences for its new records and a new revision, is pushed
(code 1000) to whoever follows the board, and only then answered 200 with
the activities it made; links,
search, signatures and agent imports answer with what they made. Rules of
the control interface (refusals, dropped connections) apply before these
handlers run."""
import itertools
import uuid

import agents
import boarddef_pb2 as pb
import uploadparts
from protocol import answer

# Sequences the server hands out; far above the fixtures' own.
_sequences = itertools.count(100000)

# The collections whose records a change may add, with the feed type that a
# new record of the collection brings along.
_NUMBERED = {
    "comments": pb.FEED_BOARD_COMMENT,
    "todos": pb.FEED_TODO_CREATE,
    "calls": pb.FEED_CALL_LOG,
    "tags": None,
    "signatures": None,
    "page_groups": None,
    "feeds": None,
    "resources": None,
    "view_tokens": None,
}


def member(handler):
    """The handler runs only for a member of the board the request names (for
    a copy, of the destination): 401 when not signed in, 404 for an unknown
    board, 403 for a board the user may not read."""

    async def checked(ex):
        board_id = ex.request.object.board.id
        if ex.peer.identity is None:
            return answer(ex.request, pb.RESPONSE_ERROR_INVALID_TOKEN, "not signed in")
        if board_id not in ex.state.boards:
            return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such board")
        if not ex.state.can_read(ex.peer.user_id, board_id):
            return answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "not a member of the board")
        return await handler(ex)

    return checked


def _known(stored, field, record):
    """The stored record that the change names by sequence or client uuid."""
    for existing in getattr(stored, field):
        if record.sequence and existing.sequence == record.sequence:
            return existing
        if not record.sequence and record.client_uuid and existing.client_uuid == record.client_uuid:
            return existing
    return None


def _number(ex, change):
    """Gives new records a sequence and known ones theirs; new comments,
    to-dos and calls get the feed that reports them, made by the requester."""
    stored = ex.state.boards.get(change.id, pb.Board())
    feeds = []
    for field, feed_type in _NUMBERED.items():
        for record in getattr(change, field):
            if record.sequence:
                continue
            known = _known(stored, field, record)
            record.sequence = known.sequence if known else next(_sequences)
            if known or feed_type is None or record.is_deleted:
                continue
            feed = pb.ObjectFeed(type=feed_type, sequence=next(_sequences), actor=pb.User(id=ex.peer.user_id))
            getattr(feed.board, field).add().CopyFrom(record)
            feeds.append(feed)
    change.feeds.extend(feeds)


def _apply(ex, board):
    change = pb.CacheObject()
    change.board.CopyFrom(board)
    return ex.dispatcher.hub.apply(change).board


@member
async def change_board(ex):
    """A change of the board: numbered, pushed, then answered; the answer
    carries the activities the change made, as the real server tells the
    requester (the client's audit log is made of them). A voice comment's file
    becomes its media, a resource of the board."""
    board = pb.Board()
    board.CopyFrom(ex.request.object.board)
    if ex.request.type == pb.BOARD_REQUEST_UPLOAD_COMMENT and len(board.comments) == 1:
        uploadparts.take_media(ex, board.comments[0], board.resources, f"/board/{board.id}", next(_sequences))
    _number(ex, board)
    applied = _apply(ex, board)
    response = answer(ex.request)
    if applied.feeds:
        response.object.board.id = applied.id
        response.object.board.feeds.extend(applied.feeds)
    return response


@member
async def create_with_answer(ex):
    """A change whose answer carries what it made (a signature, an imported file)."""
    board = pb.Board()
    board.CopyFrom(ex.request.object.board)
    if ex.request.type == pb.BOARD_REQUEST_CREATE_SIGNATURE:
        board.signatures.add(client_uuid=str(uuid.uuid4()))
    elif not board.page_groups:
        board.page_groups.add(client_uuid=str(uuid.uuid4()), name="imported")
    _number(ex, board)
    applied = _apply(ex, board)
    response = answer(ex.request)
    response.object.board.id = applied.id
    response.object.board.signatures.extend(board.signatures)
    response.object.board.page_groups.extend(board.page_groups)
    return response


async def import_agent_resource(ex):
    """A file of another agent of the user imported into a board: the agent's
    own check first; into a board this server holds and the user may read, the
    file is then made, pushed and named in the answer."""
    response = await agents.import_resource(ex)
    board_id = ex.request.object.board.id
    if response.code != pb.RESPONSE_SUCCESS or board_id not in ex.state.boards or \
            not ex.state.can_read(ex.peer.user_id, board_id):
        return response
    return await create_with_answer(ex)


@member
async def view_token(ex):
    """A view token of the board (also a webhook's); e-mailed ones are only sent."""
    board_id = ex.request.object.board.id
    response = answer(ex.request)
    if ex.request.type == pb.BOARD_REQUEST_CREATE_VIEW_TOKEN:
        board = response.object.board
        board.id = board_id
        token = board.view_tokens.add(token="vt-" + uuid.uuid4().hex, sequence=next(_sequences))
        board.thumbnail_view_token = "th-" + uuid.uuid4().hex
        # Kept with the stored board: BOARD_REQUEST_READ (meetings.py) opens
        # the board that holds the token.
        ex.state.boards[board_id].view_tokens.add().CopyFrom(token)
    return response


def _param(request, name):
    return next((p.string_value for p in request.params if p.name == name), "")


def _files(folder):
    yield from folder.files
    for inner in folder.folders:
        yield from _files(inner)


def _hits(stored, keyword):
    """The board's to-dos, pages, files and feeds whose text holds the keyword,
    in that order, as (field, record) pairs."""
    hits = []
    for todo in stored.todos:
        if keyword in todo.name.lower() and not todo.is_deleted:
            hits.append(("todos", dict(sequence=todo.sequence, client_uuid=todo.client_uuid or "todo-%d" % todo.sequence)))
    for page in stored.pages:
        if keyword in page.name.lower():
            hits.append(("pages", dict(sequence=page.sequence, client_uuid=page.client_uuid or "page-%d" % page.sequence)))
    files = list(stored.page_groups) + [f for folder in stored.folders for f in _files(folder)]
    for file in files:
        if keyword in file.name.lower():
            hits.append(("page_groups", dict(sequence=file.sequence, client_uuid=file.client_uuid or "file-%d" % file.sequence)))
    for feed in stored.feeds:
        if any(keyword in c.text.lower() for c in feed.board.comments):
            hits.append(("feeds", dict(sequence=feed.sequence)))
    return hits


def _page(request, items):
    """One page of the items: from BOARD_REQUEST_SEARCH_START (0 when absent), at
    most BOARD_REQUEST_SEARCH_SIZE (all when absent)."""
    start = int(_param(request, pb.BOARD_REQUEST_SEARCH_START) or 0)
    size = int(_param(request, pb.BOARD_REQUEST_SEARCH_SIZE) or 0)
    return items[start:start + size if size else None]


@member
async def search_board(ex):
    """The board's to-dos, pages, files and feeds whose text holds the keyword, one
    page of them."""
    board_id = ex.request.object.board.id
    keyword = _param(ex.request, pb.BOARD_REQUEST_SEARCH_TEXT)
    response = answer(ex.request)
    found = response.object.board
    found.id = board_id
    for field, record in _page(ex.request, _hits(ex.state.boards[board_id], keyword)):
        getattr(found, field).add(**record)
    return response


async def search(ex):
    """With a board, that board's content (search_board). Without one, the user's
    boards whose name or content holds the (lower-cased) keyword, one page of them
    in board id order, each named by an entry of object.user.boards."""
    if ex.request.object.board.id:
        return await search_board(ex)
    if ex.peer.identity is None:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_TOKEN, "not signed in")
    keyword = _param(ex.request, pb.BOARD_REQUEST_SEARCH_TEXT).lower()
    user_id = ex.peer.user_id
    matches = [
        board_id
        for board_id, stored in sorted(ex.state.boards.items())
        if ex.state.can_read(user_id, board_id) and (keyword in stored.name.lower() or _hits(stored, keyword))
    ]
    response = answer(ex.request)
    response.object.user.id = user_id
    for board_id in _page(ex.request, matches):
        response.object.user.boards.add().board.id = board_id
    return response


@member
async def copy_todos(ex):
    """Copies the named to-dos of the source board into the destination board."""
    destination = ex.request.object.board.id
    copied = pb.Board(id=destination)
    for user_board in ex.request.object.user.boards:
        source = ex.state.boards.get(user_board.board.id, pb.Board())
        for named in user_board.board.todos:
            todo = next((t for t in source.todos if t.sequence == named.sequence), None)
            if todo is None:
                return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such todo")
            copy = copied.todos.add()
            copy.CopyFrom(todo)
            copy.sequence = next(_sequences)
            copy.client_uuid = str(uuid.uuid4())
            # A new record: it takes the revisions of the change that makes it.
            copy.ClearField("revision")
            copy.ClearField("local_revision")
    _apply(ex, copied)
    return answer(ex.request)


@member
async def typing(ex):
    """The other members hear it; nothing is stored."""
    return answer(ex.request)


# Rows for HANDLERS of handlers.py.
ROWS = {
    pb.BOARD_REQUEST_COPY_TODOS: copy_todos,
    pb.BOARD_REQUEST_UPLOAD_RESOURCE_URL: change_board,
    pb.BOARD_REQUEST_EXPEL: change_board,
    pb.BOARD_REQUEST_CREATE_VIEW_TOKEN: view_token,
    pb.BOARD_REQUEST_EMAIL_VIEW_TOKEN: view_token,
    pb.BOARD_REQUEST_SEARCH_BOARD: search,
    pb.BOARD_REQUEST_CREATE_COMMENT: change_board,
    pb.BOARD_REQUEST_UPLOAD_COMMENT: change_board,
    pb.BOARD_REQUEST_UPDATE_COMMENT: change_board,
    pb.BOARD_REQUEST_DELETE_COMMENT: change_board,
    pb.BOARD_REQUEST_TYPE_INDICATION: typing,
    pb.BOARD_REQUEST_CALL_LOG: change_board,
    pb.BOARD_REQUEST_CREATE_TODO: change_board,
    pb.BOARD_REQUEST_UPDATE_TODO: change_board,
    pb.BOARD_REQUEST_DELETE_TODO: change_board,
    pb.BOARD_REQUEST_SET_OWNER_DELEGATE: change_board,
    pb.BOARD_REQUEST_SET_OWNER: change_board,
    pb.BOARD_REQUEST_CREATE_SIGNATURE: create_with_answer,
    pb.AGENT_REQUEST_UPLOAD_RESOURCE: import_agent_resource,
    pb.FILE_FLOW_REQUEST_COMMENT_CREATE: change_board,
    pb.FILE_FLOW_REQUEST_COMMENT_UPDATE: change_board,
    pb.FILE_FLOW_REQUEST_COMMENT_DELETE: change_board,
    pb.SESSION_FLOW_REQUEST_COMMENT_CREATE: change_board,
    pb.SESSION_FLOW_REQUEST_COMMENT_UPDATE: change_board,
    pb.SESSION_FLOW_REQUEST_COMMENT_DELETE: change_board,
    pb.SIGN_FLOW_REQUEST_COMMENT_CREATE: change_board,
    pb.SIGN_FLOW_REQUEST_COMMENT_UPDATE: change_board,
    pb.SIGN_FLOW_REQUEST_COMMENT_DELETE: change_board,
    pb.BOARD_REQUEST_TRANSACTION_COMMENT_CREATE: change_board,
    pb.BOARD_REQUEST_TRANSACTION_COMMENT_UPDATE: change_board,
    pb.BOARD_REQUEST_TRANSACTION_COMMENT_DELETE: change_board,
}
