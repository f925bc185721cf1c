"""Annotations of pages and e-signature documents, as the real server keeps
them. A change merges into the stored record by key (sequence, else client
uuid), new records are numbered, the request is answered, and the changed
page or signature is pushed whole at its new revision. Lists a change names
in full (a signee's fields) replace the stored ones; deletions mark records
"is_deleted" and keep them.

Annotations: created (2220, one or several; 2221 as a multipart "/board"
upload whose file parts, named by the page resources of the request, become
page resources downloadable at "/board/{board}/{page}/{resource}"), updated
(2222) and deleted (2223).

Signature documents: renamed (3071), deleted (3072), signees added (3073:
pushed, then answered with the new signee), changed (3074: order numbers,
fields, removals), removed (3075), fields created (3076: answered with the new
field), changed (3078) and deleted (3079), started (3080) and submitted
(3082: with fields, the caller's signee is submitted with them; without, the
document is declined and the signee submitted without fields). A signature image arrives raw at
"/board/{board}/signature/{signature}/{page}/{name}?client_uuid=...[&t=...]"
(served as 3081, rules apply) and becomes a resource of the signature page,
downloadable at "/board/{board}/signature/{signature}/{page}/{resource}".

On a board that has view tokens, the submit needs one as its 2011 parameter,
and the image upload and the downloads as "t"; nothing else carries it.

Control: "POST /signatures {"push_first": bool}" pushes a created field
(3076) and an uploaded image before the answer instead of after it."""
import asyncio
import hashlib
import itertools
import time
import uuid

from aiohttp import web

import boarddef_pb2 as pb
import pages
import resources
import uploadparts
from boardchanges import member
from hub import Peer
from protocol import answer

# Sequences the server hands out; apart from the other modules' own.
_sequences = itertools.count(300000)
# Whether a new field or image is pushed before its answer (else after it).
_order = {"push_first": False}


def _now_ms():
    return int(time.time() * 1000)


def _number(record):
    if not record.sequence:
        record.sequence = next(_sequences)


def _push_whole(ex, board_id, collection, record):
    """The stored record (a page or a signature of the board), changed in
    place, goes out whole at the next revision. The state merges changes by
    appending: the record leaves the stored board first and the push brings
    it back once, in sequence order."""
    board = ex.state.boards[board_id]
    pages.stamp(record, ex.state.revision + 1)
    whole = type(record).FromString(record.SerializeToString())
    stored = getattr(board, collection)
    others = [type(r).FromString(r.SerializeToString()) for r in stored if r.sequence != whole.sequence]
    del stored[:]
    stored.extend(others)
    change = pb.CacheObject()
    change.board.id = board_id
    getattr(change.board, collection).add().CopyFrom(whole)
    ex.dispatcher.hub.apply(change, stamp_records=False)
    ordered = sorted((type(r).FromString(r.SerializeToString()) for r in stored), key=lambda r: r.sequence)
    del stored[:]
    stored.extend(ordered)


def _find_by_key(records, named):
    return pages._find(records, named)


def _push_later(ex, board_id, collection, key):
    """Pushes the record of key after the answer has gone out."""
    def push():
        record = _find_by_key(getattr(ex.state.boards[board_id], collection), key)
        if record is not None:
            _push_whole(ex, board_id, collection, record)

    asyncio.get_running_loop().call_later(pages.PUSH_DELAY_S, push)


def _merge_elements(stored, sent):
    """Each sent element merges into the stored one of its key (its tags
    replaced, not appended); new ones are numbered. Answers the new ones, or
    None when one names an element the page does not hold."""
    added = []
    for element in sent:
        known = _find_by_key(stored, element)
        if known is None and (element.sequence or element.is_deleted):
            return None
        if known is None:
            known = stored.add(client_uuid=element.client_uuid)
            known.sequence = next(_sequences)
            added.append(known)
        if element.tags:
            del known.tags[:]
        changed = pb.BoardPageElement()
        changed.CopyFrom(element)
        changed.ClearField("sequence")
        known.MergeFrom(changed)
    return added


# Annotations of pages.

