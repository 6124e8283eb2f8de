"""HTTP links between services and the routes they rest on: a path without a host pairs with the
caller's own route first and a path several services serve links none of them, while a base
variable, a named host or a Feign client's service name singles one out; calls that read
like routes (mock patches, test-client chains, file paths, configuration getters) make neither
routes nor endpoints; an empty path is the router's own; the two Laravel route files keep their
registrations apart."""
import collections
import json
import os
import sys
import tempfile
import unittest

import vesk_py

sys.path.insert(0, os.path.dirname(__file__))
from test_build import CaptureStderr, write_tree  # noqa: E402

CATEGORIES = dict(vesk_py.category_names())
KINDS = dict(vesk_py.kind_names())

GIN_MAIN = ('package main\n\nimport "github.com/gin-gonic/gin"\n\n'
            'func off(c *gin.Context) {}\n\n'
            'func main() {\n\tr := gin.Default()\n\tr.DELETE("/chaos/latency", off)\n'
            '\tr.GET("/catalog/search", off)\n\tr.Run()\n}\n')
GIN_TEST = ('package test\n\nimport (\n\t"net/http"\n\t"testing"\n)\n\n'
            'func TestChaos(t *testing.T) {\n'
            '\treq, _ := http.NewRequest("DELETE", "/chaos/latency", nil)\n\t_ = req\n}\n')
SWAG_DOC = ('package controller\n\nimport "github.com/gin-gonic/gin"\n\n'
            '// SearchProducts godoc\n// @Summary Search products\n// @Tags catalog\n'
            '// @Produce  json\n// @Success 200 {array} string\n// @Router /catalog/search [get]\n'
            'func SearchProducts(ctx *gin.Context) {}\n')
EXPRESS_OFF = "const express = require('express');\nconst app = express();\n" \
              "function off(req, res) { res.end(); }\napp.delete('/chaos/latency', off);\n"
SPRING_UI = ("package ui;\n\nimport org.springframework.web.bind.annotation.*;\n\n"
             "@RestController\npublic class CatalogController {\n"
             "  @GetMapping(\"/catalog/search\")\n  public String search() { return \"x\"; }\n}\n")
GO_CALLER = ('package main\n\nimport "net/http"\n\n'
             'func main() {\n\treq, _ := http.NewRequest("DELETE", "/chaos/latency", nil)\n\t_ = req\n}\n')

SERVICES = {
    "svc-a/go.mod": "module example.com/svca\n\ngo 1.21\n",
    "svc-a/main.go": GIN_MAIN,
    "svc-a/test/chaos_test.go": GIN_TEST,
    "svc-a/controller/controller.go": SWAG_DOC,
    "svc-b/package.json": '{"name": "svc-b", "dependencies": {"express": "4"}}\n',
    "svc-b/app.js": EXPRESS_OFF,
    "svc-c/package.json": '{"name": "svc-c", "dependencies": {"express": "4"}}\n',
    "svc-c/app.js": EXPRESS_OFF,
    "svc-d/go.mod": "module example.com/svcd\n\ngo 1.21\n",
    "svc-d/main.go": GO_CALLER,
    "ui/pom.xml": "<project><artifactId>ui</artifactId></project>\n",
    "ui/src/main/java/ui/CatalogController.java": SPRING_UI,
}

