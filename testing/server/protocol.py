"""The wire messages as the server builds them: answers that echo their request,
names of request types, and the readable forms the control interface shows."""
import time

from google.protobuf import json_format, text_format

import boarddef_pb2 as pb

SERVER_NAME = "qvtest-1"

# Fields that hold secrets: the recordings show that they were sent, not what.
SECRET_FIELDS = ("pass", "old_pass", "hashed_pass", "tokens")


def type_name(value):
    """The schema's name of a request type, or its number when the schema has none."""
    try:
        return pb.ClientRequestType.Name(value)
    except ValueError:
        return str(value)


def type_value(name):
    """The request type named name (or written as a number); ValueError when unknown."""
    return int(name) if str(name).isdigit() else pb.ClientRequestType.Value(name)


def answer(request, code=pb.RESPONSE_SUCCESS, message=None):
    """A response to request: its type and sequence echoed, stamped with the server's clock."""
    response = pb.ClientResponse(code=code, type=request.type, sequence=request.sequence)
    if message:
        response.message = message
    return stamp(response)


# Moves the server's clock in every stamp (a control call of corectl sets it).
clock_offset_ms = 0


def stamp(response):
    response.timestamp = int(time.time() * 1000) + clock_offset_ms
    response.server = SERVER_NAME
    return response


def has_param(request, name):
    return any(p.name == name for p in request.params)


def redacted(message):
    """A copy of message with every secret field's value replaced by "***"."""
    copy = type(message)()
    copy.CopyFrom(message)
    _redact(copy)
    return copy


def _redact(message):
    for field, value in message.ListFields():
        if field.name in SECRET_FIELDS and field.type in (field.TYPE_STRING, field.TYPE_BYTES):
            stars = "***" if field.type == field.TYPE_STRING else b"***"
            if field.label == field.LABEL_REPEATED:
                value[:] = [stars] * len(value)
            else:
                setattr(message, field.name, stars)
        elif field.type == field.TYPE_MESSAGE:
            for item in value if field.label == field.LABEL_REPEATED else [value]:
                _redact(item)


def readable(message):
    """The text-format and JSON forms of a message, secrets redacted."""
    safe = redacted(message)
    return {
        "text": text_format.MessageToString(safe),
        "json": json_format.MessageToDict(safe, preserving_proto_field_name=True),
    }


def parse_text(message_type, text):
    """A message of message_type from protobuf text format; ParseError when it is not one."""
    return text_format.Parse(text, message_type())
