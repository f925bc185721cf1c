"""Accounts, boards and their revisions, in memory, seeded from a fixture.

Every change takes the next revision of one counter shared by all objects and
is kept in a change log, so that a client that names the revision it holds can
be sent exactly what changed since. A change merges into the stored object as
protobuf's MergeFrom does: scalar fields are replaced, list entries appended.
"""
import asyncio
import hmac
import secrets
import uuid

from google.protobuf import text_format

import boarddef_pb2 as pb
import fixture_pb2


class State:
    def __init__(self, fixture):
        self.users = {u.id: u for u in fixture.users}
        self.boards = {b.id: b for b in fixture.boards}
        self.clients = {c.client_id: c.secret for c in fixture.clients}
        self.files = {f.path: f.content for f in fixture.files}
        self.restricted_users = set(fixture.restricted_users)
        self.groups = {g.id: g for g in fixture.groups}  # subscriptions.py serves them
        self.uploads = []  # what each upload carried, for the control interface
        self.transfer_rule = None  # how the next transfers are served (resources.TransferRule)
        self.held_transfer_rules = []  # "hold" rules whose transfers wait to be released
        self.tokens = {t: u.id for u in fixture.users for t in u.tokens}
        self.pending_verifications = set()  # addresses without an account that were sent a code
        self.sessions = {}  # session id -> user id, or None for a session nobody signed in to
        self.google_tokens = {}  # access token of the fake Google provider -> user id
        # Revisions at load: a client below these gets the whole object, not the log.
        self.base = {("board", b.id): b.revision for b in fixture.boards}
        self.base.update({("user", u.id): u.revision for u in fixture.users})
        self.revision = max(self.base.values(), default=0)
        self.changes = []  # (revision, CacheObject) in revision order
        self._waiters = set()

    @classmethod
    def load(cls, path):
        with open(path, encoding="utf-8") as f:
            return cls(text_format.Parse(f.read(), fixture_pb2.ServerFixture()))

    # Accounts.

    def user_by_email(self, email):
        wanted = email.lower()
        return next((u for u in self.users.values() if u.email.lower() == wanted), None)

    def check_password(self, email, password):
        """The user whose e-mail and password these are, else None."""
        user = self.user_by_email(email) if email else None
        stored = getattr(user, "pass", "") if user else ""
        if not stored or not hmac.compare_digest(stored.encode(), password.encode()):
            return None
        return user

    def user_by_token(self, token, user_id=None):
        """The user of token (which must belong to user_id when that is given), else None."""
        owner = self.tokens.get(token) if token else None
        if owner is None or (user_id and user_id != owner):
            return None
        return self.users.get(owner)

    def issue_token(self, user_id):
        token = secrets.token_urlsafe(24)
        self.tokens[token] = user_id
        return token

    def revoke(self, token):
        self.tokens.pop(token, None)

    def new_session(self, user_id=None):
        session = str(uuid.uuid4())
        self.sessions[session] = user_id
        return session

    def add_user(self, **fields):
        user = pb.User(id="U" + uuid.uuid4().hex[:22], **fields)
        self.revision += 1
        user.revision = self.revision
        self.users[user.id] = user
        self.base[("user", user.id)] = user.revision
        return user

    def public_user(self, user_id, token=None, into=None):
        """The user as answers carry it: no password, and only the token in use;
        written into `into` (a User of the answer) where given, as a second copy
        of thousands of boards would slow every sign-in."""
        user = pb.User() if into is None else into
        user.CopyFrom(self.users[user_id])
        for field in ("pass", "hashed_pass", "old_pass", "tokens", "user_tokens"):
            user.ClearField(field)
        if token:
            user.tokens.append(token)
        return user

    def can_read(self, user_id, board_id):
        user, board = self.users.get(user_id), self.boards.get(board_id)
        if not user or not board:
            return False
        return any(ub.board.id == board_id and not ub.is_deleted for ub in user.boards) or any(
            bu.user.id == user_id and not bu.is_deleted for bu in board.users
        )

    # Changes.

    def apply(self, change, stamp_records=True):
        """Merges a change of one board and/or one user under the next revision and
        returns it as pushed to subscribers. ValueError when it names no known object.
        With stamp_records, every record of the change that carries no revision gets the
        new one, and the board or user its own local revision, as the server's own
        changes do (clients take a record only when its revision is newer than
        theirs, and an object's own fields only when its local revision is);
        pushes a test spells out keep theirs."""
        board_id = change.board.id if change.HasField("board") else None
        user_id = change.user.id if change.HasField("user") else None
        if not board_id and not user_id:
            raise ValueError("a change names a board id or a user id")
        if user_id and user_id not in self.users:
            raise ValueError("no user " + user_id)
        self.revision += 1
        pushed = pb.CacheObject()
        pushed.CopyFrom(change)
        if stamp_records:
            for kind, present in (("board", board_id), ("user", user_id)):
                if present:
                    part = getattr(pushed, kind)
                    _stamp_records(part, self.revision)
                    if not part.local_revision:
                        part.local_revision = self.revision
            change = pushed
        if board_id:
            if board_id not in self.boards:
                self.boards[board_id] = pb.Board(id=board_id)
                self.base[("board", board_id)] = self.revision
            self.boards[board_id].MergeFrom(change.board)
            self.boards[board_id].revision = pushed.board.revision = self.revision
        if user_id:
            self.users[user_id].MergeFrom(change.user)
            self.users[user_id].revision = pushed.user.revision = self.revision
        self.changes.append((self.revision, pushed))
        self.wake()
        return pushed

    def board_since(self, board_id, revision):
        """What a holder of board_id at revision lacks: None when nothing, the whole
        board when the log does not reach back that far, else the changes merged."""
        return self._since("board", board_id, revision, self.boards)

    def user_since(self, user_id, revision):
        return self._since("user", user_id, revision, self.users)

    def _since(self, kind, key, revision, store):
        current = store.get(key)
        if current is None or revision >= current.revision:
            return None
        if revision < self.base.get((kind, key), 0):
            if kind == "user":
                return self.public_user(key)
            whole = type(current)()
            whole.CopyFrom(current)
            return whole
        merged = type(current)()
        for _, change in self.changes:
            part = getattr(change, kind)
            if change.HasField(kind) and part.id == key and part.revision > revision:
                merged.MergeFrom(part)
        return merged

    # Waiting for news.

    def wake(self):
        for waiter in self._waiters:
            if not waiter.done():
                waiter.set_result(None)

    async def wait(self, timeout):
        """Returns at the next change (or wake) or after timeout seconds."""
        waiter = asyncio.get_running_loop().create_future()
        self._waiters.add(waiter)
        try:
            await asyncio.wait({waiter}, timeout=max(timeout, 0))
        finally:
            self._waiters.discard(waiter)


def _stamp_records(message, revision):
    """Gives each record inside message (not message itself) that has a revision
    field left unset the revision given, and its local revision (the revision of
    the record's own fields) too when it has one."""
    for field, value in message.ListFields():
        if field.type != field.TYPE_MESSAGE:
            continue
        for record in value if field.label == field.LABEL_REPEATED else [value]:
            fields = record.DESCRIPTOR.fields_by_name
            if "revision" in fields and not record.revision:
                record.revision = revision
                if "local_revision" in fields and not record.local_revision:
                    record.local_revision = revision
            _stamp_records(record, revision)