NO_ROUTES = {
    "users/tests/test_users.py": (
        "import unittest\nfrom unittest.mock import patch\n\n\n"
        "class UsersTest(unittest.TestCase):\n"
        "    @patch('bcrypt.checkpw', return_value=True)\n"
        "    def test_login(self, checkpw):\n        pass\n\n"
        "    @patch('random.randint', return_value=4)\n"
        "    def test_id(self, randint):\n        pass\n"),
    "users/app.py": ("from flask import Flask\n\napp = Flask(__name__)\n\n\n"
                     "@app.get('/users')\ndef users():\n    return []\n"),
    "checkout/test/app.e2e-spec.ts": (
        "import * as request from 'supertest';\n\n"
        "it('/checkout/abc (POST)', () => {\n"
        "  return request(app.getHttpServer())\n"
        "    .post('/checkout/abc/update')\n"
        "    .send(valid)\n"
        "    .expect(201);\n});\n"),
    "checkout/src/router.ts": ("import { Router } from 'express';\nconst router = Router();\n"
                               "router\n  .get('/items', list);\nexport default router;\n"),
    "checkout/src/app.controller.ts": (
        "import { Injectable } from '@nestjs/common';\nimport { ConfigService } from '@nestjs/config';\n"
        "import { HttpService } from '@nestjs/axios';\n\n"
        "@Injectable()\nexport class AppService {\n"
        "  constructor(private configService: ConfigService, private http: HttpService) {}\n"
        "  provider() { return this.configService.get('persistence.provider'); }\n"
        "  orders() { return this.http.get('/orders'); }\n}\n"),
    "ai/src/OpenAiClient.ts": (
        "import { HttpClient, HttpClientRequest } from '@effect/platform';\n"
        "export const create = (client: HttpClient.HttpClient, payload: object) =>\n"
        "  client.execute(HttpClientRequest.post(\"/responses\", {\n    body: payload\n  }));\n"),
    "ui/src/main/java/ui/Store.java": (
        "package ui;\n\nimport java.nio.file.Path;\nimport java.nio.file.Paths;\n\n"
        "public class Store {\n"
        "  Path file(String hash) { return Paths.get(\"/tmp\", hash + \".json\"); }\n"
        "  void routes(Javalin app) { app.get(\"/hello\", ctx -> ctx.result(\"hi\")); }\n}\n"),
    "shop/src/main/kotlin/shop/App.kt": (
        "package shop\n\nimport io.ktor.server.application.*\nimport io.ktor.server.response.*\n"
        "import io.ktor.server.routing.*\nimport java.nio.file.Paths\n\n"
        "fun file(name: String) = Paths.get(\"/var/cache/shop\", name)\n\n"
        "fun Application.module() {\n  routing {\n    get(\"/health\") { call.respondText(\"ok\") }\n  }\n}\n"),
}

# An empty path registers the router's own: its prefix, or "/" (an express router is mounted
# elsewhere).
EMPTY_PATHS = {
    "py/requirements.txt": "fastapi\nflask\n",
    "py/app/tags.py": ("from fastapi import APIRouter\n\nrouter = APIRouter(prefix=\"/tags\")\n\n\n"
                       "@router.get(\"\")\nasync def list_tags():\n    return []\n"),
    "py/app/items.py": ("from flask import Blueprint\n\nbp = Blueprint(\"items\", __name__, url_prefix=\"/items\")\n\n\n"
                        "@bp.route(\"\", methods=[\"POST\"])\ndef create():\n    return \"\"\n"),
    "js/package.json": '{"name": "js", "dependencies": {"express": "4"}}\n',
    "js/orders.js": ("const express = require('express');\nconst router = express.Router();\n"
                     "function list(req, res) { res.json([]); }\nrouter.get('', list);\n"
                     "module.exports = router;\n"),
    "go/go.mod": "module example.com/shop\n\ngo 1.21\n",
    "go/main.go": ('package main\n\nimport "github.com/gin-gonic/gin"\n\nfunc list(c *gin.Context) {}\n\n'
                   'func main() {\n\tr := gin.Default()\n\tv1 := r.Group("/v1/users")\n\tv1.GET("", list)\n\tr.Run()\n}\n'),
    "php/composer.json": '{"name": "x/php", "require": {"slim/slim": "4", "laravel/framework": "10"}}\n',
    "php/public/index.php": ("<?php\n$app->group('/users', function ($group) {\n"
                             "  $group->get('', ListUsers::class);\n});\n"),
    "php/routes/api.php": ("<?php\nuse Illuminate\\Support\\Facades\\Route;\n"
                           "Route::prefix('orders')->group(function () {\n"
                           "  Route::get('', [OrderController::class, 'index']);\n});\n"),
    "kt/build.gradle.kts": 'dependencies { implementation("io.ktor:ktor-server-core:2.3.0") }\n',
    "kt/src/main/kotlin/App.kt": ("import io.ktor.server.routing.*\n\nfun Application.module() {\n"
                                  "  routing {\n    get(\"\") { call.respondText(\"ok\") }\n  }\n}\n"),
    "rb/Gemfile": "source 'https://rubygems.org'\ngem 'rails'\n",
    "rb/config/routes.rb": ("Rails.application.routes.draw do\n  scope '/admin' do\n"
                            "    get '', to: 'dashboard#index'\n  end\nend\n"),
    "rs/Cargo.toml": '[package]\nname = "rs"\nversion = "0.1.0"\n\n[dependencies]\nactix-web = "4"\n',
    "rs/src/main.rs": 'use actix_web::get;\n\n#[get("")]\nasync fn index() -> &\'static str { "" }\n',
}