def _keep_page_resources(ex, board_id, page, sent_page, files):
    """The resources of the request's page entry, numbered, with the bytes of
    the file part of the same name; downloadable below the page."""
    kept = {}
    for resource in sent_page.resources:
        stored = page.resources.add(sequence=next(_sequences), name=resource.name, client_uuid=resource.client_uuid)
        data = files.get(resource.name)
        if data is not None:
            stored.content_length = len(data)
            stored.hash = hashlib.md5(data).hexdigest()
            ex.state.files[f"/board/{board_id}/{page.sequence}/{stored.sequence}"] = data
        kept[resource.name] = stored.sequence
    return kept


@member
async def change_elements(ex):
    """2220, 2222, 2223, and 2221 with the files of its multipart upload."""
    board, page, refused = pages._change_of(ex)
    if refused:
        return refused
    sent = board.pages[0]
    files = {}
    if ex.request.type == pb.BOARD_REQUEST_UPLOAD_PAGE_ELEMENT:
        upload = uploadparts.upload_of(ex)
        if upload is None:
            return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "an element and its files expected")
        files = {part["name"]: ex.state.files[part["md5"]] for part in upload.get("parts", [])}
    if ex.request.type == pb.BOARD_REQUEST_CREATE_PAGE_ELEMENT and any(e.sequence for e in sent.contents):
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "a new element has no sequence")
    deleting = ex.request.type == pb.BOARD_REQUEST_DELETE_PAGE_ELEMENT
    if deleting and not all(e.is_deleted for e in sent.contents):
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "a deletion marks its elements deleted")
    if _merge_elements(page.contents, sent.contents) is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such element")
    kept = _keep_page_resources(ex, board.id, page, sent, files)
    if kept and sent.contents:
        # The element's own resource is the first file it came with.
        element = _find_by_key(page.contents, sent.contents[0])
        element.resource = next(iter(kept.values()))
        element.resource_name = next(iter(kept))
    _push_later(ex, board.id, "pages", pb.BoardPage(sequence=page.sequence))
    return answer(ex.request)


# Signature documents.

def _signature_of(ex):
    """The board the request names, its one signature as stored, or an error
    answer."""
    board = ex.request.object.board
    if len(board.signatures) != 1:
        return None, None, answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "one signature expected")
    stored = _find_by_key(ex.state.boards[board.id].signatures, board.signatures[0])
    if stored is None or stored.is_deleted:
        return None, None, answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such signature")
    return board, stored, None


def _view_token_refused(ex, board_id, token):
    tokens = {t.token for t in ex.state.boards[board_id].view_tokens if t.token}
    if tokens and token not in tokens:
        return answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "the board's view token is expected")
    return None


def _param(request, name):
    return next((p.string_value for p in request.params if p.name == name), None)


def _signature_answer(ex, board_id, signature_sequence, field, record):
    """A 200 whose board carries the one new record under its signature."""
    response = answer(ex.request)
    response.object.board.id = board_id
    signature = response.object.board.signatures.add(sequence=signature_sequence)
    getattr(signature, field).add().CopyFrom(record)
    return response


@member
async def change_signature(ex):
    """3071 (name, order number) and 3072 (deletion)."""
    board, stored, refused = _signature_of(ex)
    if refused:
        return refused
    sent = board.signatures[0]
    if ex.request.type == pb.BOARD_REQUEST_DELETE_SIGNATURE:
        stored.is_deleted = True
    else:
        for name in ("name", "order_number"):
            if sent.HasField(name) and getattr(sent, name):
                setattr(stored, name, getattr(sent, name))
    _push_later(ex, board.id, "signatures", pb.BoardSignature(sequence=stored.sequence))
    return answer(ex.request)


@member
async def add_signee(ex):
    """3073: the new signee is pushed, then answered."""
    board, stored, refused = _signature_of(ex)
    if refused:
        return refused
    sent = board.signatures[0]
    if len(sent.signees) != 1:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "one signee expected")
    user = sent.signees[0].actor.user
    known = next((u for u in ex.state.users.values() if (user.id and u.id == user.id) or
                  (user.email and u.email == user.email)), None)
    signee = stored.signees.add(sequence=next(_sequences), client_uuid=str(uuid.uuid4()), requested_time=_now_ms())
    signee.actor.user.id = known.id if known else user.id
    signee.actor.user.email = known.email if known else user.email
    if known:
        signee.actor.user.name = known.name
    signee.elements.append(0)
    _push_whole(ex, board.id, "signatures", stored)
    return _signature_answer(ex, board.id, stored.sequence, "signees", signee)


