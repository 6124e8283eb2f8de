"""Writes a synthetic Elixir and Clojure repository for bench/elixir_clojure_bench.py (the real
corpora are small): Phoenix routers, documented modules with HTTP client calls, Clojure
namespaces with docstrings, clj-http and hato calls, verb forms and route vectors.

    python3 bench/gen_elixir_clojure_corpus.py /tmp/exclj [--files 5000]
"""
import argparse
import os

ROUTER = '''defmodule App{i}Web.Router do
  use Phoenix.Router

  pipeline :api do
    plug :accepts, ["json"]
  end

  scope "/api/v{i}", App{i}Web do
    pipe_through :api
    resources "/users", UserController do
      resources "/posts", PostController
    end
    get "/me", UserController, :me
    post "/orders/:id", OrderController, :create
  end
end
'''

MODULE = '''defmodule Shop{i}.Orders do
  @moduledoc """
  Orders of shop {i}: listing, placing and
  checking stock.
  """
  alias Shop{i}.Repo
  import Ecto.Query, only: [from: 2]

  defstruct [:id, :sku, :qty]

  @doc "Lists all orders."
  @spec all(term) :: list
  def all(q) do
    Repo.all(q) |> Enum.map(&format/1)
  end

  @doc false
  def format(o), do: %{{o | qty: o.qty + 1}}

  # Places one order.
  def place(client, id, body) do
    case Tesla.post(client, "/api/v{j}/orders/#{{id}}", body) do
      {{:ok, r}} -> {{:ok, r.body}}
      err -> err
    end
  end

  def stock(sku) do
    Finch.build(:get, "http://stock:4000/api/stock/#{{sku}}") |> Finch.request(Shop{i}.Finch)
    HTTPoison.get!("http://users/api/v{j}/me")
  end
end
'''

CLJ = '''(ns shop{i}.api
  "Items of shop {i}."
  (:require [clj-http.client :as http]
            [hato.client :as hc]
            [clojure.string :as str]
            [compojure.core :refer [GET POST defroutes]]))

(defn- ^:private load-item
  "Loads an item."
  [id]
  (http/get (format "http://items/api/items/%s" id) {{:as :json}}))

(defn item-name [id]
  (str/upper-case (:name (load-item id))))

(defn order! [id body]
  (hc/request {{:url (str "/api/v{j}/orders/" id) :method :post :body body}}))

(defroutes app{i}
  (GET "/items{i}/:id" [id] (item-name id))
  (POST "/items{i}" [] "made"))

(def routes ["/api" ["/things{i}/:id" {{:get item-name :delete order!}}]])

(defprotocol Store{i}
  "A store."
  (fetch [s id])
  (put! [s id v]))
'''


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--files", type=int, default=5000)
    args = ap.parse_args()
    for i in range(args.files):
        j = i % 100
        kind = i % 5
        if kind == 0:
            path, text = os.path.join("lib", f"app{i}_web", "router.ex"), ROUTER.format(i=i)
        elif kind in (1, 2):
            path, text = os.path.join("lib", f"shop{i}", "orders.ex"), MODULE.format(i=i, j=j)
        else:
            path, text = os.path.join("src", f"shop{i}", "api.clj"), CLJ.format(i=i, j=j)
        full = os.path.join(args.out, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
