#!/usr/bin/python3
# A stand-in daemon for the supervisor's tests, speaking the daemon's line protocol on
# VANTOREL_SOCKET. FAKE_VANTORELD_MODE:
#   exits       prints 20 lines, then exits 1 without listening
#   normal      answers status; shutdown replies with its pid and exits
#   stubborn    like normal, but ignores SIGTERM and does not exit on shutdown
#   silent      accepts connections and never answers
#   trickle     accepts connections and answers each with one byte every 2 s, never a whole line
# It writes its environment to FAKE_VANTORELD_ENV_OUT when that is set, and a line to
# FAKE_VANTORELD_CONNECTIONS_OUT for each connection it accepts.
import json, os, signal, socket, sys, threading, time

mode = os.environ.get("FAKE_VANTORELD_MODE", "normal")
if os.environ.get("FAKE_VANTORELD_ENV_OUT"):
    with open(os.environ["FAKE_VANTORELD_ENV_OUT"], "w") as out:
        json.dump(dict(os.environ), out)
if mode == "exits":
    for i in range(1, 21):
        print(f"fake line {i}", flush=True)
    sys.exit(1)
if mode == "stubborn":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)

path = os.environ["VANTOREL_SOCKET"]
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(64)
print(f"vantoreld listening on {path}", flush=True)
held = []

def reply(data):
    return (json.dumps({"ok": True, "protocol_version": 12, "data": data}) + "\n").encode()

def serve(connection):
    buffer = b""
    while b"\n" not in buffer:
        chunk = connection.recv(4096)
        if not chunk:
            return
        buffer += chunk
    request = json.loads(buffer.split(b"\n")[0])
    kind = request.get("type")
    if kind == "status":
        connection.sendall(reply({"daemon_version": "0.1.0", "protocol_version": 12, "schema_version": 1,
                                  "recording_state": "idle", "host_build": os.environ.get("FAKE_VANTORELD_BUILD")}))
    elif kind == "shutdown":
        connection.sendall(reply({"stopping": True, "pid": int(os.environ.get("FAKE_VANTORELD_REPLY_PID", os.getpid()))}))
        connection.close()
        if mode == "normal":
            os.unlink(path)
            os._exit(0)
    connection.close()

def trickle(connection):
    try:
        while True:
            connection.sendall(b"{")
            time.sleep(2)
    except OSError:
        connection.close()

while True:
    connection, _ = server.accept()
    if os.environ.get("FAKE_VANTORELD_CONNECTIONS_OUT"):
        with open(os.environ["FAKE_VANTORELD_CONNECTIONS_OUT"], "a") as out:
            out.write("connection\n")
    if mode == "trickle":
        threading.Thread(target=trickle, args=(connection,), daemon=True).start()
        continue
    if mode == "silent":
        held.append(connection)
        continue
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