@member
async def change_signees(ex):
    """3074: order numbers and fields (a list sent replaces the stored one;
    [0] is no field), and deletions; 3075 removes the named signees."""
    board, stored, refused = _signature_of(ex)
    if refused:
        return refused
    removing = ex.request.type == pb.BOARD_REQUEST_REMOVE_SIGNATURE_SIGNEE
    for sent in board.signatures[0].signees:
        known = _find_by_key(stored.signees, sent)
        if known is None:
            return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such signee")
        if removing or sent.is_deleted:
            known.is_deleted = True
            continue
        if sent.order_number:
            known.order_number = sent.order_number
        if sent.elements:
            del known.elements[:]
            known.elements.extend(sent.elements)
    _push_later(ex, board.id, "signatures", pb.BoardSignature(sequence=stored.sequence))
    return answer(ex.request)


def _signature_page(stored, sent):
    if len(sent.pages) != 1:
        return None
    page = _find_by_key(stored.pages, sent.pages[0])
    return None if page is None or page.is_deleted else page


@member
async def change_fields(ex):
    """3076 (answered with the new field), 3078 and 3079."""
    board, stored, refused = _signature_of(ex)
    if refused:
        return refused
    sent = board.signatures[0]
    page = _signature_page(stored, sent)
    if page is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such signature page")
    added = _merge_elements(page.contents, sent.pages[0].contents)
    if added is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such field")
    key = pb.BoardSignature(sequence=stored.sequence)
    if ex.request.type != pb.BOARD_REQUEST_CREATE_SIGNATURE_PAGE_ELEMENT or not added:
        _push_later(ex, board.id, "signatures", key)
        return answer(ex.request)
    response = answer(ex.request)
    response.object.board.id = board.id
    answered = response.object.board.signatures.add(sequence=stored.sequence).pages.add(sequence=page.sequence)
    answered.contents.extend(added)
    if _order["push_first"]:
        _push_whole(ex, board.id, "signatures", stored)
    else:
        _push_later(ex, board.id, "signatures", key)
    return response


def _my_signee(ex, stored):
    return next((s for s in stored.signees if not s.is_deleted and s.actor.user.id == ex.peer.user_id), None)


@member
async def start(ex):
    board, stored, refused = _signature_of(ex)
    if refused:
        return refused
    stored.status = pb.SIGNATURE_STATUS_IN_PROGRESS
    stored.started_time = _now_ms()
    _push_later(ex, board.id, "signatures", pb.BoardSignature(sequence=stored.sequence))
    return answer(ex.request)


@member
async def submit(ex):
    """3082: with fields the caller's signee submits them (their svg tags
    stored); without, the caller declines the document."""
    board, stored, refused = _signature_of(ex)
    if refused:
        return refused
    refused = _view_token_refused(ex, board.id, _param(ex.request, pb.BOARD_REQUEST_VIEW_TOKEN))
    if refused:
        return refused
    me = _my_signee(ex, stored)
    if me is None:
        return answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "not a signee of the document")
    sent = board.signatures[0]
    if not sent.pages:
        stored.status = pb.SIGNATURE_STATUS_DECLINED
        stored.ended_time = _now_ms()
        me.msg = _param(ex.request, pb.BOARD_REQUEST_SIGNEE_MESSAGE) or ""
        # A decline is the signee's submission without fields.
        me.is_submitted = True
        me.submitted_time = me.updated_time = _now_ms()
    else:
        for sent_page in sent.pages:
            page = _find_by_key(stored.pages, sent_page)
            for field in sent_page.contents:
                known = _find_by_key(page.contents, field) if page is not None else None
                if known is None or known.sequence not in me.elements:
                    return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such field of the signee")
                known.svg_tag = field.svg_tag
                me.submitted_elements.append(known.sequence)
        me.is_submitted = True
        me.submitted_time = _now_ms()
    _push_later(ex, board.id, "signatures", pb.BoardSignature(sequence=stored.sequence))
    return answer(ex.request)


@member
async def upload_image(ex):
    """3081, built by the raw upload route below: the image becomes a resource
    of the signature page."""
    board, stored, refused = _signature_of(ex)
    if refused:
        return refused
    sent = board.signatures[0]
    page = _signature_page(stored, sent)
    if page is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such signature page")
    resource = page.resources.add()
    resource.CopyFrom(sent.resources[0])
    resource.sequence = next(_sequences)
    ex.state.files[f"/board/{board.id}/signature/{stored.sequence}/{page.sequence}/{resource.sequence}"] = \
        ex.state.files[resource.hash]
    if _order["push_first"]:
        _push_whole(ex, board.id, "signatures", stored)
    else:
        _push_later(ex, board.id, "signatures", pb.BoardSignature(sequence=stored.sequence))
    return answer(ex.request)


