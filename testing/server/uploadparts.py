"""The files of a multipart upload taken as records of the request it carried,
as the real server takes them: each file a resource hashed by the MD5 of its
bytes, which the record names instead of the sender's own path, served where
the client downloads it."""
import boarddef_pb2 as pb


def upload_of(ex):
    """What was recorded of the upload that carried the exchange's request (the
    last one of its sequence); None for a request that came otherwise."""
    return next((u for u in reversed(ex.state.uploads) if u.get("sequence") == ex.request.sequence), None)


def parts_of(ex):
    """The files of that upload by part name, as resources.py lists them."""
    upload = upload_of(ex)
    return {part["name"]: part for part in upload.get("parts", [])} if upload else {}


def resource_of(records, part, sequence, resource_type=pb.BOARD_RESOURCE_NONE):
    """A new resource in records for the file of the part."""
    return records.add(sequence=sequence, name=part["filename"] or part["name"], hash=part["md5"],
                       content_length=part["length"], type=resource_type)


def serve(ex, path, part):
    """The bytes of the part, downloadable at path."""
    ex.state.files[path] = ex.state.files[part["md5"]]


def take_media(ex, comment, records, folder, sequence):
    """The file of a voice comment's upload becomes the comment's media: a
    recording among records, named by the comment's `resource`, its
    `resource_path` (the sender's file) cleared, served below folder. False when
    the request came with no file."""
    upload = upload_of(ex)
    if not upload or not upload.get("parts"):
        return False
    part = upload["parts"][0]
    resource = resource_of(records, part, sequence, pb.BOARD_RESOURCE_AUDIO_RECORDING)
    comment.ClearField("resource_path")
    comment.resource = resource.sequence
    serve(ex, f"{folder}/{resource.sequence}", part)
    return True