LARAVEL = {
    "routes/web.php": ("<?php\nuse Illuminate\\Support\\Facades\\Route;\n"
                       "Route::delete('/books/{id}', [BookController::class, 'destroy']);\n"
                       "Route::get('/search', [SearchController::class, 'search']);\n"),
    "routes/api.php": ("<?php\nuse Illuminate\\Support\\Facades\\Route;\n"
                       "Route::delete('books/{id}', [BookApiController::class, 'delete']);\n"
                       "Route::get('search', [SearchApiController::class, 'all']);\n"),
    "app/Http/BookController.php": ("<?php\nnamespace App\\Http;\nclass BookController {\n"
                                    "    public function destroy($id) { return 1; }\n}\n"),
    "app/Http/BookApiController.php": ("<?php\nnamespace App\\Http;\nclass BookApiController {\n"
                                       "    public function delete($id) { return 1; }\n}\n"),
    "app/Http/SearchController.php": ("<?php\nnamespace App\\Http;\nclass SearchController {\n"
                                      "    public function search() { return 1; }\n}\n"),
    "app/Http/SearchApiController.php": ("<?php\nnamespace App\\Http;\nclass SearchApiController {\n"
                                         "    public function all() { return 1; }\n}\n"),
}


# Each client says where it goes: a base variable (CART_URL) or a Feign client's service name
# single out one service where two serve the path; a superagent request is no route of the web
# client; a health path called without a host names no service.
NAMED = {
    "bff/package.json": '{"name": "bff", "dependencies": {"express": "4", "axios": "1"}}\n',
    "bff/server.js": ("import express from 'express';\nimport axios from 'axios';\nconst app = express();\n"
                      "const CART_URL = process.env.CART_URL;\n"
                      "export async function getCart(req, res) {\n"
                      "  const r = await axios.get(`${CART_URL}/api/cart`);\n  res.json(r.data);\n}\n"
                      "app.get('/api/cart', getCart);\n"),
    "cart/package.json": '{"name": "cart", "dependencies": {"express": "4"}}\n',
    "cart/server.js": ("const express = require('express');\nconst app = express();\n"
                       "function list(req, res) { res.json([]); }\nfunction ok(req, res) { res.end(); }\n"
                       "app.get('/api/cart', list);\napp.get('/healthz', ok);\n"),
    "web/package.json": '{"name": "web", "dependencies": {"superagent": "8"}}\n',
    "web/src/auth.js": ("import request from 'superagent';\nexport function logout() {\n"
                        "  return request.post('/api/logout').send({});\n}\n"),
    "api/package.json": '{"name": "api", "dependencies": {"express": "4"}}\n',
    "api/server.js": ("const express = require('express');\nconst app = express();\n"
                      "function logout(req, res) { res.end(); }\napp.post('/api/logout', logout);\n"),
    "service-a/pom.xml": "<project><artifactId>service-a</artifactId></project>\n",
    "service-a/src/main/java/a/ServiceBClient.java": (
        "package a;\n\nimport org.springframework.cloud.openfeign.FeignClient;\n"
        "import org.springframework.web.bind.annotation.*;\n\n@FeignClient(name = \"service-b\")\n"
        "public interface ServiceBClient {\n"
        "    @RequestMapping(value = \"/\", method = RequestMethod.GET)\n    String printServiceB();\n}\n"),
    "service-a/src/main/java/a/AController.java": (
        "package a;\n\nimport org.springframework.web.bind.annotation.*;\n\n@RestController\n"
        "public class AController {\n    @RequestMapping(value = \"/\", method = RequestMethod.GET)\n"
        "    public String printServiceA() { return \"a\"; }\n}\n"),
    "service-b/pom.xml": "<project><artifactId>service-b</artifactId></project>\n",
    "service-b/src/main/java/b/BController.java": (
        "package b;\n\nimport org.springframework.web.bind.annotation.*;\n\n@RestController\n"
        "public class BController {\n    @RequestMapping(value = \"/\", method = RequestMethod.GET)\n"
        "    public String printServiceB() { return \"b\"; }\n}\n"),
    "loadgen/requirements.txt": "locust\n",
    "loadgen/locustfile.py": ("from locust import HttpUser, task\n\n\nclass Visitor(HttpUser):\n"
                              "    @task\n    def health(self):\n        self.client.get(\"/healthz\")\n"),
}


