// The Exec= key of a desktop entry file as GLib, the desktops' own parser,
// reads it: the value's escapes undone, then split into arguments, each
// field code's "%%" read as "%". Test code only.
#pragma once

#include <string>

#include "testing/OutsideTool.h"

namespace qvtest {

// One argument a line.
inline std::string GlibExecArguments(const std::string& entryPath) {
  return RunTool(
             "/usr/bin/python3 -c 'import sys, gi; gi.require_version(\"GLib\", \"2.0\"); "
             "from gi.repository import GLib\n"
             "k = GLib.KeyFile(); k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
             "ok, argv = GLib.shell_parse_argv(k.get_string(\"Desktop Entry\", \"Exec\"))\n"
             "print(\"\\n\".join(a.replace(\"%%\", \"%\") for a in argv))' " +
             ShellQuote(entryPath))
      .output;
}

}  // namespace qvtest
