"""Shared by the language tests: build a repository at a thread count, and read a graph as
sets of (kind, qname) nodes and (category, from qname, to qname) edges."""
import json
import os

import vesk_py

KINDS = dict(vesk_py.kind_names())
CATEGORIES = dict(vesk_py.category_names())


def build(path, threads=None):
    old = os.environ.get("VESK_THREADS")
    if threads is not None:
        os.environ["VESK_THREADS"] = str(threads)
    try:
        return vesk_py.generate(path, overlay=False)
    finally:
        if threads is not None:
            if old is None:
                del os.environ["VESK_THREADS"]
            else:
                os.environ["VESK_THREADS"] = old


def facts(g):
    nodes = json.loads(g.nodes_json())
    qname = {n["id"]: n["qname"] for n in nodes}
    kinds = {(KINDS[n["kind"]], n["qname"]) for n in nodes}
    edges = {(CATEGORIES[e["category"]], qname.get(e["from"]), qname.get(e["to"]))
             for e in json.loads(g.edges_json())}
    return nodes, kinds, edges