async def post_image(request):
    """"/board/{board}/signature/{signature}/{page}/{name}": the signature image."""
    identity = resources.signed_in(request)
    state = request.app["state"]
    board_id = request.match_info["board"]
    if board_id not in state.boards:
        raise web.HTTPNotFound()
    tokens = {t.token for t in state.boards[board_id].view_tokens if t.token}
    if tokens and request.query.get("t") not in tokens:
        raise web.HTTPForbidden(text="the board's view token is expected as t\n")
    rule = resources.take_transfer_rule(state)
    await resources.stall_if_asked(rule)
    body = await request.read()
    digest = hashlib.md5(body)
    resources.check_digest(request.headers, digest, len(body), "body")
    md5 = digest.hexdigest()
    state.files[md5] = body
    client_request = pb.ClientRequest(type=pb.BOARD_REQUEST_UPLOAD_SIGNATURE_RESOURCE, sequence=str(uuid.uuid4()))
    board = client_request.object.board
    board.id = board_id
    signature = board.signatures.add(sequence=int(request.match_info["signature"]))
    signature.pages.add(sequence=int(request.match_info["page"]))
    signature.resources.add(name=request.match_info["name"], client_uuid=request.query.get("client_uuid", ""),
                            hash=md5, content_length=len(body),
                            content_type=request.headers.get("Content-Type", ""))
    state.uploads.append({"path": request.path, "query": request.query_string, "length": len(body), "md5": md5,
                          "sequence": client_request.sequence})
    outcome = await request.app["dispatcher"].serve(Peer("http", identity), client_request)
    if outcome.response is None:
        raise web.HTTPServiceUnavailable()
    return resources.upload_answer(rule, outcome.response, outcome.http_status)


async def set_order(request):
    # Imported here: the control module imports the handlers, which import this one.
    from control import json_body
    body = await json_body(request)
    if not isinstance(body.get("push_first"), bool):
        raise web.HTTPBadRequest(text='"push_first" is true or false\n')
    _order["push_first"] = body["push_first"]
    return web.json_response(dict(_order))


def route(app, control_app):
    """Before the generic "/board/..." routes, which would serve these otherwise."""
    signature_path = r"/board/{board}/signature/{signature:\d+}/{page:\d+}/"
    app.router.add_post(signature_path + "{name}", post_image)
    app.router.add_get(signature_path + r"{resource:\d+}", pages.download)
    control_app.router.add_post("/signatures", set_order)


# Rows for HANDLERS of handlers.py.
ROWS = {
    pb.BOARD_REQUEST_CREATE_PAGE_ELEMENT: change_elements,
    pb.BOARD_REQUEST_UPLOAD_PAGE_ELEMENT: change_elements,
    pb.BOARD_REQUEST_UPDATE_PAGE_ELEMENT: change_elements,
    pb.BOARD_REQUEST_DELETE_PAGE_ELEMENT: change_elements,
    pb.BOARD_REQUEST_UPDATE_SIGNATURE: change_signature,
    pb.BOARD_REQUEST_DELETE_SIGNATURE: change_signature,
    pb.BOARD_REQUEST_ADD_SIGNATURE_SIGNEE: add_signee,
    pb.BOARD_REQUEST_UPDATE_SIGNATURE_SIGNEE: change_signees,
    pb.BOARD_REQUEST_REMOVE_SIGNATURE_SIGNEE: change_signees,
    pb.BOARD_REQUEST_CREATE_SIGNATURE_PAGE_ELEMENT: change_fields,
    pb.BOARD_REQUEST_UPDATE_SIGNATURE_PAGE_ELEMENT: change_fields,
    pb.BOARD_REQUEST_DELETE_SIGNATURE_PAGE_ELEMENT: change_fields,
    pb.BOARD_REQUEST_START_SIGNATURE: start,
    pb.BOARD_REQUEST_SUBMIT_SIGNATURE: submit,
    pb.BOARD_REQUEST_UPLOAD_SIGNATURE_RESOURCE: upload_image,
}
