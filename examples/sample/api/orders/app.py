"""HTTP API for orders."""
from flask import Flask, jsonify, request

from orders.store import add_order, all_orders

app = Flask(__name__)


@app.get("/api/orders")
def list_orders():
    return jsonify(all_orders())


@app.post("/api/orders")
def create_order():
    return jsonify(add_order(request.json["total"]))