# Code in test sources: a Spring Kafka test of a consumer service sending to the topic, a
# Python test calling a service through localhost, and a web client's .spec.ts test calling the path
# its own code calls too (one endpoint node, placed at the test file).
KAFKA_PRODUCER = ("package {p};\n\nimport org.springframework.kafka.core.KafkaTemplate;\n"
                  "import org.springframework.stereotype.Service;\n\n@Service\npublic class {c} {{\n"
                  "  private KafkaTemplate<String, String> kafkaTemplate;\n"
                  "  public void {m}() {{ kafkaTemplate.send(\"order\", \"{{}}\"); }}\n}}\n")
KAFKA_CONSUMER = ("package {p};\n\nimport org.springframework.kafka.annotation.KafkaListener;\n"
                  "import org.springframework.stereotype.Component;\n\n@Component\npublic class OrderListener {{\n"
                  "  @KafkaListener(topics = \"order\")\n  public void order(String o) {{ }}\n}}\n")
TEST_CODE = {
    "order/pom.xml": "<project><artifactId>order</artifactId></project>\n",
    "order/src/main/java/x/order/OrderService.java": KAFKA_PRODUCER.format(p="x.order", c="OrderService", m="order"),
    "shipping/pom.xml": "<project><artifactId>shipping</artifactId></project>\n",
    "shipping/src/main/java/x/shipping/OrderListener.java": KAFKA_CONSUMER.format(p="x.shipping"),
    "shipping/src/test/java/x/shipping/ShippingKafkaTest.java": (
        "package x.shipping;\n\nimport org.junit.Test;\nimport org.springframework.kafka.core.KafkaTemplate;\n\n"
        "public class ShippingKafkaTest {\n  private KafkaTemplate<String, String> kafkaTemplate;\n"
        "  @Test\n  public void orderIsReceived() { kafkaTemplate.send(\"order\", \"{}\"); }\n}\n"),
    "invoicing/pom.xml": "<project><artifactId>invoicing</artifactId></project>\n",
    "invoicing/src/main/java/x/invoicing/OrderListener.java": KAFKA_CONSUMER.format(p="x.invoicing"),
    "catalog/requirements.txt": "flask\n",
    "catalog/app.py": ("from flask import Flask\n\napp = Flask(__name__)\n\n\n"
                       "@app.route(\"/items\")\ndef items():\n    return []\n"),
    "tests/test_a.py": ("import requests\n\n\ndef test_items():\n"
                        "    assert requests.get(\"http://localhost:5000/items\").status_code == 200\n"),
    "web/package.json": '{"name": "web", "dependencies": {"axios": "1"}}\n',
    "web/src/api.ts": 'import axios from "axios";\nexport function items() { return axios.get("/items"); }\n',
    "web/src/api.spec.ts": ('import axios from "axios";\n'
                            'it("lists", async () => { await axios.get("/items"); });\n'),
}

# Calls of one path that name different hosts: two base variables in one gateway file, three
# Feign clients of one service (which serves the path itself too).
HELLO_ROUTE = ("package {p};\n\nimport org.springframework.web.bind.annotation.*;\n\n@RestController\n"
               "public class HelloController {{\n  @GetMapping(\"/hello\")\n"
               "  public String hello() {{ return \"x\"; }}\n}}\n")
