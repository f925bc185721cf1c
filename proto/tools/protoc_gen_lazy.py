#!/usr/bin/python3
"""protoc plugin: gives every message with lazy fields its parse_lazy_<field>() members.

Callers written against on-demand parsing of lazy fields call these before they
read such a field. Our generated code parses lazy fields together with their
message, so the members have nothing left to do; they exist so that those callers
compile unchanged. The members go into the class-scope insertion points of the
C++ header that --cpp_out writes in the same protoc run, so run this plugin
after --cpp_out and into the same folder.
"""
import sys

from google.protobuf.compiler import plugin_pb2

# protoc indents inserted text to the insertion point's own indentation.
COMMENT = "// Lazy fields are parsed with their message: nothing is ever left to parse.\n"


def lazy_members(message, scope, header, response):
    name = scope + message.name
    fields = [f.name for f in message.field if f.options.lazy]
    if fields:
        out = response.file.add()
        out.name = header
        out.insertion_point = "class_scope:" + name
        out.content = "public:\n" + COMMENT + "".join(
            "void parse_lazy_%s() const {}\n" % f for f in fields)
    for nested in message.nested_type:
        lazy_members(nested, name + ".", header, response)


def main():
    request = plugin_pb2.CodeGeneratorRequest.FromString(sys.stdin.buffer.read())
    response = plugin_pb2.CodeGeneratorResponse()
    for proto in request.proto_file:
        if proto.name not in request.file_to_generate:
            continue
        header = proto.name[: -len(".proto")] + ".pb.h"
        scope = proto.package + "." if proto.package else ""
        for message in proto.message_type:
            lazy_members(message, scope, header, response)
    sys.stdout.buffer.write(response.SerializeToString())


if __name__ == "__main__":
    main()
