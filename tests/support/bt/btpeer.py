#!/usr/bin/python3
"""A BitTorrent peer for tests, on 127.0.0.1 only (python3-libtorrent; run with /usr/bin/python3).

  btpeer.py make-torrent DATA_DIR OUT.torrent [--tracker URL]
      Writes a v1-only torrent of the folder DATA_DIR (its name is the torrent's name).
  btpeer.py run TORRENT SAVE_PATH STATUS_FILE [--tracker URL] [--peer HOST:PORT]... [--address IP]
                [--upload-limit BYTES_PER_SEC]
      Seeds (or downloads, when the data is missing) the torrent into SAVE_PATH until killed. Every
      50 ms STATUS_FILE is replaced by lines: "port N", "state NAME", "progress F", "finished 0|1"
      (every piece is had and written to the files),
      "announced 0|1", "finish_seconds F" (seconds from reading the torrent until finished, 0 before),
      "uploaded BYTES" (payload sent since the start), "peer IP PORT PEER_ID_HEX" for every connected
      peer, and "seen PEER_ID_HEX" for every peer id met since the start (peers that already left
      included). An alert ends the 50 ms wait early, so a finish is seen without delay.

DHT, local discovery, UPnP, NAT-PMP and uTP are off. The peer listens and connects from one loopback
address (--address, 127.0.0.1 by default; another one keeps it apart from a peer that banned
127.0.0.1 after connecting to itself through a tracker).

A peer whose connection failed or was dropped is tried again after two seconds (libtorrent waits a
minute), so a peer met once recovers within a test's time bound.

--upload-limit caps what the peer sends, loopback peers included: the session puts peers on local
addresses in its "local" peer class, which session-wide limits leave unlimited, so the cap is set on
that class (a slow seeder lets a test act in the middle of a transfer).
"""
import argparse
import os
import sys
import time

import libtorrent as lt


def make_torrent(args):
    fs = lt.file_storage()
    lt.add_files(fs, args.data_dir)
    ct = lt.create_torrent(fs, 16384, flags=lt.create_torrent.v1_only)
    if args.tracker:
        ct.add_tracker(args.tracker)
    lt.set_piece_hashes(ct, os.path.dirname(os.path.abspath(args.data_dir)))
    with open(args.out, "wb") as f:
        f.write(lt.bencode(ct.generate()))


def write_status(path, lines):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, path)


def run(args):
    ses = lt.session({
        "listen_interfaces": "%s:0" % args.address,
        "outgoing_interfaces": args.address,
        "enable_dht": False,
        "enable_lsd": False,
        "enable_upnp": False,
        "enable_natpmp": False,
        "dht_bootstrap_nodes": "",
        "enable_incoming_utp": False,
        "enable_outgoing_utp": False,
        "allow_multiple_connections_per_ip": True,
        # A peer whose connection failed or was dropped (one that stalled past the handshake time-out
        # on a loaded machine) is tried again after two seconds, not after libtorrent's minute.
        "min_reconnect_time": 2,
        "user_agent": "btpeer-test",
        "alert_mask": lt.alert_category.error | lt.alert_category.tracker | lt.alert_category.peer
        | lt.alert_category.connect | lt.alert_category.storage | lt.alert_category.status,
    })
    if args.upload_limit:
        local = ses.get_peer_class(lt.session.local_peer_class_id)
        local["upload_limit"] = args.upload_limit
        ses.set_peer_class(lt.session.local_peer_class_id, local)
    started = time.monotonic()
    params = lt.add_torrent_params()
    params.ti = lt.torrent_info(args.torrent)
    params.save_path = args.save_path
    if args.tracker:
        params.trackers = [args.tracker]
    handle = ses.add_torrent(params)
    for peer in args.peer:
        host, port = peer.rsplit(":", 1)
        handle.connect_peer((host, int(port)))
    announced = False
    flush_asked = False
    flushed = False
    finish_seconds = 0.0
    finished_at = 0.0
    accepted = []
    seen = set()
    while True:
        for alert in ses.pop_alerts():
            if isinstance(alert, lt.tracker_reply_alert):
                announced = True
            if isinstance(alert, lt.incoming_connection_alert):
                accepted.append((time.monotonic(), alert.endpoint[0]))
            if isinstance(alert, lt.cache_flushed_alert):
                flushed = True
                if not finish_seconds:
                    finished_at = time.monotonic()
                    finish_seconds = finished_at - started
            pid = getattr(alert, "pid", None)
            if pid is not None and not pid.is_all_zeros():
                seen.add(pid.to_bytes().hex())
            print(alert.message(), flush=True)
        status = handle.status()
        # A hashed piece counts as had before its last write reaches the file.
        if status.is_seeding and not flush_asked:
            handle.flush_cache()
            flush_asked = True
        lines = [
            "port %d" % ses.listen_port(),
            "state %s" % status.state,
            "progress %f" % status.progress,
            "finished %d" % (1 if status.is_seeding and flushed else 0),
            "announced %d" % (1 if announced else 0),
            "finish_seconds %f" % finish_seconds,
            "finished_at %f" % finished_at,
            "uploaded %d" % status.total_payload_upload,
        ]
        for p in handle.get_peer_info():
            pid = p.pid.to_bytes().hex()
            lines.append("peer %s %d %s" % (p.ip[0], p.ip[1], pid))
            if not p.pid.is_all_zeros():
                seen.add(pid)
        lines.extend("seen %s" % pid for pid in sorted(seen))
        lines.extend("accepted %f %s" % item for item in accepted)
        write_status(args.status_file, lines)
        ses.wait_for_alert(50)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    mk = sub.add_parser("make-torrent")
    mk.add_argument("data_dir")
    mk.add_argument("out")
    mk.add_argument("--tracker")
    rn = sub.add_parser("run")
    rn.add_argument("torrent")
    rn.add_argument("save_path")
    rn.add_argument("status_file")
    rn.add_argument("--tracker")
    rn.add_argument("--peer", action="append", default=[])
    rn.add_argument("--address", default="127.0.0.1")
    rn.add_argument("--upload-limit", type=int, default=0)
    args = parser.parse_args()
    if args.command == "make-torrent":
        make_torrent(args)
    else:
        run(args)


if __name__ == "__main__":
    sys.exit(main())