OWN_HOSTS = {
    "gw/package.json": '{"name": "gw", "dependencies": {"axios": "1"}}\n',
    "gw/index.js": ('import axios from "axios";\n'
                    "const CATALOG_URL = process.env.CATALOG_URL;\n"
                    "const INVENTORY_URL = process.env.INVENTORY_URL;\n"
                    "export async function listCatalog() {\n  return axios.get(`${CATALOG_URL}/items`);\n}\n"
                    "export async function listInventory() {\n  return axios.get(`${INVENTORY_URL}/items`);\n}\n"),
    "catalog/requirements.txt": "flask\n",
    "catalog/app.py": ("from flask import Flask\n\napp = Flask(__name__)\n\n\n"
                       "@app.route(\"/items\")\ndef items():\n    return []\n"),
    "inventory/requirements.txt": "flask\n",
    "inventory/app.py": ("from flask import Flask\n\napp = Flask(__name__)\n\n\n"
                         "@app.route(\"/items\")\ndef items():\n    return []\n"),
    "svc-a/pom.xml": "<project><artifactId>svc-a</artifactId></project>\n",
    "svc-a/src/main/java/a/HelloController.java": HELLO_ROUTE.format(p="a"),
    "svc-a/src/main/java/a/Clients.java": (
        "package a;\n\nimport org.springframework.cloud.openfeign.FeignClient;\n"
        "import org.springframework.web.bind.annotation.GetMapping;\n\n"
        "@FeignClient(name = \"svc-b\")\ninterface BClient {\n  @GetMapping(\"/hello\")\n  String hello();\n}\n\n"
        "@FeignClient(\"svc-c\")\ninterface CClient {\n  @GetMapping(\"/hello\")\n  String hello();\n}\n\n"
        "@FeignClient(value = \"svc-d\")\ninterface DClient {\n  @GetMapping(\"/hello\")\n  String hello();\n}\n"),
}
OWN_HOSTS["svc-a/src/main/java/a/EClient.java"] = (
    "package a;\n\nimport org.springframework.cloud.openfeign.FeignClient;\n"
    "import org.springframework.web.bind.annotation.GetMapping;\n\n"
    "@FeignClient(name = \"svc-e\", url = \"${svc-e.baseURL}\")\n"
    "interface EClient {\n  @GetMapping(\"/hello\")\n  String hello();\n}\n")
OWN_HOSTS["svc-k/build.gradle.kts"] = 'plugins { kotlin("jvm") }\n'
OWN_HOSTS["svc-k/src/main/kotlin/k/BClient.kt"] = (
    "package k\n\nimport org.springframework.cloud.openfeign.FeignClient\n"
    "import org.springframework.web.bind.annotation.GetMapping\n\n"
    "@FeignClient(name = \"svc-b\")\ninterface BClient {\n  @GetMapping(\"/hello\")\n  fun hello(): String\n}\n")
for _s in "bcde":
    OWN_HOSTS[f"svc-{_s}/pom.xml"] = f"<project><artifactId>svc-{_s}</artifactId></project>\n"
    OWN_HOSTS[f"svc-{_s}/src/main/java/{_s}/HelloController.java"] = HELLO_ROUTE.format(p=_s)


# A Laravel forum's own profile route beside calls of other hosts, one path per client so that
# each call is its own endpoint: (label, file, text, route the call would reach, paired).
FOREIGN_CALLS = [
    ("a PHP client of a public API", "app/Social/GithubUsers.php",
     "<?php\nnamespace App\\Social;\nuse Illuminate\\Support\\Facades\\Http;\nclass GithubUsers {\n"
     "    public function find(int $id) {\n"
     "        return Http::retry(3, 100)->get(\"https://api.github.com/user/{$id}\")->json();\n    }\n}\n",
     "GET /user/{username?}", False),
    ("a Ruby client of a public API", "lib/gh.rb",
     "class Gh\n  def find(id)\n    HTTParty.get(\"https://api.github.com/rb/#{id}\")\n  end\nend\n",
     "GET /rb/{id}", False),
    ("a C# client of a public API", "cs/Gh.cs",
     "using System.Net.Http;\npublic class Gh {\n  private HttpClient _http;\n"
     "  public async void Find(string id) {\n    await _http.GetStringAsync($\"https://api.github.com/cs/{id}\");\n"
     "  }\n}\n",
     "GET /cs/{id}", False),
    ("an Elixir client of a public API", "ex/lib/gh.ex",
     "defmodule Gh do\n  def find(id) do\n    HTTPoison.get!(\"https://api.github.com/ex/#{id}\")\n  end\nend\n",
     "GET /ex/{id}", False),
    ("a Scala client of a public API", "sc/src/Gh.scala",
     "class Gh { def m(id: String) = ws.url(s\"https://api.github.com/sc/$id\").get() }\n",
     "GET /sc/{id}", False),
    ("a Rust client of a public API", "rs/src/gh.rs",
     "pub async fn find() {\n    reqwest::get(\"https://api.github.com/rs/octocat\").await;\n}\n",
     "GET /rs/octocat", False),
    # The app's own host, by its local address or its service name, still reaches its route.
    ("a client of localhost", "app/Social/LocalUsers.php",
     "<?php\nnamespace App\\Social;\nclass LocalUsers {\n    public function find(int $id) {\n"
     "        return $this->http->get(\"http://localhost:8000/local/{$id}\");\n    }\n}\n",
     "GET /local/{id}", True),
    ("a client of a service name", "lib/local.rb",
     "class Local\n  def find(id)\n    HTTParty.get(\"http://web:3000/named/#{id}\")\n  end\nend\n",
     "GET /named/{id}", True),
]
FOREIGN_HOSTS = {
    "composer.json": '{"name": "laravelio/portal", "require": {"laravel/framework": "^10.0"}}\n',
    "routes/web.php": ("<?php\nuse App\\Http\\Controllers\\ProfileController;\nuse Illuminate\\Support\\Facades\\Route;\n"
                       "Route::get('user/{username?}', [ProfileController::class, 'show'])->name('profile');\n"
                       + "".join(f"Route::get('{p}/{{id}}', [ProfileController::class, 'show']);\n"
                                 for p in ("rb", "cs", "ex", "sc", "local", "named"))
                       + "Route::get('rs/octocat', [ProfileController::class, 'show']);\n"),
    "app/Http/Controllers/ProfileController.php": ("<?php\nnamespace App\\Http\\Controllers;\nclass ProfileController {\n"
                                                   "    public function show($username = null) { return $username; }\n}\n"),
}
for _label, _file, _text, _route, _paired in FOREIGN_CALLS:
    FOREIGN_HOSTS[_file] = _text


