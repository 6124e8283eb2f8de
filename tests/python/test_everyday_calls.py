"""Calls every language makes every day, bound as the language resolves them: through the
file's imports and the scopes around the caller first."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from repo_facts import build, facts  # noqa: E402
from test_build import CaptureStderr, write_tree  # noqa: E402

# (name, repository, CALLS edges (caller, callee) present, CALLS edges absent); a pair of
# three names is (category, from, to).
CASES = [
    ("ruby implicit self and module singleton calls", {
        "app/u.rb": "module U\n  def self.h(x)\n    x\n  end\nend\n",
        "app/fmt.rb": "module Helpers\n  class Fmt\n    def self.line(x)\n      x\n    end\n  end\nend\n",
        "app/job.rb": "class Job\n  def run\n    process(1)\n    U.h(2)\n    Helpers::Fmt.line(3)\n"
                      "    puts(4)\n  end\n\n  def process(i)\n    i\n  end\nend\n",
     }, [("app::job::Job::run", "app::job::Job::process"), ("app::job::Job::run", "app::u::U::h"),
         ("app::job::Job::run", "app::fmt::Helpers::Fmt::line")], []),
    ("ruby constants resolve from the caller's namespace outwards", {
        "app/a.rb": "module Shop\n  module Fmt\n    def self.x; end\n  end\n  class Job\n"
                    "    def run\n      Fmt.x\n    end\n  end\nend\n",
        "app/b.rb": "module Fmt\n  def self.x; end\nend\n",
     }, [("app::a::Shop::Job::run", "app::a::Shop::Fmt::x")], [("app::a::Shop::Job::run", "app::b::Fmt::x")]),
    ("react components wrapped in forwardRef or memo call what their bodies call", {
        "lib/utils.ts": "export function cn(...xs: string[]) { return xs.join(\" \"); }\n",
        "components/ui/button.tsx": "import * as React from \"react\"\nimport { forwardRef } from \"react\"\n"
                                    "import { cn } from \"@/lib/utils\"\n\n"
                                    "const Button = React.forwardRef<HTMLButtonElement, Props>(({ className, ...props }, ref) => {\n"
                                    "  return <button className={cn(\"btn\", className)} ref={ref} {...props} />\n})\n"
                                    "export const Card = React.memo(function Card(props) { return <div className={cn(\"card\")} /> })\n"
                                    "export { Button }\n",
        "tsconfig.json": "{\"compilerOptions\": {\"paths\": {\"@/*\": [\"./*\"]}}}\n",
     }, [("components::ui::button::Button", "lib::utils::cn"), ("components::ui::button::Card", "lib::utils::cn")], []),
    ("typescript values computed through callbacks call what their callbacks call", {
        "lib/util.ts": "export function helper(x: number) { return x; }\n",
        "src/data.ts": "import { helper } from \"../lib/util\"\n\n"
                       "export const doubled = [1, 2, 3].map((x) => helper(x))\n"
                       "const table = Array.from({ length: 4 }, (_, i) => helper(i))\n"
                       "export const Ctx = createContext(() => helper(0))\n",
     }, [("src::data::doubled", "lib::util::helper"), ("src::data", "lib::util::helper"),
         ("src::data::Ctx", "lib::util::helper")],
     [("DEFINES", "src::data", "src::data::table")]),
    ("php receivers typed with a class of the same file", {
        "src/svc.php": "<?php\nnamespace App;\n\nclass Repo {\n    public function find($id) { return $id; }\n}\n\n"
                       "class Svc {\n    public function f(Repo $repo) {\n        return $repo->find(1);\n    }\n}\n",
     }, [("src::Svc::f", "src::Repo::find")], []),
    ("elixir fully qualified calls", {
        "lib/shop/a.ex": "defmodule Shop.A do\n  def f(x) do\n    Shop.B.h(x)\n    Shop.C.h(x)\n  end\nend\n",
        "lib/shop/b.ex": "defmodule Shop.B do\n  def h(x), do: x\nend\n",
        "lib/shop/c.ex": "defmodule Shop.Other do\n  def h(x), do: x\nend\n",
     }, [("lib::shop::a::Shop.A::f", "lib::shop::b::Shop.B::h")],
     [("lib::shop::a::Shop.A::f", "lib::shop::c::Shop.Other::h")]),
    ("python calls through a module imported from a package above the root, and Depends", {
        "backend/app/__init__.py": "",
        "backend/app/crud.py": "def create_user(db, name):\n    return name\n",
        "backend/app/deps.py": "def get_db():\n    yield 1\n",
        "backend/app/api/__init__.py": "",
        "backend/app/api/users.py": "from fastapi import APIRouter, Depends\nfrom app import crud\n"
                                    "from app.deps import get_db\n\nrouter = APIRouter()\n\n\n"
                                    "@router.post(\"/users\")\ndef make_user(name: str, db=Depends(get_db)):\n"
                                    "    return crud.create_user(db, name)\n",
     }, [("backend::app::api::users::make_user", "backend::app::crud::create_user"),
         ("INJECTS", "backend::app::api::users::make_user", "backend::app::deps::get_db"),
         ("IMPORTS", "backend::app::api::users", "backend::app::crud")], []),
    ("clojure calls through :as aliases, qualified names and :refer", {
        "src/app/util.clj": "(ns app.util)\n\n(defn helper [s] s)\n(defn other [s] s)\n",
        "src/app/core.clj": "(ns app.core\n  (:require [app.util :as u]\n            [app.util :refer [other]]))\n\n"
                            "(defn run [s]\n  (u/helper s)\n  (other s))\n(defn run2 [s] (app.util/helper s))\n",
     }, [("src::app::core::run", "src::app::util::helper"), ("src::app::core::run", "src::app::util::other"),
         ("src::app::core::run2", "src::app::util::helper")], []),
    ("solidity emits of an inherited event, and a base named in two files", {
        "contracts/IERC20.sol": "pragma solidity ^0.8.0;\n\ninterface IERC20 {\n"
                                "    event Transfer(address indexed from, address indexed to, uint256 value);\n"
                                "    function transfer(address to, uint256 amount) external returns (bool);\n}\n",
        "lib/IERC20.sol": "pragma solidity ^0.8.0;\n\ninterface IERC20 {\n"
                          "    event Transfer(address indexed from, address indexed to, uint256 value);\n}\n",
        "contracts/ERC20.sol": "pragma solidity ^0.8.0;\n\nimport \"./IERC20.sol\";\n\n"
                               "contract ERC20 is IERC20 {\n"
                               "    function transfer(address to, uint256 amount) external returns (bool) {\n"
                               "        emit Transfer(msg.sender, to, amount);\n        return true;\n    }\n}\n",
     }, [("IMPLEMENTS", "contracts::ERC20::ERC20", "contracts::IERC20::IERC20"),
         ("EVENT_FLOWS", "contracts::ERC20::ERC20::transfer", "contracts::IERC20::IERC20::Transfer")],
     [("EVENT_FLOWS", "contracts::ERC20::ERC20::transfer", "lib::IERC20::IERC20::Transfer")]),
]


class EverydayCallsTest(unittest.TestCase):
    def test_cases(self):
        for name, repo, present, absent in CASES:
            with self.subTest(name):
                with tempfile.TemporaryDirectory() as tmp:
                    write_tree(tmp, repo)
                    with CaptureStderr():
                        g = build(tmp)
                edges = facts(g)[2]
                calls = {(a, b) for c, a, b in edges if c == "CALLS"} | edges
                for e in present:
                    self.assertIn(e, calls)
                for e in absent:
                    self.assertNotIn(e, calls)


if __name__ == "__main__":
    unittest.main()
