#!/usr/bin/python3
"""pesadora-lab serve against its OpenAPI description (docs/openapi.json): the server serves the
same document; every request below gets a status the description lists for its route, with a
body its schema admits (Debian's python3-jsonschema, JSON Schema 2020-12, as OpenAPI 3.1 has
it); every route answers another method with 405 and the methods the description lists.
    openapi_test.py PESADORA_LAB DOCS_OPENAPI_JSON"""
import http.client
import json
import subprocess
import sys
import unittest

import jsonschema

LAB, DOC = sys.argv.pop(1), sys.argv.pop(1)
BOUND = 60  # seconds: an answer that never comes fails the test instead of hanging it
METHODS = ("get", "put", "post", "delete", "patch")

with open(DOC, encoding="utf-8") as f:
    DESCRIPTION = json.load(f)
RESOLVER = jsonschema.RefResolver.from_schema(DESCRIPTION)


def resolved(node):
    while "$ref" in node:
        node = RESOLVER.resolve(node["$ref"])[1]
    return node


class Server:
    def __init__(self):
        self.proc = subprocess.Popen([LAB, "serve", "--port", "0", "--speed", "0.000001"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        url = self.proc.stdout.readline().decode().strip()
        self.port = int(url.rstrip("/").rsplit(":", 1)[1])

    def ask(self, method, path, body=None, ctype=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=BOUND)
        headers = {"Content-Type": ctype} if ctype else {}
        c.request(method, path, body=body, headers=headers)
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, r.getheader("Content-Type", "").split(";")[0], r.getheader("Allow"), data

    def end(self):
        self.proc.terminate()
        self.proc.wait(timeout=BOUND)
        self.proc.stdout.close()


class OpenApi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.end()

    def check(self, method, path, body=None, ctype=None, status=200):
        route = path.split("?")[0]
        op = DESCRIPTION["paths"][route][method.lower()]
        got, got_type, _, data = self.server.ask(method, path, body, ctype)
        self.assertEqual(got, status, f"{method} {path}: {data[:200]!r}")
        answer = resolved(op["responses"][str(got)])
        self.assertIn(got_type, answer["content"], f"{method} {path}")
        if got_type == "application/json":
            schema = answer["content"][got_type]["schema"]
            jsonschema.Draft202012Validator(schema, resolver=RESOLVER).validate(json.loads(data))

    def test_the_document_served_is_the_one_in_docs(self):
        _, ctype, _, data = self.server.ask("GET", "/api/openapi.json")
        self.assertEqual(ctype, "application/json")
        self.assertEqual(json.loads(data), DESCRIPTION)
        jsonschema.Draft202012Validator.check_schema(DESCRIPTION["components"]["schemas"]["Picture"])

    def test_every_answer_is_what_the_description_says(self):
        cells = json.dumps([0] * 256)
        json_type, text = "application/json", "text/plain"
        for request in [
            ("GET", "/api/picture", None, None, 200),
            ("GET", "/api/picture?svg=1", None, None, 200),
            ("POST", "/api/keys", "ccv", text, 200),
            ("POST", "/api/keys", "cq", text, 400),
            ("POST", "/api/keys", "c" * (2 << 20), text, 413),
            ("POST", "/api/wait", '{"passes": 3, "now": true}', json_type, 200),
            ("POST", "/api/wait", '{"passes": -1}', json_type, 400),
            ("POST", "/api/power-cycle", "", None, 200),
            ("POST", "/api/power-cycle", "{}", None, 200),
            ("POST", "/api/power-cycle", '{"x": 1}', json_type, 400),
            ("GET", "/api/values", None, None, 200),
            ("GET", "/api/eeprom", None, None, 200),
            ("GET", "/api/eeprom/first-start", None, None, 200),
            ("PUT", "/api/eeprom", cells, json_type, 200),
            ("PUT", "/api/eeprom", bytes(256), "application/octet-stream", 200),
            ("PUT", "/api/eeprom", "[1]", json_type, 400),
            ("GET", "/api/speed", None, None, 200),
            ("PUT", "/api/speed", '{"speed": 2}', json_type, 200),
            ("PUT", "/api/speed", '{"speed": "max"}', json_type, 200),
            ("PUT", "/api/speed", '{"speed": 0}', json_type, 400),
            ("GET", "/api/keypad", None, None, 200),
            ("GET", "/api/openapi.json", None, None, 200),
            ("POST", "/api/pause", "", None, 200),
            ("POST", "/api/pause", "{}", json_type, 200),
            ("POST", "/api/pause", '{"x": 1}', json_type, 400),
            ("POST", "/api/keys", "c", text, 409),
            ("POST", "/api/wait", '{"passes": 1}', json_type, 409),
            ("POST", "/api/step", "", None, 200),
            ("POST", "/api/step", '{"passes": 5}', json_type, 200),
            ("POST", "/api/step", '{"passes": 0}', json_type, 400),
            ("POST", "/api/resume", "", None, 200),
            ("POST", "/api/resume", "{}", json_type, 200),
            ("GET", "/api/picture?at=0", None, None, 200),
            ("GET", "/api/picture?at=1&svg=1", None, None, 200),
            ("GET", "/api/picture?at=99999999", None, None, 400),
            ("GET", "/api/values?at=1", None, None, 200),
            ("GET", "/api/values?at=x", None, None, 400),
            ("GET", "/api/eeprom?at=1", None, None, 200),
            ("GET", "/api/eeprom?at=-1", None, None, 400),
            ("GET", "/api/history", None, None, 200),
            ("GET", "/api/history?segment=2&keys_from=0", None, None, 200),
            ("GET", "/api/history?segment=x", None, None, 400),
            ("GET", "/api/scenario", None, None, 200),
            ("GET", "/api/scenario?to=1", None, None, 200),
            ("GET", "/api/scenario?to=99999999", None, None, 400),
        ]:
            with self.subTest(request=request[:2]):
                self.check(*request)

    def test_every_route_says_its_methods_as_the_description_lists_them(self):
        for path, item in DESCRIPTION["paths"].items():
            listed = sorted(m.upper() for m in item if m in METHODS)
            other = next(m for m in ("DELETE", "PATCH") if m not in listed)
            status, _, allow, _ = self.server.ask(other, path)
            with self.subTest(path=path):
                self.assertEqual(status, 405)
                self.assertEqual(sorted(a.strip() for a in allow.split(",")), listed)


if __name__ == "__main__":
    unittest.main(verbosity=2)
