"""A binder's cover, as the real server takes it: the picture arrives raw at
"/board/upload?id=&type=cover&client_uuid=&name=&width=&height=" and is kept as
any raw board upload (the "/transfers" rule and the armed refusals of
"POST /board-uploads/refuse" apply). A cover that is taken becomes a resource
of the board (type BOARD_RESOURCE_COVER, its hash the MD5 of the bytes) that the
board's `thumbnail` names; the board change is pushed to the board's followers,
and each member's entry of the board, its summary showing the new cover, to
that member, all before the answer. The picture is then served at
"/board/{board}/{resource}" and, for each entry, at
"/user/board/{entry}/{resource}", where the client fetches a cover."""
import hashlib
import itertools

import boarddef_pb2 as pb
import resources
import userboards

# Sequences the server hands out; apart from the other modules' own.
_sequences = itertools.count(700000)


def _cover_resource(query, content):
    resource = pb.BoardResource(sequence=next(_sequences), type=pb.BOARD_RESOURCE_COVER,
                                client_uuid=query.get("client_uuid", ""), name=query.get("name", ""),
                                hash=hashlib.md5(content).hexdigest(), content_length=len(content))
    for dimension in ("width", "height"):
        if query.get(dimension, "").isdigit():
            setattr(resource, dimension, int(query[dimension]))
    return resource


def _show_in_entries(hub, board_id, resource, content):
    """Every member's entry of the board shows the cover, pushed whole."""
    def edit(entry):
        entry.board.resources.add().CopyFrom(resource)
        entry.board.thumbnail = resource.sequence
        hub.state.files[f"/user/board/{entry.sequence}/{resource.sequence}"] = content

    for user in list(hub.state.users.values()):
        userboards._replace_entries(hub, user.id, [(userboards._by_board(board_id), edit)])


async def upload_cover(request):
    answered = await resources.upload_raw(request, refusals=request.app["board_refusals"])
    state = request.app["state"]
    board_id = request.query.get("id", "")
    content = state.files.get(request.path)
    if answered.status != 200 or content is None or board_id not in state.boards:
        return answered
    if pb.ClientResponse.FromString(answered.body).code != pb.RESPONSE_SUCCESS:
        return answered
    resource = _cover_resource(request.query, content)
    state.files[f"/board/{board_id}/{resource.sequence}"] = content
    change = pb.CacheObject()
    change.board.id = board_id
    change.board.thumbnail = resource.sequence
    change.board.resources.add().CopyFrom(resource)
    hub = request.app["hub"]
    hub.apply(change)
    _show_in_entries(hub, board_id, resource, content)
    return answered
