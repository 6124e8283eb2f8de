"""In-memory order storage."""

_ORDERS = []


def all_orders():
    return list(_ORDERS)


def add_order(total):
    order = {"id": str(len(_ORDERS) + 1), "total": total}
    _ORDERS.append(order)
    return order
