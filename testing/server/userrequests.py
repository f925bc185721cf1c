"""The signed-in user's own requests: profile changes, e-mail look-ups, new
categories and conversations' invitations (new boards are meetings.py's). Where the client looks the new entry up in its
user, the change is pushed to the user before the 200 answer, as the real
server does. Refusals, drops and type counts come from the control's
"/rules" and "/requests".

  USER_REQUEST_READ_CAP (21)          the user's `cap` as the fixture gives it
                                      (none: a plain success)
  USER_REQUEST_UPDATE (30)            names, title, phone numbers, levels and the
                                      signature and initials fields as sent; the
                                      user's tags as userboards.py keeps them
  USER_REQUEST_EMAIL_LOOKUP (110)     200 when a user has that address, else 404;
                                      both carry object.user.email
  USER_REQUEST_CATEGORY_CREATE (90)   a category of the next free sequence, with
                                      the sent name and order number
  USER_REQUEST_CATEGORY_DELETE (92)   the category is deleted
  BOARD_REQUEST_INVITE (2060)         the invitees become members of the user's
                                      entry; in a board whose owner approves
                                      invitations (is_owner_delegate_enabled)
                                      each waits instead as a pending invitation
                                      feed of the board, pushed; answered with
                                      object.board.id

Profile pictures, signatures and initials ("POST /user/upload?name=&type=") are
kept as raw uploads are; the control's "POST /user-uploads/refuse" {"code",
"detail_code", "times"} makes the next ones answer that refusal instead. A
signature or initials image that is taken becomes a resource of the user, named
by the user's `signature` or `initials` and pushed before the answer; its bytes
are then what "/user/signature" or "/user/initials" serves (users.py).
"""
import functools
import hashlib

import boarddef_pb2 as pb
import boardchanges
from protocol import answer
import resources
import userboards

# The profile fields a USER_REQUEST_UPDATE may change.
PROFILE_FIELDS = ("first_name", "last_name", "name", "title", "phone_number", "work_phone_number",
                  "board_notification_level", "session_notification_level", "enable_notification_emails",
                  "picture", "picture2x", "picture4x", "signature", "initials", "signature_path",
                  "initials_path")

def _user(ex):
    return ex.state.users.get(ex.peer.user_id)


async def update_user(ex):
    sent = ex.request.object.user
    if _user(ex) is not None:
        fields = [field for field in PROFILE_FIELDS if sent.HasField(field)]
        if fields:
            change = pb.CacheObject()
            change.user.id = ex.peer.user_id
            for field in fields:
                setattr(change.user, field, getattr(sent, field))
            ex.dispatcher.hub.apply(change)
    return await userboards.update_tags(ex)


async def lookup_email(ex):
    email = ex.request.object.user.email
    known = any(user.email == email for user in ex.state.users.values())
    response = answer(ex.request, pb.RESPONSE_SUCCESS if known else pb.RESPONSE_ERROR_NOT_FOUND,
                      None if known else "no such user")
    response.object.user.email = email
    return response


async def create_category(ex):
    user = _user(ex)
    sent = ex.request.object.user.categories
    if user is None or not sent:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "no category")
    sequence = max([c.sequence for c in user.categories] + [999]) + 1
    category = pb.UserBoardCategory(sequence=sequence, name=sent[0].name, order_number=sent[0].order_number)
    userboards._push_user(ex, lambda change: change.categories.append(category))
    response = answer(ex.request)
    response.object.user.categories.add(sequence=sequence)
    return response


async def delete_category(ex):
    for sent in ex.request.object.user.categories:
        gone = pb.UserBoardCategory(sequence=sent.sequence, is_deleted=True)
        userboards._push_user(ex, lambda change, gone=gone: change.categories.append(gone))
    return answer(ex.request)


async def invite(ex):
    sent = ex.request.object.board
    stored = ex.state.boards.get(sent.id)
    if stored is not None and stored.is_owner_delegate_enabled:
        pending = pb.Board(id=sent.id)
        for member in sent.users:
            feed = pending.feeds.add(type=pb.FEED_RELATIONSHIP_INVITE_PENDING)
            feed.board.users.add().CopyFrom(member)
        boardchanges._number(ex, pending)
        boardchanges._apply(ex, pending)
        response = answer(ex.request)
        response.object.board.id = sent.id
        return response

    def add_members(entry):
        first = len(entry.board.users) + 1
        for offset, member in enumerate(sent.users):
            added = entry.board.users.add()
            added.CopyFrom(member)
            added.sequence = first + offset

    userboards._change_entries(ex, [(userboards._by_board(sent.id), add_members)])
    response = answer(ex.request)
    response.object.board.id = sent.id
    return response


async def read_cap(ex):
    """The signed-in user's capabilities (`cap`) as the fixture gives them."""
    response = answer(ex.request)
    user = _user(ex)
    if user is not None and user.HasField("cap"):
        response.object.user.cap.CopyFrom(user.cap)
    return response


ROWS = {
    pb.USER_REQUEST_READ_CAP: read_cap,
    pb.USER_REQUEST_UPDATE: update_user,
    pb.USER_REQUEST_EMAIL_LOOKUP: lookup_email,
    pb.USER_REQUEST_CATEGORY_CREATE: create_category,
    pb.USER_REQUEST_CATEGORY_DELETE: delete_category,
    pb.BOARD_REQUEST_INVITE: invite,
}


async def upload_profile_image(request, refusals):
    answered = await resources.upload_raw(request, refusals=refusals)
    kind = request.query.get("type", "")
    state = request.app["state"]
    content = state.files.get(request.path)
    if kind not in ("signature", "initials") or content is None or answered.status != 200:
        return answered
    if pb.ClientResponse.FromString(answered.body).code != pb.RESPONSE_SUCCESS:
        return answered
    user = state.users.get(resources.signed_in(request).user_id)
    if user is None:
        return answered
    state.files["/user/" + kind] = content
    change = pb.CacheObject()
    change.user.id = user.id
    sequence = max([resource.sequence for resource in user.resources], default=0) + 1
    change.user.resources.add(sequence=sequence, name=request.query.get("name", kind),
                              hash=hashlib.md5(content).hexdigest())
    setattr(change.user, kind, sequence)
    request.app["hub"].apply(change)
    return answered


def route(app, control_app):
    """Registered before the generic raw uploads, which would otherwise take the path."""
    refusals = resources.UploadRefusals(control_app, "/user-uploads/refuse")
    app.router.add_post("/user/upload", functools.partial(upload_profile_image, refusals=refusals))
