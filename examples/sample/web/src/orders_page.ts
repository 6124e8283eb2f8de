import { createOrder, fetchOrders, Order } from "./client";

export class OrdersPage {
  orders: Order[] = [];

  async refresh(): Promise<void> {
    this.orders = await fetchOrders();
  }

  async add(total: number): Promise<void> {
    await createOrder(total);
    await this.refresh();
  }
}
