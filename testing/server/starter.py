#!/usr/bin/python3
"""Starts protocol test servers by forking one process that has imported them.

A server's own start spends most of a second of a busy core importing aiohttp,
the schema and its modules, and the tests start several hundred. The starter
imports them once and forks a server for each request, which then runs as
server.py would with the request's arguments.

usage: starter.py --socket PATH --build DIR    listens, and once it does goes
                                               into the background and exits
       starter.py --socket PATH --stop         asks the starter to end

The starter ends when asked, or when the process that started it (the test
runner) ends. Its socket lies in a folder of its own that only its user may
enter, and it answers only its own user.

A request is one packet on the socket (SOCK_SEQPACKET): the fields below,
each ended by a NUL byte, with two descriptors, the server's standard output
and standard error:
    <working folder> <count of arguments> <arguments...> <NAME=value...>
The answer is "pid <pid>" with a descriptor of the process (pidfd_open), or
"error <text>". When the server has ended the starter sends "status <status>"
(as waitpid reports it) and closes the connection. A connection closed before
that asks the server to end: the test that asked for it has gone.
"""
import argparse
import os
import selectors
import signal
import socket
import stat
import struct
import subprocess
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
MAX_REQUEST = 1 << 20


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--socket", required=True)
    parser.add_argument("--build", help="build folder with the generated modules")
    parser.add_argument("--stop", action="store_true")
    return parser.parse_args(argv)


def private_folder(path):
    """The socket's folder, made for this user alone; None when it exists and
    others may enter it or it is not this user's."""
    os.makedirs(path, mode=0o700, exist_ok=True)
    info = os.lstat(path)
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid() or info.st_mode & 0o077:
        return None
    return os.open(path, os.O_PATH | os.O_DIRECTORY)


def short_path(folder_fd, name):
    # A socket's path is limited to 107 bytes; the folder's descriptor names it
    # in a few, wherever the build folder lies.
    return "/proc/self/fd/%d/%s" % (folder_fd, name)


def time_factor():
    """The tree's factor for the deadlines of tests' waits (testing/TestTime.h)."""
    try:
        return max(1.0, float(os.environ.get("QV_TEST_TIME_FACTOR", "1")))
    except ValueError:
        return 1.0