def facts(g):
    nodes = json.loads(g.nodes_json())
    by_id = {n["id"]: n for n in nodes}
    kinds = collections.defaultdict(set)
    for n in nodes:
        kinds[KINDS[n["kind"]]].add(n["qname"])
    handlers = collections.defaultdict(set)
    for e in json.loads(g.edges_json()):
        a, b = by_id.get(e["from"]), by_id.get(e["to"])
        if a and b and CATEGORIES[e["category"]] == "HANDLED_BY":
            handlers[a["qname"]].add(b["qname"])
    return kinds, handlers


def links(g, key="links"):
    return {(l["from"], l["to"], l["mechanism"], l["channel"]) for l in g.service_map()[key]}


class HttpLinksTest(unittest.TestCase):
    def build(self, files, members=None):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        write_tree(tmp.name, files)
        with CaptureStderr() as err:
            if members is None:
                g = vesk_py.generate(tmp.name)
            else:
                g = vesk_py.generate_many([os.path.join(tmp.name, m) for m in members])
        return g, "\n".join(err.lines)

    def test_paths_without_host_link_only_where_one_service_serves_them(self):
        members = ["svc-a", "svc-b", "svc-c", "svc-d", "ui"]
        per_service, err = self.build(SERVICES, members)
        one_root, _ = self.build(SERVICES)
        for name, g in (("per service", per_service), ("one root", one_root)):
            got = links(g)
            cases = [
                # The test of svc-a drives its own router: svc-b and svc-c serve the path too.
                ("own route first: no link to svc-b", ("svc-a", "svc-b", "HTTP_CALLS", "DELETE /chaos/latency")),
                ("own route first: no link to svc-c", ("svc-a", "svc-c", "HTTP_CALLS", "DELETE /chaos/latency")),
                # svc-d serves nothing of it; two services do and nothing names one of them.
                ("several services: no link to svc-b", ("svc-d", "svc-b", "HTTP_CALLS", "DELETE /chaos/latency")),
                ("several services: no link to svc-c", ("svc-d", "svc-c", "HTTP_CALLS", "DELETE /chaos/latency")),
                # The swaggo operation documents svc-a's own route, not the UI page of that path.
                ("contract documents its own route", ("svc-a", "ui", "DOCUMENTS", "GET /catalog/search")),
            ]
            for label, link in cases:
                with self.subTest(build=name, case=label):
                    self.assertNotIn(link, got)
        self.assertIn("[http] endpoints without host paired with their own service's route only: 1", err)
        self.assertIn("[http] endpoints left unpaired: routes in several services, none singled out=1", err)

    def test_the_clients_own_words_single_out_the_link(self):
        members = ["api", "bff", "cart", "loadgen", "service-a", "service-b", "web"]
        per_service, _ = self.build(NAMED, members)
        one_root, _ = self.build(NAMED)
        for name, g in (("per service", per_service), ("one root", one_root)):
            got = {(a, b, c) for a, b, m, c in links(g) if m == "HTTP_CALLS"}
            cases = [
                ("a base variable names the service", ("bff", "cart", "GET ${…}/api/cart"), True),
                ("and the proxy's own route is not called", ("bff", "bff", "GET ${…}/api/cart"), False),
                ("a Feign client names its service", ("service-a", "service-b", "GET /"), True),
                ("a superagent request reaches the api", ("web", "api", "POST /api/logout"), True),
                ("a health path without a host names no service", ("loadgen", "cart", "GET /healthz"), False),
            ]
            for label, link, present in cases:
                with self.subTest(build=name, case=label):
                    self.assertEqual(link in got, present, sorted(got))

    def test_code_in_test_sources_makes_test_links(self):
        g, _ = self.build(TEST_CODE)
        runtime, test = links(g), links(g, "doc_test_links")
        cases = [
            ("the producer reaches each consumer", runtime, ("order", "shipping", "QUEUE_FLOWS", "order"), True),
            ("and the other", runtime, ("order", "invoicing", "QUEUE_FLOWS", "order"), True),
            ("a consumer's test sends: no runtime link", runtime, ("shipping", "invoicing", "QUEUE_FLOWS", "order"), False),
            ("nor to the producer's service", runtime, ("shipping", "order", "QUEUE_FLOWS", "order"), False),
            ("it is a test link", test, ("shipping", "invoicing", "QUEUE_FLOWS", "order"), True),
            ("a test's localhost call: no runtime link",
             runtime, ("(outside projects)", "catalog", "HTTP_CALLS", "GET /items"), False),
            ("it is a test link too", test, ("(outside projects)", "catalog", "HTTP_CALLS", "GET /items"), True),
            ("code and its spec call the path: the code's link stays",
             runtime, ("web", "catalog", "HTTP_CALLS", "GET /items"), True),
        ]
        for label, pool, link, present in cases:
            with self.subTest(case=label):
                self.assertEqual(link in pool, present, sorted(pool))

    def test_each_call_keeps_the_host_its_own_words_name(self):
        g, err = self.build(OWN_HOSTS)
        got = {(a, b, c) for a, b, m, c in links(g) if m == "HTTP_CALLS"}
        cases = [
            ("the catalog variable's call", ("gw", "catalog", "GET ${…}/items"), True),
            ("the inventory variable's call", ("gw", "inventory", "GET ${…}/items"), True),
            ("a Feign client by name", ("svc-a", "svc-b", "GET /hello"), True),
            ("a Feign client by its bare value", ("svc-a", "svc-c", "GET /hello"), True),
            ("a Feign client by value =", ("svc-a", "svc-d", "GET /hello"), True),
            # A placeholder url names no host: the name does.
            ("a Feign client by name beside a placeholder url", ("svc-a", "svc-e", "GET /hello"), True),
            ("a Kotlin Feign client by name", ("svc-k", "svc-b", "GET /hello"), True),
        ]
        for label, link, present in cases:
            with self.subTest(case=label):
                self.assertEqual(link in got, present, sorted(got))
        kinds, _ = facts(g)
        with self.subTest(case="a Kotlin Feign interface is a client, never a route"):
            self.assertNotIn("GET /hello @svc-k", kinds["ROUTE"])
            self.assertIn("endpoint:GET:/hello @svc-k", kinds["ENDPOINT"])
        self.assertEqual(g.service_map()["self_links"], 0)
        self.assertIn("[http-host] endpoints whose calls name different hosts, each narrowed by its own: 2", err)
        # A route each host owns is no ambiguity.
        ambiguous = [r["qname"] for r in g.gaps()["rows"] if r["category"] == "ambiguous_endpoint"]
        self.assertEqual(ambiguous, [])

    def test_calls_that_are_no_routes_make_no_routes(self):
        g, _ = self.build(NO_ROUTES)
        kinds, _ = facts(g)
        routes = {q.split(" @")[0] for q in kinds["ROUTE"]}
        endpoints = {q.split(" @")[0] for q in kinds["ENDPOINT"]}
        cases = [
            ("mock patch of a dotted name", routes, "PATCH /bcrypt.checkpw", False),
            ("mock patch of another dotted name", routes, "PATCH /random.randint", False),
            ("a Flask verb decorator still serves", routes, "GET /users", True),
            ("supertest chain over several lines", routes, "POST /checkout/abc/update", False),
            ("a router chain over several lines still serves", routes, "GET /items", True),
            ("a file path built by Paths.get", routes, "GET /tmp", False),
            ("a Javalin verb call still serves", routes, "GET /hello", True),
            ("a configuration getter", endpoints, "endpoint:GET:/persistence.provider", False),
            ("an HTTP client call is still an endpoint", endpoints, "endpoint:GET:/orders", True),
            ("a request an HTTP client builds", routes, "POST /responses", False),
            ("a file path built by Paths.get in Kotlin", routes, "GET /var/cache/shop", False),
            ("a Ktor verb in a routing block still serves", routes, "GET /health", True),
        ]
        for label, pool, name, present in cases:
            with self.subTest(case=label):
                self.assertEqual(name in pool, present, sorted(pool))

    def test_an_empty_path_is_the_routers_own(self):
        g, _ = self.build(EMPTY_PATHS)
        _, handlers = facts(g)
        cases = [
            ("a FastAPI router's prefix", "GET /tags @py", "list_tags"),
            ("a Flask blueprint's prefix", "POST /items @py", "create"),
            ("an express router's root", "GET / @js", "list"),
            ("a gin group's prefix, no slash added", "GET /v1/users @go", "list"),
        ]
        for label, route, handler in cases:
            with self.subTest(case=label):
                self.assertEqual({q.rsplit("::", 1)[-1] for q in handlers.get(route, set())}, {handler},
                                 sorted(handlers))
        kinds, _ = facts(g)
        for label, route, present in [
            ("a Slim group's empty path", "GET / @php", True),
            ("a Laravel prefix group's, no slash added", "GET /api/orders @php", True),
            ("and none with the slash", "GET /api/orders/ @php", False),
            ("a Ktor routing root's empty path", "GET / @kt", True),
            ("an actix attribute's empty path", "GET / @rs", True),
            ("a Rails scope's empty path", "GET /admin @rb", True),
            ("no route without a path", "GET  @rs", False),
        ]:
            with self.subTest(case=label):
                self.assertEqual(route in kinds["ROUTE"], present, sorted(kinds["ROUTE"]))
        with self.subTest(case="the route is served"):
            self.assertTrue(g.serves("GET /tags")["results"])

    def test_two_laravel_route_files_make_two_routes(self):
        g, _ = self.build(LARAVEL)
        _, handlers = facts(g)
        cases = [
            ("web route", "DELETE /books/{id}", {"app::Http::BookController::destroy"}),
            ("api route under /api", "DELETE /api/books/{id}", {"app::Http::BookApiController::delete"}),
            ("web search", "GET /search", {"app::Http::SearchController::search"}),
            ("api search under /api", "GET /api/search", {"app::Http::SearchApiController::all"}),
        ]
        for label, route, want in cases:
            with self.subTest(case=label):
                self.assertEqual(handlers.get(route, set()), want)

    def test_a_call_of_another_host_never_reaches_the_apps_own_route(self):
        g, _ = self.build(FOREIGN_HOSTS)
        nodes = {n["id"]: n for n in json.loads(g.nodes_json())}
        calls = collections.defaultdict(set)
        for e in json.loads(g.edges_json()):
            a, b = nodes.get(e["from"]), nodes.get(e["to"])
            if a and b and CATEGORIES[e["category"]] == "HTTP_CALLS":
                calls[a["path"]].add(b["qname"])
        for label, path, _, route, paired in FOREIGN_CALLS:
            with self.subTest(case=label):
                self.assertEqual(route in calls[path], paired, dict(calls))
        for label, channel in [("the route's own label", "GET /user/{username?}"),
                               ("with a query", "GET /user/{username?}?tab=posts")]:
            with self.subTest(case=label):
                got = g.serves(channel)
                self.assertEqual([(r["qname"], r["match"]) for r in got["results"] if r["kind"] == "ROUTE"],
                                 [("GET /user/{username?}", "exact")], got)


if __name__ == "__main__":
    unittest.main()
