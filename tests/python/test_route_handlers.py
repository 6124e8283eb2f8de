"""Routes of real frameworks as their servers serve them: the handler is the action of the
controller the route names (none when no such controller exists), paths compose as the
framework nests them, and only server code declares routes. Solidity calls go where the
language dispatches them: through inheritance, typed variables and super."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from repo_facts import build, facts  # noqa: E402
from test_build import CaptureStderr, write_tree  # noqa: E402

RAILS_CTL = "app::controllers::{0}_controller::{1}Controller::{2}"
PHX_CTL = "lib::app_web::controllers::{0}_controller::AppWeb.{1}Controller::{2}"

RAILS = {
    "config/routes.rb": (
        "Rails.application.routes.draw do\n"
        '  get "/rss" => "home#index"\n'
        '  get "/nope" => "nope#about"\n'
        "  resources 'meetings'\n"
        "  namespace :admin do\n    get 'users', to: 'users#index'\n  end\n"
        "  scope module: 'admin' do\n    get 'list', to: 'users#list'\n  end\n"
        "  resources :stories do\n    post :upvote\n"
        "    member do\n      post :upvote\n    end\n"
        "    collection do\n      get :recent\n    end\n"
        "    resources :comments do\n      member do\n        post :upvote\n      end\n    end\n"
        "  end\nend\n"),
    "app/controllers/home_controller.rb": "class HomeController\n  def index; end\n  def about; end\nend\n",
    "app/controllers/other_controller.rb": "class OtherController\n  def index; end\nend\n",
    "app/controllers/admin/users_controller.rb":
        "module Admin\n  class UsersController\n    def index; end\n    def list; end\n  end\nend\n",
    "app/controllers/stories_controller.rb": "class StoriesController\n  def upvote; end\n  def recent; end\nend\n",
    "app/controllers/comments_controller.rb": "class CommentsController\n  def upvote; end\nend\n",
}

LARAVEL = {
    "routes/web.php": "<?php\nuse Illuminate\\Support\\Facades\\Route;\n"
                      "Route::get('/books', [BookController::class, 'index']);\n"
                      "Route::get('/nope', [NopeController::class, 'index']);\n",
    "app/Http/Controllers/BookController.php":
        "<?php\nnamespace App\\Http\\Controllers;\nclass BookController {\n"
        "    public function index() { return 1; }\n}\n",
    "app/Http/Controllers/UserController.php":
        "<?php\nnamespace App\\Http\\Controllers;\nclass UserController {\n"
        "    public function index() { return 2; }\n"
        "    public function destroy($user) {\n        $user->delete();\n"
        "        return redirect('/settings/users');\n    }\n}\n",
    "tests/Feature/SettingsTest.php":
        "<?php\nnamespace Tests\\Feature;\nclass SettingsTest extends TestCase {\n"
        "    public function test_settings() {\n        $this->asAdmin()->get('/settings');\n    }\n}\n",
    "tests/Controller/XTest.php":
        "<?php\nnamespace App\\Tests\\Controller;\nclass XTest extends WebTestCase {\n"
        "    public function testX() {\n        $client = static::createClient();\n"
        "        $client->request('GET', '/x');\n        static::createClient()->request('POST', '/y');\n"
        "    }\n}\n",
    "app/Services/Feed.php":
        "<?php\nnamespace App\\Services;\nclass Feed {\n"
        "    public function pull() {\n        $client = new \\GuzzleHttp\\Client();\n"
        "        $client->request('GET', '/feed');\n    }\n}\n",
}

ASPNET = {
    "Web/Web.csproj": '<Project Sdk="Microsoft.NET.Sdk.Web"></Project>\n',
    "Web/Controllers/AccountController.cs":
        "using Microsoft.AspNetCore.Mvc;\nnamespace Web.Controllers;\n"
        "public class AccountController : Controller\n{\n"
        "    [HttpGet]\n    public IActionResult Login() => View();\n}\n",
    "py/app.py": "from flask import Flask\napp = Flask(__name__)\n\n"
                 "@app.route('/Account')\ndef account():\n    return 'a'\n",
    "web/src/login.ts": "export function login() {\n  return fetch('/Account/Login');\n}\n"
                        "export function account() {\n  return fetch('/account');\n}\n",
}

PHOENIX = {
    "lib/app_web/router.ex": (
        "defmodule AppWeb.Router do\n  use AppWeb, :router\n\n"
        '  scope "/", AppWeb do\n'
        '    get "/top", TopController, :index\n'
        '    get "/nope", NopeController, :index\n'
        '    resources "/users", UserController, only: [:index, :show]\n'
        '    resources "/posts", PostController do\n'
        '      resources "/comments", CommentController, only: [:create]\n'
        "    end\n  end\nend\n"),
    "lib/app_web/controllers/top_controller.ex":
        "defmodule AppWeb.TopController do\n  def index(conn, _), do: conn\nend\n",
    "lib/app_web/controllers/user_controller.ex":
        "defmodule AppWeb.UserController do\n  def index(conn, _), do: conn\n"
        "  def show(conn, _), do: conn\nend\n",
    "lib/app_web/controllers/comment_controller.ex":
        "defmodule AppWeb.CommentController do\n  def create(conn, _), do: conn\nend\n",
    "lib/app/crm.ex": 'defmodule App.Crm do\n  use Tesla\n  def list(c), do: get(c, "/crm/items")\n'
                      '  def token(c), do: post(c, "/", %{"scope" => "api"})\nend\n',
    "test/user_test.exs": 'defmodule AppWeb.UserTest do\n  use AppWeb.ConnCase\n'
                          '  test "index", %{conn: conn} do\n    get(conn, "/users")\n  end\nend\n',
}

RAILS_SINGULAR = {
    "config/routes.rb": (
        "Rails.application.routes.draw do\n"
        "  resource :activity do\n    get :latest\n  end\n"
        "  resource :address do\n    get :map\n  end\n"
        "  resource :company do\n    post :join\n  end\n"
        "  resource :profile do\n    member do\n      get :preview\n    end\n  end\n"
        "end\n"),
    "app/controllers/activities_controller.rb": "class ActivitiesController\n  def latest; end\nend\n",
    "app/controllers/addresses_controller.rb": "class AddressesController\n  def map; end\nend\n",
    "app/controllers/companies_controller.rb": "class CompaniesController\n  def join; end\nend\n",
    "app/controllers/profiles_controller.rb": "class ProfilesController\n  def preview; end\nend\n",
}

LARAVEL_APP = {
    "routes/api.php": "<?php\nuse Illuminate\\Support\\Facades\\Route;\n"
                      "Route::prefix('api')->group(function () {\n"
                      "    Route::get('overview', FetchOverviewController::class);\n"
                      "    Route::apiResource('albums.songs', AlbumSongController::class);\n"
                      "});\n",
    "app/Http/Controllers/FetchOverviewController.php":
        "<?php\nnamespace App\\Http\\Controllers;\nclass FetchOverviewController {\n"
        "    public function __invoke() { return 1; }\n}\n",
    "app/Http/Controllers/AlbumSongController.php":
        "<?php\nnamespace App\\Http\\Controllers;\nclass AlbumSongController {\n"
        "    public function index($album) { return 1; }\n"
        "    public function show($album, $song) { return 2; }\n}\n",
    "app/Models/Order.php":
        "<?php\nnamespace App\\Models;\nclass Order extends Model {\n"
        "    public function lines($order) { return $order->get('/x'); }\n}\n",
    "app/Services/Audit.php":
        "<?php\nnamespace App\\Services;\nclass Audit {\n"
        "    public function clear($http) { $http->delete('/audit'); }\n}\n",
}

PHOENIX_AS = {
    "lib/app_web/router.ex": (
        "defmodule AppWeb.Router do\n  use AppWeb, :router\n\n"
        '  scope "/admin", AppWeb do\n'
        '    post "/feeds/:id/refresh", FeedController, :refresh, as: :feed\n'
        '    post "/agents/:id/refresh", FeedController, :refresh, as: :agents\n'
        "  end\nend\n"),
    "lib/app_web/controllers/feed_controller.ex":
        "defmodule AppWeb.FeedController do\n  def refresh(conn, _), do: conn\n"
        "  def agents(conn, _), do: conn\nend\n",
}

SOL = "contracts::{0}::{1}::{2}"
SOLIDITY = {
    "contracts/A.sol": "pragma solidity ^0.8.0;\n"
                       "contract A {\n  function _mint(address to, uint256 n) internal {}\n"
                       "  function own() public {}\n  function hook() internal virtual {}\n}\n",
    "contracts/B.sol": "pragma solidity ^0.8.0;\nimport \"./A.sol\";\n"
                       "contract B is A {\n  A token;\n"
                       "  function f() public { _mint(msg.sender, 1); }\n"
                       "  function g() public { token.own(); }\n"
                       "  function h(A other) public { A local = other; local.own(); }\n"
                       "  function hook() internal override { super.hook(); }\n}\n",
}

# (name, repository, edges present, (kind, qname) nodes present, edges absent, nodes absent)
CASES = [
    ("rails controller#action names the controller", RAILS,
     [("HANDLED_BY", "GET /rss", RAILS_CTL.format("home", "Home", "index"))],
     [], [("HANDLED_BY", "GET /rss", RAILS_CTL.format("other", "Other", "index"))], []),
    ("rails: no such controller, no handler", RAILS, [], [("ROUTE", "GET /nope")],
     [("HANDLED_BY", "GET /nope", RAILS_CTL.format("home", "Home", "about"))], []),
    ("rails namespace and scope module: name the controller's module", RAILS,
     [("HANDLED_BY", "GET /admin/users",
       "app::controllers::admin::users_controller::Admin::UsersController::index"),
      ("HANDLED_BY", "GET /list", "app::controllers::admin::users_controller::Admin::UsersController::list")],
     [], [], []),
    ("rails nested resources and member/collection blocks", RAILS,
     [("HANDLED_BY", "POST /stories/:story_id/upvote", RAILS_CTL.format("stories", "Stories", "upvote")),
      ("HANDLED_BY", "POST /stories/:id/upvote", RAILS_CTL.format("stories", "Stories", "upvote")),
      ("HANDLED_BY", "GET /stories/recent", RAILS_CTL.format("stories", "Stories", "recent")),
      ("HANDLED_BY", "POST /stories/:story_id/comments/:id/upvote",
       RAILS_CTL.format("comments", "Comments", "upvote"))],
     [("ROUTE", "ANY /stories/:story_id/comments")], [], [("ROUTE", "POST /upvote")]),
    ("rails resources with a quoted name", RAILS, [], [("ROUTE", "ANY /meetings")], [],
     [("ROUTE", "ANY /'meetings'")]),
    ("laravel [Controller::class, action] names the controller", LARAVEL,
     [("HANDLED_BY", "GET /books", "app::Http::Controllers::BookController::index")], [("ROUTE", "GET /nope")],
     [("HANDLED_BY", "GET /nope", "app::Http::Controllers::BookController::index"),
      ("HANDLED_BY", "GET /nope", "app::Http::Controllers::UserController::index")], []),
    ("laravel: a model's delete() then a redirect is no route", LARAVEL, [], [], [],
     [("ROUTE", "DELETE /settings/users")]),
    ("php: a test case's own request is no client call", LARAVEL, [], [], [],
     [("ENDPOINT", "endpoint:GET:/settings")]),
    ("symfony: a test client's request is no client call", LARAVEL, [], [("ENDPOINT", "endpoint:GET:/feed")],
     [], [("ENDPOINT", "endpoint:GET:/x"), ("ENDPOINT", "endpoint:POST:/y")]),
    ("asp.net routes match paths regardless of case", ASPNET,
     [("HTTP_CALLS", "endpoint:GET:/Account/Login", "GET /account/login @Web")],
     [("ROUTE", "GET /Account"), ("ENDPOINT", "endpoint:GET:/account")],
     [("HTTP_CALLS", "endpoint:GET:/account", "GET /Account")], []),
    ("phoenix verb routes name the controller under the scope's alias", PHOENIX,
     [("HANDLED_BY", "GET /top", PHX_CTL.format("top", "Top", "index"))], [("ROUTE", "GET /nope")],
     [("HANDLED_BY", "GET /nope", PHX_CTL.format("top", "Top", "index")),
      ("HANDLED_BY", "GET /nope", PHX_CTL.format("user", "User", "index"))], []),
    ("phoenix resources serve the actions only: names", PHOENIX,
     [("HANDLED_BY", "GET /users", PHX_CTL.format("user", "User", "index")),
      ("HANDLED_BY", "GET /users/:id", PHX_CTL.format("user", "User", "show")),
      ("HANDLED_BY", "POST /posts/:post_id/comments", PHX_CTL.format("comment", "Comment", "create"))],
     [("ROUTE", "DELETE /posts/:id")], [],
     [("ROUTE", "POST /users"), ("ROUTE", "DELETE /users"), ("ROUTE", "POST /posts/comments")]),
    ("phoenix: clients, tests and map keys declare no routes", PHOENIX, [], [], [],
     [("ROUTE", "GET /crm/items"), ("ROUTE", "POST /api/"), ("ROUTE", "POST /")]),
    ("phoenix: the action follows the controller, as: names only the helper", PHOENIX_AS,
     [("HANDLED_BY", "POST /admin/feeds/:id/refresh", PHX_CTL.format("feed", "Feed", "refresh")),
      ("HANDLED_BY", "POST /admin/agents/:id/refresh", PHX_CTL.format("feed", "Feed", "refresh"))],
     [], [("HANDLED_BY", "POST /admin/agents/:id/refresh", PHX_CTL.format("feed", "Feed", "agents"))], []),
    ("laravel: calls on objects in models and services are no routes", LARAVEL_APP, [], [], [],
     [("ROUTE", "GET /x"), ("ROUTE", "DELETE /audit")]),
    ("laravel: an invokable controller serves through __invoke", LARAVEL_APP,
     [("HANDLED_BY", "GET /api/overview",
       "app::Http::Controllers::FetchOverviewController::__invoke")], [], [], []),
    ("laravel: a nested resource serves under its parent's member", LARAVEL_APP,
     [("HANDLED_BY", "GET /api/albums/{album}/songs",
       "app::Http::Controllers::AlbumSongController::index"),
      ("HANDLED_BY", "GET /api/albums/{album}/songs/{song}",
       "app::Http::Controllers::AlbumSongController::show")],
     [("ROUTE", "DELETE /api/albums/{album}/songs/{song}")], [], [("ROUTE", "GET /api/albums.songs")]),
    ("rails: a singular resource is served by its plural controller", RAILS_SINGULAR,
     [("HANDLED_BY", "GET /activity/latest", RAILS_CTL.format("activities", "Activities", "latest")),
      ("HANDLED_BY", "GET /address/map", RAILS_CTL.format("addresses", "Addresses", "map")),
      ("HANDLED_BY", "POST /company/join", RAILS_CTL.format("companies", "Companies", "join"))], [], [], []),
    ("rails: a singular resource's member has no id", RAILS_SINGULAR,
     [("HANDLED_BY", "GET /profile/preview", RAILS_CTL.format("profiles", "Profiles", "preview"))], [], [],
     [("ROUTE", "GET /profile/:id/preview")]),
]

# (name, repository, CALLS edges present, CALLS edges absent)
CALL_CASES = [
    ("solidity: an inherited function is called as the contract's own", SOLIDITY,
     [("CALLS", SOL.format("B", "B", "f"), SOL.format("A", "A", "_mint"))], []),
    ("solidity: a call on a variable typed by a contract goes to that contract", SOLIDITY,
     [("CALLS", SOL.format("B", "B", "g"), SOL.format("A", "A", "own")),
      ("CALLS", SOL.format("B", "B", "h"), SOL.format("A", "A", "own"))], []),
    ("solidity: super runs the base's function, not the override", SOLIDITY,
     [("CALLS", SOL.format("B", "B", "hook"), SOL.format("A", "A", "hook"))],
     [("CALLS", SOL.format("B", "B", "hook"), SOL.format("B", "B", "hook"))]),
]


class RouteHandlersTest(unittest.TestCase):
    built = {}

    def graph_of(self, repo):
        key = id(repo)
        if key not in self.built:
            with tempfile.TemporaryDirectory() as tmp:
                write_tree(tmp, repo)
                with CaptureStderr():
                    g = build(tmp)
                self.built[key] = facts(g)
        return self.built[key]

    def test_cases(self):
        for name, repo, edges, nodes, no_edges, no_nodes in CASES:
            with self.subTest(name):
                _, kinds, got = self.graph_of(repo)
                for e in edges:
                    self.assertIn(e, got)
                for n in nodes:
                    self.assertIn(n, kinds)
                for e in no_edges:
                    self.assertNotIn(e, got)
                for n in no_nodes:
                    self.assertNotIn(n, kinds)
                # One handler per route at most: no route is bound to two actions.
                handled = [a for c, a, _ in got if c == "HANDLED_BY"]
                self.assertEqual(len(handled), len(set(handled)))

    def test_call_cases(self):
        for name, repo, edges, no_edges in CALL_CASES:
            with self.subTest(name):
                _, _, got = self.graph_of(repo)
                for e in edges:
                    self.assertIn(e, got)
                for e in no_edges:
                    self.assertNotIn(e, got)


if __name__ == "__main__":
    unittest.main()
