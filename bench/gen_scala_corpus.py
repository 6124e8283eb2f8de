"""Writes a synthetic Scala repository for the build benchmark (no large Scala corpus is
available from the package registries): services with injected dependencies, case classes,
akka-style path directives, http4s routes and client calls, in many packages.

    python3 bench/gen_scala_corpus.py /tmp/scalacorpus [--files 2000]
    python3 bench/build_bench.py /tmp/scalacorpus
"""
import argparse
import os

TEMPLATE = '''package shop.p{pkg}

import scala.concurrent.Future
import shop.common._

/** Orders of part {i}. */
case class Order{i}(id: Long, sku: String, qty: Int)

trait Order{i}Repository {{
  def find(id: Long): Future[Option[Order{i}]]
}}

class Order{i}Service(repo: Order{i}Repository, client: StockClient)(implicit ec: ExecutionContext)
    extends BaseService with Logging {{
  def one(id: Long): Future[Option[Order{i}]] = {{
    log("one", id)
    repo.find(id).map {{ o => o.map(x => x.copy(qty = x.qty + 1)) }}
  }}

  def stock(sku: String) = ws.url(s"/v1/levels/$sku").withHeaders(h).get()

  def reserve(o: Order{i}) = {{
    val r = HttpRequest(HttpMethods.POST, uri = "/v1/reservations")
    basicRequest.get(uri"/v1/items/${{o.sku}}")
    this.validate(o)
    helpers.check(o.qty, limit = {i})
  }}

  private def validate(o: Order{i}): Boolean = o.qty > 0 && o.sku.nonEmpty
}}

object Order{i}Routes {{
  val route =
    path("orders{i}" / LongNumber) {{ id =>
      get {{ complete(id.toString) }}
    }}

  val http = HttpRoutes.of[IO] {{
    case GET -> Root / "orders{i}" / LongVar(id) => Ok(id.toString)
    case POST -> Root / "orders{i}" => Created()
  }}
}}
'''


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--files", type=int, default=2000)
    args = ap.parse_args()
    for i in range(args.files):
        pkg = i % 50
        d = os.path.join(args.out, "src", "main", "scala", "shop", f"p{pkg}")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, f"Order{i}.scala"), "w") as f:
            f.write(TEMPLATE.format(pkg=pkg, i=i))


if __name__ == "__main__":
    main()