def connect(path):
    """A connection to the starter at path; OSError when none listens there."""
    conn = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET | socket.SOCK_CLOEXEC)
    try:
        folder_fd = os.open(os.path.dirname(path), os.O_PATH | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            conn.connect(short_path(folder_fd, os.path.basename(path)))
        finally:
            os.close(folder_fd)
    except OSError:
        conn.close()
        raise
    return conn


def stop(path):
    try:
        conn = connect(path)
    except OSError as error:
        print("no starter at %s: %s" % (path, error.strerror))
        return 0
    with conn:
        conn.send(b"stop\0")
        # The starter closes the connection as it ends.
        while conn.recv(64):
            pass
    print("starter stopped")
    return 0


class Started:
    """A server started through the starter at path, with the arguments of
    server.py: its output as a text file, its end and its exit code, as a
    subprocess.Popen offers them. Raises OSError when no starter answers."""

    def __init__(self, path, args):
        self.conn = connect(path)
        out_read = None
        try:
            # An answer that does not come is a starter that cannot start one.
            self.conn.settimeout(20 * time_factor())
            out_read, out_write = os.pipe2(os.O_CLOEXEC)
            fields = [os.getcwd(), str(len(args)), *args, *("%s=%s" % item for item in os.environ.items())]
            try:
                socket.send_fds(self.conn, [b"".join(os.fsencode(field) + b"\0" for field in fields)],
                                [out_write, sys.stderr.fileno()])
            finally:
                os.close(out_write)
            answer, fds, _, _ = socket.recv_fds(self.conn, 256, 1)
            self.conn.settimeout(None)
        except OSError:
            if out_read is not None:
                os.close(out_read)
            self.conn.close()
            raise
        if not answer.startswith(b"pid ") or len(fds) != 1:
            for fd in fds:
                os.close(fd)
            os.close(out_read)
            self.conn.close()
            raise OSError("the starter at %s: %s" % (path, answer.decode(errors="replace")))
        self.pid = int(answer.split()[1])
        self.pidfd = fds[0]
        self.stdout = os.fdopen(out_read, "r")
        self.status = None

    def terminate(self):
        if self.status is None:
            signal.pidfd_send_signal(self.pidfd, signal.SIGTERM)

    def wait(self, timeout=None):
        """The exit code as subprocess reports it, once the server has ended;
        subprocess.TimeoutExpired when it has not within timeout seconds."""
        if self.status is None:
            with selectors.DefaultSelector() as ready:
                ready.register(self.pidfd, selectors.EVENT_READ)
                if not ready.select(timeout):
                    raise subprocess.TimeoutExpired("server.py", timeout)
            answer = self.conn.recv(64)
            self.status = int(answer.split()[1]) if answer.startswith(b"status ") else -1
            os.close(self.pidfd)
            self.conn.close()
        return os.waitstatus_to_exitcode(self.status) if self.status >= 0 else self.status


def run_server(args, cwd, env, out_fd, err_fd):
    """In the forked child: the server of these arguments, as server.py runs it."""
    code = 1
    try:
        os.setpgid(0, 0)
        # The signals' handling of a fresh interpreter (which ignores SIGPIPE,
        # as the starter still does).
        signal.signal(signal.SIGCHLD, signal.SIG_DFL)
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        signal.signal(signal.SIGINT, signal.default_int_handler)
        signal.set_wakeup_fd(-1)
        null = os.open(os.devnull, os.O_RDONLY)
        os.dup2(null, 0)
        os.dup2(out_fd, 1)
        os.dup2(err_fd, 2)
        # Nothing of the starter's stays open in a server: not its socket, nor
        # the connections of other tests, whose ends their tests wait for.
        os.closerange(3, os.sysconf("SC_OPEN_MAX"))
        os.chdir(cwd)
        os.environ.clear()
        os.environ.update(env)
        import server

        sys.argv = [server.__file__] + args
        code = server.main(args)
    except SystemExit as end:
        code = end.code if isinstance(end.code, int) else 1
    except BaseException:
        traceback.print_exc()
    finally:
        try:
            sys.stdout.flush()
            sys.stderr.flush()
        finally:
            os._exit(code)


class Starter:
    def __init__(self, listener, watched):
        self.listener = listener
        self.selector = selectors.DefaultSelector()
        self.children = {}  # pid -> the connection of the test that asked for it
        self.wake_read, wake_write = os.pipe2(os.O_NONBLOCK | os.O_CLOEXEC)
        signal.set_wakeup_fd(wake_write)
        signal.signal(signal.SIGCHLD, lambda *_: None)
        signal.signal(signal.SIGTERM, lambda *_: self.end())
        self.selector.register(listener, selectors.EVENT_READ, self.accept)
        self.selector.register(self.wake_read, selectors.EVENT_READ, self.woken)
        self.selector.register(watched, selectors.EVENT_READ, self.watched_ended)
        self.running = True

    def run(self):
        while self.running:
            for key, _ in self.selector.select():
                key.data(key.fileobj)
                if not self.running:
                    break
        # Servers still running belong to tests that the runner left.
        for pid in self.children:
            self.signal(pid, signal.SIGTERM)

    def end(self):
        self.running = False

    @staticmethod
    def signal(pid, signum):
        try:
            os.killpg(pid, signum)
        except OSError:
            pass  # ended meanwhile

    def accept(self, listener):
        conn, _ = listener.accept()
        # A client sends its request as it connects; one that does not is not
        # waited for long, as the others wait meanwhile.
        conn.settimeout(10)
        creds = conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
        _, uid, _ = struct.unpack("3i", creds)
        if uid != os.getuid():
            conn.close()
            return
        try:
            data, fds, _, _ = socket.recv_fds(conn, MAX_REQUEST, 2)
        except OSError:
            conn.close()
            return
        try:
            self.answer(conn, data, fds)
        finally:
            for fd in fds:
                os.close(fd)

    def answer(self, conn, data, fds):
        fields = data.split(b"\0")
        if fields[:1] == [b"stop"]:
            self.end()
            conn.close()
            return
        try:
            cwd = os.fsdecode(fields[0])
            count = int(fields[1])
            args = [os.fsdecode(field) for field in fields[2:2 + count]]
            entries = [os.fsdecode(field) for field in fields[2 + count:-1]]
            env = dict(entry.split("=", 1) for entry in entries if "=" in entry)
            if len(fds) != 2 or len(args) != count or fields[-1] != b"":
                raise ValueError("a request names its folder, arguments and environment and passes two descriptors")
        except (ValueError, IndexError) as error:
            self.refuse(conn, str(error))
            return
        try:
            pid = os.fork()
        except OSError as error:
            self.refuse(conn, "cannot fork: " + error.strerror)
            return
        if pid == 0:
            self.listener.close()
            conn.close()
            run_server(args, cwd, env, fds[0], fds[1])
        pidfd = os.pidfd_open(pid)
        try:
            socket.send_fds(conn, [b"pid %d" % pid], [pidfd])
        except OSError:
            pass  # the test has gone: the connection's end stops the server below
        finally:
            os.close(pidfd)
        self.children[pid] = conn
        self.selector.register(conn, selectors.EVENT_READ, lambda c, pid=pid: self.test_ended(c, pid))

    @staticmethod
    def refuse(conn, text):
        try:
            conn.send(b"error " + text.encode())
        except OSError:
            pass
        conn.close()

    def test_ended(self, conn, pid):
        # A test sends nothing after its request: a readable connection has
        # been closed, so the server it asked for ends with it.
        self.signal(pid, signal.SIGTERM)
        self.selector.unregister(conn)

    def woken(self, wake_read):
        try:
            while os.read(wake_read, 512):
                pass
        except BlockingIOError:
            pass
        self.reap()

    def reap(self):
        while self.children:
            try:
                pid, status = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return
            conn = self.children.pop(pid, None)
            if conn is None:
                continue
            if self.selector.get_map().get(conn.fileno()) is not None:
                self.selector.unregister(conn)
            try:
                conn.send(b"status %d" % status)
            except OSError:
                pass
            conn.close()

    def watched_ended(self, _):
        self.end()


def serve(path, build):
    folder_fd = private_folder(os.path.dirname(path))
    if folder_fd is None:
        print("%s must be a folder of this user that no one else may enter" % os.path.dirname(path), file=sys.stderr)
        return 1
    # Everything a server runs on, imported once before any fork.
    sys.path.insert(0, HERE)
    import server

    server.add_paths(build)
    import application  # noqa: F401

    name = os.path.basename(path)
    try:
        os.unlink(short_path(folder_fd, name))
    except FileNotFoundError:
        pass
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET | socket.SOCK_CLOEXEC)
    listener.bind(short_path(folder_fd, name))
    listener.listen(64)
    # The runner that started this; the starter ends with it, however it ends.
    watched = os.pidfd_open(os.getppid())
    sys.stdout.flush()
    sys.stderr.flush()
    if os.fork() != 0:
        # Listening already: the runner may start its tests.
        print("starter listening at", path, flush=True)
        os._exit(0)
    os.setsid()
    null = os.open(os.devnull, os.O_RDWR)
    log = os.open(os.path.join(os.path.dirname(path), "starter.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    os.dup2(null, 0)
    os.dup2(null, 1)
    os.dup2(log, 2)
    os.close(null)
    os.close(log)
    try:
        Starter(listener, watched).run()
    finally:
        os.unlink(short_path(folder_fd, name))
    return 0


def main(argv):
    args = parse_args(argv)
    if args.stop:
        return stop(args.socket)
    return serve(args.socket, args.build)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
