// Talks to the orders API.
export interface Order {
  id: string;
  total: number;
}

export async function fetchOrders(): Promise<Order[]> {
  const res = await fetch("/api/orders");
  return res.json();
}

export async function createOrder(total: number): Promise<Order> {
  const res = await fetch("/api/orders", { method: "POST", body: JSON.stringify({ total }) });
  return res.json();
}
