#!/usr/bin/env python3
"""Drives the device served by `pesadora-lab serve` from pytest-style tests.

Only the standard library: run it as

    python3 examples/drive_device.py http://127.0.0.1:8209/

or with pytest, the URL in PESADORA_URL. A URL with a token (a server open to other machines)
is taken as printed: the token goes in each request's Authorization header. Every test starts
from a first start (the EEPROM image a first start writes, put in place with a power cycle),
so they pass in any order and at any speed: each counts passes with waits that run "now".
"""
import json
import os
import sys
import urllib.error
import urllib.parse
import urllib.request

URL = os.environ.get("PESADORA_URL", "http://127.0.0.1:8209/")

ROOT = [
    "* WEIGTHER  SIMULATOR*",
    "*>Weigth            0*",
    "* state             0*",
    "* tdescarga        20*",
    "* Zero              0*",
    "* senal              *",
]


class Device:
    """The served device: every call is one request, answered after the passes it asked for."""

    def __init__(self, url):
        parts = urllib.parse.urlsplit(url)
        token = urllib.parse.parse_qs(parts.query).get("token", [""])[0]
        self.url = urllib.parse.urlunsplit(parts._replace(query="")).rstrip("/") + "/"
        self.headers = {"Authorization": "Bearer " + token} if token else {}

    def _request(self, method, path, data=None):
        return urllib.request.Request(self.url + path, data=data, method=method,
                                      headers=self.headers)

    def _call(self, method, path, body=None, content_type="application/json"):
        data = None if body is None else (body if isinstance(body, bytes) else body.encode())
        req = self._request(method, path, data)
        if data is not None:
            req.add_header("Content-Type", content_type)
        with urllib.request.urlopen(req, timeout=120) as res:
            return json.load(res)

    def picture(self):
        return self._call("GET", "api/picture")

    def keys(self, keys):
        return self._call("POST", "api/keys", keys, "text/plain")

    def wait(self, passes, now=True):
        return self._call("POST", "api/wait", json.dumps({"passes": passes, "now": now}))

    def values(self):
        return {v["path"]: v for v in self._call("GET", "api/values")}

    def eeprom(self):
        return self._call("GET", "api/eeprom")

    def power_cycle(self, cells=None):
        if cells is None:
            return self._call("POST", "api/power-cycle", b"")
        return self._call("PUT", "api/eeprom", json.dumps(cells))

    def first_start(self):
        """Power off and on with the image a first start writes: a device as delivered."""
        return self.power_cycle(self._call("GET", "api/eeprom/first-start"))

    def events(self):
        """The pictures as the device shows them, one per change."""
        res = urllib.request.urlopen(self._request("GET", "api/events"), timeout=120)
        try:
            for line in res:
                if line.startswith(b"data: "):
                    yield json.loads(line[6:])
        finally:
            res.close()


def device():
    return Device(URL)


def test_the_first_pass_shows_the_root_menu():
    d = device()
    assert d.first_start()["passes"] == 0
    p = d.wait(1)
    assert p["rows"] == ROOT
    assert p["mode"] == "browsing"
    assert p["ended"] is None


def test_a_confirmed_value_is_saved_and_kept_across_a_power_cycle():
    d = device()
    d.first_start()
    d.wait(1)
    assert d.keys("ccv")["mode"] == "editing"
    p = d.keys("xxxv")
    assert p["rows"][3] == "*>tdescarga        23*"
    tdescarga = d.values()["tdescarga"]
    assert (tdescarga["value"], tdescarga["saved"]) == (23, 23)
    assert d.eeprom()[12] == 23
    d.power_cycle()
    assert d.wait(1)["rows"][3] == "* tdescarga        23*"


def test_a_key_the_keypad_lacks_is_refused_and_changes_nothing():
    d = device()
    d.first_start()
    before = d.wait(1)
    try:
        d.keys("cq")
        raise AssertionError("the key q was taken")
    except urllib.error.HTTPError as e:
        assert e.code == 400
        assert "'q'" in json.load(e)["error"]
    assert d.picture()["rows"] == before["rows"]


def test_the_event_stream_shows_each_key():
    d = device()
    d.first_start()
    d.wait(1)
    stream = d.events()
    next(stream)  # the picture as it is now
    p = d.keys("c")
    for event in stream:
        if event["rows"] == p["rows"]:
            break
    stream.close()
    assert event["rows"][2] == "*>state             0*"


def main():
    global URL
    if len(sys.argv) > 1:
        URL = sys.argv[1]
    tests = [f for name, f in sorted(globals().items()) if name.startswith("test_")]
    failed = 0
    for test in tests:
        try:
            test()
            print("ok", test.__name__)
        except Exception as e:  # a failed assert or a refused request: report it, go on
            failed += 1
            print("FAIL", test.__name__, repr(e))
    print(f"{len(tests) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
